/*
 * Checks how cumulative disk counters become per-second rates and history rows, using prepared
 * machine trees and a clock that the tests move by hand. The inventory says which drives exist,
 * and an update pass then reads each drive's counters and hands the totals to an item, which keeps
 * the previous totals to form rates. Live samples feed hour rows, hour rows feed day rows, and
 * logging stores rows in a database. Drives show up only after the inventory has announced them,
 * so a test starts the inventory before its first update. Items outlive their drives: they turn
 * temporary and can be revived with their history.
 */
#include "Classes/StatCollectors/DiskActivityStatCollector.h"

#include "Classes/StatCollectors/DiskTestSupport.h"

using namespace oxt;
using namespace oxt::test;

namespace {

class DiskActivityTest : public DiskFixture {
protected:
    // Selects the machine tree, then creates the shared collector before the inventory starts, so
    // that the collector is there for the first announcement. The returned pointer belongs to the
    // shared instance and must not be used after cleanupShared().
    DiskActivityStatCollector* start(const QString& tree) {
        useMachine(tree);
        DiskActivityStatCollector* activity = DiskActivityStatCollector::sharedDiskActivityCollector();
        activity->setDelegate(&delegate);
        startInventory();
        return activity;
    }
    // Googletest builds a new fixture for each test, so the call counts start from zero every
    // time.
    RecordingDelegate delegate;
};

// A step is the increase between two totals, and it is 0 whenever the pair can't be compared. A
// previous total of 0 counts as no reading: 150 after 0 gives 0, not 150, which keeps a drive's
// total since boot from showing up as one huge burst.
TEST(DiskActivityValue, CounterSteps) {
    const struct {
        double current, previous, step;
    } cases[] = {
        {150, 100, 50},
        {100, 100, 0},
        {90, 100, 0}, // went back: the device was replaced
        {150, 0, 0},  // nothing before
        {std::nan(""), 100, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diskActivityValue(c.current, c.previous), c.step) << c.current << " " << c.previous;
}

TEST_F(DiskActivityTest, RatesFromTotals) {
    DiskActivityStatCollectorItem item(0, 0);
    // The arguments are bytes read, bytes written, read and write operations, the time in seconds
    // and the sample number. The first four are running totals, not amounts per interval.
    item.addSampleWithRead(1000, 2000, 10, 20, kMinute, 1);
    EXPECT_EQ(item.read(), 0); // a new item's first sample
    EXPECT_EQ(item.writeIOPS(), 0);
    // Two seconds later: (3000 - 1000) / 2 = 1000 and (2500 - 2000) / 2 = 250 bytes per second,
    // (14 - 10) / 2 = 2 and (21 - 20) / 2 = 0.5 operations per second.
    item.addSampleWithRead(3000, 2500, 14, 21, kMinute + 2, 2);
    EXPECT_EQ(item.read(), 1000);
    EXPECT_EQ(item.write(), 250);
    EXPECT_EQ(item.readIOPS(), 2);
    EXPECT_EQ(item.writeIOPS(), 0.5);
    item.addSampleWithRead(100, 2600, 1, 22, kMinute + 3, 3); // the read counters were reset
    // Each counter is judged by itself: the read total fell from 3000 to 100 and gives 0, while
    // the write total still gives 2600 - 2500 = 100.
    EXPECT_EQ(item.read(), 0);
    EXPECT_EQ(item.write(), 100);
    item.addSampleWithRead(200, 2700, 2, 23, kMinute + 3.2, 4); // 0.2 s count as 0.5 s
    // The lower total became the new base after the reset: 200 - 100 = 100 bytes over the minimum
    // of 0.5 s makes 200.
    EXPECT_EQ(item.read(), 200);
    EXPECT_EQ(item.write(), 200);
    // Index 0 is the newest live sample, so index 3 is the first of the four, whose rates were 0.
    EXPECT_EQ(item.sampleAtIndex(0, 0).sampleID, 4);
    EXPECT_EQ(item.sampleAtIndex(3, 0).read, 0);
}

TEST_F(DiskActivityTest, DrivesAreTheWholeLeafDisksKeyedByTheirIdentity) {
    // Keys and device names are expected in the same order as the items. A loop device counts as a
    // drive too, and without an identity of its own it is keyed by its name, like sda on the
    // laptop.
    const struct {
        const char* tree;
        QStringList keys;
        QStringList bsd;
    } cases[] = {
        {"machine", {"overlayblk"}, {"vda"}},
        {"laptop", {"S4EVNX0R123456", "sda"}, {"nvme0n1", "sda"}}, // blanks dropped; no identity: the name
        {"raid1", {"naa.50014ee2b5a1c2d3", "sdaa", "naa.50014ee2b5a1c2d4"}, {"sda", "sdaa", "sdb"}},
        {"loopimage", {"loop0", "overlayblk"}, {"loop0", "vda"}},
    };
    for (const auto& c : cases) {
        DiskActivityStatCollector* activity = start(c.tree);
        activity->updateStats();
        QStringList keys, bsd;
        for (const auto& item : activity->items()) {
            keys << item->key();
            bsd << item->bsd();
        }
        EXPECT_EQ(keys, c.keys) << c.tree;
        EXPECT_EQ(bsd, c.bsd) << c.tree;
        // Both shared collectors must go before the next tree is selected, or the drives of this
        // machine would carry over into the next case.
        DiskActivityStatCollector::cleanupShared();
        DiskInfoStatCollector::cleanupShared();
    }
}

TEST_F(DiskActivityTest, NoDrivesBeforeTheFirstAnnouncement) {
    useMachine("machine");
    DiskActivityStatCollector* activity = DiskActivityStatCollector::sharedDiskActivityCollector();
    activity->setDelegate(&delegate);
    // The inventory is filled here without startInventory(), so the activity collector has not
    // been told of a change and must not list drives on its own.
    DiskInfoStatCollector::sharedDiskInfoCollector()->fetchInfo();
    activity->updateStats();
    activity->updateStats();
    EXPECT_TRUE(activity->items().empty());
    // A pass without drives still reaches the delegate, once per update.
    EXPECT_EQ(delegate.count(0), 2);
}

TEST_F(DiskActivityTest, SamplesFollowTheKernelCounters) {
    DiskActivityStatCollector* activity = start("machine");
    // The numbers are reads, sectors read, writes and sectors written. Sectors are 512 bytes,
    // hence the factor in the expected rates.
    setCounters("vda", 100, 1000, 50, 2000);
    activity->updateStats();
    DiskActivityStatCollectorItem* vda = activity->itemWithBSD("vda");
    ASSERT_TRUE(vda);
    EXPECT_EQ(vda->write(), 0);
    clock->advance(2);
    setCounters("vda", 140, 1400, 70, 6000);
    activity->updateStats();
    // Over 2 seconds: (140 - 100) / 2 = 20 reads and (1400 - 1000) * 512 / 2 bytes.
    EXPECT_EQ(vda->readIOPS(), 20);
    EXPECT_EQ(vda->read(), 400 * 512 / 2);
    EXPECT_EQ(vda->writeIOPS(), 10);
    EXPECT_EQ(vda->write(), 4000 * 512 / 2);
    const diskactivity live = vda->sampleAtIndex(0, 0);
    EXPECT_EQ(live.write, 4000 * 512 / 2);
    EXPECT_EQ(live.time, kMinute + 2);
    EXPECT_EQ(live.sampleID, 2);

    // A failed read leaves rates and totals as they were.
    removeMachinePath("sys/class/block/vda/stat");
    clock->advance(1);
    activity->updateStats();
    EXPECT_EQ(vda->write(), 4000 * 512 / 2);
    // No sample was stored for the failed pass, so the newest one is still number 2.
    EXPECT_EQ(vda->sampleAtIndex(0, 0).sampleID, 2);
    // Readable again (the list is built again first): the rates go on from the last totals.
    clock->advance(1);
    setCounters("vda", 150, 1500, 80, 6400);
    activity->updateStats();
    // The failed pass used up number 3, so the numbers count passes and a gap marks a missed one.
    EXPECT_EQ(vda->sampleAtIndex(0, 0).sampleID, 4);
    // The interval runs from the last good reading, 2 seconds back, and not from the failed pass:
    // (6400 - 6000) * 512 / 2.
    EXPECT_EQ(vda->write(), 400 * 512 / 2);
    EXPECT_EQ(vda->readIOPS(), 5);
    // A drive whose file stays unreadable leaves the list built again and counts nothing; it is
    // not asked for again until a change comes.
    removeMachinePath("sys/class/block/vda/stat");
    clock->advance(2);
    activity->updateStats();
    activity->updateStats();
    EXPECT_TRUE(vda->temporary());
    EXPECT_EQ(vda->write(), 0);
    // The file is back, but the drive stays temporary until diskChange() makes the collector look
    // at the list again.
    setCounters("vda", 160, 1600, 90, 6600);
    activity->updateStats();
    EXPECT_TRUE(vda->temporary());
    activity->diskChange();
    activity->updateStats();
    EXPECT_FALSE(vda->temporary());
}

TEST_F(DiskActivityTest, AGoneDriveCountsNothingAndAReplacementStartsAfresh) {
    DiskActivityStatCollector* activity = start("laptop");
    setCounters("sda", 10, 100, 10, 100);
    activity->updateStats();
    clock->advance(1);
    setCounters("sda", 20, 200, 20, 300);
    activity->updateStats();
    // The pointer is kept across the unplugging below, because the collector holds on to the item
    // and only marks it temporary.
    DiskActivityStatCollectorItem* stick = activity->itemWithBSD("sda");
    EXPECT_EQ(stick->write(), 200 * 512);

    // Unplugged: temporary, and nothing in the totals.
    removeMachinePath("sys/class/block/sda1");
    removeMachinePath("sys/class/block/sda");
    reportChange();
    clock->advance(1);
    activity->updateStats();
    EXPECT_TRUE(stick->temporary());
    EXPECT_EQ(stick->write(), 0);
    // A lookup by key without the second argument passes over temporary items.
    EXPECT_EQ(activity->itemWithKey("sda"), nullptr);

    // Another stick at the same name, with counters above the old one's: no figures of the old.
    useMachine("laptop");
    // A different diskseq tells the new stick from the old one, as both have the key "sda". Going
    // by the counters alone, 9000 - 300 sectors would look like real writing.
    writeMachineFile(
        "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host0/target0:0:0/0:0:0:0/block/sda/diskseq",
        "7\n");
    setCounters("sda", 500, 5000, 500, 9000);
    DiskInfoStatCollector::sharedDiskInfoCollector()->fetchInfo();
    activity->diskChange();
    clock->advance(1);
    activity->updateStats();
    EXPECT_EQ(activity->itemWithKey("sda"), stick); // one item and its history
    EXPECT_FALSE(stick->temporary());
    EXPECT_EQ(stick->write(), 0);
    clock->advance(1);
    setCounters("sda", 510, 5100, 510, 9100);
    activity->updateStats();
    // The new stick's own first reading is the base: 9100 - 9000 = 100 sectors in 1 second.
    EXPECT_EQ(stick->write(), 100 * 512);
}

TEST_F(DiskActivityTest, PeriodSamples) {
    DiskActivityStatCollector activity;
    // With true as the second argument the lookup creates the item when the key is unknown; here
    // the collector is still empty.
    auto* item = static_cast<DiskActivityStatCollectorItem*>(activity.itemWithKey("drive", true));
    activity.createWithUUID("drive", "sdz");
    // Three hour records in the last 144 seconds: too few for a day row, which is zeros.
    for (int i = 0; i < 3; ++i)
        item->addSample({{"sample", i + 1}, {"time", kMinute - 6 * i}, {"r", 10.0 * (i + 1)}, {"w", 1.0}}, 1);
    HistorySample day = *activity.daySample();
    ASSERT_EQ(day.value("items").toList().size(), 1);
    QVariantMap row = day.value("items").toList()[0].toMap();
    EXPECT_EQ(row.value("r").toDouble(), 0);
    // Rows carry the key, not the device name "sdz", so history stays with the drive when its name
    // changes.
    EXPECT_EQ(row.value("uuid"), "drive");
    // A fourth gives their average.
    item->addSample({{"sample", 4}, {"time", kMinute}, {"r", 60.0}, {"w", 1.0}}, 1);
    row = activity.daySample()->value("items").toList()[0].toMap();
    EXPECT_EQ(row.value("r").toDouble(), (10 + 20 + 30 + 60) / 4.0);
    EXPECT_EQ(row.value("w").toDouble(), 1);
    // The hour row averages the live records of the last 6 seconds, any number of them.
    item->addSampleWithRead(100, 100, 1, 1, kMinute - 10, 1);
    item->addSampleWithRead(300, 100, 1, 1, kMinute - 9, 2);
    row = activity.hourSample()->value("items").toList()[0].toMap();
    // Both are stamped with the collector's time: a first sample (0) and 200 bytes in 1 second.
    EXPECT_EQ(row.value("r").toDouble(), 100);
}

TEST_F(DiskActivityTest, ReloadedRowsMakeATemporaryItemTheDriveRevives) {
    DiskActivityStatCollector* activity = start("machine");
    // Stored rows name their values "read" and "write", unlike the "r" and "w" of period samples.
    // Neither key has an item yet, so each row makes one, temporary until a drive with that key is
    // found.
    activity->addHourSampleItem({{"sample", 5.0},
                                 {"time", kMinute - 6},
                                 {"uuid", "overlayblk"},
                                 {"read", 7.0},
                                 {"write", 8.0},
                                 {"readIOPS", 1.0},
                                 {"writeIOPS", 2.0}});
    activity->addHourSampleItem({{"sample", 5.0},
                                 {"time", kMinute - 6},
                                 {"uuid", "gone-drive"},
                                 {"read", 1.0},
                                 {"write", 1.0},
                                 {"readIOPS", 1.0},
                                 {"writeIOPS", 1.0}});
    ASSERT_EQ(activity->items().size(), 2u);
    EXPECT_TRUE(activity->items()[0]->temporary());
    activity->updateStats();
    DiskActivityStatCollectorItem* vda = activity->itemWithKey("overlayblk");
    ASSERT_TRUE(vda);
    EXPECT_EQ(vda->bsd(), "vda");
    // The second index picks the history: 0 holds the live samples, 1 the hour records. The
    // reloaded record is still there after the revival.
    EXPECT_EQ(vda->sampleAtIndex(0, 1).write, 8);
    EXPECT_TRUE(
        static_cast<DiskActivityStatCollectorItem*>(activity->itemWithKey("gone-drive", true))->temporary());
    // Temporary items have no period rows.
    EXPECT_EQ(activity->hourSample()->value("items").toList().size(), 1);
}

TEST_F(DiskActivityTest, HistoryTables) {
    DiskActivityStatCollector* activity = start("machine");
    activity->setDbname("disks");
    activity->updateStats();
    activity->startLogging();
    // The first hour row is due at :12, so 13 seconds are enough for one.
    clock->advance(13);
    const auto ids = rows(dbPath("disks"), "SELECT * FROM hour_diskactivityidhistory");
    const auto items = rows(dbPath("disks"), "SELECT * FROM hour_diskactivityhistory");
    ASSERT_FALSE(ids.isEmpty());
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items[0].value("uuid"), "overlayblk");
    for (const char* column : {"read", "write", "readIOPS", "writeIOPS", "sample", "time"})
        EXPECT_TRUE(items[0].contains(column)) << column;
    EXPECT_GE(delegate.count(1), 1);
}

// Guards against needless wakes: the logging times :12, :18 and so on fall on even seconds, so
// logging adds no wake of its own to the 2 second rhythm.
TEST_F(DiskActivityTest, OnlySecondsThatSampleOrLogWakeTheCollector) {
    DiskActivityStatCollector* activity = start("machine");
    activity->setDbname("disks");
    activity->updateStats();
    activity->startLogging();
    // Every second samples until logging starts (the first hour row is due at :12); from then
    // on a sample every 2 s (the default "TimerFrequency"), logging every 6 s.
    QList<double> wakes;
    while (clock->nextFireTime() <= kMinute + 60) {
        // Moving exactly to each due time records when the collector asked to be woken, one wake
        // per turn of the loop.
        const double due = clock->nextFireTime();
        clock->advanceTo(due);
        wakes << due - kMinute;
    }
    QList<double> expected;
    for (double t = 0; t < 12; ++t)
        expected << t;
    // 12 wakes from :00 to :11 and 25 from :12 to :60 make 37, so the newest sample below has
    // number 38.
    for (double t = 12; t <= 60; t += 2)
        expected << t;
    EXPECT_EQ(wakes, expected);

    const DiskActivityStatCollectorItem* vda = activity->itemWithBSD("vda");
    ASSERT_TRUE(vda);
    // One live sample per wake (and the first by hand), numbered without a gap.
    EXPECT_EQ(vda->sampleAtIndex(0, 0).sampleID, 1 + expected.size());
    EXPECT_EQ(vda->sampleAtIndex(0, 0).time, kMinute + 60);
    EXPECT_EQ(vda->sampleAtIndex(1, 0).time, kMinute + 58);
    const auto ids = rows(dbPath("disks"), "SELECT time FROM hour_diskactivityidhistory ORDER BY sample");
    // (60 - 12) / 6 + 1 = 9 rows, both ends included.
    ASSERT_EQ(ids.size(), 9); // :12 to :60
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i].value("time").toDouble(), kMinute + 12 + 6 * double(i));
}

} // namespace
