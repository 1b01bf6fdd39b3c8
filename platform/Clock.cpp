#include "Clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace OXT_NS {

namespace {

std::mutex& sharedClockMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Clock>& sharedClockSlot() {
    static std::unique_ptr<Clock> slot;
    return slot;
}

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
    void restart(double seconds) override { _timer->start(toMilliseconds(seconds)); }

private:
    QTimer* _timer;
};

} // namespace

Clock* Clock::sharedClock() {
    std::lock_guard lock(sharedClockMutex());
    auto& slot = sharedClockSlot();
    if (!slot)
        slot = std::make_unique<SystemClock>();
    return slot.get();
}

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

// ---------------------------------------------------------------------------------------------

struct ManualEntry {
    double due = 0;
    double interval = 0; // 0 for a one-shot timer
    std::function<void()> callback;
    bool valid = true;
    quint64 order = 0;
};

struct ManualClock::State {
    double now = 0;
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
    for (auto& e : _state->entries)
        e->valid = false;
}

double ManualClock::now() const {
    return _state->now;
}

std::unique_ptr<ClockTimer> ManualClock::scheduleOnce(double seconds, std::function<void()> callback) {
    auto entry = std::make_shared<ManualEntry>();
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

void ManualClock::advance(double seconds) {
    advanceTo(_state->now + seconds);
}

void ManualClock::advanceTo(double time) {
    const auto state = _state; // a callback may replace the shared clock and with it this one
    deliverPostedEvents();
    for (;;) {
        state->prune();
        auto entry = state->earliest();
        if (!entry || entry->due > time)
            break;
        state->now = std::max(state->now, entry->due);
        if (entry->interval > 0)
            entry->due += entry->interval;
        else
            entry->valid = false;
        auto callback = entry->callback;
        callback();
        deliverPostedEvents();
    }
    state->now = std::max(state->now, time);
    deliverPostedEvents();
}

void ManualClock::setNow(double time) {
    _state->now = time;
}

void ManualClock::fireDue() {
    advanceTo(_state->now);
}

int ManualClock::pendingTimers() const {
    return static_cast<int>(std::count_if(_state->entries.begin(), _state->entries.end(),
                                          [](const auto& e) { return e->valid; }));
}

double ManualClock::nextFireTime() const {
    auto entry = _state->earliest();
    return entry ? entry->due : -1;
}

} // namespace OXT_NS
