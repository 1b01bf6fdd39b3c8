/*
 * Checks the history ring buffer by itself, then runs collectors on a clock that the tests move by
 * hand and compares the seconds on which they sampled and logged. A started collector ticks on
 * whole seconds with sequence -1 until logging begins, then counts 0 to 1007 and wraps; the
 * cadence decides about live samples, while every sixth tick logs for the hour. The clock is set
 * before startLogging, since the schedule is aligned to that moment, and ticks run only while the
 * clock advances. Threaded collectors also need the main event loop to bring their work back.
 */
#include "CollectorTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <thread>

using namespace oxt;
using namespace oxt::test;

namespace {

class StatCollectorTest : public CollectorFixture {};

QList<double> timesOf(const QList<HistorySample>& samples) {
    QList<double> times;
    for (const auto& s : samples)
        times << s.value("time").toDouble();
    return times;
}

} // namespace

TEST(HistoryBuffer, KeepsThe602NewestFirstAndLooksUpByNumber) {
    HistoryBuffer<TestRecord> buffer;
    EXPECT_EQ(buffer.recordAtIndex(0).empty, 1);
    EXPECT_EQ(buffer.recordAtIndex(601).empty, 1);

    // Fields run value, number, time, empty. After 700 records in 602 places the newest has index
    // 0 and the oldest index 601, which is number 700 - 601 = 99; the indexes just outside, -1 and
    // 602, answer with an empty record.
    for (int i = 1; i <= 700; ++i)
        buffer.addRecord({i * 1.0, double(i), 1000.0 + i, 0});
    EXPECT_EQ(buffer.recordAtIndex(0).sampleID, 700);
    EXPECT_EQ(buffer.recordAtIndex(601).sampleID, 99); // 98 and older dropped out
    EXPECT_EQ(buffer.recordAtIndex(602).empty, 1);
    EXPECT_EQ(buffer.recordAtIndex(-1).empty, 1);

    EXPECT_EQ(buffer.recordWithIdentifier(650).value, 650);
    const TestRecord gone = buffer.recordWithIdentifier(98);
    EXPECT_EQ(gone.empty, 1);
    EXPECT_EQ(gone.sampleID, 98);
    EXPECT_EQ(gone.value, 0);

    buffer.addRecord({-1, 700, 1701, 0}); // the newest of two with one number wins
    EXPECT_EQ(buffer.recordWithIdentifier(700).value, -1);

    buffer.clear();
    for (int i : {0, 300, 601}) {
        const TestRecord r = buffer.recordAtIndex(i);
        EXPECT_EQ(r.empty, 1);
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(r.sampleID, 0);
    }
    EXPECT_EQ(buffer.recordAtIndex(0).time, 1701); // times stay
}

TEST(HistoryBuffer, CopiesARunAsRecordAtIndexReadsIt) {
    HistoryBuffer<TestRecord> buffer;
    for (int i = 1; i <= 700; ++i) // wrapped: the newest no longer sits at the array's start
        buffer.addRecord({i * 1.0, double(i), 1000.0 + i, i % 5 == 0 ? 1 : 0});
    // The runs cover the inside, the last valid index (590 + 11 = 601), and starts or ends outside
    // the buffer: -2 to 2, 598 to 603, and -1 to 602, which overruns both ends. Places outside
    // must be written as empty records, not left alone.
    struct Case {
        int first, count;
    } cases[] = {{0, 1}, {0, 31}, {590, 12}, {-2, 5}, {598, 6}, {-1, 604}};
    for (const auto& c : cases) {
        std::vector<TestRecord> run(size_t(c.count), TestRecord{7, 7, 7, 7});
        buffer.copyRecords(c.first, c.count, run.data());
        for (int k = 0; k < c.count; ++k) {
            const TestRecord expected = buffer.recordAtIndex(c.first + k);
            EXPECT_EQ(run[size_t(k)].sampleID, expected.sampleID) << c.first << "+" << k;
            EXPECT_EQ(run[size_t(k)].value, expected.value) << c.first << "+" << k;
            EXPECT_EQ(run[size_t(k)].time, expected.time) << c.first << "+" << k;
            EXPECT_EQ(run[size_t(k)].empty, expected.empty) << c.first << "+" << k;
        }
    }
}

