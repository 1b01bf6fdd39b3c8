/*
 * Recomputes the moon's age and lit fraction on a repeating timer, then tells the delegate; both
 * values read 0 until the first update. The shared instance sits in a slot that can be tested
 * without creating it.
 */
#include "MoonStatCollector.h"

#include "Clock.h"
#include "MoonData.h"

namespace OXT_NS {

namespace {

std::unique_ptr<MoonStatCollector>& sharedSlot() {
    static std::unique_ptr<MoonStatCollector> shared;
    return shared;
}

} // namespace

MoonStatCollector* MoonStatCollector::sharedMoonCollector() {
    auto& shared = sharedSlot();
    if (!shared)
        shared = std::make_unique<MoonStatCollector>();
    return shared.get();
}

bool MoonStatCollector::exists() {
    return sharedSlot() != nullptr;
}

void MoonStatCollector::cleanupShared() {
    if (auto& shared = sharedSlot()) {
        shared->cleanup();
        shared.reset();
    }
}

MoonStatCollector::MoonStatCollector() {
    _timer = Clock::sharedClock()->scheduleRepeating(60.0, [this] { updateCurrentPhase(); });
}

MoonStatCollector::~MoonStatCollector() {
    cleanup();
}

void MoonStatCollector::updateCurrentPhase() {
    currentPhase(_age, _illumination, Clock::sharedClock()->now());
    if (_delegate)
        _delegate->moonCollectorUpdated(this, 0);
}

// The timer's callback captures this, so it must stop before the object goes. A second call finds
// no timer and does nothing.
void MoonStatCollector::cleanup() {
    if (_timer)
        _timer->invalidate();
    _timer.reset();
}

} // namespace OXT_NS
