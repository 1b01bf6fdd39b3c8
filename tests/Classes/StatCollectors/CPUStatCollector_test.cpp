#include "Classes/StatCollectors/CPUStatCollector.h"

#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "OXTPreferences.h"
#include "ProcessorStats.h"

#include "support/TestEnvironment.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace oxt;
using oxt::test::fixturePath;

namespace {

constexpr double kStart = 1700000000.0;

struct Recorder : StatCollectorDelegate {
    QList<int> modes;
    void collector(StatCollector*, int mode) override { modes.append(mode); }
};

class CPUCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        _oldRoot = processorStatsRoot();
        Clock::setSharedClock(std::make_unique<ManualClock>(kStart));
        clock = static_cast<ManualClock*>(Clock::sharedClock());
        OXTPreferences::resetSharedPrefs();
        HistoryDatabaseController::resetSharedHistoryDatabaseController();
    }
    void TearDown() override {
        CPUStatCollector::cleanupShared();
        HistoryDatabaseController::resetSharedHistoryDatabaseController();
        OXTPreferences::resetSharedPrefs();
        Clock::resetSharedClock();
        setProcessorStatsRoot(_oldRoot);
    }

    static void readFrom(const QString& folder) {
        setProcessorStatsRoot(fixturePath(QStringLiteral("proc/") + folder));
    }
    std::unique_ptr<CPUStatCollector> collectorAt(const QString& folder) {
        readFrom(folder);
        auto collector = std::make_unique<CPUStatCollector>();
        collector->setup();
        return collector;
    }
    // The newest live sample of processor `index`.
    static cpuhistory itemSample(const CPUStatCollector& c, size_t index) {
        return c.items().at(index)->sampleAtIndex(0, HistoryStorageLive);
    }

    oxt::test::ScopedHome home;
    ManualClock* clock = nullptr;

private:
    QString _oldRoot;
};

void expectLoad(const cpuhistory& entry, double user, double system, double nice) {
    EXPECT_NEAR(entry.user, user, 1e-3);
    EXPECT_NEAR(entry.system, system, 1e-3);
    EXPECT_NEAR(entry.nice, nice, 1e-3);
}

} // namespace

TEST_F(CPUCollectorTest, OneProcessor) {
    auto cpu = collectorAt(QStringLiteral("one-processor/first"));
    ASSERT_EQ(cpu->processors(), 1);
    EXPECT_EQ(cpu->runningTime(), -1);
    Recorder recorder;
    cpu->setDelegate(&recorder);

    readFrom(QStringLiteral("one-processor/second"));
    clock->advance(1);
    cpu->updateStats();

    // 100 ticks: user 30, nice 5, system 10 + softirq 5, idle 40 + iowait 10.
    expectLoad(itemSample(*cpu, 0), 30, 15, 5);
    EXPECT_EQ(cpu->items()[0]->sampleID(), 1);
    const cpuhistory live = cpu->sampleAtIndex(0, HistoryStorageLive);
    expectLoad(live, 30, 15, 5);
    EXPECT_EQ(live.sampleID, 2); // numbers start at 1 and advance before the sample
    EXPECT_EQ(live.time, kStart + 1);
    EXPECT_EQ(live.empty, 0);
    EXPECT_EQ(cpu->idForInterval(HistoryStorageLive), 2);
    // All of processor 0's ticks since boot, in hundredths of a second.
    EXPECT_EQ(cpu->runningTime(), std::floor(10156981.0 * 100 / double(ticksPerSecond())));
    EXPECT_EQ(recorder.modes, QList<int>{HistoryStorageLive});

    // The same counters again: nothing happened, 0 % rather than a failure.
    cpu->updateStats();
    expectLoad(itemSample(*cpu, 0), 0, 0, 0);
    EXPECT_EQ(itemSample(*cpu, 0).empty, 0);
    expectLoad(cpu->sampleAtIndex(1, HistoryStorageLive), 30, 15, 5);
}

TEST_F(CPUCollectorTest, SixteenProcessors) {
    auto cpu = collectorAt(QStringLiteral("sixteen-processors/first"));
    ASSERT_EQ(cpu->processors(), 16);
    readFrom(QStringLiteral("sixteen-processors/second"));
    cpu->updateStats();
    // 200 ticks each: processor n spends 10n in user (its guest time inside), 20 in the kernel
    // with interrupts, and 10 at lowered priority when n is odd.
    for (size_t n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(cpu->items()[n]->processorID(), int(n));
        expectLoad(itemSample(*cpu, n), 5.0 * n, 10, n % 2 ? 5 : 0);
    }
    expectLoad(cpu->sampleAtIndex(0, HistoryStorageLive), 37.5, 10, 2.5);
}

