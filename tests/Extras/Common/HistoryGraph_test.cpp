#include "HistoryGraph.h"

#include "Bundle.h"
#include "DrawingSupport.h"
#include "HistoryBuffer.h"
#include "OXTLocalizedString.h"
#include "StatCollector.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

using namespace oxt;
using namespace oxt::test;

namespace {

struct TestRecord {
    double sampleID = 0;
    double time = 0;
    qint32 empty = 0;
    double value = 0;
};

// A collector holding one history per storage type, filled by the test.
class TestCollector : public StatCollector {
public:
    HistoryBuffer<TestRecord> buffers[4];
    mutable QList<double> asked; // every sample number a graph read

    TestRecord sampleWithIdentifier(double identifier, int type) const {
        asked.append(identifier);
        return buffers[type].recordWithIdentifier(identifier);
    }
    // Adds records numbered from the last one on; NaN makes an empty record.
    void add(int type, const QList<double>& values) {
        double& last = type == 0   ? historyIDNow
                       : type == 1 ? historyIDHour
                       : type == 2 ? historyIDDay
                                   : historyIDWeek;
        for (double v : values) {
            last += 1;
            TestRecord r;
            r.sampleID = last;
            r.empty = std::isnan(v) ? 1 : 0;
            r.value = std::isnan(v) ? 0 : v;
            buffers[type].addRecord(r);
        }
    }
};

const double gap = std::nan("");

// The blue line crosses column x at `fromBottom` points up (an anti-aliased line of width 1 on a
// whole coordinate half covers the rows on both sides).
bool lineAt(const QImage& image, int x, int fromBottom) {
    const int y = image.height() - fromBottom;
    return image.pixelColor(x, y - 1).blue() > 100 || image.pixelColor(x, y).blue() > 100;
}

bool anyLine(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y).blue() > 30)
            return true;
    return false;
}

QList<double> repeated(double value, int count) {
    return QList<double>(count, value);
}

// A graph of the value key "v" of a TestCollector: fill in red, stroke in blue, over the
// rectangle (2, 3, 301, height - 6).
class TestGraph : public HistoryGraph {
public:
    using HistoryGraph::HistoryGraph;
    bool upward = true;
    QList<QPainterPath> lastStroke, lastFill;

    TestCollector* testCollector() const { return static_cast<TestCollector*>(collector()); }
    QRectF plot() const { return QRectF(2, 3, CacheSize, height() - 6); }

    void updateCache() override {
        TestCollector* source = testCollector();
        const int mode = storageMode();
        updateCacheWithKeys({QStringLiteral("v")}, [source, mode](double identifier) {
            const TestRecord r = source->sampleWithIdentifier(identifier, mode);
            return HistoryGraphRecord{{{QStringLiteral("v"), r.value}}, r.sampleID, r.empty != 0};
        });
    }
    void prepareToDraw(QPainter& painter) override {
        setLatestSampleID(collector()->idForInterval(storageMode()));
        updateCache();
        lastFill = fillGraphsWithSamples(cache(), QStringLiteral("v"), plot());
        lastStroke = strokeGraphsWithSamples(cache(), QStringLiteral("v"), plot());
        createGraph(painter, upward);
        drawFillPaths(painter, lastFill, Qt::red);
        drawStrokePaths(painter, lastStroke, Qt::blue);
        finishGraph(painter);
        drawRange(painter);
    }
};

class Graphs : public DrawingTest {
protected:
    TestCollector collector;
    std::unique_ptr<TestGraph> graph = std::make_unique<TestGraph>(QRect(0, 0, 305, 70));

    void SetUp() override {
        DrawingTest::SetUp();
        graph->setCollector(&collector);
    }
    // The view column of cache point i (the newest at the right edge).
    static int column(int i) { return 302 - i; }
};