TEST(StatCollectorCadence, TimerFrequencyTable) {
    struct Case {
        qint64 frequency;
        QList<int> sampled; // of the sequences 0 to 5
    } cases[] = {{0, {0, 3}}, {1, {0, 2, 4}}, {2, {0, 1, 2, 3, 4, 5}}, {7, {}}, {-1, {}}};
    // Setting 0 samples on every third sequence, 1 on every second and 2 on each; 7 and -1 sample
    // on none while logging. Sequence -1 is let through for all of them, so a collector still
    // samples while it waits for logging to begin.
    for (const auto& c : cases) {
        QList<int> sampled;
        for (int s = 0; s < 6; ++s)
            if (StatCollector::cadenceAllows(c.frequency, s))
                sampled << s;
        EXPECT_EQ(sampled, c.sampled) << "TimerFrequency " << c.frequency;
        EXPECT_TRUE(StatCollector::cadenceAllows(c.frequency, -1)) << "waiting always samples";
    }
}

TEST_F(StatCollectorTest, StartAt120004Point3WaitsUntil120012ThenLogsOnWholeSeconds) {
    clock->setNow(kMinute + 4.3);
    TestCollector c; // no database
    RecordingDelegate d;
    c.setDelegate(&d);
    c.startLogging();
    // The first tick falls on the next whole second. Logging waits for the next multiple of six
    // seconds, :06, and one interval more, so seven ticks from :05 to :11 pass with sequence -1.
    EXPECT_NEAR(clock->nextFireTime(), kMinute + 5, 1e-6);

    clock->advanceTo(kMinute + 11.5);
    ASSERT_EQ(c.updates, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(c.updateTimes[i], kMinute + 5 + i, 1e-6);
    EXPECT_EQ(c.askedSequences, QList<int>(7, -1));
    EXPECT_EQ(c.resets, 0);
    EXPECT_TRUE(c.hourAdds.isEmpty());

    clock->advanceTo(kMinute + 12);
    EXPECT_EQ(c.resets, 1);
    EXPECT_EQ(c.askedSequences.last(), 0);
    ASSERT_EQ(c.hourAdds.size(), 1);
    EXPECT_EQ(c.hourAdds[0].value("time").toDouble(), kMinute + 12);
    EXPECT_EQ(c.hourAdds[0].value("sample").toDouble(), 1);
    EXPECT_EQ(d.count(HistoryStorageHour), 1);

    // This is 1008 s after the first hour sample: 1008 / 6 + 1 = 169 samples, both ends included.
    clock->advanceTo(kMinute + 1020);
    const QList<double> hours = timesOf(c.hourAdds);
    ASSERT_EQ(hours.size(), 169);
    for (int i = 0; i < hours.size(); ++i)
        ASSERT_EQ(hours[i], kMinute + 12 + 6 * i);
    // The day is due at the aligned start (12:00:06) plus 144 s, the week plus 1008 s.
    const QList<double> days = timesOf(c.dayAdds);
    // From 150 in steps of 144 the seventh day sample falls on 150 + 864 = 1014, the same second
    // as the first week sample, so that tick logs for hour, day and week together.
    ASSERT_EQ(days.size(), 7);
    EXPECT_EQ(days.first(), kMinute + 150);
    EXPECT_EQ(days.last(), kMinute + 150 + 6 * 144);
    EXPECT_EQ(timesOf(c.weekAdds), QList<double>{kMinute + 1014});
    EXPECT_EQ(d.count(HistoryStorageDay), 7);
    EXPECT_EQ(d.count(HistoryStorageWeek), 1);
    EXPECT_EQ(d.count(HistoryStorageLive), c.updates.load());
    EXPECT_EQ(c.idForInterval(HistoryStorageHour), 169);
    EXPECT_EQ(c.idForInterval(7), -1);

    // Without a database nothing was opened or stored.
    EXPECT_FALSE(QFileInfo::exists(HistoryDatabaseController::folderPath()));
}

TEST_F(StatCollectorTest, SequenceRunsTo1007ThenWrapsWithoutSkippingALoggingTick) {
    clock->setNow(kMinute + 0.5);
    TestCollector c;
    c.startLogging();
    clock->advanceTo(kMinute + 11.5);
    const int waiting = static_cast<int>(c.askedSequences.size());
    ASSERT_EQ(waiting, 11);

    // The tick at :12 counts too, so 2015 more seconds make 2016 logging ticks, two full rounds of
    // 1008, and 2016 / 6 = 336 of them take an hour sample. The reset happens when logging begins
    // and not again at the wrap.
    clock->advanceTo(kMinute + 12 + 2015);
    const QList<int> logging = c.askedSequences.mid(waiting);
    ASSERT_EQ(logging.size(), 2016);
    for (int i = 0; i < logging.size(); ++i)
        ASSERT_EQ(logging[i], i % 1008) << "tick " << i;
    EXPECT_EQ(c.hourSampleCalls, 336);
    EXPECT_EQ(c.resets, 1);
}

TEST_F(StatCollectorTest, TimerFrequencyIsReadOnEveryTick) {
    OXTPreferences::sharedPrefs()->setInteger(0, "TimerFrequency");
    clock->setNow(kMinute + 0.5);
    TestCollector c;
    c.cadence = [](int sequence) { return StatCollector::timerFrequencyAllows(sequence); };
    c.startLogging();

    clock->advanceTo(kMinute + 11.5);
    EXPECT_EQ(c.updates, 11) << "every waiting tick samples";

    clock->advanceTo(kMinute + 17.5); // sequences 0 to 5
    EXPECT_EQ(c.updates, 11 + 2);
    OXTPreferences::sharedPrefs()->setInteger(2, "TimerFrequency");
    clock->advanceTo(kMinute + 23.5); // 6 to 11
    EXPECT_EQ(c.updates, 13 + 6);
    OXTPreferences::sharedPrefs()->setInteger(7, "TimerFrequency");
    clock->advanceTo(kMinute + 29.5);
    EXPECT_EQ(c.updates, 19);
    // Sequences 0, 6 and 12 log at :12, :18 and :24, the last one while setting 7 allows no live
    // sample at all.
    EXPECT_EQ(c.hourSampleCalls, 3) << "logging does not depend on the cadence";
}

// A collector whose idle ticks follow "TimerFrequency", as the history collectors' do.
class CadenceCollector : public TestCollector {
public:
    CadenceCollector() {
        cadence = [](int sequence) { return StatCollector::timerFrequencyAllows(sequence); };
    }
    // A skipped sequence needs no live sample, so the chain may sleep through it; a sixth tick
    // still wakes it to log, even when this returns true.
    bool skipsSequence(int sequence) const override { return !StatCollector::timerFrequencyAllows(sequence); }
};

TEST_F(StatCollectorTest, SecondsWithNothingToDoNeedNoWakeUpAndTheScheduleStaysTheSame) {
    // The same run with and without sleeping through idle seconds, for every cadence.
    for (const qint64 frequency : {0, 1, 2, 7}) {
        OXTPreferences::sharedPrefs()->setInteger(int(frequency), "TimerFrequency");
        clock->setNow(kMinute + 0.5);
        TestCollector awake;
        awake.cadence = [](int sequence) { return StatCollector::timerFrequencyAllows(sequence); };
        CadenceCollector sleeper;
        // Both chains run on the same clock, so equal lists mean that sleeping moved no sample or
        // log entry to another second.
        awake.startLogging();
        sleeper.startLogging();
        clock->advanceTo(kMinute + 12 + 2100); // past the wrap at 1007
        EXPECT_EQ(sleeper.updateTimes, awake.updateTimes) << "TimerFrequency " << frequency;
        EXPECT_EQ(timesOf(sleeper.hourAdds), timesOf(awake.hourAdds));
        EXPECT_EQ(timesOf(sleeper.dayAdds), timesOf(awake.dayAdds));
        EXPECT_EQ(timesOf(sleeper.weekAdds), timesOf(awake.weekAdds));
        // Woken only for ticks that sample or log: the waiting ticks, then every sampling or
        // sixth tick.
        int working = 11;
        // 1008 is a multiple of 6, so the logging ticks stay six apart over the wrap. With setting
        // 7 only those wake the sleeper: 351 of the 2101 ticks, and 11 + 351 = 362 in all; with
        // setting 2 each tick does, 11 + 2101 = 2112.
        for (int tick = 0; tick <= 2100; ++tick)
            working += (tick % 1008) % 6 == 0 || StatCollector::cadenceAllows(frequency, tick % 1008);
        EXPECT_EQ(sleeper.askedSequences.size(), working) << "TimerFrequency " << frequency;
        awake.cleanup();
        sleeper.cleanup();
    }
}

// The chains of a build tick from one timer: those due together in one timer event, in the
// order they started, each on the seconds it would tick on alone; one that ends, even from
// another's tick, leaves the others going.
TEST_F(StatCollectorTest, ChainsDueTogetherTickFromOneTimer) {
    OXTPreferences::sharedPrefs()->setInteger(1, "TimerFrequency"); // every other second
    clock->setNow(kMinute + 0.5);
    TestCollector alone;
    alone.startLogging();
    clock->advanceTo(kMinute + 40.5);
    alone.cleanup();

    clock->setNow(kMinute + 0.5);
    TestCollector first;
    CadenceCollector sleeper; // wakes only for the seconds it samples or logs on
    TestCollector last;
    QStringList order;
    first.duringUpdate = [&] { order << "first"; };
    sleeper.duringUpdate = [&] { order << "sleeper"; };
    last.duringUpdate = [&] {
        order << "last";
        // The 30th update of last is at :30, and first has already ticked in that second because
        // it started earlier. It therefore keeps 30 times, and its removal in the middle of the
        // timer event must not disturb the chains that remain.
        if (last.updates == 30)
            first.cleanup();
    };
    for (StatCollector* c : std::initializer_list<StatCollector*>{&first, &sleeper, &last})
        c->startLogging();
    EXPECT_EQ(clock->pendingTimers(), 4) << "the three purge timers and one for the ticks";
    clock->advanceTo(kMinute + 40.5);

    EXPECT_EQ(first.updateTimes, alone.updateTimes.mid(0, 30));
    EXPECT_EQ(last.updateTimes, alone.updateTimes);
    QList<double> sampling; // the waiting seconds, then every other one
    for (double t : alone.updateTimes)
        if (t < kMinute + 12 || int(t - kMinute - 12) % 2 == 0)
            sampling << t;
    EXPECT_EQ(sleeper.updateTimes, sampling);
    EXPECT_EQ(order.mid(0, 3), QStringList({"first", "sleeper", "last"}));
    EXPECT_EQ(order.mid(order.size() - 2), QStringList({"sleeper", "last"})) << "the second :40";
    EXPECT_EQ(clock->pendingTimers(), 3);
    sleeper.cleanup();
    last.cleanup();
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(StatCollectorTest, ASettingReadAgainWakesASleepingChainAtTheNextSecond) {
    OXTPreferences::sharedPrefs()->setInteger(7, "TimerFrequency"); // never samples
    clock->setNow(kMinute + 0.5);
    CadenceCollector c;
    c.startLogging();
    clock->advanceTo(kMinute + 12.5); // logging began at :12, the chain sleeps until :18
    EXPECT_NEAR(clock->nextFireTime(), kMinute + 18, 1e-6);
    const int sampled = c.updates;

    OXTPreferences::sharedPrefs()->setInteger(2, "TimerFrequency");
    clock->advanceTo(kMinute + 14.2);
    // The setting is otherwise read on a tick, and the next one is at :18, so a sleeping chain has
    // to be told. It then wakes at the next whole second after :14.2.
    StatCollector::preferencesChanged();
    EXPECT_NEAR(clock->nextFireTime(), kMinute + 15, 1e-6);
    clock->advanceTo(kMinute + 18);
    EXPECT_EQ(c.updates, sampled + 4) << "every second from :15";
    // The seconds slept through still count: :12 was sequence 0, so :15 is 3 and the hour sample
    // at sequence 6 stays on :18.
    EXPECT_EQ(c.askedSequences.mid(c.askedSequences.size() - 4), QList<int>({3, 4, 5, 6}));
    EXPECT_EQ(timesOf(c.hourAdds).last(), kMinute + 18);
}

TEST_F(StatCollectorTest, ATickLateAfterSleepFillsTheMissedSlotsInsteadOfSampling) {
    clock->setNow(kMinute + 4.3);
    TestCollector c;
    RecordingDelegate d;
    c.setDelegate(&d);
    c.startLogging();
    clock->advanceTo(kMinute + 24); // hour samples 1 to 3 at :12, :18, :24
    ASSERT_EQ(c.hourSampleCalls, 3);

    // The machine sleeps: the tick due at :25 runs at :32, and the logging tick six ticks
    // later at :37, 7 s after the hour sample due at :30.
    clock->setNow(kMinute + 32);
    // Sequence 12 ran at :24, so 13 runs at :32 and 18, the next sixth tick, at :37. Two slots
    // have passed by then, :30 and :36, and each gets an empty record with its own time and
    // number.
    clock->advanceTo(kMinute + 37);
    EXPECT_EQ(c.hourSampleCalls, 3) << "no real sample for a late slot";
    ASSERT_EQ(c.hourAdds.size(), 5);
    for (int i : {3, 4}) {
        EXPECT_EQ(c.hourAdds[i].value("empty").toInt(), 1);
        EXPECT_EQ(c.hourAdds[i].value("sample").toDouble(), i + 1);
    }
    EXPECT_EQ(c.hourAdds[3].value("time").toDouble(), kMinute + 30); // the slot that was due
    EXPECT_EQ(c.hourAdds[4].value("time").toDouble(), kMinute + 36);
    EXPECT_EQ(d.count(HistoryStorageHour), 4);

    clock->advanceTo(kMinute + 43); // due again at the first slot after :37
    ASSERT_EQ(c.hourAdds.size(), 6);
    EXPECT_EQ(c.hourAdds[5].value("time").toDouble(), kMinute + 42);
    EXPECT_EQ(c.hourAdds[5].value("sample").toDouble(), 6);
    EXPECT_EQ(c.hourAdds[5].value("empty").toInt(), 0);

    // Two hours asleep: only the slots of the last 601 intervals get fillers and numbers.
    clock->setNow(kMinute + 7250);
    const qsizetype before = c.hourAdds.size();
    clock->advanceTo(kMinute + 7255);
    const QList<HistorySample> fillers = c.hourAdds.mid(before);
    // 601 intervals are 3606 s, so the oldest slot kept is the first at or after 7255 - 3606 =
    // 3649, which is 3654; from there to 7254 there are 3600 / 6 + 1 = 601 slots.
    ASSERT_EQ(fillers.size(), 601);
    const double now = kMinute + 7255;
    EXPECT_GE(fillers.first().value("time").toDouble(), now - 601 * 6);
    EXPECT_LE(fillers.last().value("time").toDouble(), now);
    for (int i = 0; i < fillers.size(); ++i) {
        // Numbers go on from the real sample 6. The slots too old for a filler use up no number,
        // so the numbering has no gap.
        ASSERT_EQ(fillers[i].value("sample").toDouble(), 7 + i);
        ASSERT_EQ(fillers[i].value("time").toDouble(), fillers.first().value("time").toDouble() + 6 * i);
        ASSERT_EQ(fillers[i].value("empty").toInt(), 1);
    }
    clock->advanceTo(kMinute + 7261);
    EXPECT_EQ(c.hourAdds.last().value("time").toDouble(), kMinute + 7260);
    EXPECT_EQ(c.hourAdds.last().value("empty").toInt(), 0);
}

TEST_F(StatCollectorTest, ModeOneArrivesOnEveryLoggingTickEvenWithoutAnHourSample) {
    clock->setNow(kMinute + 4.3);
    TestCollector c;
    c.noHourSample = true;
    RecordingDelegate d;
    c.setDelegate(&d);
    c.startLogging();
    clock->advanceTo(kMinute + 60);
    EXPECT_EQ(d.count(HistoryStorageHour), 9);
    EXPECT_TRUE(c.hourAdds.isEmpty());
    EXPECT_EQ(c.idForInterval(HistoryStorageHour), 9) << "the number advances even without a sample";
}

TEST_F(StatCollectorTest, CleanupIsFinal) {
    clock->setNow(kMinute + 4.3);
    { // during a tick's live sample: the tick already under way schedules nothing more
        TestCollector c;
        RecordingDelegate d;
        c.setDelegate(&d);
        c.duringUpdate = [&] {
            if (c.updates == 3)
                c.cleanup();
        };
        c.startLogging();
        clock->advance(60);
        // The third sample finishes, but cleanup ran inside it, so its delegate call is left out
        // and 60 s of further time bring no fourth.
        EXPECT_EQ(c.updates, 3);
        EXPECT_EQ(d.count(HistoryStorageLive), 2) << "the delegate is dropped";
        EXPECT_EQ(clock->pendingTimers(), 0) << "neither tick nor purge timer";
    }
    { // from the delegate while logging
        clock->setNow(kMinute + 4.3);
        TestCollector c;
        RecordingDelegate d;
        d.onCall = [](StatCollector* collector, int mode) {
            if (mode == HistoryStorageHour)
                collector->cleanup();
        };
        c.setDelegate(&d);
        c.startLogging();
        clock->advanceTo(kMinute + 12); // the first logging tick
        EXPECT_EQ(c.hourSampleCalls, 1);
        EXPECT_EQ(clock->pendingTimers(), 0);
        clock->advance(60);
        EXPECT_EQ(c.updates, 8);
        c.startLogging(); // does not start again
        EXPECT_EQ(clock->pendingTimers(), 0);
    }
}

TEST_F(StatCollectorTest, AThreadedCollectorSamplesOffTheMainThreadAndKeepsItsChain) {
    clock->setNow(kMinute + 0.5);
    TestCollector c;
    c.threaded = true;
    RecordingDelegate d;
    c.setDelegate(&d);
    c.startLogging();
    for (int tick = 0; tick < 15; ++tick) {
        // One tick at a time: the next tick is scheduled only after the background work has come
        // back through the event loop, so a single long advance would not run the whole chain.
        clock->advanceTo(clock->nextFireTime());
        // The purge timer and the next tick, once the tick's work is back on the main thread.
        ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() == 2; })) << "tick " << tick;
    }
    EXPECT_EQ(c.updates, 15);
    EXPECT_NE(c.updateThread.load(), QThread::currentThreadId());
    EXPECT_EQ(c.resets, 1);
    EXPECT_EQ(c.hourSampleCalls, 1); // the tick of :12
    EXPECT_EQ(d.count(HistoryStorageHour), 1);
}