TEST_F(CPUCollectorTest, ThisMachinesReadingsOneSecondApart) {
    auto cpu = collectorAt(QStringLiteral("machine/first"));
    ASSERT_EQ(cpu->processors(), 15);
    readFrom(QStringLiteral("machine/second"));
    cpu->updateStats();
    // cpu0: 65 user, 21 system, 15 idle of 101 ticks; cpu5: 53, 22, 28 of 103.
    expectLoad(itemSample(*cpu, 0), 6500.0 / 101, 2100.0 / 101, 0);
    expectLoad(itemSample(*cpu, 5), 5300.0 / 103, 2200.0 / 103, 0);
    expectLoad(cpu->sampleAtIndex(0, HistoryStorageLive), 37.1359, 14.9622, 0);
}

// cpu2 goes offline and cpu4, unknown at set-up, comes online; then cpu2 comes back.
TEST_F(CPUCollectorTest, ProcessorsGoingOfflineAndComingBackShiftNoOther) {
    auto cpu = collectorAt(QStringLiteral("hotplug/first"));
    ASSERT_EQ(cpu->processors(), 4);

    readFrom(QStringLiteral("hotplug/second"));
    cpu->updateStats();
    ASSERT_EQ(cpu->items().size(), 4u); // nothing written past the storage of set-up
    expectLoad(itemSample(*cpu, 0), 50, 20, 0);
    expectLoad(itemSample(*cpu, 1), 10, 10, 0);
    EXPECT_EQ(cpu->items()[2]->sampleID(), 0); // offline: no sample
    EXPECT_EQ(itemSample(*cpu, 2).empty, 1);
    expectLoad(itemSample(*cpu, 3), 80, 10, 0); // against its own last reading, not cpu2's
    // The machine is the four processors of set-up: the offline one counts as idle, and the
    // one unknown at set-up is not counted.
    expectLoad(cpu->sampleAtIndex(0, HistoryStorageLive), 140.0 / 4, 40.0 / 4, 0);

    readFrom(QStringLiteral("hotplug/third"));
    cpu->updateStats();
    // Back: measured from its reading before it went away.
    expectLoad(itemSample(*cpu, 2), 40, 20, 0);
    EXPECT_EQ(cpu->items()[2]->sampleID(), 1);
    expectLoad(itemSample(*cpu, 3), 25, 25, 0);
    expectLoad(cpu->sampleAtIndex(0, HistoryStorageLive), 28.75, 23.75, 0);
}

TEST_F(CPUCollectorTest, AFailedReadingStoresZerosAndForgetsTheRunningTime) {
    auto cpu = collectorAt(QStringLiteral("one-processor/first"));
    readFrom(QStringLiteral("one-processor/second"));
    cpu->updateStats();
    ASSERT_GT(cpu->runningTime(), 0);

    readFrom(QStringLiteral("missing"));
    cpu->updateStats();
    const cpuhistory live = cpu->sampleAtIndex(0, HistoryStorageLive);
    expectLoad(live, 0, 0, 0);
    EXPECT_EQ(live.empty, 0);
    EXPECT_EQ(live.sampleID, 3);
    EXPECT_EQ(cpu->runningTime(), -1);
    EXPECT_EQ(cpu->processors(), 1);

    // A set-up that found no processor keeps none, whatever the kernel lists later.
    auto none = collectorAt(QStringLiteral("missing"));
    EXPECT_EQ(none->processors(), 0);
    readFrom(QStringLiteral("sixteen-processors/second"));
    none->updateStats();
    EXPECT_TRUE(none->items().empty());
    expectLoad(none->sampleAtIndex(0, HistoryStorageLive), 0, 0, 0);
}

