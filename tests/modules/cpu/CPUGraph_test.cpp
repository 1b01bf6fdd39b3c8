#include "CPUGraph.h"

#include "CPUFixture.h"

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QColor kUserFill = QColor::fromRgbF(0.09f, 0.388f, 0.498f);
const QColor kSystemFill = QColor::fromRgbF(0.498f, 0.082f, 0.082f);
const QColor kNiceFill = QColor::fromRgbF(0.424f, 0.424f, 0.424f);

class CPUGraphs : public CPUDrawingTest {
protected:
    FixtureCPUCollector collector;

    std::unique_ptr<CPUGraph> graphOf(int width, int height, int mode) {
        auto graph = std::make_unique<CPUGraph>(QRect(0, 0, width, height));
        graph->setCollector(&collector);
        graph->setStorageMode(mode);
        return graph;
    }
    // Graph rows from the top for a stacked fraction: the plot stands 2 up and is height - 5 high.
    static int rowFor(double fraction, int height) { return int(height - (fraction * (height - 5) + 2)); }
};

// Known hour figures, 50 % user, 25 % system and 10 % nice: three bands one on the other, the
// newest at the right edge.
TEST_F(CPUGraphs, StacksUserSystemAndNiceBands) {
    collector.fill(HistoryStorageHour, 602, 50, 25, 10);
    auto graph = graphOf(304, 70, HistoryStorageHour);
    const QImage image = render(*graph);
    keepCPUPicture(image, QStringLiteral("graph-hour.png"));

    for (const int x : {301, 150, 10}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(pixel(image, x, rowFor(0.25, 70)), kUserFill));
        EXPECT_TRUE(near(pixel(image, x, rowFor(0.62, 70)), kSystemFill));
        EXPECT_TRUE(near(pixel(image, x, rowFor(0.80, 70)), kNiceFill));
        const QColor above = pixel(image, x, rowFor(0.92, 70));
        EXPECT_FALSE(near(above, kNiceFill, 0.1) || near(above, kSystemFill, 0.1) ||
                     near(above, kUserFill, 0.1));
    }
    // The top line of each band in its stroke colour.
    EXPECT_TRUE(isReddish(pixel(image, 150, rowFor(0.75, 70))) ||
                isReddish(pixel(image, 150, rowFor(0.75, 70) - 1)));

    const QList<HistoryGraphPoint> points = graph->graphPoints();
    ASSERT_EQ(points.size(), HistoryGraph::CacheSize);
    EXPECT_FLOAT_EQ(float(points[0].value(QStringLiteral("u"))), 0.5f);
    EXPECT_FLOAT_EQ(float(points[0].value(QStringLiteral("s"))), 0.75f);
    EXPECT_FLOAT_EQ(float(points[0].value(QStringLiteral("n"))), 0.85f);
    EXPECT_EQ(points[0].id, 602);
}

// Gaps (the machine was off) leave the area on the baseline and no line.
TEST_F(CPUGraphs, GapsStayEmpty) {
    collector.fill(HistoryStorageLive, 200, 0, 0, 0);
    for (int i = 0; i < 150; ++i)
        collector.add(HistoryStorageLive, std::nan(""), 0, 0);
    collector.fill(HistoryStorageLive, 100, 60, 0, 0);
    auto graph = graphOf(304, 70, HistoryStorageLive);
    const QImage image = render(*graph);
    keepCPUPicture(image, QStringLiteral("graph-gap.png"));

    EXPECT_TRUE(near(pixel(image, 301 - 50, rowFor(0.3, 70)), kUserFill));
    // Points 100 to 249 are gaps: nothing at all in their columns.
    for (int y = 3; y < 67; ++y) {
        const QColor c = pixel(image, 301 - 170, y);
        EXPECT_FALSE(near(c, kUserFill, 0.1) || isBluish(c)) << y;
    }
    // Points 250 on hold real idle samples: drawn 2 units above the baseline.
    const auto tinted = [](const QColor& c) { return c.blue() > c.red() + 30; };
    EXPECT_EQ(topOf(image, 301 - 270, tinted), 65);
}

// A processor's graph reads that processor's live history; one the collector lacks, or a
// collector gone, shows an empty well.
TEST_F(CPUGraphs, OneProcessorOrNothing) {
    collector.setup();
    ASSERT_EQ(collector.processors(), 4);
    for (int i = 0; i < 200; ++i) {
        collector.items()[2]->addSample(80, 0, 0);
        collector.items()[1]->addSample(10, 0, 0);
    }
    auto graph = graphOf(195, 50, HistoryStorageLive);
    graph->setProcessor(2);
    QImage image = render(*graph);
    keepCPUPicture(image, QStringLiteral("graph-core.png"));
    EXPECT_TRUE(near(pixel(image, 150, rowFor(0.6, 50)), kUserFill));
    EXPECT_FALSE(near(pixel(image, 150, rowFor(0.9, 50)), kUserFill, 0.1));

    graph->clearCache();
    graph->setProcessor(7);
    image = render(*graph);
    EXPECT_FALSE(near(pixel(image, 150, rowFor(0.05, 50)), kUserFill, 0.1));

    auto gone = std::make_unique<FixtureCPUCollector>();
    gone->fill(HistoryStorageLive, 100, 50, 0, 0);
    graph->clearCache();
    graph->setProcessor(kCPUAveraged);
    graph->setCollector(gone.get());
    gone->cleanup();
    gone.reset();
    image = render(*graph);
    EXPECT_FALSE(near(pixel(image, 150, rowFor(0.05, 50)), kUserFill, 0.1));
}

// With all samples, 7 and 8 make one point numbered 8 holding their mean, or the one that is
// not 0.
TEST_F(CPUGraphs, AllSamplesPairIntoOnePoint) {
    struct Case {
        double seventh, eighth, expected;
    };
    for (const Case c : {Case{20, 40, 30}, Case{20, 0, 20}, Case{0, 40, 40}}) {
        SCOPED_TRACE(c.expected);
        FixtureCPUCollector source;
        source.fill(HistoryStorageDay, 6, 5, 0, 0);
        source.add(HistoryStorageDay, c.seventh, 0, 0);
        source.add(HistoryStorageDay, c.eighth, 0, 0);
        auto graph = graphOf(304, 70, HistoryStorageDay);
        graph->setCollector(&source);
        graph->setUseAllSamples(true);
        render(*graph);
        ASSERT_FALSE(graph->cache().isEmpty());
        EXPECT_EQ(graph->cache()[0].id, 8);
        EXPECT_DOUBLE_EQ(graph->cache()[0].value(QStringLiteral("u")), c.expected);
        EXPECT_EQ(graph->cache()[1].id, 6);
    }
}

// Parts that add up past the whole fill the graph to its top and no further: idle is never
// below 0.
TEST_F(CPUGraphs, NeverAboveTheWhole) {
    collector.fill(HistoryStorageLive, 10, 90, 40, 20);
    auto graph = graphOf(304, 70, HistoryStorageLive);
    render(*graph);
    const QList<HistoryGraphPoint> points = graph->graphPoints();
    EXPECT_FLOAT_EQ(float(points[0].value(QStringLiteral("u"))), 0.9f);
    EXPECT_FLOAT_EQ(float(points[0].value(QStringLiteral("s"))), 1.0f);
    EXPECT_FLOAT_EQ(float(points[0].value(QStringLiteral("n"))), 1.0f);
}

} // namespace