TEST_F(StatCollectorTest, CleanupWaitsForABackgroundTickAndNothingFollowsIt) {
    TestCollector c;
    c.threaded = true;
    // The first three order the two threads: the sample reports that it runs, waits for
    // permission, then reports its end. The flag returned tells the releasing thread that cleanup
    // is over. They are atomic because different threads write and read them.
    std::atomic<bool> inside{false}, release{false}, finished{false}, returned{false};
    c.duringUpdate = [&] {
        inside = true;
        while (!release)
            QThread::yieldCurrentThread();
        finished = true;
    };
    c.startLogging();
    clock->advanceTo(clock->nextFireTime());
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }));

    // Lets the sample end only once cleanup has had time to return if it did not wait.
    std::thread releaser([&] {
        // The 200 ms limit keeps the test from hanging: when cleanup waits, returned stays false
        // and only the deadline releases the sample. If it did not wait, returned would become
        // true first, with the sample still unfinished at that point.
        QDeadlineTimer deadline(200);
        while (!returned && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        release = true;
    });
    c.cleanup();
    // Read before returned is set; afterwards the releaser could let the sample finish and hide
    // that cleanup came back early.
    const bool finishedWhenReturned = finished;
    returned = true;
    releaser.join();
    EXPECT_TRUE(finishedWhenReturned);
    // Delivers what the background tick may have posted to the main thread; after cleanup it must
    // not schedule another tick.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(StatCollectorTest, BackgroundPreparationReturnsOnlyToCollectorsStillThere) {
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    {
        TestCollector c;
        std::atomic<Qt::HANDLE> workThread{nullptr};
        Qt::HANDLE thenThread = nullptr;
        StatCollector::prepareInBackground(
            {&c}, [&] { workThread = QThread::currentThreadId(); },
            [&] { thenThread = QThread::currentThreadId(); });
        ASSERT_TRUE(waitUntil([&] { return thenThread != nullptr; }));
        EXPECT_NE(workThread.load(), mainThread);
        EXPECT_EQ(thenThread, mainThread);
    }
    { // cleaned up before the work returned
        TestCollector c;
        std::atomic<bool> worked{false};
        bool thenRan = false;
        StatCollector::prepareInBackground(
            {&c}, [&] { worked = true; }, [&] { thenRan = true; });
        c.cleanup(); // waits for the work
        EXPECT_TRUE(worked);
        // The follow-up would run from the posted events, so they are delivered before checking
        // that it was dropped with its collector.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(thenRan);
    }
    { // released (class-level cleanup) while the work uses it
        TestCollector* shared = SharedCollector<TestCollector>::instance();
        std::atomic<bool> worked{false};
        bool thenRan = false;
        StatCollector::prepareInBackground(
            {shared},
            [&worked, shared] {
                shared->prepareHistory("test");
                worked = true;
            },
            [&] { thenRan = true; });
        // The work calls into the shared collector, so release has to wait for it; destroying the
        // object first would leave the work with a dangling pointer.
        SharedCollector<TestCollector>::release();
        EXPECT_FALSE(SharedCollector<TestCollector>::exists());
        EXPECT_TRUE(worked);
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(thenRan);
    }
}
