/*
 * Feeds the load average collector from fixture folders that stand in for /proc and checks what it
 * stores, averages, clears and logs; the last test does the same for the boot time. A reading goes
 * from the folder into the live storage, hour samples average the live entries, and day and week
 * samples average the hour entries. Time moves only when a test advances the manual clock, so
 * sample times can be compared exactly. The folder root, clock, preferences, database controller
 * and shared collectors are process-wide, so the fixture class sets them up and undoes them around
 * each test.
 */
#include "Classes/StatCollectors/LoadAverageStatCollector.h"
#include "Classes/StatCollectors/UptimeStatCollector.h"

#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "OXTPreferences.h"
#include "ProcessorStats.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;
using oxt::test::fixturePath;

namespace {

// A whole number of seconds, so sums such as kStart + 1 are exact in a double and EXPECT_EQ can
// compare them.
constexpr double kStart = 1700000000.0;

class LoadCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        _oldRoot = processorStatsRoot();
        Clock::setSharedClock(std::make_unique<ManualClock>(kStart));
        // The cast holds because the line above installed a ManualClock. The shared clock keeps
        // ownership, so this pointer must not be used after TearDown resets it.
        clock = static_cast<ManualClock*>(Clock::sharedClock());
        OXTPreferences::resetSharedPrefs();
        HistoryDatabaseController::resetSharedHistoryDatabaseController();
    }
    void TearDown() override {
        // The shared collectors go first, so that neither outlives the controller, preferences and
        // clock it worked with.
        LoadStatCollector::cleanupShared();
        UptimeStatCollector::cleanupShared();
        HistoryDatabaseController::resetSharedHistoryDatabaseController();
        OXTPreferences::resetSharedPrefs();
        Clock::resetSharedClock();
        setProcessorStatsRoot(_oldRoot);
    }
    // Changes the process-wide root, so a collector that already exists picks up the new folder at
    // its next reading.
    static void readFrom(const QString& folder) {
        setProcessorStatsRoot(fixturePath(QStringLiteral("proc/") + folder));
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it covers the whole
    // life of the shared objects.
    oxt::test::ScopedHome home;
    ManualClock* clock = nullptr;

private:
    QString _oldRoot;
};

} // namespace

TEST_F(LoadCollectorTest, LiveSamplesOfTheLoadAverages) {
    LoadStatCollector load;
    readFrom(QStringLiteral("one-processor/first")); // "1.00 0.50 0.25 1/123 4567"
    load.updateStats();
    loadhistory live = load.sampleAtIndex(0, HistoryStorageLive);
    EXPECT_DOUBLE_EQ(live.one, 1.0);
    EXPECT_DOUBLE_EQ(live.five, 0.5);
    EXPECT_DOUBLE_EQ(live.fifteen, 0.25);
    // The counter starts at 1 and is advanced before storing, so the first sample gets number 2.
    EXPECT_EQ(live.sampleID, 2);
    EXPECT_EQ(live.time, kStart);
    EXPECT_EQ(live.empty, 0);

    // A reading that fails is unknown, not a load of 0 that would show as an idle machine.
    readFrom(QStringLiteral("missing"));
    clock->advance(1);
    load.updateStats();
    live = load.sampleAtIndex(0, HistoryStorageLive);
    EXPECT_EQ(live.empty, 1);
    EXPECT_EQ(live.sampleID, 3);
    EXPECT_EQ(live.time, kStart + 1);
    // Averaging the failed second in as 0 would give (1.0 + 0) / 2 = 0.5.
    EXPECT_EQ(load.hourSample()->value("one"), 1.0); // the unknown second is passed over
}

TEST_F(LoadCollectorTest, PeriodSamplesPassOverEmptyEntries) {
    LoadStatCollector load;
    // The age counts back from the clock's present time. Numbers must rise from call to call,
    // since an entry that is not newer is dropped.
    const auto hourEntry = [&](double number, double age, double one, int empty = 0) {
        load.addHourSample({{"sample", number},
                            {"time", clock->now() - age},
                            {"one", one},
                            {"five", 1.0},
                            {"fifteen", 2.0},
                            {"empty", empty}});
    };
    // Three real samples and two gap fillers in the last 144 s: empty, where the CPU collector
    // would count five.
    hourEntry(1, 300, 9);
    hourEntry(2, 100, 3);
    hourEntry(3, 90, 0, 1);
    hourEntry(4, 50, 6);
    hourEntry(5, 40, 0, 1);
    hourEntry(6, 20, 9);
    auto day = load.daySample();
    EXPECT_EQ(day->value("empty"), 1);
    // The too-short window yields a placeholder of 0, not the mean of the three real entries,
    // which would be 6.
    EXPECT_EQ(day->value("one"), 0.0);
    // A fourth real one makes it.
    hourEntry(7, 5, 2);
    day = load.daySample();
    EXPECT_EQ(day->value("empty"), 0);
    // (3 + 6 + 9 + 2) / 4 = 5. The entry 300 s old would make it 29 / 5, and counting the two
    // fillers would make it 20 / 6.
    EXPECT_DOUBLE_EQ(day->value("one").toDouble(), 20.0 / 4);
    EXPECT_DOUBLE_EQ(day->value("fifteen").toDouble(), 2.0);
    EXPECT_EQ(day->value("time"), clock->now());

    EXPECT_EQ(load.weekSample()->value("empty"), 1); // 5 of 24
    EXPECT_EQ(load.hourSample()->value("empty"), 1); // nothing live yet
}

