#pragma once

// The daemon's time: the wall clock and the timers of its run loop (the 1-second tick, the
// 5-second stops, the SMART period). Behind an interface so that tests drive them by hand.

#include "OXTNamespace.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace OXT_NS {

// A scheduled action; destroying the handle cancels it (also from inside its own action).
class DaemonTimer {
public:
    virtual ~DaemonTimer() = default;
};

class DaemonClock {
public:
    virtual ~DaemonClock() = default;

    // Microseconds since 1970.
    virtual qint64 nowMicros() const = 0;
    // Runs `action` on the main run loop `seconds` from now, and every `seconds` after that
    // when `repeats`.
    virtual std::unique_ptr<DaemonTimer> schedule(double seconds, bool repeats, std::function<void()> action) = 0;

    // The machine's clock and the Qt event loop.
    static DaemonClock* systemClock();
};

} // namespace OXT_NS
