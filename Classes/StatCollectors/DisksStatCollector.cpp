/*
 * Samples the used and free space of mounted volumes without letting a blocked file system hold up
 * the main thread. fetchDisks() brings the records in line with the inventory's disk tree and
 * starts a pass, with one detached thread for each path to read. finishPass() ends a pass once, on
 * the last answer or at the deadline, stores the results, tells the delegate and starts a pass
 * requested meanwhile. Samples go into live, hour, day and week buffers under rising numbers, and
 * the remaining methods move averages and stored rows between these buffers and the database.
 */
#include "DisksStatCollector.h"

#include "DiskInfoStatCollector.h"
#include "HistoryDatabaseController.h"
#include "ItemHistory.h"
#include "NotificationCenter.h"
#include "Queues.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <cmath>
#include <thread>

namespace OXT_NS {

namespace {

// Bytes in a MiB, 1024 * 1024; applyCapacity() divides by it, so live sizes are kept in MiB.
constexpr double kMiB = 1048576.0;

// One NaN or infinity in a buffer would spoil each average taken over it, so such values become 0.
double finiteOrZero(double v) {
    return std::isfinite(v) ? v : 0;
}

// A size of 0 or less gives 0 instead of a division by zero. 250 used of 1000 gives 25.
double percentOf(double used, double size) {
    return size > 0 ? finiteOrZero(used / size * 100) : 0;
}

} // namespace

// ---- a record

const HistoryBuffer<diskhistory>& DiskStatCollectorItem::storageForType(int type) const {
    return storageOfType(type, _live, _hour, _day, _week);
}

// For the live type, index 0 is the newest value seen, which may be one that addSample() did not
// put into the buffer. The hour, day and week types read their buffers directly.
diskhistory DiskStatCollectorItem::sampleAtIndex(int index, int type) const {
    const bool live = type < HistoryStorageHour || type > HistoryStorageWeek;
    if (live && index == 0 && !_currentValue.empty)
        return _currentValue;
    return storageForType(type).recordAtIndex(index);
}

diskhistory DiskStatCollectorItem::sampleWithIdentifier(double identifier, int type) const {
    return storageForType(type).recordWithIdentifier(identifier);
}

// Takes both live or averaged samples with short keys and database rows with column names. The
// number comes from "sample", else from "id", else it is one above the newest.
void DiskStatCollectorItem::addSample(const HistorySample& sample, int storageType) {
    HistoryBuffer<diskhistory>& target = buffer(storageType);
    const double newest = target.recordAtIndex(0).sampleID;
    double number = newest + 1;
    if (sample.contains(QStringLiteral("sample")))
        number = sample.value(QStringLiteral("sample")).toDouble();
    else if (sample.contains(QStringLiteral("id")))
        number = sample.value(QStringLiteral("id")).toDouble();
    // Numbers have to rise within a buffer: with 7 as the newest, another 7 or a 5 is dropped, so
    // feeding the same sample twice does no harm. The number -1 is let through for the sake of the
    // current value.
    if (!std::isfinite(number) || (newest >= number && number != -1))
        return;

    diskhistory entry;
    // The presence of "u" tells the two forms apart.
    if (sample.contains(QStringLiteral("u"))) {
        entry.used = finiteOrZero(sample.value(QStringLiteral("u")).toDouble());
        entry.free = finiteOrZero(sample.value(QStringLiteral("f")).toDouble());
        entry.size = finiteOrZero(sample.value(QStringLiteral("s")).toDouble());
        entry.percentage = finiteOrZero(sample.value(QStringLiteral("p")).toDouble());
        // applyCapacity() writes the time as "t", while rows from addPeriodRows() bring it as
        // "time".
        entry.time =
            sample.value(sample.contains(QStringLiteral("t")) ? QStringLiteral("t") : QStringLiteral("time"))
                .toDouble();
    } else {
        entry.used = finiteOrZero(sample.value(QStringLiteral("used")).toDouble());
        entry.free = finiteOrZero(sample.value(QStringLiteral("free")).toDouble());
        entry.size = finiteOrZero(sample.value(QStringLiteral("size")).toDouble());
        // The table has no percentage column, so the value is worked out from used and size: 30 of
        // 120 gives 25. A row without a size falls back to "p", rounded down.
        entry.percentage = entry.size > 0
                               ? percentOf(entry.used, entry.size)
                               : std::floor(finiteOrZero(sample.value(QStringLiteral("p")).toDouble()));
        entry.time = sample.value(QStringLiteral("time")).toDouble();
    }
    entry.sampleID = number;
    entry.empty = 0;
    // Any type outside hour to week counts as live, the same test as in sampleAtIndex().
    if (storageType < HistoryStorageHour || storageType > HistoryStorageWeek)
        _currentValue = entry;
    // A sample numbered -1 ends here: it has become the current value if live, but takes no place
    // in the history.
    if (number >= 0)
        target.addRecord(entry);
}

// Averages the newest records of one buffer into a sample for the next coarser one. No usable
// record gives no sample at all, while fewer than the minimum give one with zeros.
std::optional<HistorySample> DiskStatCollectorItem::sampleFromStorage(int storageType, int samples,
                                                                      int minimum, double identifier) {
    const HistoryBuffer<diskhistory>& source = storageForType(storageType);
    // Keeps out records that are too old: with identifier 100 and 60 samples, numbers below 40 are
    // skipped. A volume that was away for a while would otherwise be averaged from readings before
    // the gap.
    const double lowest = std::max(1.0, identifier - samples);
    double used = 0, free = 0, size = 0;
    int count = 0;
    // The second bound keeps the index within the buffer when more samples are asked for than it
    // holds.
    for (int i = 0; i < samples && i < HistoryBuffer<diskhistory>::Capacity; ++i) {
        const diskhistory entry = source.recordAtIndex(i);
        if (entry.empty || entry.sampleID < lowest)
            continue;
        used += entry.used;
        free += entry.free;
        size += entry.size;
        ++count;
    }
    // Nothing measured is a gap, not a volume of size 0.
    if (count == 0)
        return std::nullopt;
    const bool enough = count >= minimum;
    const double u = enough ? finiteOrZero(used / count) : 0;
    const double f = enough ? finiteOrZero(free / count) : 0;
    const double s = enough ? finiteOrZero(size / count) : 0;
    // The percentage is taken from the averaged used and size, not averaged itself, so the figures
    // of a row agree with each other.
    return HistorySample{{QStringLiteral("u"), u},
                         {QStringLiteral("f"), f},
                         {QStringLiteral("s"), s},
                         {QStringLiteral("p"), percentOf(u, s)},
                         {QStringLiteral("uuid"), _key},
                         {QStringLiteral("n"), _name},
                         {QStringLiteral("time"), Clock::sharedClock()->now()}};
}

// Turns one reading into the record's current figures and a live sample. The identifier is the
// pass's, so a volume already sampled under that number gets no second sample from a later pass
// that shares it.
void DiskStatCollectorItem::applyCapacity(const VolumeCapacity& capacity, double identifier, double now) {
    const double size = double(capacity.size) / kMiB;
    // Free space is capped at the size so that used cannot turn negative: 12 MiB free on a 10 MiB
    // volume is taken as 10 free and 0 used.
    const double free = double(std::min(capacity.free, capacity.size)) / kMiB;
    const double used = size - free;
    _storageSize = size;
    _storageFree = free;
    _storageUsed = used;
    _storagePercentage = percentOf(used, size);
    addSample(HistorySample{{QStringLiteral("p"), _storagePercentage},
                            {QStringLiteral("u"), used},
                            {QStringLiteral("f"), free},
                            {QStringLiteral("s"), size},
                            {QStringLiteral("id"), identifier},
                            {QStringLiteral("t"), now}},
              HistoryStorageLive);
}

void DiskStatCollectorItem::clearStorage(int storageType) {
    // Empties the buffer and leaves _currentValue, so the live index 0 still has an answer.
    buffer(storageType).clear();
}

// ---- the collector

// One pass waiting for its capacities. Reader threads hold it too, so it outlives the
// collector when a read is still blocked; `collector` is cleared (main thread) when the
// collector ends.
struct DisksStatCollector::Pass {
    // Read and written on the main thread; reader threads carry the pass along but leave this
    // pointer alone.
    DisksStatCollector* collector = nullptr;
    double identifier = 0;
    bool finished = false; // main thread
    std::mutex mutex;
    // Reads that have not returned yet. Guarded by the mutex once the threads run, as are the
    // results.
    int outstanding = 0;
    QList<QPair<QString, VolumeCapacity>> results;
};

DisksStatCollector* DisksStatCollector::sharedDiskCollector() {
    return SharedCollector<DisksStatCollector>::instance();
}

void DisksStatCollector::cleanupShared() {
    SharedCollector<DisksStatCollector>::release();
}

DisksStatCollector::DisksStatCollector() {
    historyIDNow = 1;
    listChanged();
}

void DisksStatCollector::listChanged() {
    // One count for the process: a collector made after another never repeats its numbers.
    static std::atomic<quint64> generations{0};
    _listGeneration = ++generations;
}

DisksStatCollector::~DisksStatCollector() {
    NotificationCenter::defaultCenter()->removeObserver(this);
    // A reader may still hold the pass and report later; with the pointer cleared, that report
    // ends without touching this object.
    if (_pass)
        _pass->collector = nullptr;
}

void DisksStatCollector::setup() {
    historyIDNow = 1;
    NotificationCenter::defaultCenter()->addObserver(this, QLatin1String(kDisksChangedNotification), nullptr,
                                                     [this](const Notification&) { diskChange(); });
}

void DisksStatCollector::cleanup() {
    StatCollector::cleanup();
    NotificationCenter::defaultCenter()->removeObserver(this);
    _newDisksTimer.reset();
    _passDeadline.reset();
    // The pointer is cleared before the collector lets go of the pass, since reader threads may
    // keep the pass alive after that.
    if (_pass)
        _pass->collector = nullptr;
    _pass.reset();
}

DiskStatCollectorItem* DisksStatCollector::itemWithKey(const QString& key) const {
    return findItem(_items, key, true);
}

StatCollectorItem* DisksStatCollector::itemWithKey(const QString& key, bool temporary) {
    // A record made here is made temporary after createWithUUID counted the change, before
    // anything reads the list again.
    return itemOrTemporary(_items, key, temporary, [&] { return createWithUUID(key); });
}

DiskStatCollectorItem* DisksStatCollector::createWithUUID(const QString& key) {
    // Counted before it is known whether a record is revived or added, as both change the list.
    listChanged();
    return reviveOrAddItem(_items, key, [&] { return std::make_unique<DiskStatCollectorItem>(key); });
}

void DisksStatCollector::diskChange() {
    if (isCleanedUp())
        return;
    // A burst of changes leads to one pass, 2 seconds after the last.
    _newDisksTimer = Clock::sharedClock()->scheduleOnce(2.0, [this] { fetchNewDisks(); });
}

// Brings the record of one tree node up to date and marks it as present. The fields are copied
// when the node's time stamp differs from the one seen last.
void DisksStatCollector::processPartition(const QVariantMap& node) {
    // A node without the key is accepted; an explicit false, as on a disk that merely carries
    // partitions, is not.
    if (node.contains(QStringLiteral("mountable")) && !node.value(QStringLiteral("mountable")).toBool())
        return;
    const QString key = node.value(QStringLiteral("uuid")).toString();
    if (key.isEmpty())
        return;
    DiskStatCollectorItem* item = itemWithKey(key);
    if (!item) {
        item = createWithUUID(key);
        // Tree stamps are seconds since 1970, so -1 matches none and the fields below are filled
        // in for a new record.
        item->_modificationTime = -1;
        item->_newDisk = true;
    }
    const double modified = node.value(QStringLiteral("modificationTime")).toDouble();
    // An exact comparison of doubles works here because the stamp is copied and not calculated.
    if (modified != item->_modificationTime) {
        listChanged();
        item->_modificationTime = modified;
        item->_name = node.value(QStringLiteral("name")).toString();
        item->_bsd = node.value(QStringLiteral("bsd")).toString();
        item->_path = node.value(QStringLiteral("path")).toString();
        item->_type = node.value(QStringLiteral("type")).toInt();
        item->_bsdMajor = node.value(QStringLiteral("bsdMajor")).toInt();
        item->_bsdMinor = node.value(QStringLiteral("bsdMinor")).toInt();
        item->_iconInfo = node.value(QStringLiteral("icon")).toMap();
        item->_ejectable = node.value(QStringLiteral("ejectable")).toBool();
        // Has to come before the type is overwritten below: an unmounted physical volume would
        // otherwise count as non-physical and lose its history.
        if (item->_type != DiskVolumePhysical)
            item->setNohistory(true);
        item->_mounted = !item->_path.isEmpty();
        if (!item->_mounted)
            item->_type = DiskVolumeNotMounted;
    }
    // Outside the block above, because fetchDisks() clears the mark on every record and an
    // unchanged volume must be marked again.
    item->_exists = true;
}

// Marks all records absent, lets the tree mark those present, then reads the capacities. A timed
// pass reads each mounted volume, a new-only pass just those first seen since the last one.
void DisksStatCollector::fetchDisks(bool newOnly) {
    if (isCleanedUp())
        return;
    if (_pass) {
        // One pass at a time; this one follows when the running one is done.
        (newOnly ? _pendingNew : _pendingTimed) = true;
        return;
    }
    // Only a timed pass advances the number. A new-only pass files its samples under the current
    // one, so new volumes line up with those already measured.
    if (!newOnly)
        historyIDNow += 1;

    for (const auto& item : _items)
        item->_exists = false;
    // Asking for the shared instance could create it, so its existence is tested first; without an
    // inventory all records turn temporary below.
    if (DiskInfoStatCollector* inventory = SharedCollector<DiskInfoStatCollector>::exists()
                                               ? DiskInfoStatCollector::sharedDiskInfoCollector()
                                               : nullptr) {
        for (const QVariant& value : inventory->disks()) {
            const QVariantMap whole = value.toMap();
            const QVariantList partitions = whole.value(QStringLiteral("partitions")).toList();
            // A disk without partitions is itself the volume.
            if (partitions.isEmpty())
                processPartition(whole);
            for (const QVariant& partition : partitions)
                processPartition(partition.toMap());
        }
    }

    QList<QPair<QString, QString>> wanted; // key, path
    for (const auto& item : _items) {
        // Equal flags mean the state is about to flip: temporary and present is a volume that came
        // back, neither of the two is one that left.
        if (item->temporary() == item->_exists)
            listChanged();
        item->setTemporary(!item->_exists);
        if (item->temporary())
            continue;
        // An unmounted volume has no path to ask, so it stays in the list without a reading.
        if ((!newOnly || item->_newDisk) && !item->_path.isEmpty())
            wanted.append({item->_key, item->_path});
        item->_newDisk = false;
    }

    auto pass = std::make_shared<Pass>();
    pass->collector = this;
    pass->identifier = historyIDNow;
    const std::shared_ptr<CapacityReader> reader = DiskInfo::sharedDiskInfo()->capacityReader();
    QList<QPair<QString, QString>> reads;
    {
        // Reader threads of earlier passes remove their paths from this set, so it is not touched
        // without the lock.
        std::lock_guard lock(_inFlight->mutex);
        for (const auto& w : std::as_const(wanted)) {
            // A volume whose last read is still blocked is not asked again.
            if (_inFlight->paths.contains(w.second))
                continue;
            _inFlight->paths.insert(w.second);
            reads.append(w);
        }
    }
    // Set before the pass can finish, so that finishPass() finds it as the running one and later
    // requests are queued behind it.
    _pass = pass;
    // With nothing to read the pass still ends through finishPass(), so the delegate hears of list
    // changes and waiting requests are served.
    if (reads.isEmpty() || !reader) {
        finishPass(pass);
        return;
    }
    // The full count is set before the first thread starts; counting up along the way could let a
    // quick reader reach 0 while others are yet to start.
    pass->outstanding = int(reads.size());
    _passDeadline = Clock::sharedClock()->scheduleOnce(_capacityTimeout, [this, pass] { finishPass(pass); });
    for (const auto& r : std::as_const(reads)) {
        // The thread gets copies and shared pointers but not this object, so a read that hangs
        // beyond the collector's end still finds its data.
        std::thread([reader, pass, inFlight = _inFlight, key = r.first, path = r.second] {
            const std::optional<VolumeCapacity> capacity = reader->read(path);
            {
                // The path is released as soon as the read returns, even after the deadline, so
                // the next pass can ask that volume again.
                std::lock_guard lock(inFlight->mutex);
                inFlight->paths.remove(path);
            }
            bool last;
            {
                std::lock_guard lock(pass->mutex);
                // A failed read adds no result but is still counted off below; otherwise the pass
                // would have to wait for its deadline.
                if (capacity)
                    pass->results.append({key, *capacity});
                // Decremented under the lock, so exactly one thread sees 0 and reports the end.
                last = --pass->outstanding == 0;
            }
            if (last) {
                // A weak pointer is enough: the collector holds the pass while it runs, and once
                // it has ended there is nothing left to do.
                runOnMainThread([weak = std::weak_ptr<Pass>(pass)] {
                    if (const auto p = weak.lock(); p && p->collector)
                        p->collector->finishPass(p);
                });
            }
        }).detach();
    }
}

void DisksStatCollector::finishPass(const std::shared_ptr<Pass>& pass) {
    // The deadline and the last reader can both arrive here; the second one is turned away.
    if (pass->finished || pass->collector != this)
        return;
    pass->finished = true;
    // Cleared before the end of this function, where fetchDisks() would queue the request again if
    // a pass were still set.
    if (_pass == pass)
        _pass.reset();
    _passDeadline.reset();
    // Taking the results marks the rest late: a read that returns after this is dropped.
    QList<QPair<QString, VolumeCapacity>> results;
    {
        std::lock_guard lock(pass->mutex);
        // Swapped under the lock because a late reader may be appending at this moment.
        results.swap(pass->results);
        pass->collector = nullptr;
    }
    // One time for the whole pass, so its samples share it.
    const double now = Clock::sharedClock()->now();
    // A volume whose capacity could not be read takes no sample and keeps its last values.
    for (const auto& result : std::as_const(results)) {
        // Looked up again by key, since the volume may have been unmounted while the read was
        // running.
        if (DiskStatCollectorItem* item = itemWithKey(result.first); item && !item->_path.isEmpty())
            item->applyCapacity(result.second, pass->identifier, now);
    }
    sendUpdate(HistoryStorageLive);
    // The update runs the delegate's code, which may have ended this collector.
    if (isCleanedUp())
        return;
    // A waiting timed pass goes first. The new-only request keeps its flag and is served when a
    // later pass finishes.
    if (std::exchange(_pendingTimed, false))
        fetchDisks(false);
    else if (std::exchange(_pendingNew, false))
        fetchDisks(true);
}

void DisksStatCollector::adoptHistory(DisksStatCollector& from) {
    adoptItems(_items, from._items);
    listChanged();
}

// ---- history

QStringList DisksStatCollector::hourTable() const {
    // The order is fixed: the table with one row per sample first, then the one with a row per
    // volume. prepareDatabase() and insertSample() rely on it.
    return {QStringLiteral("hour_diskidhistory"), QStringLiteral("hour_diskhistory")};
}

QStringList DisksStatCollector::dayTable() const {
    return {QStringLiteral("day_diskidhistory"), QStringLiteral("day_diskhistory")};
}

QStringList DisksStatCollector::weekTable() const {
    return {QStringLiteral("week_diskidhistory"), QStringLiteral("week_diskhistory")};
}

void DisksStatCollector::prepareDatabase(HistoryDatabase* db) {
    auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
    for (const QStringList& tables : {hourTable(), dayTable(), weekTable()}) {
        // The sample number is the key here because each sample has one row; the second table
        // repeats it for every volume of the sample, so it cannot be unique there.
        controller->checkIfTableExists(
            tables.at(0), db,
            QStringLiteral("create table %@ (sample double PRIMARY KEY NOT NULL, time "
                           "double NOT NULL, empty integer NOT NULL)"));
        controller->checkIfTableExists(
            tables.at(1), db,
            QStringLiteral("create table %@ (sample double NOT NULL, time double NOT "
                           "NULL, uuid varchar(100) NOT NULL, used double NOT NULL, "
                           "free double NOT NULL, size double NOT NULL)"));
    }
}

std::optional<HistorySample> DisksStatCollector::periodSample(int samples, int minimum) {
    return itemsPeriodSample(_items, HistoryStorageLive, samples, minimum, true);
}

// Each volume's row takes over the number and time of the whole sample, so all volumes of one
// period stay aligned.
void DisksStatCollector::addPeriodRows(const HistorySample& sample, int storageType) {
    for (const QVariant& value : sample.value(QStringLiteral("items")).toList()) {
        HistorySample row = value.toMap();
        row.insert(QStringLiteral("sample"), sample.value(QStringLiteral("sample")));
        row.insert(QStringLiteral("time"), sample.value(QStringLiteral("time")));
        // A volume that is not attached gets a temporary record, so its history has a place to go.
        itemWithKey(row.value(QStringLiteral("uuid")).toString(), true)->addSample(row, storageType);
    }
}

void DisksStatCollector::addStoredRow(const HistoryRow& row, int storageType) {
    itemWithKey(row.value(QStringLiteral("uuid")).toString(), true)->addSample(row, storageType);
}

void DisksStatCollector::insertSample(const HistorySample& sample, const QStringList& tables) {
    // Both tables are needed, the sample's and the volumes'.
    if (tables.size() < 2)
        return;
    insertItemsSample(database(), sample, tables,
                      QStringLiteral("insert into %@ (sample, time, used, free, size, uuid) values (?, ?, ?, "
                                     "?, ?, ?)"),
                      true, [](const QVariantMap& row) {
                          // The values have to follow the column order of the statement after
                          // sample and time: used, free, size, uuid. The averaged rows carry the
                          // short keys that sampleFromStorage() writes.
                          return QVariantList{row.value(QStringLiteral("u")).toDouble(),
                                              row.value(QStringLiteral("f")).toDouble(),
                                              row.value(QStringLiteral("s")).toDouble(),
                                              row.value(QStringLiteral("uuid")).toString()};
                      });
}

HistorySample DisksStatCollector::emptySampleWithIdentifier(double identifier, double time) {
    return itemGapSample(identifier, time);
}

void DisksStatCollector::clearStorageForType(int storageType) {
    // The records themselves stay; just their samples of this type go.
    for (const auto& item : _items)
        item->clearStorage(storageType);
}

} // namespace OXT_NS