TEST(ContainGraphValue, MergingTwoSamplesGivesTheirMeanOrTheOneThatIsNotZero) {
    struct Case {
        double a, b, merged;
    };
    for (const Case& c : {Case{0.4, 0.2, 0.3}, Case{0, 0.6, 0.6}, Case{0.6, 0, 0.6}, Case{0, 0, 0}}) {
        EXPECT_DOUBLE_EQ((containGraphValue(c.a, c.b) + c.b) / 2, c.merged) << c.a << " " << c.b;
    }
}

TEST_F(Graphs, WithoutHistoryTheGraphIsAllGapsNoStrokeAndAFlatArea) {
    collector.add(1, {});
    graph->setStorageMode(1);
    const QImage image = render(*graph);
    ASSERT_EQ(graph->cache().size(), HistoryGraph::CacheSize);
    EXPECT_TRUE(
        std::all_of(graph->cache().begin(), graph->cache().end(), [](const auto& p) { return p.empty; }));
    EXPECT_TRUE(graph->lastStroke.isEmpty());
    ASSERT_EQ(graph->lastFill.size(), 1);
    EXPECT_EQ(graph->lastFill[0].boundingRect().height(), 0);
    for (int x = 0; x < image.width(); ++x)
        ASSERT_FALSE(isReddish(pixel(image, x, 40))) << x;
}

TEST_F(Graphs, KnownValuesAreDrawnNewestAtTheRightWithGapsBreakingTheLine) {
    // Oldest first: 100 points at 1.0, 20 gaps, 50 points at 0.5 (the newest).
    collector.add(0, repeated(1.0, 100) + repeated(gap, 20) + repeated(0.5, 50));
    graph->setStorageMode(0);
    const QImage image = render(*graph);
    keepPicture(image, QStringLiteral("history-graph-known-values.png"));

    EXPECT_EQ(graph->lastStroke.size(), 2);
    // Half height: the plot is 64 high from y = 3, so the line lies at 35 from the bottom.
    const int half = column(10);
    EXPECT_TRUE(isReddish(pixel(image, half, 70 - 20)));
    EXPECT_FALSE(isReddish(pixel(image, half, 70 - 50)));
    EXPECT_TRUE(lineAt(image, half, 35));
    // In the gap: no line, and the area lies on the baseline.
    const int inGap = column(60);
    EXPECT_FALSE(anyLine(image, inGap));
    for (int y = 0; y < 70 - 5; ++y)
        ASSERT_FALSE(isReddish(pixel(image, inGap, y))) << y;
    // Full height is clipped to the plot area: three points clear at the top.
    const int full = column(100);
    EXPECT_TRUE(isReddish(pixel(image, full, 5)));
    EXPECT_EQ(pixel(image, full, 1).alpha(), 0);
    // Older than the history: nothing.
    EXPECT_FALSE(isReddish(pixel(image, column(200), 40)));
}

TEST_F(Graphs, TheCacheIsBroughtUpToDateEachTimeTheGraphDraws) {
    collector.add(1, repeated(0.5, 10));
    graph->setStorageMode(1);
    render(*graph);
    EXPECT_EQ(graph->cache().first().id, 10);
    collector.asked.clear();
    collector.add(1, {0.25, 0.75});
    render(*graph);
    EXPECT_EQ(collector.asked, (QList<double>{11, 12}));
    EXPECT_EQ(graph->cache().first().id, 12);
    EXPECT_DOUBLE_EQ(graph->cache().first().value("v"), 0.75);
    EXPECT_EQ(graph->cache().size(), HistoryGraph::CacheSize);
}

