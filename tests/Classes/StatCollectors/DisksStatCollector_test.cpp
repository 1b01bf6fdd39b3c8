/*
 * Checks how the space on volumes is measured, stored and logged. A pass started by updateStats()
 * reads the capacity of the mountable volumes on other threads and ends when the answers are in or
 * the timeout has gone by; then the delegate is told. ControlledReader sits between the collector
 * and the fixture's own reader, so that a test can hold a read back, make it fail or count it. Two
 * kinds of time are at work: timers follow the test clock, which the tests advance by hand, while
 * the reads run on real threads and have to be waited for.
 */
#include "Classes/StatCollectors/DisksStatCollector.h"

#include "Classes/StatCollectors/DiskTestSupport.h"

#include <condition_variable>
#include <mutex>

using namespace oxt;
using namespace oxt::test;

namespace {

// Capacities are read in bytes, while the items and the database hold mebibytes.
constexpr double kMiB = 1048576.0;
const QString kStick = "1234-ABCD";
const QString kEFI = "4A2B-1C3D";
const QString kRoot = "0f1e2d3c-aaaa-4bbb-8ccc-123456789abc";

// Reads through another reader, except that one path blocks until released, or every read fails.
class ControlledReader : public CapacityReader {
public:
    explicit ControlledReader(std::shared_ptr<CapacityReader> inner) : _inner(std::move(inner)) {}
    std::optional<VolumeCapacity> read(const QString& path) override {
        // Reads arrive on several threads; the mutex covers the counters and `released`, which the
        // test thread asks about or changes while they run.
        std::unique_lock lock(_mutex);
        // Counted before the block, so callsOf() tells that a read has begun and finished() that
        // one has ended.
        ++calls[path];
        if (path == blockedPath) {
            // Waiting gives the mutex back, so other reads and the test can go on. The predicate
            // also covers a release() that came first: `released` stays true, and later reads of
            // this path pass straight through.
            _changed.wait(lock, [this] { return released; });
        } else if (failing) {
            ++done;
            return std::nullopt;
        }
        lock.unlock();
        auto result = _inner->read(path);
        lock.lock();
        ++done;
        return result;
    }
    void release() {
        std::lock_guard lock(_mutex);
        released = true;
        _changed.notify_all();
    }
    int callsOf(const QString& path) {
        std::lock_guard lock(_mutex);
        return calls.value(path);
    }
    int finished() {
        std::lock_guard lock(_mutex);
        return done;
    }

    QString blockedPath;
    bool failing = false;

private:
    std::shared_ptr<CapacityReader> _inner;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool released = false;
    QHash<QString, int> calls;
    int done = 0;
};

class DisksStatCollectorTest : public DiskFixture {
protected:
    void TearDown() override {
        // A read still held back would keep its thread waiting for good, so the reader is released
        // before the collectors are torn down. It is null in tests that did not call start().
        if (reader)
            reader->release();
        DiskFixture::TearDown();
    }

    DisksStatCollector* start(const QString& tree) {
        useMachine(tree);
        // The wrapper takes the place of the machine's own reader before the space collector is
        // created, and that collector exists before startInventory() delivers the first report,
        // which asks it for a pass over new volumes.
        reader = std::make_shared<ControlledReader>(DiskInfo::sharedDiskInfo()->capacityReader());
        DiskInfo::sharedDiskInfo()->setCapacityReader(reader);
        DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
        space->setDelegate(&delegate);
        startInventory();
        return space;
    }
    // One timed pass, waited for.
    void pass(DisksStatCollector* space) {
        space->updateStats();
        ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
    }
    static int liveCount(const DiskStatCollectorItem* item) {
        int n = 0;
        // Index 0 is the newest record, and the first empty one ends the history; the limit keeps
        // the scan finite when the storage is full.
        while (n < 602 && !item->storageForType(0).recordAtIndex(n).empty)
            ++n;
        return n;
    }

