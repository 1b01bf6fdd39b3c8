/*
 * Tells the time and runs callbacks later, either for real through QTimer and a Linux timerfd, or
 * on a manual time that moves when told to. One process-wide clock sits in a mutex-guarded slot,
 * filled with a SystemClock when it is asked for while empty. Scheduling returns a handle that
 * owns the timer, and dropping the handle cancels it. On the manual side the handle and the clock
 * share an entry per timer: advanceTo picks the earliest, moves the time to its due moment, runs
 * its callback, delivers posted Qt events and looks again.
 */
#include "Clock.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace OXT_NS {

namespace {

// Function-local statics are built at first use, so a caller running during static initialisation
// still finds the mutex and the slot ready.
std::mutex& sharedClockMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Clock>& sharedClockSlot() {
    static std::unique_ptr<Clock> slot;
    return slot;
}

// Rounds to the nearest millisecond: 1.5 gives 1500 and 0.0004 gives 0. The negated test also
// sends NaN to 0, which a plain "seconds <= 0" would let through; long delays stop at the largest
// int QTimer takes.
int toMilliseconds(double seconds) {
    if (!(seconds > 0))
        return 0;
    return static_cast<int>(std::min(std::llround(seconds * 1000.0), static_cast<long long>(INT32_MAX)));
}

class QtTimerHandle : public ClockTimer {
public:
    QtTimerHandle(double seconds, bool repeating, std::function<void()> callback) : _timer(new QTimer) {
        _timer->setSingleShot(!repeating);
        _timer->setTimerType(repeating ? Qt::CoarseTimer : Qt::PreciseTimer);
        _timer->setInterval(toMilliseconds(seconds));
        // The timer is its own context object, so the disconnect in the destructor removes this
        // connection too.
        QObject::connect(_timer, &QTimer::timeout, _timer, std::move(callback));
        _timer->start();
    }
    ~QtTimerHandle() override {
        // The handle is often dropped from inside its own callback; the timer object goes once
        // that emission has returned.
        _timer->stop();
        _timer->disconnect();
        _timer->deleteLater();
    }
    void invalidate() override { _timer->stop(); }
    bool isValid() const override { return _timer->isActive(); }
    // Starting with a new interval also replaces the old one, so a repeating timer goes on at the
    // new pace.
    void restart(double seconds) override { _timer->start(toMilliseconds(seconds)); }

private:
    QTimer* _timer;
};

// A timer file on the real-time clock, due at an absolute time and cancelled by a change of the
// system's time. Where the kernel offers none, a plain one-shot stands in.
class WallTimerHandle : public ClockTimer {
public:
    WallTimerHandle(double seconds, std::function<void()> callback)
        : _callback(std::move(callback)), _fd(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
        if (_fd >= 0) {
            _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
            QObject::connect(_notifier.get(), &QSocketNotifier::activated, _notifier.get(),
                             [this] { fired(); });
        }
        restart(seconds);
    }
    ~WallTimerHandle() override {
        // Often dropped from inside its own callback: the notifier goes once that has returned.
        if (_notifier) {
            // Disabled before the descriptor is closed below, so the event loop does not go on
            // watching a closed or reused number while the deletion is pending.
            _notifier->setEnabled(false);
            _notifier->disconnect();
            _notifier.release()->deleteLater();
        }
        if (_fd >= 0)
            close(_fd);
    }
    void invalidate() override {
        _armed = false;
        if (_fallback)
            _fallback->invalidate();
        if (_fd >= 0) {
            // An all-zero time disarms a timerfd.
            const itimerspec off{};
            timerfd_settime(_fd, 0, &off, nullptr);
        }
    }
    bool isValid() const override { return _armed; }
    void restart(double seconds) override {
        _armed = true;
        if (_fd >= 0) {
            // Worked out from the wall clock at each call, since the kernel is given an absolute
            // time. A negative delay counts as zero and is due at once.
            const double due = SystemClock().now() + std::max(0.0, seconds);
            itimerspec at{};
            // Rounded up: never before the time asked for.
            at.it_value.tv_sec = time_t(std::floor(due));
            // A due time of 100.25 becomes 100 s and 250000000 ns. A fraction just under one can
            // round up to a full 1000000000 ns, which the kernel rejects, hence the carry into the
            // seconds below.
            at.it_value.tv_nsec = long(std::ceil((due - std::floor(due)) * 1e9));
            if (at.it_value.tv_nsec >= 1000000000L) {
                ++at.it_value.tv_sec;
                at.it_value.tv_nsec -= 1000000000L;
            }
            if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0)
                at.it_value.tv_nsec = 1; // zero would disarm it
            if (timerfd_settime(_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) == 0)
                return;
        }
        if (_fallback)
            _fallback->restart(seconds);
        else
            _fallback = std::make_unique<QtTimerHandle>(seconds, false, [this] { fired(); });
    }

private:
    void fired() {
        if (_fd >= 0) {
            // The expiry count, or ECANCELED after the system's time was set: either way it is due.
            uint64_t expiries = 0;
            // The descriptor is non-blocking, so a wake-up with nothing to read ends here instead
            // of hanging the main loop. A successful read also resets the count; otherwise the
            // notifier would keep firing.
            if (read(_fd, &expiries, sizeof expiries) < 0 && errno == EAGAIN)
                return;
        }
        if (!_armed)
            return;
        // Cleared before the call, so that isValid() is already false inside the callback and a
        // restart() made there stays armed. Nothing may touch the members after the callback, as
        // it may have destroyed this object.
        _armed = false;
        auto callback = _callback; // the callback may restart or drop this timer
        callback();
    }

