/*
 * Runs the memory collector on fixture copies of meminfo and vmstat and follows the figures from a
 * reading to the database and back. A reading becomes a live entry, live entries are averaged into
 * hour samples, and hour entries into both day and week samples. Entries are kept by rising
 * number, and failed readings or gaps become empty entries that averages pass over. The later
 * tests log to a database, reload it with a second collector, and compare the two ways of making a
 * period sample. The memory reader and the collector's shared instance are process-wide, so each
 * test installs its own and drops them at the end.
 */
#include "Classes/StatCollectors/MemoryStatCollector.h"

#include "Classes/CollectorTestSupport.h"
#include "MemoryStats.h"

#include <cmath>
#include <functional>
#include <tuple>

using namespace oxt;
using namespace oxt::test;

namespace {

constexpr double kKiB = 1024;

class MemoryStatCollectorTest : public CollectorFixture {
protected:
    void SetUp() override {
        // The base class goes first here and last in TearDown, so its clock and preferences are in
        // place for as long as the collector and reader are.
        CollectorFixture::SetUp();
        useFixture("swap");
    }
    void TearDown() override {
        MemoryStatCollector::cleanupShared();
        MemoryStats::setSharedMemoryStats(nullptr);
        CollectorFixture::TearDown();
    }

    static void useFixture(const QString& name) {
        // Replaces the shared reader, which a collector consults at each update, so a test can
        // switch fixtures under a living collector. The 4096 is the same as in swapFixture, so
        // both work out the figures alike.
        MemoryStats::setSharedMemoryStats(std::make_unique<MemoryStats>(fixturePath("memory/" + name), 4096));
    }
    static void setTimerFrequency(qint64 value) {
        OXTPreferences::sharedPrefs()->setObject(value, "TimerFrequency");
    }

    // An entry of the live storage, as the history start-up hands them over.
    static HistorySample entry(double sample, double time, double wired, int empty = 0) {
        // Active is twice wired and the other figures are fixed and differ from each other, so a
        // mix-up of two fields shows in the averages.
        return {{"sample", sample},    {"time", time},    {"empty", empty},   {"wired", wired},
                {"active", 2 * wired}, {"inactive", 3.0}, {"free", 4.0},      {"pageins", 5.0},
                {"pageouts", 6.0},     {"swapused", 7.0}, {"swaptotal", 8.0}, {"total", 9.0}};
    }

    QStringList columns(const QString& table) {
        QStringList names;
        // SQLite returns one row per column in the order of the table, so comparing the list
        // checks the order too. An unknown table gives an empty list.
        for (const auto& row : rows(dbPath("memory"), QString("PRAGMA table_info(%1)").arg(table)))
            names << row.value("name").toString();
        return names;
    }
};

// Parses the same two files as the reader that SetUp installs. Comparisons with it therefore check
// how figures are carried into entries and rows, not the parsing itself.
MemoryStatistics swapFixture() {
    return *memoryStatistics(readFixture("memory/swap/proc/meminfo"), readFixture("memory/swap/proc/vmstat"),
                             4096);
}

// Compares the nine figures exactly. Number, time and empty flag are left to the caller, because
// they come from the collector and not from the reading.
void expectFigures(const memoryhistory& e, const MemoryStatistics& s) {
    EXPECT_EQ(e.wired, double(s.wired));
    EXPECT_EQ(e.active, double(s.active));
    EXPECT_EQ(e.inactive, double(s.inactive));
    EXPECT_EQ(e.free, double(s.free));
    EXPECT_EQ(e.total, double(s.total));
    EXPECT_EQ(e.pageins, double(s.pageins));
    EXPECT_EQ(e.pageouts, double(s.pageouts));
    EXPECT_EQ(e.swapused, double(s.swapUsed));
    EXPECT_EQ(e.swaptotal, double(s.swapTotal));
}

// Checks the figures alone, since a placeholder may still carry a number and a time.
void expectAllZero(const memoryhistory& e) {
    for (double v :
         {e.wired, e.active, e.inactive, e.free, e.pageins, e.pageouts, e.total, e.swapused, e.swaptotal})
        EXPECT_EQ(v, 0);
}

} // namespace

