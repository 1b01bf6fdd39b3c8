#pragma once

// The kernel's 1-, 5- and 15-minute load averages, sampled once a second (as the update rate
// allows) and kept as live, hour, day and week history in the database "load".

#include "OXTNamespace.h"

#include "HistoryBuffer.h"
#include "StatCollector.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace OXT_NS {

// One load-average history entry.
struct loadhistory {
    double one = 0;
    double five = 0;
    double fifteen = 0;
    double sampleID = 0;
    double time = 0; // seconds since 1970
    qint32 empty = 0;
};

class LoadStatCollector : public StatCollector {
public:
    static LoadStatCollector* sharedLoadCollector();
    static void cleanupShared();

    LoadStatCollector();

    const HistoryBuffer<loadhistory>& storageForType(int type) const;
    loadhistory sampleAtIndex(int index, int type) const;
    loadhistory sampleWithIdentifier(double identifier, int type) const;
    static loadhistory emptyValue() { return HistoryBuffer<loadhistory>::emptyRecord(0); }

    // StatCollector
    // A reading that fails is kept as an empty entry: the load is unknown then, not zero.
    void updateStats() override;
    bool shouldUpdateStateForSequence(int sequence) override;
    void prepareDatabase(HistoryDatabase* db) override;
    QStringList hourTable() const override;
    QStringList dayTable() const override;
    QStringList weekTable() const override;
    std::optional<HistorySample> hourSample() override;
    std::optional<HistorySample> daySample() override;
    std::optional<HistorySample> weekSample() override;
    void addHourSample(const HistorySample& sample) override;
    void addDaySample(const HistorySample& sample) override;
    void addWeekSample(const HistorySample& sample) override;
    void addSample(const HistorySample& sample, int storageType) override;
    void insertSample(const HistorySample& sample, const QStringList& tables) override;
    HistorySample emptySampleWithIdentifier(double identifier, double time) override;
    // Every entry becomes empty with sample number 0; its values stay.
    void clearStorageForType(int storageType) override;

private:
    HistoryBuffer<loadhistory>& buffer(int type);
    std::optional<HistorySample> averageOfStorage(const HistoryBuffer<loadhistory>& source, double window,
                                                  int minimum) const;
    void store(HistoryBuffer<loadhistory>& target, const HistorySample& sample);

    QByteArray _readBuffer;
    HistoryBuffer<loadhistory> _live;
    HistoryBuffer<loadhistory> _hour;
    HistoryBuffer<loadhistory> _day;
    HistoryBuffer<loadhistory> _week;
};

} // namespace OXT_NS
