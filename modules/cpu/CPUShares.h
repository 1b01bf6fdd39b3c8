#pragma once

// A CPU record's user, system and nice percentages as the CPU views show them. The parts are
// measured apart, so rounding (or a damaged history row) can make them add up to more than the
// whole: the views keep every part at 0 or more and the busy total at 100 % at most, so idle
// never shows below 0 %.

#include "OXTNamespace.h"

namespace OXT_NS {

// Fractions from 0 to 1, each band on the one below: user, user + system, user + system + nice.
struct CPUStackedShares {
    float user = 0;
    float userSystem = 0;
    float total = 0;
};

// Not-a-number parts count as 0.
CPUStackedShares stackedCPUShares(double user, double system, double nice);
// user + system + nice in percent, 0 to 100.
float cpuBusyPercent(double user, double system, double nice);
// Idle in percent as the menu shows it next to the rounded-up parts: 100 less their sum, at
// least 0.
double cpuIdlePercent(double user, double system, double nice);

} // namespace OXT_NS
