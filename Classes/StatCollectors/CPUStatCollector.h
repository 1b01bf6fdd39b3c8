#pragma once

// How busy the processors are: once a second (as the update rate allows) the kernel's
// per-processor tick counters are read again, and the steps since the last reading become user,
// system and nice percentages of every processor and of the machine as a whole, kept as live,
// hour, day and week history (the database "cpu"). Idle time is what is left to 100.

#include "OXTNamespace.h"

#include "HistoryBuffer.h"
#include "HistoryStatCollector.h"
#include "ProcessorStats.h"
#include "StatCollectorItem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace OXT_NS {

// One CPU history entry.
struct cpuhistory {
    double user = 0;   // percent of the time in user mode
    double system = 0; // percent in the kernel
    double nice = 0;   // percent in user mode at lowered priority
    double sampleID = 0;
    double time = 0; // seconds since 1970; not set in per-processor entries
    qint32 empty = 0;
};

// One processor: its live samples only.
class CPUStatCollectorItem : public StatCollectorItem {
public:
    explicit CPUStatCollectorItem(int processorID);

    // The kernel's number of the processor ("cpuN").
    int processorID() const { return _processorID; }
    double sampleID() const { return _sampleID; }

    using StatCollectorItem::addSample;
    void addSample(float user, float system, float nice);

    // The item keeps one buffer, whatever the type asked for.
    const HistoryBuffer<cpuhistory>& storageForType(int type) const;
    cpuhistory sampleAtIndex(int index, int type) const;
    cpuhistory sampleWithIdentifier(double identifier, int type) const;
    double idForInterval(int type) const;
    static cpuhistory emptyValue() { return HistoryBuffer<cpuhistory>::emptyRecord(0); }

private:
    int _processorID;
    double _sampleID = 0;
    HistoryBuffer<cpuhistory> _storage;
};

class CPUStatCollector : public HistoryStatCollector<cpuhistory> {
public:
    static CPUStatCollector* sharedCPUCollector();
    // Drops the shared instance (after its cleanup); the next sharedCPUCollector builds anew.
    static void cleanupShared();

    CPUStatCollector();
    // The first reading: it fixes the processors and their items for the collector's life.
    void setup();

    // The processors found at set-up, in the kernel's order.
    const std::vector<std::unique_ptr<CPUStatCollectorItem>>& items() const { return _items; }
    qint32 processors() const { return _processors; }
    // Ticks (hundredths of a second) processor 0 has counted since boot at the last reading:
    // the time the machine has been awake. -1 until the first reading and after a failed one.
    double runningTime() const { return _runningTime; }
    // "%i tasks, %i threads", or "" when they cannot be counted.
    QString processInfo() const;

    // StatCollector
    void updateStats() override;

private:
    int indexOfProcessor(int id) const;

    std::vector<std::unique_ptr<CPUStatCollectorItem>> _items;
    qint32 _processors = 0;
    // The last reading of each item's processor, at the item's index.
    std::vector<ProcessorTicks> _previous;
    // Item index by processor id; ids the kernel reports only later have no storage.
    std::vector<int> _indexByID;
    std::vector<ProcessorTicks> _reading;
    QByteArray _readBuffer;
    double _runningTime = -1;
};

} // namespace OXT_NS
