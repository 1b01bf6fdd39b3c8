/*
 * Checks the scale of the load graph and the lines drawn on it. The scale is first tested alone on
 * lists of points; then a fixture collector is filled, a graph is rendered from it, and the image
 * is searched for each line's colour at the row its load should reach. The maximum is read after
 * rendering.
 */
#include "LoadAverageGraph.h"

#include "CPUFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace oxt;
using namespace oxt::test;

namespace {

HistoryGraphPoint loads(double one, double five, double fifteen) {
    HistoryGraphPoint point;
    point.values = {{QStringLiteral("1"), one}, {QStringLiteral("5"), five}, {QStringLiteral("15"), fifteen}};
    return point;
}

TEST(LoadAverageScale, OneOrAMultipleOfFiveAboveTheLargestLoad) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QList<HistoryGraphPoint> cache;
        float scale;
    };
    // The largest finite load of the whole list decides: up to 1 the scale stays 1, past it the
    // load is rounded up to a multiple of five. So 1.01 gives 5, 12.5 gives 15, and exactly 10
    // stays 10. NaN and infinity are passed over, which leaves 2 and a scale of 5.
    const Case cases[] = {
        {{}, 1},
        {{loads(0, 0, 0)}, 1},
        {{loads(0.4, 1, 0.9), loads(1, 0.2, 0.1)}, 1},
        {{loads(1.01, 0, 0)}, 5},
        {{loads(0.5, 1.2, 0.7)}, 5},
        {{loads(0.5, 0.3, 7)}, 10},
        {{loads(10, 2, 1)}, 10},
        {{loads(3, 2, 1), loads(12.5, 4, 4), loads(0, 0, 0)}, 15},
        {{loads(std::nan(""), inf, 2)}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(loadAverageScale(c.cache), c.scale);
    }
}

bool isLight(const QColor& c) {
    return c.red() > 110 && std::abs(c.red() - c.blue()) < 15 && std::abs(c.red() - c.green()) < 15;
}

// Whether column x has a pixel that `wanted` picks within a row of `row`.
bool lineNear(const QImage& image, int x, int row, bool (*wanted)(const QColor&)) {
    for (int y = row - 1; y <= row + 1; ++y)
        if (wanted(image.pixelColor(x, y)))
            return true;
    return false;
}

class LoadGraphs : public CPUDrawingTest {
protected:
    // The graphs get a pointer to this collector, so it has to outlive them; they are locals of
    // the tests.
    FixtureLoadCollector collector;
    // Rows from the top of a 70-point graph for a fraction of the scale.
    static int rowFor(double fraction) { return int(70 - (fraction * 65 + 2)); }
};

// 3.2, 2 and 1 on a scale of 5: the three lines in the live and hour graphs, the 1-minute line
// alone in the day and week graphs.
TEST_F(LoadGraphs, LinesOnTheRoundedScale) {
    for (const int mode : {HistoryStorageLive, HistoryStorageHour, HistoryStorageDay, HistoryStorageWeek}) {
        SCOPED_TRACE(mode);
        collector.fill(mode, 602, 3.2, 2, 1);
        LoadAverageGraph graph(QRect(0, 0, 304, 70));
        graph.setCollector(&collector);
        graph.setStorageMode(mode);
        graph.setUseAllSamples(mode > 0);
        graph.setForceLabel(true);
        const QImage image = render(graph);
        keepCPUPicture(image, QStringLiteral("load-%1.png").arg(mode));

        EXPECT_EQ(graph.maximum(), 5);
        // The 1-minute load is 3.2 / 5 = 0.64 of the scale: 70 - (0.64 * 65 + 2) = 26.4, so row
        // 26, give or take one.
        EXPECT_TRUE(lineNear(image, 150, rowFor(0.64), isCyan));
        const bool all = mode < HistoryStorageDay;
        // Compared with the flag, so in the day and week graphs these two lines must be absent.
        EXPECT_EQ(lineNear(image, 150, rowFor(0.4), isReddish), all);
        EXPECT_EQ(lineNear(image, 150, rowFor(0.2), isLight), all);
    }
}

TEST_F(LoadGraphs, QuietMachineKeepsTheScaleOfOne) {
    collector.fill(HistoryStorageLive, 30, 0.5, 0.25, 1);
    LoadAverageGraph graph(QRect(0, 0, 304, 70));
    graph.setCollector(&collector);
    render(graph);
    EXPECT_EQ(graph.maximum(), 1);
    const QList<HistoryGraphPoint> points = graph.graphPoints();
    EXPECT_DOUBLE_EQ(points[0].value(QStringLiteral("one")), 0.5);
    EXPECT_DOUBLE_EQ(points[0].value(QStringLiteral("fifteen")), 1);

    // The same graph is rendered again: a load just past 1 must lift the scale it already had.
    collector.add(HistoryStorageLive, 1.01, 0.3, 0.2);
    render(graph);
    EXPECT_EQ(graph.maximum(), 5);
}

} // namespace
