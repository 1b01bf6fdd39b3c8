/*
 * Turns user, system and nice percentages into the limited figures the views show, counting
 * negative parts as 0.
 */
#include "CPUShares.h"

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

float part(double percent) {
    const float value = float(percent);
    return std::isnan(value) ? 0 : std::max(0.f, value);
}

} // namespace

CPUStackedShares stackedCPUShares(double user, double system, double nice) {
    CPUStackedShares shares;
    shares.user = std::min(1.f, part(user) / 100);
    shares.userSystem = std::min(1.f, shares.user + part(system) / 100);
    shares.total = std::min(1.f, shares.userSystem + part(nice) / 100);
    return shares;
}

float cpuBusyPercent(double user, double system, double nice) {
    return std::min(100.f, part(user) + part(system) + part(nice));
}

// Parts of 12.3, 4.1 and 0 show as 13, 5 and 0, so idle is 82 and the shown figures add up to 100.
double cpuIdlePercent(double user, double system, double nice) {
    const double shown = std::ceil(part(user)) + std::ceil(part(system)) + std::ceil(part(nice));
    return std::max(0.0, 100 - shown);
}

} // namespace OXT_NS
