#include "MemoryFigures.h"
#include "NumberTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OXT_NS {

namespace {

// A share that cannot be drawn (no total: 0 / 0, or x / 0) counts as nothing.
float shareOf(double part, double total) {
    const float value = float(part / total);
    return std::isfinite(value) ? value : 0;
}

} // namespace

float MemoryFractions::used(bool includeInactive) const {
    return includeInactive ? wired + active : wired + active + inactive;
}

MemoryFractions memoryFractions(double wired, double active, double inactive, double total) {
    return {shareOf(wired, total), shareOf(active, total), shareOf(inactive, total)};
}

QString memoryPercentageText(double wired, double active, double inactive, double total,
                             bool includeInactive) {
    const double used = includeInactive ? wired + active : wired + active + inactive;
    float percent = float(used / total * 100);
    if (!std::isfinite(percent))
        percent = 0;
    return formattedNumber("%.0f%%", double(percent));
}

MemoryUsedFree memoryUsedFree(double wired, double active, double inactive, double total,
                              bool includeInactive) {
    double used = std::trunc(wired);
    used = std::trunc(used + active);
    if (!includeInactive)
        used = std::trunc(used + inactive);
    // More in use than the total (a record read while the kernel moved pages) shows no free
    // memory rather than a negative size.
    const double free = std::max(0.0, std::trunc(total - used));
    return {used, free};
}

QString compactSizeText(double kilobytes) {
    // A negative or unreadable size is no size; one past the unsigned range is the largest.
    quint64 n = 0;
    if (kilobytes >= 0x1p64)
        n = std::numeric_limits<quint64>::max();
    else if (kilobytes >= 1)
        n = quint64(kilobytes);

    if (n <= 999)
        return QString::asprintf("%llu%s", static_cast<unsigned long long>(n), "KB");
    if (n <= 1048575)
        return formattedNumber("%.0fMB", double(float(n) / 1024));
    const float gigabytes = float(n) * 0x1p-20f;
    if (gigabytes <= 1000)
        return QString::asprintf("%.2f%s", double(gigabytes), "GB");
    return QString::asprintf("%.2f%s", double(gigabytes / 1024), "TB");
}

} // namespace OXT_NS