    std::shared_ptr<ControlledReader> reader;
    RecordingDelegate delegate;
};

TEST_F(DisksStatCollectorTest, SamplesEvery36Seconds) {
    DisksStatCollector space;
    // Multiples of 36 are due: 972 is 27 times 36, while 1007 falls 35 later, one short of the
    // next.
    for (int sequence : {0, 36, 72, 972})
        EXPECT_TRUE(space.shouldUpdateStateForSequence(sequence)) << sequence;
    for (int sequence : {-1, 1, 35, 37, 1007})
        EXPECT_FALSE(space.shouldUpdateStateForSequence(sequence)) << sequence;
}

TEST_F(DisksStatCollectorTest, APassMakesARecordPerMountableVolume) {
    DisksStatCollector* space = start("laptop");
    pass(space);
    EXPECT_EQ(space->items().size(), 3u); // swap is not a volume to measure
    EXPECT_EQ(delegate.count(0), 1);

    const DiskStatCollectorItem* stick = space->itemWithKey(kStick);
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->name(), "MY STICK");
    EXPECT_EQ(stick->bsd(), "sda1");
    EXPECT_EQ(stick->path(), "/media/user/MY STICK");
    EXPECT_TRUE(stick->mounted());
    EXPECT_TRUE(stick->ejectable());
    EXPECT_EQ(stick->type(), DiskVolumePhysical);
    // 30751588352 bytes are exactly 29327 MiB. With 30000000000 bytes free, 751588352 are used, so
    // the percentage, which is the used share, comes to about 2.44.
    EXPECT_DOUBLE_EQ(stick->storageSize(), 30751588352 / kMiB);
    EXPECT_DOUBLE_EQ(stick->storageFree(), 30000000000 / kMiB);
    EXPECT_DOUBLE_EQ(stick->storageUsed(), (30751588352 - 30000000000.0) / kMiB);
    EXPECT_DOUBLE_EQ(stick->storagePercentage(), (30751588352 - 30000000000.0) / 30751588352 * 100);
    const diskhistory live = stick->sampleAtIndex(0, 0);
    EXPECT_EQ(live.sampleID, 2); // the first timed pass after set-up
    EXPECT_EQ(live.time, kMinute);
    EXPECT_EQ(liveCount(stick), 1);
}

TEST_F(DisksStatCollectorTest, ABurstOfChangesLeadsToOnePassForNewVolumes) {
    DisksStatCollector* space = start("laptop");
    pass(space);
    const int before = delegate.count(0);

    // The swap partition becomes a mounted volume.
    writeMachineFile("proc/swaps", "Filename Type Size Used Priority\n");
    writeMachineFile("proc/self/mountinfo", machineFile("proc/self/mountinfo") +
                                                "40 1 259:3 / /mnt/extra rw - ext4 /dev/nvme0n1p3 rw\n");
    writeMachineFile("capacities", machineFile("capacities") + "/mnt/extra 1000000000 250000000\n");
    reportChange();
    clock->advance(1);
    // Each announcement restarts a wait of two seconds. Counted from reportChange(), the last one
    // falls at 1.5 s, so the pass is due at 3.5 s: at 3.4 s the delegate has heard nothing new,
    // and 0.1 s later one pass covers all three announcements.
    NotificationCenter::defaultCenter()->postNotification(kDisksChangedNotification);
    clock->advance(0.5);
    NotificationCenter::defaultCenter()->postNotification(kDisksChangedNotification);
    clock->advance(1.9);
    EXPECT_EQ(delegate.count(0), before);
    clock->advance(0.1);
    ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
    EXPECT_EQ(delegate.count(0), before + 1);

    const DiskStatCollectorItem* extra = space->itemWithKey("77777777-swap-4bbb-8ccc-123456789abc");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->sampleAtIndex(0, 0).sampleID, 2); // the pass number did not move
    EXPECT_DOUBLE_EQ(extra->storageSize(), 1000000000 / kMiB);
    // Only the new volume was measured.
    EXPECT_EQ(liveCount(space->itemWithKey(kStick)), 1);
    EXPECT_EQ(reader->callsOf("/media/user/MY STICK"), 1);
}

TEST_F(DisksStatCollectorTest, ACapacityThatCannotBeReadKeepsTheLastValues) {
    DisksStatCollector* space = start("laptop");
    pass(space);
    reader->failing = true;
    pass(space);
    const DiskStatCollectorItem* stick = space->itemWithKey(kStick);
    EXPECT_DOUBLE_EQ(stick->storageSize(), 30751588352 / kMiB);
    EXPECT_EQ(liveCount(stick), 1);
    // The failed pass leaves no filler behind: it would have been number 3, but the newest record
    // is still number 2. The delegate is told all the same.
    EXPECT_EQ(stick->sampleAtIndex(0, 0).sampleID, 2);
    EXPECT_EQ(delegate.count(0), 2);
}

