#pragma once

// The machine's boot time, read once when the module is set up; uptime, awake and sleep times
// are derived from it where they are shown. No timer, no delegate, no history.

#include "OXTNamespace.h"

#include "StatCollector.h"

#include <optional>

namespace OXT_NS {

class UptimeStatCollector : public StatCollector {
public:
    static UptimeStatCollector* sharedUptimeCollector();
    static void cleanupShared();

    // Reads the boot time: the kernel's "btime", else now less the time since boot. When neither
    // can be read the boot time is unknown (rather than 1970, which would show decades of uptime).
    void loadUptime();
    // Seconds since 1970 at boot; nothing when unknown or before loadUptime.
    std::optional<double> boottime() const { return _boottime; }

private:
    std::optional<double> _boottime;
};

} // namespace OXT_NS
