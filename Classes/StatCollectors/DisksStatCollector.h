#pragma once

// The space of every volume the disk inventory knows: one record per volume with its name,
// device, mount path, kind and mount state, and its total, free and used space with a live
// history and hour, day and week histories in the database "disks" (shared with the drive
// activity collector).
//
// Space is sampled every 36 seconds, and for newly appeared volumes 2 seconds after the
// inventory last changed. A pass decides on the main thread which volumes to ask, reads their
// capacities on threads of its own (a network volume whose server went away can block a read
// for minutes) and applies what came back on the main thread: within a bounded wait, one pass
// at a time, and never a second read of a volume whose first is still blocked. Records are
// created and changed on the main thread only, so the menu, the bar and the graphs read them
// there without locks.

#include "OXTNamespace.h"

#include "Clock.h"
#include "DiskInfo.h"
#include "HistoryBuffer.h"
#include "StatCollector.h"
#include "StatCollectorItem.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

namespace OXT_NS {

// One space history entry; sizes in MiB.
struct diskhistory {
    qint32 index = 0; // not used
    double used = 0;
    double free = 0;
    double size = 0;
    double sampleID = 0;
    double time = 0;
    double percentage = 0;
    qint32 empty = 0;
};

class DiskStatCollectorItem : public StatCollectorItem {
public:
    explicit DiskStatCollectorItem(QString key) : _key(std::move(key)) {}

    const QString& key() const { return _key; }
    const QString& name() const { return _name; }
    const QString& bsd() const { return _bsd; }
    // The mount point; empty while not mounted.
    const QString& path() const { return _path; }
    int type() const { return _type; }
    bool mounted() const { return _mounted; }
    bool ejectable() const { return _ejectable; }
    const QVariantMap& iconInfo() const { return _iconInfo; }
    int bsdMajor() const { return _bsdMajor; }
    int bsdMinor() const { return _bsdMinor; }
    double modificationTime() const { return _modificationTime; }
    bool exists() const { return _exists; }
    bool newDisk() const { return _newDisk; }
    double storageSize() const { return _storageSize; }
    double storageFree() const { return _storageFree; }
    double storageUsed() const { return _storageUsed; }
    double storagePercentage() const { return _storagePercentage; }
    const diskhistory& currentValue() const { return _currentValue; }

    // 1 hour, 2 day, 3 week, anything else live.
    const HistoryBuffer<diskhistory>& storageForType(int type) const;
    // Live index 0 is the current value unless it is empty.
    diskhistory sampleAtIndex(int index, int type) const;
    diskhistory sampleWithIdentifier(double identifier, int type) const;
    static diskhistory emptyValue() { return HistoryBuffer<diskhistory>::emptyRecord(0); }

    // A live sample ("u", "f", "s", "p", "id", "t"), a period row ("u", "f", "s", "p",
    // "sample", "time") or a stored row ("used", "free", "size", "sample", "time").
    void addSample(const HistorySample& sample, int storageType) override;
    // The period row of this record from its newest `samples` live entries; nothing when none
    // of them holds a measurement (a gap rather than a volume of size 0).
    std::optional<HistorySample> sampleFromStorage(int storageType, int samples, int minimum,
                                                   double identifier) override;
    // A measured capacity becomes the record's values and a live sample numbered `identifier`.
    void applyCapacity(const VolumeCapacity& capacity, double identifier, double now);
    void clearStorage(int storageType);

private:
    friend class DisksStatCollector;
    HistoryBuffer<diskhistory>& buffer(int type) {
        return const_cast<HistoryBuffer<diskhistory>&>(storageForType(type));
    }

    QString _key;
    QString _name;
    QString _bsd;
    QString _path;
    int _type = DiskVolumePhysical;
    bool _mounted = false;
    bool _ejectable = false;
    QVariantMap _iconInfo;
    int _bsdMajor = 0;
    int _bsdMinor = 0;
    double _modificationTime = -1;
    bool _exists = false;
    bool _newDisk = false;
    double _storageSize = 0;
    double _storageFree = 0;
    double _storageUsed = 0;
    double _storagePercentage = 0;
    diskhistory _currentValue = HistoryBuffer<diskhistory>::emptyRecord(0);
    HistoryBuffer<diskhistory> _live, _hour, _day, _week;
};

class DisksStatCollector : public StatCollector {
public:
    static DisksStatCollector* sharedDiskCollector();
    static void cleanupShared();

