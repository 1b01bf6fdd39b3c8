#include "LoadAverageStatCollector.h"

#include "Clock.h"
#include "ProcessorStats.h"

#include <vector>

namespace OXT_NS {

namespace {

double clockNow() {
    return Clock::sharedClock()->now();
}

} // namespace

LoadStatCollector* LoadStatCollector::sharedLoadCollector() {
    return SharedCollector<LoadStatCollector>::instance();
}

void LoadStatCollector::cleanupShared() {
    SharedCollector<LoadStatCollector>::release();
}

// Unlike the CPU's, empty entries in an averaging window are passed over and do not count
// towards the minimum: a load of 0 for a gap would read as an idle machine.
LoadStatCollector::LoadStatCollector()
    : HistoryStatCollector(QStringLiteral("loadavg"),
                           {{QLatin1String("one"), &loadhistory::one},
                            {QLatin1String("five"), &loadhistory::five},
                            {QLatin1String("fifteen"), &loadhistory::fifteen}},
                           true) {}

void LoadStatCollector::updateStats() {
    historyIDNow += 1;
    loadhistory entry;
    if (const auto load = readLoadAverage(_readBuffer)) {
        entry.one = load->one;
        entry.five = load->five;
        entry.fifteen = load->fifteen;
        entry.empty = 0;
    } else {
        entry.empty = 1;
    }
    entry.sampleID = historyIDNow;
    entry.time = clockNow();
    _live.addRecord(entry);
    sendUpdate(HistoryStorageLive);
}

// ---- storage

void LoadStatCollector::clearStorageForType(int storageType) {
    HistoryBuffer<loadhistory>& target = buffer(storageType);
    constexpr int capacity = HistoryBuffer<loadhistory>::Capacity;
    std::vector<loadhistory> records(capacity);
    for (int i = 0; i < capacity; ++i)
        records[size_t(i)] = target.recordAtIndex(i);
    // Written back oldest first, so every entry keeps its place.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        loadhistory entry = *it;
        entry.empty = 1;
        entry.sampleID = 0;
        target.addRecord(entry);
    }
}

double LoadStatCollector::sampleNumber(const HistorySample& sample, double newest) const {
    const QVariant number = sample.value(QStringLiteral("sample"));
    return number.isValid() ? number.toDouble() : newest + 1;
}

} // namespace OXT_NS