TEST_F(DisksStatCollectorTest, ABlockedReadHoldsNothingUpAndIsNotRepeated) {
    DisksStatCollector* space = start("laptop");
    reader->blockedPath = "/media/user/MY STICK";
    space->updateStats();
    // The other two volumes answer at once; the pass waits for the third, once its read began (on
    // a busy machine its thread may start after the others have finished).
    ASSERT_TRUE(waitUntil(
        [this] { return reader->finished() == 2 && reader->callsOf("/media/user/MY STICK") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(space->passRunning());
    // The pass ends on the test clock's timeout even though the read is still stuck.
    clock->advance(space->capacityTimeout());
    EXPECT_FALSE(space->passRunning());
    // This pass, and the one for new volumes that the inventory's report asked for meanwhile,
    // which waited for it.
    EXPECT_EQ(delegate.count(0), 2);
    EXPECT_EQ(liveCount(space->itemWithKey(kEFI)), 1);
    EXPECT_EQ(liveCount(space->itemWithKey(kStick)), 0);

    // The next pass does not ask the blocked volume again.
    pass(space);
    EXPECT_EQ(reader->callsOf("/media/user/MY STICK"), 1);
    EXPECT_EQ(liveCount(space->itemWithKey(kEFI)), 2);

    // Its answer, when it comes at last, belongs to no pass; the next one asks again.
    reader->release();
    // Two volumes answered in each of the two timed passes, and the released read makes the fifth.
    ASSERT_TRUE(waitUntil([this] { return reader->finished() == 5; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(liveCount(space->itemWithKey(kStick)), 0);
    pass(space);
    EXPECT_EQ(reader->callsOf("/media/user/MY STICK"), 2);
    EXPECT_EQ(liveCount(space->itemWithKey(kStick)), 1);
}

TEST_F(DisksStatCollectorTest, PeriodRowsOfARecord) {
    DiskStatCollectorItem item("k");
    EXPECT_FALSE(item.sampleFromStorage(0, 1, 0, 0)); // nothing measured: a gap, not size 0
    // Record i has i MiB free of 100, so the averages can be checked by hand: the newest 4 are 27
    // to 30 and give 28.5, the newest 28 are 3 to 30 and give 16.5.
    for (int i = 1; i <= 30; ++i)
        item.applyCapacity({quint64(100 * kMiB), quint64(i * kMiB)}, i, kMinute + i);
    const HistorySample hour = *item.sampleFromStorage(0, 1, 0, 0);
    EXPECT_EQ(hour.value("f").toDouble(), 30);
    EXPECT_EQ(hour.value("s").toDouble(), 100);
    EXPECT_EQ(hour.value("u").toDouble(), 70);
    EXPECT_EQ(hour.value("p").toDouble(), 70);
    EXPECT_EQ(hour.value("uuid"), "k");
    EXPECT_EQ(item.sampleFromStorage(0, 4, 1, 0)->value("f").toDouble(), (27 + 28 + 29 + 30) / 4.0);
    EXPECT_EQ(item.sampleFromStorage(0, 28, 1, 0)->value("f").toDouble(), (3 + 30) / 2.0);

    // Out of order and repeated numbers are dropped.
    item.applyCapacity({quint64(100 * kMiB), 0}, 30, kMinute + 31);
    // 30 repeats the newest number and 12 lies before it. The history keeps 30 MiB free for number
    // 30, although both calls bring 0.
    item.applyCapacity({quint64(100 * kMiB), 0}, 12, kMinute + 32);
    EXPECT_EQ(item.sampleAtIndex(0, 0).sampleID, 30);
    EXPECT_EQ(item.sampleAtIndex(0, 0).free, 30);
    EXPECT_EQ(item.sampleAtIndex(1, 0).sampleID, 29);
    EXPECT_EQ(item.storageFree(), 0); // the figures follow the last read
}

TEST_F(DisksStatCollectorTest, OnlyPhysicalVolumesKeepHistory) {
    for (const char* tree : {"loopimage", "nfs", "optical"}) {
        DisksStatCollector* space = start(tree);
        pass(space);
        QStringList keys;
        for (const QVariant& row : space->hourSample()->value("items").toList())
            keys << row.toMap().value("uuid").toString();
        EXPECT_EQ(keys, QStringList{"vda"}) << tree;
        DisksStatCollector::cleanupShared();
        DiskInfoStatCollector::cleanupShared();
    }
}

TEST_F(DisksStatCollectorTest, AnUnmountedVolumeKeepsItsRecordAndItsRows) {
    DisksStatCollector* space = start("laptop");
    pass(space);
    unmount("/media/user/MY\\040STICK");
    reportChange();
    pass(space);
    const DiskStatCollectorItem* stick = space->itemWithKey(kStick);
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->type(), DiskVolumeNotMounted);
    EXPECT_FALSE(stick->mounted());
    // The pass after the unmount adds no record: the count stays at the one taken while the stick
    // was mounted, and that is enough to keep its row.
    EXPECT_EQ(liveCount(stick), 1);
    bool rowed = false;
    for (const QVariant& row : space->daySample()->value("items").toList())
        rowed = rowed || row.toMap().value("uuid") == kStick;
    EXPECT_TRUE(rowed);

    // Unplugged: the record stays, temporary, and is out of the rows.
    removeMachinePath("sys/class/block/sda1");
    removeMachinePath("sys/class/block/sda");
    reportChange();
    pass(space);
    EXPECT_EQ(space->itemWithKey(kStick), nullptr);
    EXPECT_TRUE(space->itemWithKey(kStick, true)->temporary());
    EXPECT_EQ(space->hourSample()->value("items").toList().size(), 2);
}

TEST_F(DisksStatCollectorTest, HistoryIsLoggedReloadedAndContinued) {
    DisksStatCollector* space = start("laptop");
    space->setDbname("disks");
    pass(space);
    space->startLogging();
    clock->advance(13);
    const QList<HistoryRow> stored =
        rows(dbPath("disks"), "SELECT * FROM hour_diskhistory WHERE uuid = ? ORDER BY sample", {kStick});
    ASSERT_GE(stored.size(), 1);
    EXPECT_DOUBLE_EQ(stored[0].value("size").toDouble(), 30751588352 / kMiB);
    EXPECT_DOUBLE_EQ(stored[0].value("free").toDouble(), 30000000000 / kMiB);
    EXPECT_FALSE(rows(dbPath("disks"), "SELECT * FROM hour_diskidhistory").isEmpty());
    const int logged = int(stored.size());
    DisksStatCollector::cleanupShared();
    HistoryDatabaseController::resetSharedHistoryDatabaseController();

    // A start-up reloads the rows into records of their own, temporary until met again.
    DisksStatCollector reloaded;
    reloaded.prepareHistory("disks");
    auto* record = static_cast<DiskStatCollectorItem*>(reloaded.itemWithKey(kStick, true));
    EXPECT_TRUE(record->temporary());
    EXPECT_EQ(record->sampleAtIndex(0, 1).size, stored.last().value("size").toDouble());

    DisksStatCollector* next = DisksStatCollector::sharedDiskCollector();
    // The shared collector takes over the loaded records, after which the local one is cleaned up.
    // The pass then meets the stick by its UUID, which makes its record a regular one again.
    next->adoptHistory(reloaded);
    reloaded.cleanup();
    pass(next);
    const DiskStatCollectorItem* stick = next->itemWithKey(kStick);
    ASSERT_TRUE(stick);
    int hourEntries = 0;
    while (!stick->sampleAtIndex(hourEntries, 1).empty)
        ++hourEntries;
    EXPECT_EQ(hourEntries, logged);
}

TEST_F(DisksStatCollectorTest, OnlySecondsThatSampleOrLogWakeTheCollector) {
    DisksStatCollector* space = start("laptop");
    space->setDbname("disks");
    pass(space);
    space->startLogging();
    // The seconds until logging starts (the first hour row is due at :12) measure nothing; from
    // then on it logs every 6 s and measures every 36 s, waking for nothing else.
    QList<double> wakes;
    // Going from one due time to the next, instead of jumping to the end, records each wake-up.
    // The wait in the loop is needed because the reads finish in real time, not on this clock.
    while (clock->nextFireTime() <= kMinute + 78) {
        const double due = clock->nextFireTime();
        clock->advanceTo(due);
        wakes << due - kMinute;
        ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
    }
    QList<double> expected;
    // One wake-up a second from 0 to 11, then 12, 18 and so on up to 78: 12 and 12, so 24 in all.
    for (double t = 0; t < 12; ++t)
        expected << t;
    for (double t = 12; t <= 78; t += 6)
        expected << t;
    EXPECT_EQ(wakes, expected);

    const DiskStatCollectorItem* stick = space->itemWithKey(kStick);
    ASSERT_TRUE(stick);
    // After :48 the next measurement is due at :84, past the end of the loop.
    EXPECT_EQ(liveCount(stick), 3); // set-up, :12, :48
    EXPECT_EQ(stick->sampleAtIndex(0, 0).sampleID, 4);
    EXPECT_EQ(stick->sampleAtIndex(0, 0).time, kMinute + 48);
    EXPECT_EQ(stick->sampleAtIndex(1, 0).time, kMinute + 12);
    // One row for each logging step: (78 - 12) / 6 + 1 = 12.
    EXPECT_EQ(rows(dbPath("disks"), "SELECT * FROM hour_diskidhistory").size(), 12); // :12 to :78
}

} // namespace