TEST_F(MemoryStatCollectorTest, ALiveSampleHoldsTheMachinesFigures) {
    MemoryStatCollector c;
    RecordingDelegate d;
    c.setDelegate(&d);
    c.updateStats();

    const memoryhistory e = c.sampleAtIndex(0, HistoryStorageLive);
    expectFigures(e, swapFixture());
    // 1310720 KiB times 1024 is 1342177280 bytes, while the other sizes stay in kilobytes.
    EXPECT_EQ(e.swapused, 1310720 * kKiB) << "swap stays in bytes";
    EXPECT_EQ(e.total, 24680700) << "kilobytes";
    // The four parts must add up to the total with nothing left over or counted twice.
    EXPECT_EQ(e.wired + e.active + e.inactive + e.free, e.total);
    EXPECT_EQ(e.sampleID, 2) << "numbers start at 1 and advance first";
    EXPECT_EQ(e.time, kMinute);
    EXPECT_EQ(e.empty, 0);
    ASSERT_EQ(d.calls.size(), 1);
    EXPECT_EQ(d.calls[0].mode, HistoryStorageLive);

    clock->advance(1);
    useFixture("noswap");
    c.updateStats();
    // A machine without swap is a valid reading with a total of 0, not a failed one.
    EXPECT_EQ(c.sampleAtIndex(0, HistoryStorageLive).swaptotal, 0);
    EXPECT_EQ(c.sampleAtIndex(0, HistoryStorageLive).sampleID, 3);
    EXPECT_EQ(c.sampleAtIndex(1, HistoryStorageLive).sampleID, 2);
    // Gives the number of the newest entry, which the next sample will exceed by one.
    EXPECT_EQ(c.idForInterval(HistoryStorageLive), 3);
}

TEST_F(MemoryStatCollectorTest, AFailedReadingIsAnEmptyEntryThatAveragesSkip) {
    MemoryStatCollector c;
    RecordingDelegate d;
    c.setDelegate(&d);
    useFixture("missing");
    c.updateStats();

    const memoryhistory e = c.sampleAtIndex(0, HistoryStorageLive);
    EXPECT_EQ(e.empty, 1);
    // The number advances although the reading failed, so later entries keep their place in time.
    EXPECT_EQ(e.sampleID, 2);
    expectAllZero(e);
    EXPECT_EQ(d.count(HistoryStorageLive), 1) << "the module still hears of the tick";
    // The single live entry is empty, so nothing is left to average and the hour sample is empty
    // as well.
    EXPECT_EQ(c.hourSample()->value("empty").toInt(), 1);
}

TEST_F(MemoryStatCollectorTest, SamplesAsTimerFrequencyAllows) {
    MemoryStatCollector c;
    // A frequency of 1 samples at every second sequence, 0 at every third and 2 at each one, while
    // 5 samples at none of them.
    const struct {
        qint64 frequency;
        QList<int> sampled; // of the sequences 0 to 6
    } cases[] = {{1, {0, 2, 4, 6}}, {0, {0, 3, 6}}, {2, {0, 1, 2, 3, 4, 5, 6}}, {5, {}}};
    for (const auto& k : cases) {
        // The same collector serves all the cases, so the preference must be looked up at each
        // question and not remembered.
        setTimerFrequency(k.frequency);
        QList<int> sampled;
        for (int s = 0; s <= 6; ++s)
            if (c.shouldUpdateStateForSequence(s))
                sampled << s;
        EXPECT_EQ(sampled, k.sampled) << k.frequency;
        // Holds even for frequency 5, which refuses each sequence from 0 up.
        EXPECT_TRUE(c.shouldUpdateStateForSequence(-1)) << "always while waiting to log";
    }
}