TEST_F(LoadCollectorTest, StoringClearingAndFillers) {
    LoadStatCollector load;
    load.addWeekSample({{"sample", 4.0}, {"time", kStart}, {"one", 1.5}});
    // Without a number: the next after the newest.
    load.addWeekSample({{"time", kStart + 1008}, {"one", 2.5}, {"five", 0.5}});
    // Number 5 is already the newest, so this is dropped and its 9.0 must not turn up below.
    load.addWeekSample({{"sample", 5.0}, {"one", 9.0}}); // not newer
    const auto& week = load.storageForType(HistoryStorageWeek);
    EXPECT_EQ(week.recordAtIndex(0).sampleID, 5);
    EXPECT_EQ(week.recordAtIndex(0).one, 2.5);
    EXPECT_EQ(week.recordAtIndex(1).sampleID, 4);
    EXPECT_EQ(load.sampleWithIdentifier(4, HistoryStorageWeek).one, 1.5);
    // Number 12 was not stored, so the lookup answers with an empty sample.
    EXPECT_EQ(load.sampleWithIdentifier(12, HistoryStorageWeek).empty, 1);

    // Clearing marks every entry empty with number 0, and leaves the values.
    load.clearStorageForType(HistoryStorageWeek);
    // A copy, while week is a reference that goes on showing later changes to the storage.
    const loadhistory cleared = week.recordAtIndex(0);
    EXPECT_EQ(cleared.empty, 1);
    EXPECT_EQ(cleared.sampleID, 0);
    EXPECT_EQ(cleared.one, 2.5);
    EXPECT_EQ(week.recordAtIndex(1).one, 1.5);
    // After clearing, a reload starts again from the first number.
    load.addWeekSample({{"sample", 1.0}, {"one", 0.75}});
    // Had clearing kept the old number 5, sample 1 would be refused as not newer. The cleared
    // entry moves to index 1.
    EXPECT_EQ(week.recordAtIndex(0).one, 0.75);
    EXPECT_EQ(week.recordAtIndex(1).one, 2.5);

    EXPECT_EQ(
        load.emptySampleWithIdentifier(3, kStart),
        (HistorySample{
            {"sample", 3.0}, {"time", kStart}, {"empty", 1}, {"one", 0.0}, {"five", 0.0}, {"fifteen", 0.0}}));
    EXPECT_EQ(load.hourTable(), QStringList{"hour_loadavghistory"});
    EXPECT_EQ(load.weekTable(), QStringList{"week_loadavghistory"});
}

TEST_F(LoadCollectorTest, HistoryGoesToTheLoadDatabase) {
    readFrom(QStringLiteral("sixteen-processors/first")); // "12.41 10.87 9.02 ..."
    LoadStatCollector* load = LoadStatCollector::sharedLoadCollector();
    load->prepareHistory(QStringLiteral("load"));
    // With this value a sample is taken at each sequence number.
    OXTPreferences::sharedPrefs()->setInteger(2, QStringLiteral("TimerFrequency"));
    load->startLogging();
    clock->advance(20);
    const auto db = load->database();
    ASSERT_TRUE(db);
    const auto rows = db->query(QStringLiteral("SELECT * FROM hour_loadavghistory ORDER BY sample"));
    ASSERT_TRUE(rows);
    ASSERT_GE(rows->size(), 2);
    const HistoryRow row = rows->first();
    EXPECT_EQ(row.value("empty").toInt(), 0);
    EXPECT_DOUBLE_EQ(row.value("one").toDouble(), 12.41);
    EXPECT_DOUBLE_EQ(row.value("five").toDouble(), 10.87);
    EXPECT_DOUBLE_EQ(row.value("fifteen").toDouble(), 9.02);
    EXPECT_EQ(row.value("sample").toDouble(), 2);
    // A result that holds a value proves the table exists, even if it has no rows yet.
    for (const char* table : {"day_loadavghistory", "week_loadavghistory"})
        EXPECT_TRUE(db->query(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))));
}

TEST_F(LoadCollectorTest, BootTime) {
    UptimeStatCollector* uptime = UptimeStatCollector::sharedUptimeCollector();
    EXPECT_FALSE(uptime->boottime()); // not read yet
    readFrom(QStringLiteral("one-processor/first"));
    uptime->loadUptime();
    // Later than the clock's kStart, so it can only come from the file and not from the clock
    // minus an uptime.
    EXPECT_EQ(uptime->boottime(), 1700003412.0);

    // Without "btime", the time since boot gives it.
    home.writeFile(QStringLiteral("~/proc/stat"), "cpu0 1 1 1 1\nctxt 5\n");
    home.writeFile(QStringLiteral("~/proc/uptime"), "3600.25 7000.00\n");
    setProcessorStatsRoot(home.home() + QStringLiteral("/proc"));
    uptime->loadUptime();
    // kStart - 3600.25 ends in .75, and rounding down to a whole second gives kStart - 3601.
    EXPECT_EQ(uptime->boottime(), kStart - 3601);

    // Neither: unknown, not 1970.
    setProcessorStatsRoot(fixturePath(QStringLiteral("proc/missing")));
    uptime->loadUptime();
    // The failed reading also discards the boot time found just before.
    EXPECT_FALSE(uptime->boottime());

    setProcessorStatsRoot(QStringLiteral("/proc"));
    uptime->loadUptime();
    ASSERT_TRUE(uptime->boottime());
    // The real /proc reports real time, so the limit is the system's time and not the manual
    // clock's. The assertion above guards the dereference.
    EXPECT_LT(*uptime->boottime(), double(QDateTime::currentSecsSinceEpoch()));
}
