/*
 * Renders memory history graphs off screen and compares pixels, cached points and converted values
 * with figures worked out by hand. A test fills a collector with made-up samples, a graph of a
 * chosen size reads them when it is rendered, and the test then looks at the image or at the
 * graph's cache. The cache holds raw kilobyte sizes, newest point first; turning them into stacked
 * shares of the total is a separate step, tested on its own. Samples have to be added before the
 * render that is meant to show them.
 */
#include "MemoryGraph.h"

#include "Extras/Common/DrawingSupport.h"
#include "StatCollectors/MemoryStatCollector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace oxt;
using namespace oxt::test;

namespace {

constexpr double GB = 1024.0 * 1024.0; // in kilobytes

// Sizes are in kilobytes. With `empty` set, the sample stands for a gap in the history, whatever
// its sizes say.
struct Memory {
    double wired = 0, active = 0, inactive = 0, total = 0;
    bool empty = false;
};

// A memory collector whose histories the test fills, numbered on from the last sample.
class FixtureCollector : public MemoryStatCollector {
public:
    // `last` refers to the collector's own counter, so the numbering carries on over several calls
    // and the collector's idea of its newest sample agrees with what was stored. The counter goes
    // up before it is used: after numberFrom(type, 10) the first sample is 11.
    void add(int type, const QList<Memory>& samples) {
        double& last = type == HistoryStorageLive   ? historyIDNow
                       : type == HistoryStorageHour ? historyIDHour
                       : type == HistoryStorageDay  ? historyIDDay
                                                    : historyIDWeek;
        for (const Memory& m : samples) {
            last += 1;
            addSample({{"sample", last},
                       {"wired", m.wired},
                       {"active", m.active},
                       {"inactive", m.inactive},
                       {"total", m.total},
                       {"empty", m.empty ? 1 : 0},
                       {"time", 1.0}},
                      type);
        }
    }
    // Numbers continue after `identifier` (historyIDs start at 1).
    void numberFrom(int type, double identifier) {
        (type == HistoryStorageHour ? historyIDHour : historyIDNow) = identifier;
    }
};

class MemoryGraphTest : public DrawingTest {
protected:
    // The graphs are given a plain pointer to this. Each test's graph is a local, so it is gone
    // before the fixture's collector is destroyed.
    FixtureCollector collector;