TEST_F(MemoryStatCollectorTest, PeriodSamplesAverageTheirWindow) {
    MemoryStatCollector c;
    const double now = kMinute;

    // Hour: one real live entry among five gap fillers, and an older one that ends the walk.
    c.addSample(entry(1, now - 7, 1000), HistoryStorageLive);
    c.addSample(entry(2, now - 5, 100), HistoryStorageLive);
    for (int i = 0; i < 5; ++i)
        c.addSample(entry(3 + i, now - 4 + i, 0, 1), HistoryStorageLive);
    const HistorySample hour = *c.hourSample();
    EXPECT_EQ(hour.value("empty").toInt(), 0);
    // 100 / 1, because the fillers count neither in the sum nor in the divisor. Dividing by all
    // six entries would give about 17.
    EXPECT_EQ(hour.value("wired").toDouble(), 100);
    EXPECT_EQ(hour.value("active").toDouble(), 200);
    EXPECT_EQ(hour.value("total").toDouble(), 9);
    EXPECT_EQ(hour.value("time").toDouble(), now);

    // Day: at least four hour entries younger than 144 s.
    for (int i = 0; i < 3; ++i)
        c.addHourSample(entry(1 + i, now - 100 + i * 6, 10 * (i + 1)));
    const HistorySample few = *c.daySample();
    EXPECT_EQ(few.value("empty").toInt(), 1);
    for (const char* key :
         {"wired", "active", "inactive", "free", "pageins", "pageouts", "swapused", "swaptotal", "total"})
        EXPECT_EQ(few.value(key).toDouble(), 0) << key << ": a placeholder, never below 0";
    c.addHourSample(entry(4, now - 60, 40));
    const HistorySample day = *c.daySample();
    EXPECT_EQ(day.value("empty").toInt(), 0);
    // (10 + 20 + 30 + 40) / 4.
    EXPECT_EQ(day.value("wired").toDouble(), 25);

    // Week: the hour entries (up to 168 in its window), not the day entries.
    for (int i = 0; i < 30; ++i)
        c.addDaySample(entry(1 + i, now - 500 + i, 999));
    // Times run from 1200 to 6 s before now in steps of 6 s. The first is older than entry 4
    // stored above, which is accepted because order goes by number, not time. The 200 entries push
    // the earlier ones of 10 to 40 out of the week's reach, so the mean is exactly 50.
    for (int i = 0; i < 200; ++i)
        c.addHourSample(entry(5 + i, now - 1200 + i * 6, 50));
    const HistorySample week = *c.weekSample();
    EXPECT_EQ(week.value("empty").toInt(), 0);
    EXPECT_EQ(week.value("wired").toDouble(), 50);
}

TEST_F(MemoryStatCollectorTest, StoresOnlyNewerSamplesAndNeverNegativeValues) {
    MemoryStatCollector c;
    c.addHourSample(entry(5, 100, 10));
    // The cases build on one another in the same storage, so their order matters: three are
    // refused and leave 5 as the newest, then 7 and 8 are added.
    const struct {
        const char* what;
        HistorySample sample;
        double newestID; // after storing
    } cases[] = {
        {"older", entry(4, 101, 20), 5},
        {"same number", entry(5, 101, 20), 5},
        {"negative number", entry(-1, 101, 20), 5},
        {"numbered by \"id\"", HistorySample{{"id", 7}, {"wired", 30}, {"time", 102}}, 7},
        {"unnumbered: the next one", HistorySample{{"wired", 40}, {"time", 103}}, 8},
    };
    for (const auto& k : cases) {
        c.addHourSample(k.sample);
        EXPECT_EQ(c.sampleAtIndex(0, HistoryStorageHour).sampleID, k.newestID) << k.what;
    }
    EXPECT_EQ(c.sampleAtIndex(0, HistoryStorageHour).wired, 40);
    EXPECT_EQ(c.sampleAtIndex(0, HistoryStorageHour).empty, 0) << "\"empty\" absent is 0";
    // Index 2 still holds number 5 after 8 and 7, so the refused samples left no entries behind.
    EXPECT_EQ(c.sampleAtIndex(2, HistoryStorageHour).sampleID, 5);

    // Rows of an older or damaged file: placeholders of -1 and worse become 0.
    HistorySample negative = entry(9, 104, -1, 1);
    negative.insert("free", -1.0);
    // NaN needs its own care, since a test for "less than 0" is false for it.
    negative.insert("total", std::nan(""));
    negative.insert("swapused", "junk");
    c.addHourSample(negative);
    const memoryhistory stored = c.sampleAtIndex(0, HistoryStorageHour);
    EXPECT_EQ(stored.sampleID, 9);
    // Bad figures do not cost the row its number or its empty flag.
    EXPECT_EQ(stored.empty, 1);
    EXPECT_EQ(stored.wired, 0);
    EXPECT_EQ(stored.free, 0);
    EXPECT_EQ(stored.total, 0);
    EXPECT_EQ(stored.swapused, 0);
    EXPECT_EQ(stored.active, 0);
}

