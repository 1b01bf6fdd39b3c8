#pragma once

// The wall clock and the timers of the main run loop behind one small interface, so that the
// once-a-second schedules can be driven by a manual clock in tests instead of waiting for real
// seconds. The real clock is backed by the system time and QTimer; ManualClock only moves when
// told to and fires its timers in order as it moves.

#include "OXTNamespace.h"

#include <functional>
#include <memory>

namespace OXT_NS {

// A scheduled timer. Destroying the handle invalidates the timer; the callback never runs after.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void invalidate() = 0;
    // False once invalidated, and for a one-shot timer once it has fired.
    virtual bool isValid() const = 0;
    // Schedules the same timer again, `seconds` from now (a repeating one then keeps that
    // interval), whether it is pending, has fired or was invalidated. A chain of one-shots
    // reuses one timer this way instead of making a new one each time; safe from inside the
    // timer's own callback.
    virtual void restart(double seconds) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Seconds since 1970, with fractions.
    virtual double now() const = 0;
    // Timers run their callback on the thread that scheduled them (the main thread in practice).
    virtual std::unique_ptr<ClockTimer> scheduleOnce(double seconds, std::function<void()> callback) = 0;
    virtual std::unique_ptr<ClockTimer> scheduleRepeating(double interval,
                                                          std::function<void()> callback) = 0;
    // A one-shot that follows the wall clock: it runs at the time `seconds` from now shows, also
    // when the machine slept meanwhile, and at once when the system's time is set (the caller
    // looks at the time again). `restart` counts from now as for the other timers.
    virtual std::unique_ptr<ClockTimer> scheduleAtWallTime(double seconds, std::function<void()> callback) = 0;

    // The clock every collector uses: the system clock unless a test installed another one.
    static Clock* sharedClock();
    static void setSharedClock(std::unique_ptr<Clock> clock);
    static void resetSharedClock();
};

// System time and QTimer (precise for one-shots, so a whole-second chain does not drift early).
class SystemClock : public Clock {
public:
    double now() const override;
    std::unique_ptr<ClockTimer> scheduleOnce(double seconds, std::function<void()> callback) override;
    std::unique_ptr<ClockTimer> scheduleRepeating(double interval, std::function<void()> callback) override;
    std::unique_ptr<ClockTimer> scheduleAtWallTime(double seconds, std::function<void()> callback) override;
};

// A clock that stands still until advanced. Advancing runs every timer that falls due on the
// way, earliest first, with now() set to its due time; after each one the events already posted
// to the calling thread are delivered, so work that a timer hands on with a queued call happens
// at that same moment of the manual time.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0);
    ~ManualClock() override;

    double now() const override;
    std::unique_ptr<ClockTimer> scheduleOnce(double seconds, std::function<void()> callback) override;
    std::unique_ptr<ClockTimer> scheduleRepeating(double interval, std::function<void()> callback) override;
    // The manual time is the wall time: a one-shot.
    std::unique_ptr<ClockTimer> scheduleAtWallTime(double seconds, std::function<void()> callback) override;

    void advance(double seconds);
    void advanceTo(double time);
    // Moves the time without firing anything (a machine waking from sleep sees its timers late).
    void setNow(double time);
    // Runs the timers already due at the current time.
    void fireDue();

    int pendingTimers() const;
    // Due time of the earliest pending timer; negative when none is pending.
    double nextFireTime() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace OXT_NS
