/*
 * Settles the boot time on each loadUptime call, trying readBootTime first and the clock less the
 * uptime second.
 */
#include "UptimeStatCollector.h"

#include "Clock.h"
#include "ProcessorStats.h"

#include <cmath>

namespace OXT_NS {

UptimeStatCollector* UptimeStatCollector::sharedUptimeCollector() {
    return SharedCollector<UptimeStatCollector>::instance();
}

void UptimeStatCollector::cleanupShared() {
    SharedCollector<UptimeStatCollector>::release();
}

void UptimeStatCollector::loadUptime() {
    if (const auto boot = readBootTime()) {
        _boottime = double(*boot);
        return;
    }
    const auto uptime = readUptime();
    const double now = Clock::sharedClock()->now();
    // An uptime below zero or not less than the clock is refused; a clock of 1000.7 and an uptime
    // of 100.2 give 900.
    if (uptime && *uptime >= 0 && *uptime < now) {
        _boottime = std::floor(now - *uptime);
        return;
    }
    _boottime.reset();
}

} // namespace OXT_NS