TEST_F(CPUCollectorTest, TheUpdateRateDecidesWhichTicksSample) {
    CPUStatCollector cpu;
    struct Case {
        qint32 frequency;
        std::vector<int> sampling; // of the sequences 0 to 6
    };
    const Case cases[] = {{1, {0, 2, 4, 6}}, {0, {0, 3, 6}}, {2, {0, 1, 2, 3, 4, 5, 6}}, {5, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        OXTPreferences::sharedPrefs()->setInteger(c.frequency, QStringLiteral("TimerFrequency"));
        std::vector<int> sampling;
        for (int sequence = 0; sequence <= 6; ++sequence) {
            if (cpu.shouldUpdateStateForSequence(sequence))
                sampling.push_back(sequence);
        }
        EXPECT_EQ(sampling, c.sampling);
        EXPECT_TRUE(cpu.shouldUpdateStateForSequence(-1)); // waiting for logging to begin
    }
}

TEST_F(CPUCollectorTest, PeriodSamplesAverageTheirWindow) {
    CPUStatCollector cpu;
    const auto hourEntry = [&](double number, double age, double user, int empty = 0) {
        cpu.addHourSample({{"sample", number},
                           {"time", clock->now() - age},
                           {"user", user},
                           {"system", user / 2},
                           {"nice", empty ? 0.0 : 1.0},
                           {"empty", empty}});
    };
    // Hour: the live entries of the last 6 s; one is enough.
    EXPECT_EQ(cpu.hourSample()->value("empty"), 1);
    readFrom(QStringLiteral("one-processor/first"));
    cpu.setup();
    readFrom(QStringLiteral("one-processor/second"));
    cpu.updateStats(); // 30 % user
    clock->advance(1);
    cpu.updateStats(); // 0 %
    auto hour = cpu.hourSample();
    EXPECT_EQ(hour->value("empty"), 0);
    EXPECT_DOUBLE_EQ(hour->value("user").toDouble(), 15);
    EXPECT_DOUBLE_EQ(hour->value("system").toDouble(), 7.5);
    EXPECT_EQ(hour->value("time"), clock->now());
    clock->advance(5.5); // the first is 6.5 s old now
    EXPECT_DOUBLE_EQ(cpu.hourSample()->value("user").toDouble(), 0);

    // Day: at least four hour entries younger than 144 s. Three are not enough.
    hourEntry(1, 200, 90);
    hourEntry(2, 130, 20);
    hourEntry(3, 70, 40);
    hourEntry(4, 10, 60);
    // Only the last three (20, 40, 60) are in the window.
    auto day = cpu.daySample();
    EXPECT_EQ(day->value("empty"), 1);
    EXPECT_EQ(day->value("user"), 0.0);
    // Two gap fillers in the window count, with their zeros: five entries, averaged over five.
    hourEntry(5, 8, 0, 1);
    hourEntry(6, 2, 0, 1);
    day = cpu.daySample();
    EXPECT_EQ(day->value("empty"), 0);
    EXPECT_DOUBLE_EQ(day->value("user").toDouble(), 120.0 / 5);
    EXPECT_DOUBLE_EQ(day->value("nice").toDouble(), 3.0 / 5);

    // Week: at least 24 hour entries younger than 1008 s.
    EXPECT_EQ(cpu.weekSample()->value("empty"), 1);
    for (int i = 0; i < 18; ++i)
        hourEntry(7 + i, 1, 10);
    auto week = cpu.weekSample();
    EXPECT_EQ(week->value("empty"), 0);
    EXPECT_DOUBLE_EQ(week->value("user").toDouble(), (90.0 + 120 + 180) / 24);
}

TEST_F(CPUCollectorTest, StoringAndLookingUpHistory) {
    CPUStatCollector cpu;
    const auto sample = [](double number, double user) {
        return HistorySample{
            {"sample", number}, {"time", kStart + number}, {"user", user}, {"system", 2.0}, {"nice", 3.0}};
    };
    cpu.addDaySample(sample(5, 50));
    // Not newer than the newest: a reload never duplicates or reorders.
    cpu.addDaySample(sample(5, 51));
    cpu.addDaySample(sample(4, 40));
    cpu.addDaySample(HistorySample{{"user", 1.0}}); // no number: 0, not newer than 5
    cpu.addSample(sample(6, 60), HistoryStorageDay);
    const auto& day = cpu.storageForType(HistoryStorageDay);
    EXPECT_EQ(day.recordAtIndex(0).sampleID, 6);
    EXPECT_EQ(day.recordAtIndex(1).user, 50);
    EXPECT_EQ(day.recordAtIndex(1).empty, 0); // "empty" absent: a real sample
    EXPECT_EQ(day.recordAtIndex(2).empty, 1);

    EXPECT_EQ(cpu.sampleWithIdentifier(5, HistoryStorageDay).user, 50);
    const cpuhistory gone = cpu.sampleWithIdentifier(99, HistoryStorageDay);
    EXPECT_EQ(gone.sampleID, 99);
    EXPECT_EQ(gone.empty, 1);
    EXPECT_EQ(gone.user, 0);
    // Any type that is not a period is the live history.
    EXPECT_EQ(&cpu.storageForType(7), &cpu.storageForType(HistoryStorageLive));

    cpu.clearStorageForType(HistoryStorageDay);
    const cpuhistory cleared = day.recordAtIndex(0);
    EXPECT_EQ(cleared.empty, 1);
    EXPECT_EQ(cleared.user, 0);
    EXPECT_EQ(cleared.sampleID, 0);
    EXPECT_EQ(cleared.time, kStart + 6); // the time stays

    const HistorySample filler = cpu.emptySampleWithIdentifier(8, kStart);
    EXPECT_EQ(
        filler,
        (HistorySample{
            {"sample", 8.0}, {"time", kStart}, {"empty", 1}, {"user", 0.0}, {"system", 0.0}, {"nice", 0.0}}));
}

// The hour history goes into "hour_cpuhistory" of "cpu.db" and comes back at the next start.
TEST_F(CPUCollectorTest, HistoryIsWrittenAndReloaded) {
    readFrom(QStringLiteral("one-processor/first"));
    CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
    EXPECT_EQ(cpu, CPUStatCollector::sharedCPUCollector());
    cpu->prepareHistory(QStringLiteral("cpu"));
    HistoryDatabaseController::sharedHistoryDatabaseController()->removeDatabase(QStringLiteral("cpu"));
    OXTPreferences::sharedPrefs()->setInteger(2, QStringLiteral("TimerFrequency"));
    cpu->startLogging();
    // Idle until one busy second just before the first hour sample is due (12:00:10 here).
    clock->advance(8.5);
    readFrom(QStringLiteral("one-processor/second"));
    clock->advance(31.5);

    const auto db = cpu->database();
    ASSERT_TRUE(db);
    const auto tables =
        db->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
    ASSERT_TRUE(tables);
    QStringList names;
    for (const auto& row : *tables)
        names.append(row.value("name").toString());
    EXPECT_EQ(names, (QStringList{"day_cpuhistory", "hour_cpuhistory", "week_cpuhistory"}));
    const auto rows = db->query(QStringLiteral("SELECT * FROM hour_cpuhistory ORDER BY sample"));
    ASSERT_TRUE(rows);
    ASSERT_GE(rows->size(), 4);
    // The first hour sample averages the six live seconds before it, one of them at 30 % user.
    const HistoryRow first = rows->first();
    EXPECT_EQ(first.value("empty").toInt(), 0);
    EXPECT_NEAR(first.value("user").toDouble(), 5, 1e-4);
    EXPECT_NEAR(first.value("system").toDouble() * 2, first.value("user").toDouble(), 1e-4);
    const HistoryRow last = rows->last();
    const double lastNumber = last.value("sample").toDouble();
    EXPECT_EQ(cpu->idForInterval(HistoryStorageHour), lastNumber);

    CPUStatCollector::cleanupShared();
    HistoryDatabaseController::resetSharedHistoryDatabaseController();
    CPUStatCollector* again = CPUStatCollector::sharedCPUCollector();
    again->prepareHistory(QStringLiteral("cpu"));
    const cpuhistory newest = again->sampleAtIndex(0, HistoryStorageHour);
    EXPECT_GE(newest.sampleID, lastNumber); // with the fillers of the time that passed
    EXPECT_EQ(again->sampleWithIdentifier(first.value("sample").toDouble(), HistoryStorageHour).user,
              first.value("user").toDouble());
}

TEST_F(CPUCollectorTest, ThisMachineTwoSamplesASecondApart) {
    setProcessorStatsRoot(QStringLiteral("/proc"));
    CPUStatCollector cpu;
    cpu.setup();
    ASSERT_GT(cpu.processors(), 0);
    QByteArray buffer;
    std::vector<ProcessorTicks> before;
    ASSERT_TRUE(readProcessorTicks(before, buffer));

    // The kernel's counters cannot be injected: wait until processor 0 has counted a second.
    const auto ticksOfFirst = [&] {
        std::vector<ProcessorTicks> now;
        readProcessorTicks(now, buffer);
        return now.empty() ? 0 : totalTicks(now.front());
    };
    const quint64 start = totalTicks(before.front());
    ASSERT_TRUE(oxt::test::waitUntil([&] { return ticksOfFirst() >= start + quint64(ticksPerSecond()); }));
    clock->advance(1);
    cpu.updateStats();
    std::vector<ProcessorTicks> after;
    ASSERT_TRUE(readProcessorTicks(after, buffer));

    EXPECT_EQ(cpu.sampleAtIndex(0, HistoryStorageLive).time, kStart + 1);
    for (const auto& item : cpu.items()) {
        SCOPED_TRACE(item->processorID());
        const cpuhistory s = item->sampleAtIndex(0, HistoryStorageLive);
        for (double value : {s.user, s.system, s.nice}) {
            EXPECT_GE(value, 0);
            EXPECT_LE(value, 100);
        }
        EXPECT_LE(s.user + s.system + s.nice, 100.001);
    }
    // With idle measured on its own, the four states make 100 for every processor.
    for (const ProcessorTicks& earlier : before) {
        for (const ProcessorTicks& later : after) {
            if (later.id != earlier.id)
                continue;
            SCOPED_TRACE(later.id);
            const ProcessorLoad load = processorLoad(earlier, later);
            for (float value : {load.user, load.system, load.nice, load.idle}) {
                EXPECT_GE(value, 0);
                EXPECT_LE(value, 100);
            }
            EXPECT_NEAR(load.user + load.system + load.nice + load.idle, 100, 1e-3);
        }
    }
    EXPECT_GT(cpu.runningTime(), 0);
    EXPECT_TRUE(cpu.processInfo().contains(QRegularExpression(QStringLiteral("^\\d+ tasks, \\d+ threads$"))));
}
