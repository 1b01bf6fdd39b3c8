#pragma once

// How the machine's physical memory is used: on each tick the update rate allows, one live
// record of the page classes, the paging counters, the swap space and the memory size (from
// MemoryStats), with hour, day and week averages kept in history ("memory").

#include "OXTNamespace.h"

#include "StatCollector.h"

#include <QString>
#include <QStringList>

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

class MemoryStatCollector : public StatCollector {
public:
    using Buffer = HistoryBuffer<memoryhistory>;

    // The shared instance, created on first use; cleanupShared() ends and drops it, and the
    // next sharedMemoryCollector() builds a new one.
    static MemoryStatCollector* sharedMemoryCollector();
    static void cleanupShared();

    MemoryStatCollector();

    // The buffer of a storage type: 1 hour, 2 day, 3 week, anything else the live one.
    const Buffer& storageForType(int type) const;
    // A copy of entry `index` (0 the newest) of a storage.
    memoryhistory sampleAtIndex(int index, int type) const;
    // The newest entry with that number, else emptyValue() carrying the number.
    memoryhistory sampleWithIdentifier(double identifier, int type) const;
    // All values 0, empty 1.
    static memoryhistory emptyValue();

    // The history tables' create statement and row insert ("%@" stands for the table name).
    static QString createStatement();
    static QString insertStatement();

    // ---- StatCollector hooks ----------------------------------------------------------------

    void updateStats() override;
    bool shouldUpdateStateForSequence(int sequence) override;
    void prepareDatabase(HistoryDatabase* db) override;
    QStringList hourTable() const override;
    QStringList dayTable() const override;
    QStringList weekTable() const override;
    std::optional<HistorySample> hourSample() override;
    std::optional<HistorySample> daySample() override;
    std::optional<HistorySample> weekSample() override;
    void addSample(const HistorySample& sample, int storageType) override;
    void addHourSample(const HistorySample& sample) override;
    void addDaySample(const HistorySample& sample) override;
    void addWeekSample(const HistorySample& sample) override;
    void insertSample(const HistorySample& sample, const QStringList& tables) override;
    HistorySample emptySampleWithIdentifier(double identifier, double time) override;
    void clearStorageForType(int storageType) override;

private:
    Buffer& buffer(int type);
    std::optional<HistorySample> averageSample(const Buffer& source, double window, int minimum) const;

    Buffer _live;
    Buffer _hour;
    Buffer _day;
    Buffer _week;
};

} // namespace OXT_NS