TEST_F(MemoryStatCollectorTest, LookupsAndClearing) {
    MemoryStatCollector c;
    for (int i = 1; i <= 3; ++i)
        c.addDaySample(entry(i, 100 + i, i * 10.0));
    EXPECT_EQ(c.sampleWithIdentifier(2, HistoryStorageDay).wired, 20);
    // A number that is not stored comes back as a placeholder that carries the number asked for.
    const memoryhistory gone = c.sampleWithIdentifier(77, HistoryStorageDay);
    EXPECT_EQ(gone.sampleID, 77);
    EXPECT_EQ(gone.empty, 1);
    expectAllZero(gone);
    EXPECT_EQ(c.sampleWithIdentifier(2, HistoryStorageWeek).empty, 1) << "each storage its own";
    // The addresses are compared, so type 7 must yield the live storage itself and not a copy or
    // an equal one.
    EXPECT_EQ(&c.storageForType(7), &c.storageForType(HistoryStorageLive));
    expectAllZero(MemoryStatCollector::emptyValue());
    EXPECT_EQ(MemoryStatCollector::emptyValue().empty, 1);

    c.clearStorageForType(HistoryStorageDay);
    EXPECT_EQ(c.sampleAtIndex(0, HistoryStorageDay).empty, 1);
    EXPECT_EQ(c.sampleAtIndex(0, HistoryStorageDay).sampleID, 0);
    // Clearing set the numbers to 0, so number 2 is no longer found and the lookup gives a
    // placeholder.
    EXPECT_EQ(c.sampleWithIdentifier(2, HistoryStorageDay).wired, 0);

    const HistorySample filler = c.emptySampleWithIdentifier(12, 345);
    EXPECT_EQ(filler.value("sample").toDouble(), 12);
    EXPECT_EQ(filler.value("time").toDouble(), 345);
    EXPECT_EQ(filler.value("empty").toInt(), 1);
    // Nine figures plus sample, time and empty: one key for each table column.
    EXPECT_EQ(filler.size(), 12);
}

TEST_F(MemoryStatCollectorTest, TheSharedInstanceLivesUntilCleanup) {
    MemoryStatCollector* first = MemoryStatCollector::sharedMemoryCollector();
    EXPECT_EQ(MemoryStatCollector::sharedMemoryCollector(), first);
    RecordingDelegate d;
    // Serves as a mark on the first instance. Comparing pointers would prove little, as a new
    // object may get the address of the deleted one.
    first->setDelegate(&d);
    MemoryStatCollector::cleanupShared();
    MemoryStatCollector* second = MemoryStatCollector::sharedMemoryCollector();
    EXPECT_EQ(second->delegate(), nullptr) << "a new instance";
    // The start value. The first sample would advance it to 2.
    EXPECT_EQ(second->idForInterval(HistoryStorageLive), 1);
}