TEST_F(Graphs, AFullBufferWithGapsFitsIn301PairedPoints) {
    // 602 records numbered 1 to 602: 101 to 140 empty (20 whole points), 301 empty but 302 not,
    // 303 not but 304 empty.
    QList<double> values;
    for (int id = 1; id <= 602; ++id) {
        const bool empty = (id >= 101 && id <= 140) || id == 301 || id == 304;
        values.append(empty ? gap : 0.5);
    }
    collector.add(2, values);
    graph->setStorageMode(2);
    graph->setUseAllSamples(true);
    const QImage image = render(*graph);
    keepPicture(image, QStringLiteral("history-graph-602-with-gaps.png"));

    const QList<HistoryGraphPoint>& cache = graph->cache();
    ASSERT_EQ(cache.size(), HistoryGraph::CacheSize);
    // Reading stops at 601 records: 2 to 602.
    EXPECT_EQ(collector.asked.size(), HistoryGraph::MaximumFetch);
    EXPECT_EQ(collector.asked.first(), 2);
    EXPECT_EQ(cache.first().id, 602);
    std::set<double> gaps;
    for (const HistoryGraphPoint& point : cache)
        if (point.empty)
            gaps.insert(point.id);
    std::set<double> expected;
    for (int id = 102; id <= 140; id += 2)
        expected.insert(id);
    EXPECT_EQ(gaps, expected);
    EXPECT_EQ(graph->lastStroke.size(), 2);
    // A point of one empty and one measured record shows the measured value.
    const auto point302 = std::find_if(cache.begin(), cache.end(), [](const auto& p) { return p.id == 302; });
    ASSERT_NE(point302, cache.end());
    EXPECT_DOUBLE_EQ(point302->value("v"), 0.5);
    // The gap points (ids 102 to 140 are points 231 to 250) draw no line.
    EXPECT_FALSE(anyLine(image, column(240)));
    EXPECT_TRUE(lineAt(image, column(100), 35));
}

TEST_F(Graphs, AJumpReadsOnlyTheLast601RecordsAndMissingOnesBecomeGaps) {
    collector.add(0, repeated(0.5, 200));
    graph->setStorageMode(0);
    render(*graph);
    collector.add(0, repeated(0.5, 4800)); // the buffer holds 4399 to 5000 now
    collector.asked.clear();
    render(*graph);
    EXPECT_EQ(collector.asked.size(), HistoryGraph::MaximumFetch);
    EXPECT_EQ(collector.asked.first(), 4400);
    EXPECT_EQ(collector.asked.last(), 5000);
    ASSERT_EQ(graph->cache().size(), HistoryGraph::CacheSize);
    EXPECT_EQ(graph->cache().first().id, 5000);
    EXPECT_EQ(graph->cache().last().id, 4700);

    // Numbers the collector no longer holds come back empty.
    graph->clearCache();
    collector.asked.clear();
    collector.buffers[0].clear();
    collector.add(0, repeated(0.5, 3));
    render(*graph);
    EXPECT_EQ(graph->cache().first().id, 5003);
    EXPECT_FALSE(graph->cache()[0].empty);
    EXPECT_TRUE(graph->cache()[3].empty);
}

TEST_F(Graphs, PathsNeverReadPastTheCacheWhateverTheWidth) {
    collector.add(1, repeated(0.5, 700));
    graph->setStorageMode(1);
    graph->setLatestSampleID(collector.idForInterval(1));
    graph->updateCache();
    for (int width : {301, 500, 4000}) {
        const QRectF rect(2, 3, width, 64);
        const auto strokes = graph->strokeGraphsWithSamples(graph->cache(), QStringLiteral("v"), rect);
        const auto fills = graph->fillGraphsWithSamples(graph->cache(), QStringLiteral("v"), rect);
        ASSERT_EQ(strokes.size(), 1);
        ASSERT_EQ(fills.size(), 1);
        EXPECT_LE(strokes[0].boundingRect().right(), 2 + 301) << width;
        EXPECT_LE(fills[0].boundingRect().right(), 2 + 301) << width;
    }
    EXPECT_TRUE(graph->strokeGraphsWithSamples(graph->cache(), "v", QRectF(0, 0, 0.5, 10)).isEmpty());
}

