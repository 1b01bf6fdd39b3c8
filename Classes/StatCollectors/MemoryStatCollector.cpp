#include "MemoryStatCollector.h"

#include "Clock.h"
#include "MemoryStats.h"

#include <cmath>

namespace OXT_NS {

namespace {

// Every value is a size or a count. Rows of a damaged or foreign file may hold anything; a
// negative one would turn into a huge unsigned size wherever it is shown.
double sizeValue(double v) {
    return std::isfinite(v) && v > 0 ? v : 0;
}

} // namespace

MemoryStatCollector* MemoryStatCollector::sharedMemoryCollector() {
    return SharedCollector<MemoryStatCollector>::instance();
}

void MemoryStatCollector::cleanupShared() {
    SharedCollector<MemoryStatCollector>::release();
}

// The nine values, named like their columns. Empty entries in an averaging window are passed
// over: a failed reading is no measurement.
MemoryStatCollector::MemoryStatCollector()
    : HistoryStatCollector(QStringLiteral("memory"),
                           {
                               {QLatin1String("wired"), &memoryhistory::wired},
                               {QLatin1String("active"), &memoryhistory::active},
                               {QLatin1String("inactive"), &memoryhistory::inactive},
                               {QLatin1String("free"), &memoryhistory::free},
                               {QLatin1String("pageins"), &memoryhistory::pageins},
                               {QLatin1String("pageouts"), &memoryhistory::pageouts},
                               {QLatin1String("swapused"), &memoryhistory::swapused},
                               {QLatin1String("swaptotal"), &memoryhistory::swaptotal},
                               {QLatin1String("total"), &memoryhistory::total},
                           },
                           true) {}

// ---- Live sample ----------------------------------------------------------------------------

void MemoryStatCollector::updateStats() {
    historyIDNow += 1;
    memoryhistory entry;
    entry.sampleID = historyIDNow;
    entry.time = Clock::sharedClock()->now();
    if (const auto stats = MemoryStats::sharedMemoryStats()->read()) {
        entry.wired = double(stats->wired);
        entry.active = double(stats->active);
        entry.inactive = double(stats->inactive);
        entry.free = double(stats->free);
        entry.total = double(stats->total);
        entry.pageins = double(stats->pageins);
        entry.pageouts = double(stats->pageouts);
        entry.swapused = double(stats->swapUsed);
        entry.swaptotal = double(stats->swapTotal);
        entry.empty = 0;
    } else {
        // Nothing measured: an empty entry, skipped by the averages and drawn as a gap.
        entry.empty = 1;
    }
    _live.addRecord(entry);
    sendUpdate(HistoryStorageLive);
}

// ---- Storing --------------------------------------------------------------------------------

double MemoryStatCollector::sampleNumber(const HistorySample& sample, double newest) const {
    if (sample.contains(QStringLiteral("sample")))
        return sample.value(QStringLiteral("sample")).toDouble();
    if (sample.contains(QStringLiteral("id")))
        return sample.value(QStringLiteral("id")).toDouble();
    return newest + 1;
}

void MemoryStatCollector::tidyRecord(memoryhistory& entry) const {
    for (const Value& value : values())
        entry.*value.member = sizeValue(entry.*value.member);
    entry.empty = entry.empty != 0 ? 1 : 0;
}

} // namespace OXT_NS