TEST_F(MemoryStatCollectorTest, LogsHourRowsIntoTheMemoryTablesAndReloadsThem) {
    setTimerFrequency(2);
    clock->setNow(kMinute + 4.3);
    {
        MemoryStatCollector c;
        c.prepareHistory("memory");
        controller()->removeDatabase("memory");
        // The same list must fit all three tables, since one kind of sample is written to each of
        // them.
        const QStringList expected{"sample", "time",    "empty",    "wired",    "active",    "inactive",
                                   "free",   "pageins", "pageouts", "swapused", "swaptotal", "total"};
        for (const char* table : {"hour_memoryhistory", "day_memoryhistory", "week_memoryhistory"})
            EXPECT_EQ(columns(table), expected) << table;
        EXPECT_EQ(c.hourTable(), QStringList{"hour_memoryhistory"});
        EXPECT_EQ(c.weekTable(), QStringList{"week_memoryhistory"});

        c.startLogging();
        // The half second past :150 makes sure that the tick due at :150 has run.
        clock->advanceTo(kMinute + 150.5); // hour samples :12 to :150, a day sample at :150
        c.cleanup();
    }
    const MemoryStatistics s = swapFixture();
    const auto hourRows = rows(dbPath("memory"), "SELECT * FROM hour_memoryhistory ORDER BY sample");
    // One row each 6 s from :12 to :150 is 138 / 6 + 1 = 24 rows, numbered 2 to 25.
    ASSERT_EQ(hourRows.size(), 24);
    EXPECT_EQ(hourRows.first().value("sample").toDouble(), 2);
    EXPECT_EQ(hourRows.first().value("time").toDouble(), kMinute + 12);
    // The fixture stays the same throughout, so each average must equal the single reading.
    for (const auto& row : hourRows) {
        EXPECT_EQ(row.value("empty").toInt(), 0);
        EXPECT_EQ(row.value("wired").toDouble(), double(s.wired));
        EXPECT_EQ(row.value("swapused").toDouble(), double(s.swapUsed));
        EXPECT_EQ(row.value("total").toDouble(), double(s.total));
        EXPECT_EQ(row.value("pageouts").toDouble(), double(s.pageouts));
    }
    const auto dayRows = rows(dbPath("memory"), "SELECT * FROM day_memoryhistory");
    ASSERT_EQ(dayRows.size(), 1);
    EXPECT_EQ(dayRows.first().value("free").toDouble(), double(s.free));

    // Back ten minutes later: the stored hours come back, the gap is filled with empty rows.
    clock->setNow(kMinute + 750.5);
    MemoryStatCollector again;
    // Reloading and gap filling both happen here, as logging is not started again.
    again.prepareHistory("memory");
    // Number 25 is the last row logged before the pause, the one at :150.
    const memoryhistory newestReal = again.sampleWithIdentifier(25, HistoryStorageHour);
    EXPECT_EQ(newestReal.empty, 0);
    EXPECT_EQ(newestReal.time, kMinute + 150);
    expectFigures(newestReal, s);
    const memoryhistory newest = again.sampleAtIndex(0, HistoryStorageHour);
    EXPECT_EQ(newest.empty, 1);
    expectAllZero(newest);
    // Fillers take up the numbers after 25, so new samples stay newer than what is stored.
    EXPECT_GT(newest.sampleID, 25);
    EXPECT_EQ(again.idForInterval(HistoryStorageHour), newest.sampleID);
    // The logged rows were all checked to have empty 0, so this finds the fillers alone.
    const auto fillers =
        rows(dbPath("memory"), "SELECT * FROM hour_memoryhistory WHERE empty = 1 ORDER BY sample");
    ASSERT_FALSE(fillers.isEmpty());
    // The first filler follows the last real row by one step: 150 + 6 = 156.
    EXPECT_EQ(fillers.first().value("time").toDouble(), kMinute + 156);
    EXPECT_EQ(fillers.first().value("free").toDouble(), 0);
}

