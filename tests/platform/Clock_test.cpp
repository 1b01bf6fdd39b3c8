/*
 * Exercises a clock moved by hand and one driven by the real event loop through the same
 * scheduling calls. Each call hands back a handle that owns its timer, so resetting or
 * invalidating the handle stops the callback. The ManualClock tests can demand exact times,
 * because time passes only through advance or setNow. The SystemClock tests wait on the event loop
 * and check only bounds and counts. The last test swaps the process-wide clock, so it has to put
 * the system clock back.
 */
#include "Clock.h"
#include "support/TestEnvironment.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace oxt;

TEST(ManualClock, FiresDueTimersInOrderAtTheirOwnTimes) {
    ManualClock clock(100);
    QStringList fired;
    // The callbacks record clock.now() as they run, which shows that the clock stands at each
    // timer's own due time rather than at the end of the advance.
    auto late = clock.scheduleOnce(2, [&] { fired << QString("late@%1").arg(clock.now()); });
    auto early = clock.scheduleOnce(1, [&] { fired << QString("early@%1").arg(clock.now()); });
    auto tie = clock.scheduleOnce(2, [&] { fired << QString("tie@%1").arg(clock.now()); });
    // From 100 this is due at 101.5 and 103. The next turn, 104.5, lies beyond the advance to
    // 103.5, so two entries are expected.
    auto repeating = clock.scheduleRepeating(1.5, [&] { fired << QString("repeat@%1").arg(clock.now()); });
    auto dropped = clock.scheduleOnce(1, [&] { fired << "dropped"; });
    // Five timers were scheduled. Giving up this handle before its time takes the timer out of the
    // count, leaving four.
    dropped.reset();
    EXPECT_EQ(clock.pendingTimers(), 4);

    clock.advance(3.5);
    EXPECT_EQ(fired, QStringList({"early@101", "repeat@101.5", "late@102", "tie@102", "repeat@103"}));
    EXPECT_EQ(clock.now(), 103.5);
    // A one-shot timer turns invalid once it has fired even while its handle is kept, whereas a
    // repeating one stays valid until it is invalidated.
    EXPECT_FALSE(early->isValid());
    EXPECT_TRUE(repeating->isValid());
    repeating->invalidate();
    EXPECT_EQ(clock.pendingTimers(), 0);
    // A negative time means that nothing is pending.
    EXPECT_LT(clock.nextFireTime(), 0);
}

TEST(ManualClock, AChainScheduledFromCallbacksAndQueuedWorkRunsAtThatMoment) {
    ManualClock clock(0);
    std::unique_ptr<ClockTimer> next;
    QList<double> ticks;
    QObject context;
    // The callback captures itself by reference, so tick, next and context must outlive every run.
    // The next timer is due one second after the clock's time when the queued call is delivered,
    // so late delivery would stretch the chain.
    std::function<void()> tick = [&] {
        next.reset(); // dropping the running timer's own handle is allowed
        ticks << clock.now();
        // Handed on with a queued call: it still runs before the clock moves on.
        QMetaObject::invokeMethod(
            &context, [&] { next = clock.scheduleOnce(1, tick); }, Qt::QueuedConnection);
    };
    next = clock.scheduleOnce(1, tick);
    clock.advance(5);
    EXPECT_EQ(ticks, QList<double>({1, 2, 3, 4, 5}));
    EXPECT_EQ(clock.nextFireTime(), 6);

    // A clock set forward sees its timer late, as after sleep.
    clock.setNow(20);
    // The pending timer was due at 6 but runs once, at 20, without catching up on missed turns.
    // Its successor counts from 20 and is therefore due at 21.
    clock.fireDue();
    EXPECT_EQ(ticks.last(), 20);
    EXPECT_EQ(clock.nextFireTime(), 21);
}

TEST(SystemClock, TimersRunFromTheEventLoopAndStopWithTheirHandle) {
    SystemClock clock;
    EXPECT_NEAR(clock.now(), QDateTime::currentMSecsSinceEpoch() / 1000.0, 1.0);
    int once = 0, repeats = 0, dropped = 0;
    std::unique_ptr<ClockTimer> onceTimer;
    // The handle is declared before it is assigned so that the callback can capture it and drop
    // its own timer while running.
    onceTimer = clock.scheduleOnce(0.01, [&] {
        ++once;
        onceTimer.reset();
    });
    auto repeating = clock.scheduleRepeating(0.005, [&] { ++repeats; });
    auto gone = clock.scheduleOnce(0.005, [&] { ++dropped; });
    gone.reset();
    ASSERT_TRUE(test::waitUntil([&] { return once == 1 && repeats >= 3; }));
    repeating.reset();
    const int seen = repeats;
    // The condition never holds, so this merely keeps the event loop turning until the limit. A
    // timer that outlived its handle would show up in the counts below.
    test::waitUntil([] { return false; }, 30);
    EXPECT_EQ(repeats, seen);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(dropped, 0);
}

TEST(SystemClock, WallTimersFireNoEarlierThanTheirTimeAndChainFromTheirOwnCallback) {
    SystemClock clock;
    std::vector<double> fired;
    const double start = clock.now();
    std::unique_ptr<ClockTimer> chain;
    chain = clock.scheduleAtWallTime(0.02, [&] {
        fired.push_back(clock.now());
        if (fired.size() < 3)
            chain->restart(0.01);
        else
            chain.reset(); // dropped from inside its own callback
    });
    EXPECT_TRUE(chain->isValid());
    // Due well before the chain's first turn. If invalidate failed to stop it, the -1 would make a
    // fourth entry and break the checks on count and times.
    auto gone = clock.scheduleAtWallTime(0.005, [&] { fired.push_back(-1); });
    gone->invalidate();
    EXPECT_FALSE(gone->isValid());
    ASSERT_TRUE(test::waitUntil([&] { return fired.size() >= 3; }));
    test::waitUntil([] { return false; }, 30);
    ASSERT_EQ(fired.size(), 3u);
    // The start was read before scheduling, and each restart comes after its entry is recorded, so
    // these lower bounds hold however late the event loop delivers a callback.
    EXPECT_GE(fired[0], start + 0.02);
    EXPECT_GE(fired[1], fired[0] + 0.01);
    EXPECT_GE(fired[2], fired[1] + 0.01);
}

TEST(SharedClock, TestsReplaceItAndGetTheSystemClockBack) {
    auto manual = std::make_unique<ManualClock>(42);
    Clock::setSharedClock(std::move(manual));
    EXPECT_EQ(Clock::sharedClock()->now(), 42);
    Clock::resetSharedClock();
    // The real clock counts seconds since 1970 and lies far above this bound, while the manual
    // clock's 42 would fail it.
    EXPECT_GT(Clock::sharedClock()->now(), 1.6e9);
}