    std::unique_ptr<MemoryGraph> graph(int width, int height, int mode, bool allSamples = false) {
        auto g = std::make_unique<MemoryGraph>(QRect(0, 0, width, height));
        g->setCollector(&collector);
        g->setStorageMode(mode);
        g->setUseAllSamples(allSamples);
        return g;
    }
    // The picture is kept for looking at; no expectation depends on it.
    static void keep(const QImage& image, const QString& name) {
        image.save(outputPath(QStringLiteral("memory/") + name));
    }
    // The pixel covering [fromBottom, fromBottom + 1] above the view's bottom edge.
    static QColor at(const QImage& image, int x, int fromBottom) {
        // Image rows count downwards from the top, hence the flip: in a 70-high image, 10 from the
        // bottom is row 59.
        return image.pixelColor(x, image.height() - 1 - fromBottom);
    }
    // The row of column x, between `from` and `to` points up, that comes nearest to `colour`:
    // where an anti-aliased line of that colour runs.
    static int lineRow(const QImage& image, int x, const QColor& colour, int from, int to) {
        int best = from;
        // Three channel differences of at most 1 each add up to 3 at most, so the first row looked
        // at replaces this start value. On a tie the lower row stays.
        double bestDistance = 10;
        for (int b = from; b <= to; ++b) {
            const QColor c = at(image, x, b);
            const double d = std::abs(c.redF() - colour.redF()) + std::abs(c.greenF() - colour.greenF()) +
                             std::abs(c.blueF() - colour.blueF());
            if (d < bestDistance) {
                bestDistance = d;
                best = b;
            }
        }
        return best;
    }
};

TEST_F(MemoryGraphTest, LayersStackWiredActiveAndInactiveAsSharesOfMemory) {
    // A varied stretch, then the newest 40: 2 GB wired, 3 GB active, 1 GB inactive of 8 GB.
    QList<Memory> samples;
    // Wired runs from 1 to 5.9 GB, so some samples add up to more than the total: at i = 149 it is
    // 5.9 + 2.93 + 0.26 of 8 GB. The last five of each 60 are gaps.
    for (int i = 0; i < 200; ++i)
        samples.append(Memory{(1 + i % 50 / 10.0) * GB, (1 + i % 30 / 15.0) * GB, (i % 70 / 35.0) * GB,
                              8 * GB, i % 60 >= 55});
    samples += QList<Memory>(40, Memory{2 * GB, 3 * GB, 1 * GB, 8 * GB});
    collector.add(HistoryStorageHour, samples);
    auto g = graph(304, 70, HistoryStorageHour);
    const QImage image = render(*g);
    keep(image, QStringLiteral("memory-graph-stacked.png"));

    // The plot is 65 high from y 2: wired at 2 + 16.25, active at 2 + 40.6, the top at 2 + 48.75.
    const int x = 290;
    // Column 290 lies among the newest 40 samples, where the layers are flat. The three heights
    // fall inside the wired, active and inactive bands, clear of the lines between them.
    EXPECT_TRUE(near(at(image, x, 10), QColor::fromRgbF(0.09f, 0.388f, 0.498f)));
    EXPECT_TRUE(near(at(image, x, 30), QColor::fromRgbF(0.498f, 0.082f, 0.082f)));
    EXPECT_TRUE(near(at(image, x, 46), QColor::fromRgbF(0.424f, 0.424f, 0.424f)));
    // The lines run at 18.25, 42.6 and 50.75, which fall in pixel rows 18, 42 and 50.
    EXPECT_EQ(lineRow(image, x, QColor::fromRgbF(0.18f, 0.776f, 1.0f), 5, 60), 18);
    EXPECT_EQ(lineRow(image, x, QColor::fromRgbF(1.0f, 0.165f, 0.165f), 5, 60), 42);
    EXPECT_EQ(lineRow(image, x, QColor::fromRgbF(0.851f, 0.851f, 0.851f), 5, 60), 50);
    // Above the top line only the well.
    FixtureCollector none;
    // The same size as the graph above, so that the two images can be compared pixel by pixel.
    auto blank = graph(304, 70, HistoryStorageHour);
    blank->setCollector(&none);
    const QImage empty = render(*blank);
    EXPECT_EQ(at(image, x, 56), at(empty, x, 56));
    // The newest point is at the right; older than the 240 samples there is nothing.
    EXPECT_NE(at(image, 200, 10), at(empty, 200, 10));
    // Column 30 is about 270 points back from the right edge, beyond the 240 samples.
    EXPECT_EQ(at(image, 30, 10), at(empty, 30, 10));
}

TEST_F(MemoryGraphTest, DrawingPointsAreCumulativeSharesAndZeroWithoutATotal) {
    HistoryGraphPoint point;
    point.values = {{"w", 2 * GB}, {"a", 3 * GB}, {"i", 1 * GB}, {"t", 8 * GB}};
    point.id = 5;
    HistoryGraphPoint noTotal;
    noTotal.values = {{"w", 2 * GB}, {"a", 3 * GB}, {"i", 1 * GB}, {"t", 0}};
    const QList<HistoryGraphPoint> points = memoryDrawingPoints({point, noTotal}, 5);
    ASSERT_EQ(points.size(), 2); // never more than the cache holds
    // Each layer adds to those below it: 2/8, then (2 + 3)/8, then (2 + 3 + 1)/8.
    EXPECT_DOUBLE_EQ(points[0].value("w"), 0.25);
    EXPECT_DOUBLE_EQ(points[0].value("a"), 0.625);
    EXPECT_DOUBLE_EQ(points[0].value("i"), 0.75);
    EXPECT_EQ(points[0].id, 5);
    for (const char* key : {"w", "a", "i"})
        EXPECT_EQ(points[1].value(key), 0) << key;
}

TEST_F(MemoryGraphTest, RecordsNeverCarryNegativeSizesAndEmptyOnesCarryNone) {
    memoryhistory damaged;
    damaged.wired = -4000;
    damaged.active = 3000;
    damaged.inactive = -1;
    damaged.total = -8000;
    damaged.sampleID = 9;
    const HistoryGraphRecord record = memoryGraphRecord(damaged);
    EXPECT_EQ(record.values.value("w"), 0);
    EXPECT_EQ(record.values.value("a"), 3000);
    EXPECT_EQ(record.values.value("i"), 0);
    EXPECT_EQ(record.values.value("t"), 0);
    EXPECT_EQ(record.sampleID, 9);
    EXPECT_FALSE(record.empty);

    memoryhistory filler = damaged;
    // A valid size, so its zero below can come only from the empty flag and not from the treatment
    // of negative sizes.
    filler.active = 3000;
    filler.empty = 1;
    const HistoryGraphRecord gap = memoryGraphRecord(filler);
    EXPECT_TRUE(gap.empty);
    for (const char* key : {"w", "a", "i", "t"})
        EXPECT_EQ(gap.values.value(key), 0) << key;
}

TEST_F(MemoryGraphTest, AFreshGraphReadsTheLast601SamplesAndKeeps301Points) {
    // Samples 1 to 700; the collector still holds the newest 602.
    QList<Memory> samples;
    // The wired size equals the sample number, which shows that a cached point carries the sizes
    // of its own sample.
    for (int id = 1; id <= 700; ++id)
        samples.append(Memory{double(id), 0, 0, 1000});
    collector.numberFrom(HistoryStorageHour, 0);
    collector.add(HistoryStorageHour, samples);
    auto g = graph(304, 70, HistoryStorageHour);
    render(*g);
    const QList<HistoryGraphPoint>& cache = g->cache();
    ASSERT_EQ(cache.size(), HistoryGraph::CacheSize);
    EXPECT_EQ(cache.first().id, 700);
    EXPECT_EQ(cache.first().value("w"), 700);
    // 301 points back from 700, one per sample: 700 - 300 = 400.
    EXPECT_EQ(cache.last().id, 400);
    EXPECT_EQ(cache.last().value("t"), 1000);
}

TEST_F(MemoryGraphTest, WithAllSamplesTwoSamplesMakeOnePoint) {
    struct Case {
        bool secondIsGap;
        double wired;
    };
    for (const Case& c : {Case{false, 5000}, Case{true, 4000}}) {
        FixtureCollector source;
        // The two samples become 11 and 12, and the point takes the later number.
        source.numberFrom(HistoryStorageHour, 10);
        source.add(HistoryStorageHour,
                   {Memory{4000, 100, 100, 8000}, Memory{6000, 100, 100, 8000, c.secondIsGap}});
        auto g = graph(304, 70, HistoryStorageHour, true);
        g->setCollector(&source);
        render(*g);
        const HistoryGraphPoint& newest = g->cache().first();
        EXPECT_EQ(newest.id, 12) << c.secondIsGap;
        // Two real samples give their mean, (4000 + 6000) / 2 = 5000. A gap is left out of the
        // mean rather than counted as zero, so 4000 and the total of 8000 stay whole.
        EXPECT_DOUBLE_EQ(newest.value("w"), c.wired) << c.secondIsGap;
        EXPECT_DOUBLE_EQ(newest.value("t"), 8000) << c.secondIsGap;
        EXPECT_FALSE(newest.empty) << c.secondIsGap;
        EXPECT_TRUE(g->cache()[1].empty);
    }
}

TEST_F(MemoryGraphTest, PointsDrawnNeverExceedTheCache) {
    struct Case {
        int width;
        int points;
    };
    // The count is the width less 3, held between 0 and 301: 198 gives 195, 400 would give 397 and
    // stops at 301, and 2 would give -1.
    for (const Case& c : {Case{304, 301}, Case{198, 195}, Case{400, 301}, Case{2, 0}}) {
        EXPECT_EQ(graph(c.width, 70, HistoryStorageLive)->pointCount(), c.points) << c.width;
    }
    // A view wider than 304 still draws the 301 points there are, newest at the right.
    collector.add(HistoryStorageLive, QList<Memory>(400, Memory{4 * GB, 0, 0, 8 * GB}));
    auto wide = graph(400, 70, HistoryStorageLive);
    const QImage image = render(*wide);
    keep(image, QStringLiteral("memory-graph-400-wide.png"));
    const QColor wiredFill = QColor::fromRgbF(0.09f, 0.388f, 0.498f);
    EXPECT_TRUE(near(at(image, 390, 10), wiredFill));
    // Column 99 is 299 points back and still filled; column 88, 310 back, is past the last cached
    // point although the collector was given 400 samples.
    EXPECT_TRUE(near(at(image, 400 - 2 - 299, 10), wiredFill));
    EXPECT_FALSE(near(at(image, 400 - 2 - 310, 10), wiredFill));
}

TEST_F(MemoryGraphTest, The304WideGraphHasTheWideWellAndOthersTheNarrowOne) {
    // No samples: only the well shows. The wide well covers column 250, the narrow one ends at 195.
    auto wide = graph(304, 70, HistoryStorageHour);
    // One point wider than 304, which shows that the wide well belongs to that exact width and not
    // to all widths from there up.
    auto other = graph(305, 70, HistoryStorageHour);
    const QImage wideImage = render(*wide);
    const QImage otherImage = render(*other);
    keep(wideImage, QStringLiteral("memory-graph-empty-304.png"));
    EXPECT_EQ(at(wideImage, 250, 35).alpha(), 255);
    // Full transparency means that nothing at all was painted in this column.
    EXPECT_EQ(at(otherImage, 250, 35).alpha(), 0);
    EXPECT_EQ(at(otherImage, 100, 35).alpha(), 255);
}

} // namespace