    std::function<void()> _callback;
    int _fd;
    bool _armed = false;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::unique_ptr<QtTimerHandle> _fallback;
};

} // namespace

// The lock covers the slot, not the use of the clock: the returned pointer is good until the
// shared clock is replaced, so callers should not keep it across a change.
Clock* Clock::sharedClock() {
    std::lock_guard lock(sharedClockMutex());
    auto& slot = sharedClockSlot();
    if (!slot)
        slot = std::make_unique<SystemClock>();
    return slot.get();
}

// The previous clock is destroyed here with the mutex held, so a clock's destructor must not call
// back into these functions. Null is allowed and makes the next sharedClock() create a
// SystemClock.
void Clock::setSharedClock(std::unique_ptr<Clock> clock) {
    std::lock_guard lock(sharedClockMutex());
    sharedClockSlot() = std::move(clock);
}

void Clock::resetSharedClock() {
    setSharedClock(nullptr);
}

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<ClockTimer> SystemClock::scheduleOnce(double seconds, std::function<void()> callback) {
    return std::make_unique<QtTimerHandle>(seconds, false, std::move(callback));
}

std::unique_ptr<ClockTimer> SystemClock::scheduleRepeating(double interval, std::function<void()> callback) {
    return std::make_unique<QtTimerHandle>(interval, true, std::move(callback));
}

std::unique_ptr<ClockTimer> SystemClock::scheduleAtWallTime(double seconds, std::function<void()> callback) {
    return std::make_unique<WallTimerHandle>(seconds, std::move(callback));
}

// ---------------------------------------------------------------------------------------------

struct ManualEntry {
    // An entry is shared by the clock's list and the timer's handle, so clearing `valid` on either
    // side is seen by the other.
    double due = 0;
    double interval = 0; // 0 for a one-shot timer
    std::function<void()> callback;
    bool valid = true;
    // Rises with each scheduling and breaks ties: timers due at the same moment fire in the order
    // they were scheduled.
    quint64 order = 0;
};

// Held by shared pointer so that handles can notice the clock's end and a running advanceTo can
// outlive it. Only `now` is atomic; scheduling, cancelling and advancing belong on one thread.
struct ManualClock::State {
    // Read by work on other threads (a threaded collector's tick) while the test moves it on.
    std::atomic<double> now = 0;
    quint64 nextOrder = 0;
    std::vector<std::shared_ptr<ManualEntry>> entries;

    void prune() {
        std::erase_if(entries, [](const auto& e) { return !e->valid; });
    }
    std::shared_ptr<ManualEntry> earliest() const {
        std::shared_ptr<ManualEntry> best;
        for (const auto& e : entries) {
            if (!e->valid)
                continue;
            if (!best || e->due < best->due || (e->due == best->due && e->order < best->order))
                best = e;
        }
        return best;
    }
};

