#pragma once

// How fast every drive reads and writes: bytes and operations per second in each direction,
// per drive, from the kernel's counters of every whole leaf disk (partitions, md and dm
// devices would count the same bytes again): a sample reads each drive's own stat file. Drives are keyed by
// the identity the disk inventory gives them (serial number, else WWN, else device name), so a drive keeps
// its history from one run to the next. Live, hour, day and week history per drive, logged into the database
// "disks". Main thread.

#include "OXTNamespace.h"

#include "DiskInfo.h"
#include "HistoryBuffer.h"
#include "StatCollector.h"
#include "StatCollectorItem.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace OXT_NS {

// One activity history entry.
struct diskactivity {
    double read = 0;      // bytes read per second
    double write = 0;     // bytes written per second
    double readIOPS = 0;  // read operations per second
    double writeIOPS = 0; // write operations per second
    double time = 0;
    double sampleID = 0;
    qint32 empty = 0;
};

// The counter increase between two totals: nothing for a counter that went back (the device
// was replaced or its driver reloaded), is not a number, or had not moved before.
double diskActivityValue(double current, double previous);

class DiskActivityStatCollectorItem : public StatCollectorItem {
public:
    DiskActivityStatCollectorItem(double read, double write);

    const QString& key() const { return _key; }
    const QString& bsd() const { return _bsd; }
    bool exists() const { return _exists; }
    double read() const { return _read; }
    double write() const { return _write; }
    double readIOPS() const { return _readIOPS; }
    double writeIOPS() const { return _writeIOPS; }
    // The device the item reads: "name major:minor diskseq"; empty when none.
    const QString& registryEntry() const { return _entry; }
    // A different device than before starts from fresh totals, so the first sample of it
    // shows nothing rather than the difference to another device's counters.
    void setRegistryEntry(const QString& entry);

    // Turns totals into rates and stores them as a live sample.
    void addSampleWithRead(double read, double write, double iopsRead, double iopsWrite, double time,
                           double identifier);
    // A period row ("r", "w", "rIOPS", "wIOPS") or a stored row ("read", "write", "readIOPS",
    // "writeIOPS"), with "sample" and "time". Only a number above the newest is stored.
    void addSample(const HistorySample& sample, int storageType) override;
    // The item's period row: the average of the records of the last `window` seconds, when at
    // least `minimum` were there (zeros otherwise).
    std::optional<HistorySample> sampleFromStorage(int storageType, int window, int minimum,
                                                   double identifier) override;

    const HistoryBuffer<diskactivity>& storageForType(int type) const;
    diskactivity sampleAtIndex(int index, int type) const {
        return storageForType(type).recordAtIndex(index);
    }
    diskactivity sampleWithIdentifier(double identifier, int type) const {
        return storageForType(type).recordWithIdentifier(identifier);
    }
    void clearStorageForType(int type) { buffer(type).clear(); }

private:
    friend class DiskActivityStatCollector;
    HistoryBuffer<diskactivity>& buffer(int type) {
        return const_cast<HistoryBuffer<diskactivity>&>(storageForType(type));
    }
    void store(HistoryBuffer<diskactivity>& target, const diskactivity& entry);

    QString _key;
    QString _bsd;
    bool _exists = false;
    QString _entry;
    QByteArray _statsFile;
    double _read = 0, _write = 0, _readIOPS = 0, _writeIOPS = 0;
    double _previous[4] = {};
    double _previousTime = 0;
    double _previousID = 0;
    HistoryBuffer<diskactivity> _live, _hour, _day, _week;
};

class DiskActivityStatCollector : public StatCollector {
public:
    static DiskActivityStatCollector* sharedDiskActivityCollector();
    static void cleanupShared();

    ~DiskActivityStatCollector() override;
    // Follows drive changes: the platform's change reports and the inventory's announcement.
    void setup();
    void cleanup() override;

    const std::vector<std::unique_ptr<DiskActivityStatCollectorItem>>& items() const { return _items; }
    DiskActivityStatCollectorItem* itemWithKey(const QString& key) const;
    StatCollectorItem* itemWithKey(const QString& key, bool temporary) override;
    DiskActivityStatCollectorItem* createWithUUID(const QString& key, const QString& bsd);
    DiskActivityStatCollectorItem* itemWithBSD(const QString& bsd) const;

    // Observer of the inventory: the next sample rebuilds the drive list.
    void diskChange() { _state = 0; }
    void rebuildDisks();
    // Main thread, at start-up: takes the items reloaded into `from`.
    void adoptHistory(DiskActivityStatCollector& from);

    // ---- StatCollector hooks
    void updateStats() override;
    bool shouldUpdateStateForSequence(int sequence) override { return timerFrequencyAllows(sequence); }
    // A second the sampling rate leaves out needs no wake-up unless it logs.
    bool skipsSequence(int sequence) const override { return !timerFrequencyAllows(sequence); }
    void prepareDatabase(HistoryDatabase* db) override;
    QStringList hourTable() const override;
    QStringList dayTable() const override;
    QStringList weekTable() const override;
    std::optional<HistorySample> hourSample() override { return periodSample(HistoryStorageLive, 6, 0); }
    std::optional<HistorySample> daySample() override { return periodSample(HistoryStorageHour, 144, 4); }
    std::optional<HistorySample> weekSample() override { return periodSample(HistoryStorageHour, 1008, 24); }
    void addHourSample(const HistorySample& sample) override { addRows(sample, HistoryStorageHour); }
    void addDaySample(const HistorySample& sample) override { addRows(sample, HistoryStorageDay); }
    void addWeekSample(const HistorySample& sample) override { addRows(sample, HistoryStorageWeek); }
    void addHourSampleItem(const HistoryRow& row) override { addRow(row, HistoryStorageHour); }
    void addDaySampleItem(const HistoryRow& row) override { addRow(row, HistoryStorageDay); }
    void addWeekSampleItem(const HistoryRow& row) override { addRow(row, HistoryStorageWeek); }
    void insertSample(const HistorySample& sample, const QStringList& tables) override;
    HistorySample emptySampleWithIdentifier(double identifier, double time) override;
    void clearStorageForType(int storageType) override;

private:
    std::optional<HistorySample> periodSample(int storageType, int window, int minimum);
    void addRows(const HistorySample& sample, int storageType);
    void addRow(const HistoryRow& row, int storageType);

    std::vector<std::unique_ptr<DiskActivityStatCollectorItem>> _items;
    // 1 while the drive list is current; 0 asks the next sample to rebuild it. The list stays
    // unbuilt until the first change announcement.
    int _state = 1;
    bool _listening = false;
    std::vector<DiskCounters> _counters;
    QByteArray _buffer;
};

} // namespace OXT_NS
