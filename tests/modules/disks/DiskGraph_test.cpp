/*
 * Checks how disk samples become the points of the usage and activity graphs. Records are
 * converted either directly, by diskGraphRecord and diskActivityGraphRecord, or by feeding a
 * shared collector and letting a graph find the item by its key and storage mode. A graph needs
 * its key, mode and latest sample number before updateCache(), which fills the cache newest first;
 * updatePeaks() then works on that cache, and drawingPoints() scales by the peaks. The collectors
 * are shared by the whole process, so the fixture drops them after each test.
 */
#include "DiskGraph.h"

#include "Extras/Common/DrawingSupport.h"
#include "StatCollectors/DiskActivityStatCollector.h"
#include "StatCollectors/DisksStatCollector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace oxt;
using namespace oxt::test;

namespace {

// Free space is derived from the other two, so a record with a negative or NaN used value carries
// an equally odd free value.
diskhistory volumeRecord(double used, double size, double id, bool empty = false) {
    diskhistory r;
    r.used = used;
    r.size = size;
    r.free = size - used;
    r.sampleID = id;
    r.empty = empty ? 1 : 0;
    return r;
}

diskactivity activityRecord(double read, double write, double time, double id, bool empty = false) {
    diskactivity r;
    r.read = read;
    r.write = write;
    r.time = time;
    r.sampleID = id;
    r.empty = empty ? 1 : 0;
    return r;
}

class DiskGraphs : public DrawingTest {
protected:
    // The collectors go before the base fixture is torn down, and their samples with them, so that
    // the next test starts with its numbering at 1 again.
    void TearDown() override {
        DisksStatCollector::cleanupShared();
        DiskActivityStatCollector::cleanupShared();
        DrawingTest::TearDown();
    }
    static DiskActivityStatCollectorItem* drive(const QList<std::pair<double, double>>& rates, int mode) {
        auto* item =
            DiskActivityStatCollector::sharedDiskActivityCollector()->createWithUUID("drive-1", "sda");
        double id = 0;
        // Elements of a braced list are evaluated left to right, so the number is raised before
        // the time uses it: the first sample is 1 at 1001, the second 2 at 1002. Reordering the
        // entries would shift the times.
        for (const auto& [read, write] : rates)
            item->addSample({{"r", read}, {"w", write}, {"sample", ++id}, {"time", 1000 + id}}, mode);
        return item;
    }
    // Preconverted means the stored r and w are already rates, so tests can compare the cache
    // directly with what they passed to drive().
    static std::unique_ptr<DiskActivityGraph> activityGraph(int mode, bool allSamples) {
        auto graph = std::make_unique<DiskActivityGraph>(QRect(0, 0, 304, 70));
        graph->setItemKey("drive-1");
        graph->setStorageMode(mode);
        graph->setUseAllSamples(allSamples);
        graph->setPreconverted(true);
        return graph;
    }
};

TEST_F(DiskGraphs, UsageOfAVolumeRecord) {
    EXPECT_FLOAT_EQ(diskGraphRecord(volumeRecord(60, 240, 1)).values.value("usage"), 0.25f);
    // No size, a record marked empty, a negative used value and NaN all have to give 0, so that no
    // division by zero or NaN reaches the drawing.
    for (const diskhistory& none : {volumeRecord(60, 0, 1), volumeRecord(60, 240, 1, true),
                                    volumeRecord(-5, 240, 1), volumeRecord(std::nan(""), 240, 1)})
        EXPECT_EQ(diskGraphRecord(none).values.value("usage"), 0);
}

TEST_F(DiskGraphs, AveragedVolumePointsMergeEvenRecordsIntoTheLast) {
    DiskStatCollectorItem* volume = DisksStatCollector::sharedDiskCollector()->createWithUUID("vol-1");
    volume->addSample({{"u", 50.0}, {"f", 50.0}, {"s", 100.0}, {"p", 50.0}, {"sample", 11.0}, {"time", 1.0}},
                      HistoryStorageDay);
    DiskGraph graph(QRect(0, 0, 304, 70));
    graph.setItemKey("vol-1");
    graph.setStorageMode(HistoryStorageDay);
    graph.setUseAllSamples(true);
    // Record 12 is a gap: it joins point 11, which keeps its usage and takes the number.
    graph.setLatestSampleID(12);
    graph.updateCache();
    EXPECT_FLOAT_EQ(graph.cache()[0].value("usage"), 0.5f);
    EXPECT_EQ(graph.cache()[0].id, 12);
    EXPECT_FALSE(graph.cache()[0].empty);
    // A point here covers two records and ends on an even number: point 0 holds 11 and 12, point 1
    // would hold 9 and 10, which were never stored.
    EXPECT_TRUE(graph.cache()[1].empty);
}

// No collector item is created for this key. The graph must still fill its cache with gaps and be
// drawn without one.
TEST_F(DiskGraphs, AGraphWhoseVolumeWentDrawsGaps) {
    DiskGraph graph(QRect(0, 0, 304, 70));
    graph.setItemKey("vol-gone");
    graph.setStorageMode(HistoryStorageDay);
    graph.setLatestSampleID(3);
    graph.updateCache();
    EXPECT_TRUE(graph.cache()[0].empty);
    keepPicture(render(graph), "disk-graph-empty.png");
}

TEST_F(DiskGraphs, RatesFromCountersWhenNotPreconverted) {
    // 1000 and 4000 bytes, 6 seconds apart.
    const HistoryGraphRecord rate =
        diskActivityGraphRecord(activityRecord(4000, 700, 106, 2), activityRecord(1000, 100, 100, 1), false);
    // Reading went from 1000 to 4000 in 6 seconds, which is 500 a second; writing from 100 to 700,
    // which is 100.
    EXPECT_DOUBLE_EQ(rate.values.value("r"), 500);
    EXPECT_DOUBLE_EQ(rate.values.value("w"), 100);
    // Closer than half a second: over one second.
    EXPECT_DOUBLE_EQ(
        diskActivityGraphRecord(activityRecord(1500, 0, 100.2, 2), activityRecord(1000, 0, 100, 1), false)
            .values.value("r"),
        500);
    // A counter that went back, or had not moved before, gives nothing.
    for (const auto& [current, previous] :
         {std::pair{activityRecord(100, 50, 106, 2), activityRecord(1000, 0, 100, 1)},
          std::pair{activityRecord(4000, 50, 106, 2), activityRecord(0, 0, 100, 1)}}) {
        // In the first pair the read counter falls from 1000 to 100, and in the second it starts
        // from 0. Without the rule for a zero start, the second would show a burst of about 667 a
        // second that only reflects the counter's total so far.
        const HistoryGraphRecord none = diskActivityGraphRecord(current, previous, false);
        EXPECT_EQ(none.values.value("r"), 0);
        EXPECT_EQ(none.values.value("w"), 0);
    }
    // Preconverted records are shown as they are; an empty neighbour empties the point.
    EXPECT_DOUBLE_EQ(diskActivityGraphRecord(activityRecord(300, 20, 1, 2), activityRecord(0, 0, 0, 1), true)
                         .values.value("r"),
                     300);
    // Even when the rates need no previous record to be worked out, its empty flag still counts
    // and makes the point a gap.
    EXPECT_TRUE(
        diskActivityGraphRecord(activityRecord(300, 20, 1, 2), activityRecord(0, 0, 0, 1, true), true).empty);
}

TEST_F(DiskGraphs, SmallPeaksAreRaisedToOneKilobyte) {
    drive({{300, 0}, {300, 0}}, HistoryStorageLive);
    auto graph = activityGraph(HistoryStorageLive, false);
    graph->setLatestSampleID(2);
    graph->updateCache();
    graph->updatePeaks();
    // The peak of 300 is lifted to 1024, but a peak of 0 stays 0, which is what lets its label be
    // a dash.
    EXPECT_EQ(graph->peakRead(), 1024);
    EXPECT_EQ(graph->peakWrite(), 0);
    EXPECT_EQ(DiskActivityGraph::formattedBandwidth(graph->peakRead()), "1KB/s");
    EXPECT_EQ(DiskActivityGraph::formattedBandwidth(graph->peakWrite()), "-");
    // Points are divided by the raised peak, so a rate of 300 is drawn at about 0.29 of the height
    // instead of filling it.
    const QList<HistoryGraphPoint> points = graph->drawingPoints();
    EXPECT_NEAR(points[0].value("r"), 300.0 / 1024, 1e-6);
    EXPECT_EQ(points[0].value("w"), 0); // 0 / 0 draws as 0
}

TEST_F(DiskGraphs, LiveGraphKeepsOnePointPerSampleAndPeriodGraphsAverage) {
    drive({{1000, 0}, {3000, 0}, {5000, 0}, {7000, 0}}, HistoryStorageLive);
    auto live = activityGraph(HistoryStorageLive, false);
    live->setLatestSampleID(4);
    live->updateCache();
    // Index 0 is the newest sample, so index 2 is sample 2 and index 3 is sample 1.
    EXPECT_EQ(live->cache()[0].value("r"), 7000);
    EXPECT_EQ(live->cache()[2].value("r"), 3000);
    // The first record has no record before it: a gap.
    EXPECT_TRUE(live->cache()[3].empty);

    // The same rates are stored again under another mode, as a graph reads only the history of the
    // mode it was given.
    drive({{1000, 0}, {3000, 0}, {5000, 0}, {7000, 0}}, HistoryStorageHour);
    auto hour = activityGraph(HistoryStorageHour, true);
    hour->setLatestSampleID(4);
    hour->updateCache();
    EXPECT_EQ(hour->cache()[0].id, 4);
    // The average of 5000 and 7000. In the older point sample 1 is a gap and is left out of the
    // count; counted as zero, it would pull 3000 down to 1500.
    EXPECT_EQ(hour->cache()[0].value("r"), 6000); // 3 and 4 in one point
    EXPECT_EQ(hour->cache()[1].value("r"), 3000); // 2 merged into the gap of 1, not halved by it
}

TEST_F(DiskGraphs, HalvesOfASeventyPointGraph) {
    auto graph = activityGraph(HistoryStorageLive, false);
    // Two halves of 29 take up 58 of the 70, and the other 12 belong to neither.
    EXPECT_EQ(graph->halfHeight(), 29);
    drive({{0, 0}, {0, 0}}, HistoryStorageLive);
    graph->setLatestSampleID(2);
    // The test calls neither updateCache() nor updatePeaks() here. With all rates at zero the
    // peaks must stay 0 and not be raised to 1024, and the picture has to come out of that.
    const QImage idle = render(*graph);
    EXPECT_EQ(graph->peakRead(), 0);
    EXPECT_EQ(graph->peakWrite(), 0);
    keepPicture(idle, "disk-activity-idle.png");
}

} // namespace