    DisksStatCollector();
    ~DisksStatCollector() override;
    // Observes the inventory's change announcement.
    void setup();
    void cleanup() override;

    const std::vector<std::unique_ptr<DiskStatCollectorItem>>& items() const { return _items; }
    const std::vector<std::unique_ptr<DiskStatCollectorItem>>& disks() const { return _items; }
    // Changes whenever the record list may have changed (a record added, revived or made
    // temporary, a description read again); never the same for two collectors of one process.
    // What is worked out from the keys and mount points stays good while it stays the same.
    quint64 listGeneration() const { return _listGeneration; }
    // The present record of a key; null when none.
    DiskStatCollectorItem* itemWithKey(const QString& key) const;
    StatCollectorItem* itemWithKey(const QString& key, bool temporary) override;
    DiskStatCollectorItem* createWithUUID(const QString& key);

    // One space pass over the inventory's tree; with `newOnly` only records that appeared
    // since the last pass are sampled and the pass number stays.
    void fetchDisks(bool newOnly);
    void fetchNewDisks() { fetchDisks(true); }
    // Observer of the inventory: one pass for new volumes 2 seconds after the last change.
    void diskChange();
    // True while a pass waits for capacities.
    bool passRunning() const { return _pass != nullptr; }
    // How long a pass waits for its capacities (seconds); reads still blocked then give no
    // sample for this pass.
    void setCapacityTimeout(double seconds) { _capacityTimeout = seconds; }
    double capacityTimeout() const { return _capacityTimeout; }

    // Main thread, at start-up: takes the records and history numbers reloaded into `from`
    // (a collector of the start-up's own).
    void adoptHistory(DisksStatCollector& from);

    // ---- StatCollector hooks
    void updateStats() override { fetchDisks(false); }
    bool shouldUpdateStateForSequence(int sequence) override { return spaceSampleDue(sequence); }
    // Only the seconds that sample or log wake the collector.
    bool skipsSequence(int sequence) const override { return !spaceSampleDue(sequence); }
    static bool spaceSampleDue(int sequence) { return sequence >= 0 && sequence % 36 == 0; }
    void prepareDatabase(HistoryDatabase* db) override;
    QStringList hourTable() const override;
    QStringList dayTable() const override;
    QStringList weekTable() const override;
    std::optional<HistorySample> hourSample() override { return periodSample(1, 0); }
    std::optional<HistorySample> daySample() override { return periodSample(4, 1); }
    std::optional<HistorySample> weekSample() override { return periodSample(28, 1); }
    void addHourSample(const HistorySample& sample) override { addPeriodRows(sample, HistoryStorageHour); }
    void addDaySample(const HistorySample& sample) override { addPeriodRows(sample, HistoryStorageDay); }
    void addWeekSample(const HistorySample& sample) override { addPeriodRows(sample, HistoryStorageWeek); }
    void addHourSampleItem(const HistoryRow& row) override { addStoredRow(row, HistoryStorageHour); }
    void addDaySampleItem(const HistoryRow& row) override { addStoredRow(row, HistoryStorageDay); }
    void addWeekSampleItem(const HistoryRow& row) override { addStoredRow(row, HistoryStorageWeek); }
    void insertSample(const HistorySample& sample, const QStringList& tables) override;
    HistorySample emptySampleWithIdentifier(double identifier, double time) override;
    void clearStorageForType(int storageType) override;

private:
    struct Pass;
    struct InFlight {
        std::mutex mutex;
        QSet<QString> paths; // reads started and not returned yet
    };

    void processPartition(const QVariantMap& node);
    std::optional<HistorySample> periodSample(int samples, int minimum);
    void addPeriodRows(const HistorySample& sample, int storageType);
    void addStoredRow(const HistoryRow& row, int storageType);
    void finishPass(const std::shared_ptr<Pass>& pass);

    void listChanged();

    std::vector<std::unique_ptr<DiskStatCollectorItem>> _items;
    quint64 _listGeneration = 0;
    std::unique_ptr<ClockTimer> _newDisksTimer;
    std::shared_ptr<Pass> _pass;
    std::unique_ptr<ClockTimer> _passDeadline;
    bool _pendingTimed = false;
    bool _pendingNew = false;
    std::shared_ptr<InFlight> _inFlight = std::make_shared<InFlight>();
    double _capacityTimeout = 10;
};

} // namespace OXT_NS
