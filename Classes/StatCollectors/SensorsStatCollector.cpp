/*
 * Finds the sensors and fans through the SMC client, reads them on each live update and feeds
 * their history. updateStats gives the collector's own live buffer and each present item a record
 * under one shared number, historyIDNow. periodSample gathers rows from the items' live buffers,
 * addPeriodSample puts a period's rows into the longer buffers, and insertSample writes them to a
 * pair of tables. At start-up startHistory does discovery and reload on a second collector, and
 * takeOver then moves the result into this one.
 */
#include "SensorsStatCollector.h"

#include "HistoryDatabaseController.h"
#include "ItemHistory.h"
#include "Sensors/SensorSMCController.h"
#include "platforms/PlatformController.h"

#include <utility>

namespace OXT_NS {

namespace {

QStringList sensorTables(const char* period) {
    // The order matters: prepareDatabase makes index 0 the table of sample numbers and index 1 the
    // table of item rows. "hour" gives hour_sensoridhistory and hour_sensorhistory.
    return {QStringLiteral("%1_sensoridhistory").arg(QLatin1String(period)),
            QStringLiteral("%1_sensorhistory").arg(QLatin1String(period))};
}

// The kind of a table sensor from its key's first letter, any letter case.
int typeForKey(const QString& key) {
    // front() needs a key that is not empty; loadElectric sees to that by passing only keys of
    // four characters. A first letter without a case here, such as 'T', counts as temperature.
    switch (key.front().toLower().unicode()) {
    case 'i':
        return SensorTypeCurrent;
    case 'p':
        return SensorTypePower;
    case 'v':
        return SensorTypeVoltage;
    case 'a':
        return SensorTypeLight;
    case 'c':
        return SensorTypeClock;
    default:
        return SensorTypeTemperature;
    }
}

// A fan's identity text: the printable bytes of its "F0ID" value; its speed key when none.
QString fanIdentifier(const SMCKeyValue& identity, const QString& speedKey) {
    QString text;
    // Capped at the array's size, so a larger reported dataSize cannot lead the loop past its end.
    // Spaces and zero bytes fall below 0x21 and are left out, so padding does not become part of
    // the text.
    const quint32 size = std::min<quint32>(identity.dataSize, sizeof identity.bytes);
    for (quint32 i = 0; i < size; ++i)
        if (identity.bytes[i] >= 0x21 && identity.bytes[i] <= 0x7F)
            text += QLatin1Char(char(identity.bytes[i]));
    return text.isEmpty() ? speedKey : text;
}

// The collector's own buffers carry just a number and a time for each record; the other fields
// keep their defaults.
void shiftIn(SensorStatCollectorItem::Buffer& buffer, double identifier, double time) {
    sensorhistory record;
    record.sampleID = identifier;
    record.time = time;
    buffer.addRecord(record);
}

} // namespace

SensorsStatCollector* SensorsStatCollector::sharedSensorCollector() {
    return SharedCollector<SensorsStatCollector>::instance();
}

bool SensorsStatCollector::exists() {
    return SharedCollector<SensorsStatCollector>::exists();
}

void SensorsStatCollector::cleanupShared() {
    SharedCollector<SensorsStatCollector>::release();
}

SensorsStatCollector::SensorsStatCollector() : _own(std::make_unique<OwnHistory>()) {
    // Values recorded by the first discovery get number 1, and the first updateStats after it
    // moves on to 2.
    historyIDNow = 1;
}

// ---- discovery

void SensorsStatCollector::loadSensors() {
    loadElectric();
    loadFans();
    // From the table the discovery has just read (an emulated SMC's is not scanned again).
    _defaultSensorKeys = PlatformController::currentPlatform()->defaultSensorKeys();
    // New items were updated as they were made, so this records the value each one holds without
    // another updateValue.
    for (const auto& item : _items)
        item->addValue(item->value(), historyIDNow);
}

void SensorsStatCollector::loadElectric() {
    SensorSMCController* smc = SensorSMCController::sharedSMC();
    const bool emulated = PlatformController::isFauxMac();
    const QVariantList table = PlatformController::currentPlatform()->supportedSensors();
    for (const QVariant& entry : table) {
        const QVariantMap row = entry.toMap();
        const QString key = row.value(QStringLiteral("key")).toString();
        if (key.size() != 4)
            continue;
        SMCKeyValue data;
        smc->dataForKey(key, data);
        // A real SMC must return exactly two bytes for a table sensor. On an emulated one the size
        // is not checked, but keys starting with 'F' are passed over; loadFans adds the fans from
        // the SMC's own fan list.
        if (emulated ? key.startsWith(QLatin1Char('F')) : data.dataSize != 2)
            continue;
        const int type = typeForKey(key);
        if (!SensorStatCollectorItem::isDataValid(data, SensorStatCollectorItem::modeForType(type)))
            continue;
        // This lookup finds present items only. A temporary item of the same key gets past it, and
        // createWithUUID then makes it present again.
        if (itemWithKey(key))
            continue;
        SensorStatCollectorItem* item = createWithUUID(key);
        item->setName(row.value(QStringLiteral("name")).toString());
        item->setType(type);
        // The limits are set as a pair and only with a high above zero: a row with low 20 and high
        // 0 leaves both as the item had them.
        if (row.value(QStringLiteral("high")).toFloat() > 0.0f) {
            item->setLow(row.value(QStringLiteral("low")).toFloat());
            item->setHigh(row.value(QStringLiteral("high")).toFloat());
        }
        // Taken after the append, so the first item of the list gets 1, not 0.
        item->setIndex(int(_items.size()));
        item->setFirstData(data);
        item->updateValue();
    }
}

void SensorsStatCollector::loadFans() {
    SensorSMCController* smc = SensorSMCController::sharedSMC();
    PlatformMac* platform = PlatformController::currentPlatform();
    const QVariantList table = platform->supportedSensors();
    for (const QString& key : smc->fanKeys()) {
        SMCKeyValue identity;
        // The first two characters pick the fan: a speed key starting with "F0" leads to "F0ID".
        smc->dataForKey(key.left(2) + QStringLiteral("ID"), identity);
        // The identifier serves for the name and for matching table rows; the item itself is filed
        // under its speed key.
        const QString identifier = fanIdentifier(identity, key);
        if (itemWithKey(key))
            continue;
        SensorStatCollectorItem* item = createWithUUID(key);
        item->setName(PlatformMac::nameForFan(identifier));
        item->setType(SensorTypeFan);
        // Runs before the table is searched, so the low of a matching row is set later and has the
        // last word. The search does not stop at a match: with two matching rows the later one
        // counts.
        item->loadMinimumValue();
        for (const QVariant& entry : table) {
            const QVariantMap row = entry.toMap();
            // A row without a high names the fan but gives no speeds: the SMC's stay.
            if (row.value(QStringLiteral("key")).toString() != identifier ||
                !(row.value(QStringLiteral("high")).toFloat() > 0.0f))
                continue;
            item->setLow(row.value(QStringLiteral("low")).toFloat());
            item->setHigh(row.value(QStringLiteral("high")).toFloat());
        }
        item->loadMaximumValue();
        item->setIndex(int(_items.size()));
        item->setFirstData(identity);
        item->updateValue();
    }
}

void SensorsStatCollector::takeOver(SensorsStatCollector& from) {
    // Destroys the items this collector held, so pointers to them must not be kept across the
    // call. Pointers to the items of `from` stay good, as only their ownership moves.
    _items = std::move(from._items);
    from._items.clear();
    _defaultSensorKeys = std::exchange(from._defaultSensorKeys, {});
    // Swapped, not moved, so `from` still has buffers afterwards; ownStorageForType dereferences
    // _own without a check.
    std::swap(_own, from._own);
    // The numbers must travel with the records: if the items taken over end at live number 1, the
    // next updateStats has to continue with 2.
    historyIDNow = from.historyIDNow;
    historyIDHour = from.historyIDHour;
    historyIDDay = from.historyIDDay;
    historyIDWeek = from.historyIDWeek;
    setDbname(from.dbname());
}

void SensorsStatCollector::startHistory(const QString& identifier, std::function<void()> started) {
    // Its timers and any work on it end with it, also when the second step never runs.
    std::shared_ptr<SensorsStatCollector> fresh(new SensorsStatCollector, [](SensorsStatCollector* made) {
        made->cleanup();
        delete made;
    });
    SensorsStatCollector* building = fresh.get(); // kept alive by the second step
    prepareInBackground(
        {this},
        [building, identifier] {
            // Discovery comes first, so that stored rows meet the items found on the machine. For
            // a key that is not found, addRow has an item made.
            building->loadSensors();
            building->prepareHistory(identifier);
            HistoryDatabaseController::sharedHistoryDatabaseController()->removeDatabase(identifier);
        },
        [this, fresh, started = std::move(started)] {
            // The steps after this work on the collector itself, so it must already have the
            // items, numbers and database name. `started` therefore finds the list filled.
            takeOver(*fresh);
            loadLastIDs();
            if (started)
                started();
        });
}

// ---- lookup

SensorStatCollectorItem* SensorsStatCollector::itemWithKey(const QString& key) const {
    return findItem(_items, key, true);
}

StatCollectorItem* SensorsStatCollector::itemWithKey(const QString& key, bool temporary) {
    return itemOrTemporary(_items, key, temporary, [&] { return createWithUUID(key); });
}

SensorStatCollectorItem* SensorsStatCollector::createWithUUID(const QString& key) {
    return reviveOrAddItem(_items, key, [&] {
        auto made = std::make_unique<SensorStatCollectorItem>();
        // The item is constructed without a key, and lookups depend on it.
        made->setKey(key);
        return made;
    });
}

// The pointers are borrowed from _items and hold until takeOver replaces the list; the result is a
// snapshot that later changes do not update.
std::vector<SensorStatCollectorItem*> SensorsStatCollector::itemsOfType(int type) const {
    std::vector<SensorStatCollectorItem*> found;
    for (const auto& item : _items)
        if (!item->temporary() && item->type() == type)
            found.push_back(item.get());
    return found;
}

const SensorStatCollectorItem::Buffer& SensorsStatCollector::ownStorageForType(int type) const {
    return storageOfType(type, _own->now, _own->hour, _own->day, _own->week);
}

// ---- live update

void SensorsStatCollector::updateStats() {
    // Raised before anything is recorded, so the collector's record and those of the items share
    // the new number. Live records of the collector carry time 0 and are told apart by number
    // alone.
    historyIDNow += 1;
    shiftIn(_own->now, historyIDNow, 0);
    for (const auto& item : _items) {
        // A temporary item gets no record for this tick, so its newest number falls behind the
        // collector's.
        if (item->temporary())
            continue;
        item->updateValue();
        item->addValue(item->value(), historyIDNow);
    }
    // Sent last, once every present item has its new value.
    sendUpdate(HistoryStorageLive);
}

// ---- history

// Named once: every row written names its tables.
QStringList SensorsStatCollector::hourTable() const {
    static const QStringList tables = sensorTables("hour");
    return tables;
}

QStringList SensorsStatCollector::dayTable() const {
    static const QStringList tables = sensorTables("day");
    return tables;
}

QStringList SensorsStatCollector::weekTable() const {
    static const QStringList tables = sensorTables("week");
    return tables;
}

void SensorsStatCollector::prepareDatabase(HistoryDatabase* db) {
    auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
    for (const QStringList& tables : {hourTable(), dayTable(), weekTable()}) {
        // Many items write a row for the same sample, so this table has no primary key; the id
        // table below takes one row per sample number and makes it the key.
        controller->checkIfTableExists(
            tables.at(1), db,
            QStringLiteral("create table %@ (sample double NOT NULL, time double "
                           "NOT NULL, uuid varchar(100) NOT NULL, value double NOT "
                           "NULL, type integer NOT NULL)"));
        controller->checkIfTableExists(tables.at(0), db,
                                       QStringLiteral("create table %@ (sample double PRIMARY KEY NOT NULL, "
                                                      "time double NOT NULL, empty integer NOT NULL)"));
    }
}

std::optional<HistorySample> SensorsStatCollector::periodSample(int samples, int minimum) {
    QVariantList rows;
    // One reference number for all items, taken from the collector's own newest live record, even
    // where an item's last record is older. daySample asks for 4 live records, about 24 seconds at
    // one reading every sixth second; weekSample asks for 28, about 168 seconds.
    const double newest = _own->now.recordAtIndex(0).sampleID;
    for (const auto& item : _items) {
        if (item->temporary() || item->nohistory())
            continue;
        if (const auto row = item->sampleFromStorage(HistoryStorageLive, samples, minimum, newest))
            rows.append(*row);
    }
    // Returned even when no item gave a row. It has no number or time yet, and addPeriodSample
    // reads both, so they must be added before the sample gets there.
    return HistorySample{{QStringLiteral("items"), rows}, {QStringLiteral("empty"), 0}};
}

void SensorsStatCollector::addPeriodSample(const HistorySample& sample, int storageType) {
    // The collector's own record is written here and not in addSample, so calling addSample
    // directly fills the items alone.
    shiftIn(ownBuffer(storageType), sample.value(QStringLiteral("sample")).toDouble(),
            sample.value(QStringLiteral("time")).toDouble());
    addSample(sample, storageType);
}

void SensorsStatCollector::addSample(const HistorySample& sample, int storageType) {
    // Each row with the sample's number and time, where the row names none of its own.
    const QVariant number = sample.value(QStringLiteral("sample"));
    const QVariant time = sample.value(QStringLiteral("time"));
    const QVariantList rows = sample.value(QStringLiteral("items")).toList();
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        // In a sample numbered 12, a row with its own "sample" of 11 is stored under 11, and a row
        // without one under 12. The time is chosen separately in the same way.
        const auto rowNumber = row.constFind(QStringLiteral("sample"));
        const auto rowTime = row.constFind(QStringLiteral("time"));
        const QString key = row.value(QStringLiteral("uuid")).toString();
        SensorStatCollectorItem* item =
            itemOrTemporary(_items, key, true, [&] { return createWithUUID(key); });
        item->addPeriodValue(row.value(QStringLiteral("value")),
                             (rowNumber != row.cend() ? *rowNumber : number).toDouble(),
                             (rowTime != row.cend() ? *rowTime : time).toDouble(), storageType);
    }
}

void SensorsStatCollector::addRow(const HistoryRow& row, int storageType) {
    // The result is used without a null check because passing true has a missing item made.
    itemWithKey(row.value(QStringLiteral("uuid")).toString(), true)->addSample(row, storageType);
}

void SensorsStatCollector::insertSample(const HistorySample& sample, const QStringList& tables) {
    insertItemsSample(
        database(), sample, tables,
        QStringLiteral("insert into %@ (sample, time, value, uuid, type) values (?, ?, ?, ?, ?)"), false,
        [](const QVariantMap& row) {
            // The order follows the statement: sample and time come first, then these three fill
            // value, uuid and type. Changing one side means changing the other.
            return QVariantList{row.value(QStringLiteral("value")).toDouble(),
                                row.value(QStringLiteral("uuid")).toString(),
                                row.value(QStringLiteral("type")).toInt()};
        });
}

HistorySample SensorsStatCollector::emptySampleWithIdentifier(double identifier, double time) {
    return itemGapSample(identifier, time);
}

void SensorsStatCollector::clearStorageForType(int storageType) {
    // Temporary items are included, since they keep their history while away.
    for (const auto& item : _items)
        item->clearStorageForType(storageType);
}

} // namespace OXT_NS