// Logging keeps a period's average as a record: it must be the very entry and row that the
// dictionary hooks make of the same history, for each period, enough entries or too few.
TEST_F(MemoryStatCollectorTest, ALoggedPeriodIsTheSampleTheHooksMake) {
    clock->setNow(kMinute + 2000);
    const double now = clock->now();
    MemoryStatCollector logged, hooked;
    // Separate databases, so that the rows written by each way can be compared without mixing.
    logged.prepareHistory("logged");
    hooked.prepareHistory("hooked");
    for (MemoryStatCollector* c : {&logged, &hooked}) {
        // Live seconds with a failed reading among them, which the averages pass over.
        c->addSample(entry(1, now - 5, 1000.25), HistoryStorageLive);
        c->addSample(entry(2, now - 4, 0, 1), HistoryStorageLive);
        c->addSample(entry(3, now - 2, 3000.5), HistoryStorageLive);
        // Hours: 30 in the week's window, 7 of them in the day's; one older than both.
        c->addHourSample(entry(1, now - 1500, 7));
        // Ages run from 600 down to 20 s. The last seven, i = 23 to 29, are younger than 144 s and
        // average 11 * 26 + 0.125 = 286.125, while all 30 average 159.625. The differing means
        // reveal a wrong window.
        for (int i = 0; i < 30; ++i)
            c->addHourSample(entry(2 + i, now - 600 + 20 * i, 11.0 * i + 0.125));
    }
    // Pairs each period with its hooks. The member functions are wrapped so that the collector is
    // passed as the first argument.
    struct Period {
        int type;
        std::function<std::optional<HistorySample>(MemoryStatCollector&)> sample;
        std::function<void(MemoryStatCollector&, const HistorySample&)> add;
        QString table;
    };
    const Period periods[] = {
        {HistoryStorageHour, &MemoryStatCollector::hourSample, &MemoryStatCollector::addHourSample,
         "hour_memoryhistory"},
        {HistoryStorageDay, &MemoryStatCollector::daySample, &MemoryStatCollector::addDaySample,
         "day_memoryhistory"},
        {HistoryStorageWeek, &MemoryStatCollector::weekSample, &MemoryStatCollector::addWeekSample,
         "week_memoryhistory"},
    };
    // Ties all twelve fields together, so number, time and empty flag must agree as well as the
    // figures.
    const auto sameEntry = [](const memoryhistory& a, const memoryhistory& b) {
        EXPECT_EQ(std::tie(a.wired, a.active, a.inactive, a.free, a.pageins, a.pageouts, a.total, a.swapused,
                           a.swaptotal, a.sampleID, a.time, a.empty),
                  std::tie(b.wired, b.active, b.inactive, b.free, b.pageins, b.pageouts, b.total, b.swapused,
                           b.swaptotal, b.sampleID, b.time, b.empty));
    };
    for (int round = 0; round < 2; ++round) {
        if (round == 1) { // too few entries in every window
            // Live and hour storage are the sources of all three averages, so clearing day and
            // week is not needed.
            for (MemoryStatCollector* c : {&logged, &hooked})
                for (int type : {HistoryStorageLive, HistoryStorageHour})
                    c->clearStorageForType(type);
        }
        // The hour comes first and its new entry becomes input for the day and week. Both
        // collectors receive it, so their histories stay equal.
        for (const Period& period : periods) {
            SCOPED_TRACE(period.table.toStdString() + (round ? ", too few" : ""));
            // Starts above the 31 hour entries stored before and grows by 10 a round, because a
            // number that is not newer would be dropped. The due time differs from the clock's,
            // which shows that the given time is stored.
            const double number = 100 + 10 * round + period.type, due = now - 0.5;
            ASSERT_TRUE(logged.logPeriodSample(period.type, number, due));
            std::optional<HistorySample> sample = period.sample(hooked);
            ASSERT_TRUE(sample);
            // The hook fills in its own time, so number and time are overwritten with those given
            // to logPeriodSample.
            sample->insert("sample", number);
            sample->insert("time", due);
            period.add(hooked, *sample);
            // Adding puts the sample in storage and this writes the row, two steps that
            // logPeriodSample does in one call.
            hooked.insertSample(*sample, {period.table});

            sameEntry(logged.sampleAtIndex(0, period.type), hooked.sampleAtIndex(0, period.type));
            // Round 0 has enough entries and round 1 too few, so the round number is also the
            // expected flag.
            EXPECT_EQ(logged.sampleAtIndex(0, period.type).empty, round);
            const QString newest = QString("SELECT * FROM %1 WHERE sample = ?").arg(period.table);
            const auto loggedRows = rows(dbPath("logged"), newest, {number});
            // Without this, two empty results would pass as equal below.
            ASSERT_EQ(loggedRows.size(), 1);
            EXPECT_EQ(loggedRows, rows(dbPath("hooked"), newest, {number}));
        }
    }
}
