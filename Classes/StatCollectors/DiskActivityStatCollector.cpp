/*
 * Samples each drive's running totals, turns them into per-second rates and keeps these as history
 * per drive. A sample first rebuilds the drive list if a change report has set _state to 0, then
 * reads each active drive's stat file and lets the item compare it with the totals of the reading
 * before. Period rows are averages over an item's buffer; they carry short names ("r", "w"), while
 * rows from the database carry the column names, and addSample takes both. Items outlive their
 * drives: one that is gone turns temporary and is passed over by the sampling.
 */
#include "DiskActivityStatCollector.h"

#include "Clock.h"
#include "DiskInfoStatCollector.h"
#include "HistoryDatabaseController.h"
#include "ItemHistory.h"
#include "NotificationCenter.h"

#include <cmath>

namespace OXT_NS {

double diskActivityValue(double current, double previous) {
    const double step = current - previous;
    // A previous total of 0 means there is no baseline yet; without this test the first reading
    // would show everything counted since boot as one step. From 1000 to 4000 gives 3000, while 0
    // to 4000 and 4000 to 1000 both give 0.
    if (!std::isfinite(step) || step < 0 || previous == 0)
        return 0;
    return step;
}

// ---- an item

DiskActivityStatCollectorItem::DiskActivityStatCollectorItem(double read, double write) {
    _previous[0] = read;
    _previous[1] = write;
}

void DiskActivityStatCollectorItem::setRegistryEntry(const QString& entry) {
    // The first entry an item gets leaves its totals alone; only a change from one device to
    // another resets them, to the 0 that diskActivityValue takes as no baseline.
    if (!_entry.isEmpty() && entry != _entry) {
        for (double& total : _previous)
            total = 0;
        _previousTime = 0;
    }
    _entry = entry;
}

const HistoryBuffer<diskactivity>& DiskActivityStatCollectorItem::storageForType(int type) const {
    // buffer() casts away the const of what this returns in order to write to it, so the reference
    // has to be to one of the item's own buffers.
    return storageOfType(type, _live, _hour, _day, _week);
}

// Index 0 is the newest record. With 41 there, 42 goes in, while 41 and 40 are dropped, so a row
// delivered twice is kept once. Written as a negation, the test also turns away a number that is
// NaN.
void DiskActivityStatCollectorItem::store(HistoryBuffer<diskactivity>& target, const diskactivity& entry) {
    // A buffer only ever grows in number order.
    if (!(entry.sampleID > target.recordAtIndex(0).sampleID))
        return;
    target.addRecord(entry);
}

void DiskActivityStatCollectorItem::addSampleWithRead(double read, double write, double iopsRead,
                                                      double iopsWrite, double time, double identifier) {
    const double totals[4] = {read, write, iopsRead, iopsWrite};
    // The floor of half a second keeps two readings close together, or a clock set back, from
    // dividing by almost nothing or by a negative time. A step of 3000000 bytes over 2 seconds
    // gives 1500000 per second; over 0.1 seconds it is divided by 0.5.
    const double elapsed = std::max(0.5, time - _previousTime);
    double rates[4];
    for (int i = 0; i < 4; ++i) {
        const double rate = diskActivityValue(totals[i], _previous[i]) / elapsed;
        rates[i] = rate > 0 ? rate : 0;
    }
    _read = rates[0];
    _write = rates[1];
    _readIOPS = rates[2];
    _writeIOPS = rates[3];
    diskactivity entry;
    entry.read = _read;
    entry.write = _write;
    entry.readIOPS = _readIOPS;
    entry.writeIOPS = _writeIOPS;
    entry.time = Clock::sharedClock()->now();
    entry.sampleID = identifier;
    entry.empty = 0;
    store(_live, entry);
    // Must follow the rates, which need the old totals. The baseline moves on even if store
    // refused the entry, so the next step covers only the time since this reading.
    std::copy(std::begin(totals), std::end(totals), std::begin(_previous));
    _previousTime = time;
    _previousID = identifier;
}

void DiskActivityStatCollectorItem::addSample(const HistorySample& sample, int storageType) {
    // The "read" key alone tells the two row shapes apart, and decides the names used for all four
    // figures.
    const bool stored = sample.contains(QStringLiteral("read"));
    // A figure that is missing, not a number, infinite or negative becomes 0, so one bad value in
    // a row cannot spoil later averages.
    auto value = [&sample](const char* key) {
        const double v = sample.value(QLatin1String(key)).toDouble();
        return std::isfinite(v) && v > 0 ? v : 0.0;
    };
    diskactivity entry;
    entry.read = value(stored ? "read" : "r");
    entry.write = value(stored ? "write" : "w");
    entry.readIOPS = value(stored ? "readIOPS" : "rIOPS");
    entry.writeIOPS = value(stored ? "writeIOPS" : "wIOPS");
    entry.sampleID = sample.value(QStringLiteral("sample")).toDouble();
    entry.time = sample.value(QStringLiteral("time")).toDouble();
    entry.empty = 0;
    store(buffer(storageType), entry);
}

std::optional<HistorySample> DiskActivityStatCollectorItem::sampleFromStorage(int storageType, int window,
                                                                              int minimum, double) {
    const HistoryBuffer<diskactivity>& source = storageForType(storageType);
    const double now = Clock::sharedClock()->now();
    double sums[4] = {};
    int count = 0;
    for (int i = 0; i < HistoryBuffer<diskactivity>::Capacity; ++i) {
        const diskactivity r = source.recordAtIndex(i);
        // Records run from newest to oldest, so the first one before the window ends the search.
        // With a window of 6 at time 1000, records from 994 on are taken.
        if (r.time < now - window)
            break;
        // Gap records are left out of the count as well as the sums, so a pause does not pull the
        // average down: 300, a gap and 600 average 450.
        if (r.empty)
            continue;
        sums[0] += r.read;
        sums[1] += r.write;
        sums[2] += r.readIOPS;
        sums[3] += r.writeIOPS;
        ++count;
    }
    double averages[4] = {};
    // The hour row asks for a minimum of 0, so the second test is what prevents a division by zero
    // when the window holds no records.
    if (count >= minimum && count > 0)
        for (int i = 0; i < 4; ++i)
            averages[i] = std::isfinite(sums[i] / count) ? sums[i] / count : 0;
    return HistorySample{{QStringLiteral("r"), averages[0]},     {QStringLiteral("w"), averages[1]},
                         {QStringLiteral("rIOPS"), averages[2]}, {QStringLiteral("wIOPS"), averages[3]},
                         {QStringLiteral("uuid"), _key},         {QStringLiteral("time"), now}};
}

// ---- the collector

DiskActivityStatCollector* DiskActivityStatCollector::sharedDiskActivityCollector() {
    return SharedCollector<DiskActivityStatCollector>::instance();
}

void DiskActivityStatCollector::cleanupShared() {
    SharedCollector<DiskActivityStatCollector>::release();
}

DiskActivityStatCollector::~DiskActivityStatCollector() {
    // The observer added in setup captures this, so it has to be gone before the object is, even
    // if cleanup was not run.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// Both sources of change reports only set _state to 0. The drive list itself is rebuilt in the
// next updateStats, so several reports between two samples cost one rebuild.
void DiskActivityStatCollector::setup() {
    DiskInfo* info = DiskInfo::sharedDiskInfo();
    // A drive that comes or goes makes the next sample rebuild the list.
    QObject::connect(info, &DiskInfo::changed, this, [this] { _state = 0; });
    info->watch();
    _listening = true;
    _state = 1;
    NotificationCenter::defaultCenter()->addObserver(this, QLatin1String(kDisksChangedNotification), nullptr,
                                                     [this](const Notification&) { diskChange(); });
}

void DiskActivityStatCollector::cleanup() {
    StatCollector::cleanup();
    // An instance whose setup never ran has no connection to undo, and a second cleanup skips this
    // step.
    if (_listening)
        QObject::disconnect(DiskInfo::sharedDiskInfo(), nullptr, this, nullptr);
    _listening = false;
    NotificationCenter::defaultCenter()->removeObserver(this);
}

DiskActivityStatCollectorItem* DiskActivityStatCollector::itemWithKey(const QString& key) const {
    return findItem(_items, key, true);
}

StatCollectorItem* DiskActivityStatCollector::itemWithKey(const QString& key, bool temporary) {
    // An item made here for a history row has no device name and no registry entry, so updateStats
    // passes over it until rebuildDisks finds a drive with its key.
    return itemOrTemporary(_items, key, temporary, [&] { return createWithUUID(key, QString()); });
}

DiskActivityStatCollectorItem* DiskActivityStatCollector::createWithUUID(const QString& key,
                                                                         const QString& bsd) {
    DiskActivityStatCollectorItem* item = reviveOrAddItem(_items, key, [&] {
        // Zero totals make the first reading of a new item set the baseline only, with rates of 0.
        auto made = std::make_unique<DiskActivityStatCollectorItem>(0, 0);
        made->_key = key;
        return made;
    });
    item->_bsd = bsd;
    return item;
}

DiskActivityStatCollectorItem* DiskActivityStatCollector::itemWithBSD(const QString& bsd) const {
    for (const auto& item : _items)
        if (item->bsd() == bsd)
            return item.get();
    return nullptr;
}

// Marks every item as absent, marks again those whose drive is found, and retires the rest at the
// end.
void DiskActivityStatCollector::rebuildDisks() {
    for (const auto& item : _items)
        item->_exists = false;
    DiskInfo* info = DiskInfo::sharedDiskInfo();
    DiskInfoStatCollector* inventory = SharedCollector<DiskInfoStatCollector>::exists()
                                           ? DiskInfoStatCollector::sharedDiskInfoCollector()
                                           : nullptr;
    // Without an inventory or readable counters no drive is matched, and all items are retired
    // below.
    if (inventory && info->readDiskStats(_counters, _buffer)) {
        for (const BlockDevice& disk : info->blockDevices()) {
            if (!disk.isLeafDisk())
                continue;
            const QByteArray name = disk.name.toUtf8();
            // A device name can pass to another drive, so the major and minor numbers have to
            // agree too.
            const bool counted = std::any_of(_counters.begin(), _counters.end(), [&](const DiskCounters& c) {
                return name == c.name && c.major == disk.major && c.minor == disk.minor;
            });
            // A drive is sampled through its own stat file: one that cannot be read is left out,
            // rather than asking for the list again on every sample.
            const QByteArray statsFile = info->deviceStatsFile(disk.name);
            DiskCounters probe;
            if (!counted || !info->readDeviceStats(statsFile, probe, _buffer))
                continue;
            // The inventory may not know a drive yet; the next rebuild picks it up.
            QString key = inventory->serialForBSD(disk.name);
            if (key.isNull())
                continue;
            // Has to come before the look-up, since items are stored under the key without spaces:
            // "AB 12" becomes "AB12".
            key.remove(QLatin1Char(' '));
            DiskActivityStatCollectorItem* item = itemWithKey(key);
            if (!item)
                item = createWithUUID(key, disk.name);
            item->_bsd = disk.name;
            // The sequence number tells apart two drives that got the same name and numbers one
            // after the other: going from "sda 8:0 5" to "sda 8:0 9" resets the totals.
            item->setRegistryEntry(
                QStringLiteral("%1 %2 %3").arg(disk.name, disk.deviceNumber()).arg(disk.diskseq));
            item->_statsFile = statsFile;
            item->_exists = true;
        }
    }
    // A drive that is gone counts nothing in the totals.
    for (const auto& item : _items) {
        if (item->_exists)
            continue;
        // Temporary ends the sampling but leaves the item and its buffers in the list.
        item->setTemporary(true);
        item->_read = item->_write = item->_readIOPS = item->_writeIOPS = 0;
    }
}

void DiskActivityStatCollector::updateStats() {
    historyIDNow += 1;
    if (_state == 0) {
        rebuildDisks();
        // Set before the drives are read, so that a failed read below can put it back to 0 for the
        // next sample.
        _state = 1;
    }
    // One time and one number serve all drives of a sample, which lets their records be matched
    // across items.
    const double now = Clock::sharedClock()->now();
    const DiskInfo* info = DiskInfo::sharedDiskInfo();
    for (const auto& item : _items) {
        if (item->temporary() || item->_entry.isEmpty())
            continue;
        DiskCounters c;
        // The device went away since the list was built (the running kernel's file ends with it):
        // no figures until the list is built again, which the next sample does.
        if (!info->readDeviceStats(item->_statsFile, c, _buffer)) {
            _state = 0;
            continue;
        }
        item->addSampleWithRead(double(c.readBytes), double(c.writeBytes), double(c.readOps),
                                double(c.writeOps), now, historyIDNow);
    }
    sendUpdate(HistoryStorageLive);
}

void DiskActivityStatCollector::adoptHistory(DiskActivityStatCollector& from) {
    adoptItems(_items, from._items);
}

// ---- history

namespace {
QStringList activityTables(const char* period) {
    // The order matters: prepareDatabase takes index 0 as the table of sample numbers and index 1
    // as the table of drive rows.
    return {QStringLiteral("%1_diskactivityidhistory").arg(QLatin1String(period)),
            QStringLiteral("%1_diskactivityhistory").arg(QLatin1String(period))};
}
} // namespace

QStringList DiskActivityStatCollector::hourTable() const {
    return activityTables("hour");
}

QStringList DiskActivityStatCollector::dayTable() const {
    return activityTables("day");
}

QStringList DiskActivityStatCollector::weekTable() const {
    return activityTables("week");
}

void DiskActivityStatCollector::prepareDatabase(HistoryDatabase* db) {
    auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
    for (const QStringList& tables : {hourTable(), dayTable(), weekTable()}) {
        // Drives share the number of a sample, so it cannot be a key here; in the table below it
        // appears once and is the primary key.
        controller->checkIfTableExists(
            tables.at(1), db,
            QStringLiteral("create table %@ (sample double NOT NULL, time double NOT "
                           "NULL, uuid varchar(100) NOT NULL, read double NOT NULL, "
                           "write double NOT NULL, readIOPS double NOT NULL, "
                           "writeIOPS double NOT NULL)"));
        controller->checkIfTableExists(
            tables.at(0), db,
            QStringLiteral("create table %@ (sample double PRIMARY KEY NOT NULL, time "
                           "double NOT NULL, empty integer NOT NULL)"));
    }
}

std::optional<HistorySample> DiskActivityStatCollector::periodSample(int storageType, int window,
                                                                     int minimum) {
    // Both the day and the week row are drawn from the hour records, over 144 and 1008 seconds;
    // the day records feed no other period.
    return itemsPeriodSample(_items, storageType, window, minimum, false);
}

void DiskActivityStatCollector::addRows(const HistorySample& sample, int storageType) {
    for (const QVariant& value : sample.value(QStringLiteral("items")).toList()) {
        const QVariantMap row = value.toMap();
        HistorySample merged{{QStringLiteral("sample"), sample.value(QStringLiteral("sample"))},
                             {QStringLiteral("time"), sample.value(QStringLiteral("time"))}};
        // The number stands only in the outer sample, so it is put in first. Keys the row has
        // itself, such as its "time", replace the outer ones.
        merged.insert(row);
        itemWithKey(row.value(QStringLiteral("uuid")).toString(), true)->addSample(merged, storageType);
    }
}

void DiskActivityStatCollector::addRow(const HistoryRow& row, int storageType) {
    // A stored row already carries its own number and time, so nothing is merged in. An unknown
    // drive gets a temporary item rather than losing its row.
    itemWithKey(row.value(QStringLiteral("uuid")).toString(), true)->addSample(row, storageType);
}

void DiskActivityStatCollector::insertSample(const HistorySample& sample, const QStringList& tables) {
    if (tables.size() < 2)
        return;
    insertItemsSample(database(), sample, tables,
                      QStringLiteral("insert into %@ (sample, time, read, write, readIOPS, writeIOPS, uuid) "
                                     "values (?, ?, ?, ?, ?, ?, ?)"),
                      false, [](const QVariantMap& row) {
                          // The order follows the statement's columns after sample and time, with
                          // uuid last.
                          return QVariantList{row.value(QStringLiteral("r")).toDouble(),
                                              row.value(QStringLiteral("w")).toDouble(),
                                              row.value(QStringLiteral("rIOPS")).toDouble(),
                                              row.value(QStringLiteral("wIOPS")).toDouble(),
                                              row.value(QStringLiteral("uuid")).toString()};
                      });
}

HistorySample DiskActivityStatCollector::emptySampleWithIdentifier(double identifier, double time) {
    return itemGapSample(identifier, time);
}

void DiskActivityStatCollector::clearStorageForType(int storageType) {
    // Temporary items are cleared too. The previous totals stay, so the next live sample still has
    // a baseline.
    for (const auto& item : _items)
        item->clearStorageForType(storageType);
}

} // namespace OXT_NS
