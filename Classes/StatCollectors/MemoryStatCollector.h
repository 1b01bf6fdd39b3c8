#pragma once

// How the machine's physical memory is used: on each tick the update rate allows, one live
// record of the page classes, the paging counters, the swap space and the memory size (from
// MemoryStats), with hour, day and week averages kept in history ("memory").

#include "OXTNamespace.h"

#include "HistoryStatCollector.h"

namespace OXT_NS {

// One memory history entry. Sizes in kilobytes, swap in bytes, paging counters in pages since
// boot. No value is ever negative.
struct memoryhistory {
    double wired = 0;
    double active = 0;
    double inactive = 0;
    double free = 0;
    double pageins = 0;
    double pageouts = 0;
    double total = 0;
    double swapused = 0;
    double swaptotal = 0;
    double sampleID = 0;
    double time = 0;
    // 1 for a cleared slot, a gap filler, an average of too few entries or a failed reading.
    qint32 empty = 0;
};

class MemoryStatCollector : public HistoryStatCollector<memoryhistory> {
public:
    // The shared instance, created on first use; cleanupShared() ends and drops it, and the
    // next sharedMemoryCollector() builds a new one.
    static MemoryStatCollector* sharedMemoryCollector();
    static void cleanupShared();

    MemoryStatCollector();

    // ---- StatCollector hooks ----------------------------------------------------------------

    void updateStats() override;

protected:
    // "sample", else "id", else the next number.
    double sampleNumber(const HistorySample& sample, double newest) const override;
    // Every value a size (never negative), "empty" 0 or 1.
    void tidyRecord(memoryhistory& entry) const override;
};

} // namespace OXT_NS
