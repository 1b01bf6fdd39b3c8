#pragma once

// The kernel's 1-, 5- and 15-minute load averages, sampled once a second (as the update rate
// allows) and kept as live, hour, day and week history in the database "load".

#include "OXTNamespace.h"

#include "HistoryBuffer.h"
#include "HistoryStatCollector.h"

#include <QByteArray>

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

class LoadStatCollector : public HistoryStatCollector<loadhistory> {
public:
    static LoadStatCollector* sharedLoadCollector();
    static void cleanupShared();

    LoadStatCollector();

    // StatCollector
    // A reading that fails is kept as an empty entry: the load is unknown then, not zero.
    void updateStats() override;
    // Every entry becomes empty with sample number 0; its values stay.
    void clearStorageForType(int storageType) override;

protected:
    // A sample without a number is stored as the next one.
    double sampleNumber(const HistorySample& sample, double newest) const override;

private:
    QByteArray _readBuffer;
};

} // namespace OXT_NS