namespace {

class ManualTimerHandle : public ClockTimer {
public:
    ManualTimerHandle(std::shared_ptr<ManualEntry> entry, std::weak_ptr<ManualClock::State> state)
        : _entry(std::move(entry)), _state(std::move(state)) {}
    ~ManualTimerHandle() override { invalidate(); }
    // Only marks the entry; prune() removes it from the list on the next pass of advanceTo.
    void invalidate() override { _entry->valid = false; }
    bool isValid() const override { return _entry->valid; }
    void restart(double seconds) override;

private:
    std::shared_ptr<ManualEntry> _entry;
    std::weak_ptr<ManualClock::State> _state;
};

void ManualTimerHandle::restart(double seconds) {
    const auto state = _state.lock();
    if (!state)
        return; // the clock is gone; nothing fires any more
    // A fresh entry: one that fired or was invalidated may already have been pruned.
    _entry->valid = false;
    auto entry = std::make_shared<ManualEntry>();
    // An interval of 0 marks a one-shot and must stay 0. A repeating timer takes the new interval,
    // at least a millisecond, so restart(0) makes it due now and then every 0.001 s.
    entry->interval = _entry->interval > 0 ? std::max(seconds, 0.001) : 0;
    entry->due = state->now + std::max(0.0, seconds);
    entry->callback = _entry->callback;
    entry->order = state->nextOrder++;
    state->entries.push_back(entry);
    _entry = std::move(entry);
}

void deliverPostedEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents();
}

} // namespace

ManualClock::ManualClock(double start) : _state(std::make_shared<State>()) {
    _state->now = start;
}

ManualClock::~ManualClock() {
    // Handles may outlive the clock; this makes their isValid() turn false.
    for (auto& e : _state->entries)
        e->valid = false;
}

double ManualClock::now() const {
    return _state->now;
}

std::unique_ptr<ClockTimer> ManualClock::scheduleOnce(double seconds, std::function<void()> callback) {
    auto entry = std::make_shared<ManualEntry>();
    // A zero or negative delay is due at the current time but does not run here: it waits for the
    // next advance or fireDue().
    entry->due = _state->now + std::max(0.0, seconds);
    entry->callback = std::move(callback);
    entry->order = _state->nextOrder++;
    _state->entries.push_back(entry);
    return std::make_unique<ManualTimerHandle>(entry, _state);
}

std::unique_ptr<ClockTimer> ManualClock::scheduleRepeating(double interval, std::function<void()> callback) {
    auto entry = std::make_shared<ManualEntry>();
    // A repeating timer of no interval would fire forever within one advance.
    entry->interval = std::max(interval, 0.001);
    entry->due = _state->now + entry->interval;
    entry->callback = std::move(callback);
    entry->order = _state->nextOrder++;
    _state->entries.push_back(entry);
    return std::make_unique<ManualTimerHandle>(entry, _state);
}

std::unique_ptr<ClockTimer> ManualClock::scheduleAtWallTime(double seconds, std::function<void()> callback) {
    return scheduleOnce(seconds, std::move(callback));
}

void ManualClock::advance(double seconds) {
    advanceTo(_state->now + seconds);
}

// With a 1 s repeating timer made at time 0, advanceTo(2.5) runs it at 1 and 2, then leaves the
// time at 2.5 and the next due time at 3. Timers scheduled by a callback take part in the same
// advance if they fall due within it.
void ManualClock::advanceTo(double time) {
    const auto state = _state; // a callback may replace the shared clock and with it this one
    deliverPostedEvents();
    for (;;) {
        state->prune();
        auto entry = state->earliest();
        if (!entry || entry->due > time)
            break;
        // Never steps back for a late timer: after setNow(10), one due at 5 runs with now() still
        // 10.
        state->now = std::max(state->now.load(), entry->due);
        // Settled before the callback, so that invalidate() or restart() called from inside it has
        // the last word. The next due time counts from the last one, not from now, so a late
        // repeating timer catches up: due at 1 with interval 1 and the time set to 10, it runs ten
        // times.
        if (entry->interval > 0)
            entry->due += entry->interval;
        else
            entry->valid = false;
        auto callback = entry->callback;
        callback();
        deliverPostedEvents();
    }
    state->now = std::max(state->now.load(), time);
    deliverPostedEvents();
}

// Unlike advanceTo, this can also move the time backwards.
void ManualClock::setNow(double time) {
    _state->now = time;
}

void ManualClock::fireDue() {
    advanceTo(_state->now);
}

int ManualClock::pendingTimers() const {
    // Counted by flag, because fired and cancelled entries stay listed until the next prune.
    return static_cast<int>(std::count_if(_state->entries.begin(), _state->entries.end(),
                                          [](const auto& e) { return e->valid; }));
}

double ManualClock::nextFireTime() const {
    auto entry = _state->earliest();
    return entry ? entry->due : -1;
}

} // namespace OXT_NS