TEST_F(Graphs, AnIdleValueIsDrawnTwoUnitsUpAndTheLineStartsOneUnitEarly) {
    QList<HistoryGraphPoint> points(3);
    points[0].values.insert("v", 0);
    points[1].values.insert("v", -1);
    points[2].values.insert("v", 0.5);
    const auto paths = graph->strokeGraphsWithSamples(points, "v", QRectF(10, 3, 3, 10));
    ASSERT_EQ(paths.size(), 1);
    const QPainterPath& p = paths[0];
    ASSERT_EQ(p.elementCount(), 4);
    EXPECT_EQ(QPointF(p.elementAt(0)), QPointF(9, 5));  // a move to (i + x - 1, 2 + y)
    EXPECT_EQ(QPointF(p.elementAt(1)), QPointF(11, 5)); // (i + 1 + x, 2 + y)
    EXPECT_EQ(QPointF(p.elementAt(2)), QPointF(12, 3)); // a negative value on the baseline
    EXPECT_EQ(QPointF(p.elementAt(3)), QPointF(13, 8));

    const auto fill = graph->fillGraphsWithSamples(points, "v", QRectF(10, 3, 3, 10));
    ASSERT_EQ(fill.size(), 1);
    EXPECT_EQ(QPointF(fill[0].elementAt(0)), QPointF(10, 5));
    EXPECT_EQ(QPointF(fill[0].elementAt(2)), QPointF(12, 5)); // raised to 2 as well
}

TEST_F(Graphs, AGraphDrawnDownwardsHangsFromTheTop) {
    collector.add(0, repeated(0.25, 50));
    graph->setStorageMode(0);
    graph->upward = false;
    const QImage image = render(*graph);
    EXPECT_TRUE(isReddish(pixel(image, column(10), 8)));
    EXPECT_FALSE(isReddish(pixel(image, column(10), 60)));
}

TEST_F(Graphs, PeriodLabelsAreTranslatedAndTheLiveOneOnlyWhenForced) {
    OXTTranslations::resetSharedTranslations();
    Bundle::setResourcesOverride(fixturePath("drawing/Resources"));
    setUserLanguagesOverride(QStringList{"de"});
    struct Case {
        int mode;
        bool force;
        QString label;
    };
    for (const Case& c : {Case{0, false, QString()}, Case{0, true, "5 Min."}, Case{1, false, "Stunde"},
                          Case{2, false, "24 Stunden"}, Case{3, true, "7 Tage"}, Case{4, true, QString()}}) {
        graph->setStorageMode(c.mode);
        graph->setForceLabel(c.force);
        EXPECT_EQ(graph->range(), c.label) << c.mode;
        EXPECT_EQ(graph->range().isNull(), c.label.isNull()) << c.mode;
    }
    Bundle::setResourcesOverride({});
    setUserLanguagesOverride(std::nullopt);
    OXTTranslations::resetSharedTranslations();
}

TEST_F(Graphs, LabelsSitInTheirCorners) {
    graph->setStorageMode(1);
    collector.add(1, {});
    QImage image(305, 70, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        graph->drawRange(painter);
        graph->drawMinimumString(painter, QStringLiteral("0%"));
        graph->drawMaximumString(painter, QStringLiteral("100%"));
    }
    keepPicture(image, QStringLiteral("history-graph-labels.png"));
    const qreal hourWidth = QFontMetricsF(graph->font()).horizontalAdvance(QStringLiteral("Hour"));
    const int rangeLeft = int(305 - hourWidth - 9);
    // Period label: top right, 17 high; its box is black at half opacity.
    EXPECT_NEAR(pixel(image, 303, 8).alpha(), 128, 3);
    EXPECT_EQ(pixel(image, rangeLeft - 2, 8).alpha(), 0);
    EXPECT_EQ(pixel(image, 303, 18).alpha(), 0);
    // Maximum: top left; minimum: one point above the bottom left.
    EXPECT_NEAR(pixel(image, 2, 8).alpha(), 128, 3);
    EXPECT_NEAR(pixel(image, 2, 60).alpha(), 128, 3);
    EXPECT_EQ(pixel(image, 2, 69).alpha(), 0);
    EXPECT_EQ(pixel(image, 2, 35).alpha(), 0);
}

} // namespace
