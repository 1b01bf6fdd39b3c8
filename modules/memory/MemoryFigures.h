#pragma once

// A memory record's figures as the menu-bar view shows them: the page classes as shares of
// physical memory, the memory in use as a percentage, the used and free sizes and their compact
// texts. Plain values in, so that the view, its tests and the previews agree.

#include "OXTNamespace.h"

#include <QString>

namespace OXT_NS {

// Wired, active and inactive memory as fractions of the total, in single precision. Without a
// total (0, or a record that reads as nothing) every fraction is 0.
struct MemoryFractions {
    float wired = 0;
    float active = 0;
    float inactive = 0;

    // Wired + active, and inactive too unless inactive memory counts as free.
    float used(bool includeInactive) const;
};

MemoryFractions memoryFractions(double wired, double active, double inactive, double total);

// The memory in use as "%.0f%%" of the total ("50%"); "0%" without a total.
QString memoryPercentageText(double wired, double active, double inactive, double total,
                             bool includeInactive);

// The used and free sizes of the used/free text, in whole kilobytes. Used is wired + active
// (+ inactive unless it counts as free), free the rest of the total, never below 0.
struct MemoryUsedFree {
    double used = 0;
    double free = 0;
};

MemoryUsedFree memoryUsedFree(double wired, double active, double inactive, double total,
                              bool includeInactive);

// A size in kilobytes as the menu bar writes it, with no blank before the unit: "999KB",
// "1024MB", "1.00GB"; above 1000 GB in terabytes, "1.50TB". The units are not translated.
QString compactSizeText(double kilobytes);

} // namespace OXT_NS
