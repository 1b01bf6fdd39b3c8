/*
 * Turns raw battery property maps into items that hold a level, a state and a time, and keeps the
 * list of items in step with what the machine reports. Two passes share that list: updateStats
 * covers smart batteries and power sources, updateBluetooth covers attached devices, and neither
 * removes the other's items. A pass clears the exists flags, finds or creates items by key, fills
 * them, erases those left unmarked and then sends an update. Smart batteries must be handled
 * before power sources, so that a source with the same key only adds its condition. The list owns
 * the items, so a pointer handed out is good only until its item is removed.
 */
#include "BatteryStatCollector.h"

#include "Clock.h"
#include "PowerSources.h"

#include <cmath>

namespace OXT_NS {

namespace {

// Stands in as the key of a smart battery that gives no serial number; two such batteries would
// share one item.
const QString kInternalKey = QStringLiteral("__INTERNAL__");

// A registry or description number; a missing one reads as 0.
int integer(const QVariantMap& map, const QString& key) {
    return map.value(key).toInt();
}

// A missing or non-numeric value reads as 0 here too, which processSmart relies on when it tests
// the capacities.
double real(const QVariantMap& map, const QString& key) {
    return map.value(key).toDouble();
}

// The device services searched, in order, with the name a device has when it gives none.
struct DeviceService {
    const char* name;
    // Null means that bluetoothEntries picks the name from the product id.
    const char* defaultName;
};
// The order of the rows is the order of the entries that bluetoothEntries returns.
constexpr DeviceService kDeviceServices[] = {
    {"AppleBluetoothHIDMouse", "Apple Wireless Mouse"},
    {"BNBMouseDevice", "Apple Wireless Mouse"},
    {"IOAppleBluetoothHIDDriver", nullptr}, // mouse or keyboard, by its product id
    {"BNBTrackpadDevice", "Apple Wireless Trackpad"},
    {"AppleBluetoothHIDKeyboard", "Apple Wireless Keyboard"},
};
constexpr int kWirelessMouseProductID = 777;

} // namespace

// ---- items

BatteryStatCollectorItem::BatteryStatCollectorItem(QString key) : _key(std::move(key)) {}

BatteryStatCollectorItem::~BatteryStatCollectorItem() = default;

void BatteryStatCollectorItem::processBattery(const QVariantMap& battery, int type) {
    if (type == BatteryItemSmart)
        processSmart(battery);
    else
        processIOPS(battery);
}

// Works in a fixed order: the state comes from the flags and the current, the time from the state,
// and a running calculating period then overrides the time. The new state is compared with the
// stored one, so it is stored last.
void BatteryStatCollectorItem::processSmart(const QVariantMap& b) {
    _type = BatteryItemSmart;
    if (_name.isEmpty())
        _name = QStringLiteral("Internal Battery");

    // A capacity of 0 says nothing: the level and the health are unknown, never a division by 0.
    const float current = float(real(b, QStringLiteral("CurrentCapacity")));
    _maximumCapacity = float(real(b, QStringLiteral("MaxCapacity")));
    _designCapacity = float(real(b, QStringLiteral("DesignCapacity")));
    // With a current capacity of 4500, a maximum of 5000 and a design capacity of 6250, the level
    // is 90 and the health 80. A maximum above the design capacity gives a health of 100, not
    // more.
    _percentage = _maximumCapacity > 0 ? current / _maximumCapacity * 100.0f : -1.0f;
    _health = _designCapacity > 0 ? std::min(_maximumCapacity / _designCapacity * 100.0f, 100.0f) : -1.0f;
    _cycles = integer(b, QStringLiteral("CycleCount"));
    _amperage = float(real(b, QStringLiteral("Amperage")));
    _voltage = float(real(b, QStringLiteral("Voltage")));

    const bool external = integer(b, QStringLiteral("ExternalConnected")) == 1;
    _source = external ? BatterySourceExternal : BatterySourceBattery;
    const int charging = integer(b, QStringLiteral("IsCharging"));
    const int charged = integer(b, QStringLiteral("FullyCharged"));
    const int amperage = integer(b, QStringLiteral("Amperage"));
    // A battery that says it is discharging drains, whether or not its current can be read.
    const bool discharging = integer(b, QStringLiteral("IsDischarging")) == 1;

    // External power is looked at first. There the charging flag wins over the fully charged one,
    // and with both at 0 the state is not charging.
    qint32 state;
    if (external)
        state = charging != 0  ? BatteryStateCharging
                : charged == 1 ? BatteryStateCharged
                               : BatteryStateNotCharging;
    else if (charging == 1)
        state = BatteryStateCharging;
    else if (!discharging && charged == 0 && amperage == 0)
        state = BatteryStateCharged;
    else
        state = BatteryStateDraining;

    // A time the registry does not give is unknown, not 0 minutes.
    const QVariant remaining = b.value(QStringLiteral("TimeRemaining"));
    const qint32 remainingTime = remaining.isValid() ? remaining.toInt() : kBatteryTimeUnknown;
    // Charging needs a current of at least 1 before the reported time counts: 1500 with 42 minutes
    // remaining gives 42, while a current of 0 gives calculating.
    if (state == BatteryStateCharging)
        _time = amperage >= 1 ? remainingTime : kBatteryTimeCalculating;
    else if (state == BatteryStateCharged)
        _time = kBatteryTimeCharged;
    else if (state == BatteryStateDraining)
        // Without a current to wait for, the time is what the battery tells, else unknown: it
        // would never stop calculating.
        _time = amperage < 0 || discharging ? remainingTime : kBatteryTimeCalculating;
    // Not charging keeps the time of the reading before.

    if (state != _state && !_firstUpdate) {
        // Only a change into charging or draining starts the calculating period. The first reading
        // of an item never does, because leaving the initial unknown state is no real change.
        if (state == BatteryStateCharging || state == BatteryStateDraining) {
            // The callback captures this, so the timer must not outlive the item; that is why the
            // item owns it. A further change replaces the earlier timer and starts the period
            // anew.
            _delayTimer =
                Clock::sharedClock()->scheduleOnce(kBatteryCalculatingPeriod, [this] { cancelDelay(); });
            _delay = true;
        } else {
            // Charged and not charging have no estimate to wait for, so a period still running
            // ends at once.
            _delayTimer.reset();
            _delay = false;
        }
    }
    // Applied after the time was worked out, so that a reading of 180 minutes just after the
    // change to draining still shows as calculating.
    if (_delay)
        _time = kBatteryTimeCalculating;
    _firstUpdate = false;
    _state = state;
}

// A source state that is neither of the two handled here leaves the source and time as they were.
// Unlike processSmart, this has no calculating period.
void BatteryStatCollectorItem::processIOPS(const QVariantMap& d) {
    _type = BatteryItemPowerSource;
    if (_name.isEmpty())
        _name = d.value(kPowerSourceNameKey).toString();

    // The capacity is taken as a percentage as it stands, without dividing by a maximum.
    const QVariant capacity = d.value(kPowerSourceCurrentCapacityKey);
    _percentage = capacity.isValid() ? float(capacity.toInt()) : -1.0f;

    const QString sourceState = d.value(kPowerSourceStateKey).toString();
    if (sourceState == kPowerSourceACPowerState) {
        const QVariant toFull = d.value(kPowerSourceTimeToFullKey);
        // The charged flag is tested before the time. After it, a time to full of 35 means
        // charging with 35 minutes left; a negative one means calculating if the charging flag is
        // set, else charged.
        if (d.contains(kPowerSourceIsChargedKey) && integer(d, kPowerSourceIsChargedKey) == 1) {
            _time = kBatteryTimeCharged;
            _state = BatteryStateCharged;
        } else if (toFull.toInt() >= 0) {
            _state = BatteryStateCharging;
            _time = toFull.toInt();
        } else if (integer(d, kPowerSourceIsChargingKey) != 0) {
            _time = kBatteryTimeCalculating;
            _state = BatteryStateCharging;
        } else {
            _time = kBatteryTimeCharged;
            _state = BatteryStateCharged;
        }
        // Has to follow the chain above: a missing time converts to 0 and would otherwise be shown
        // as 0 minutes.
        if (!toFull.isValid())
            _time = kBatteryTimeUnknown;
        _source = BatterySourceExternal;
    } else if (sourceState == kPowerSourceBatteryPowerState) {
        _source = BatterySourceBattery;
        _state = BatteryStateDraining;
        // A time the source does not give is unknown, not 0 minutes.
        const QVariant toEmpty = d.value(kPowerSourceTimeToEmptyKey);
        // A value of 95 is kept as 95 minutes, and a negative one such as -1 becomes calculating.
        if (!toEmpty.isValid())
            _time = kBatteryTimeUnknown;
        else
            _time = toEmpty.toInt() < 0 ? kBatteryTimeCalculating : toEmpty.toInt();
    }
    _voltage = float(real(d, kPowerSourceVoltageKey));
    _amperage = float(real(d, kPowerSourceCurrentKey));
    // Overrides the state chosen above, on battery power too, but leaves the time alone. The exact
    // comparison works because the level was converted from an integer.
    if (_percentage == 100.0f)
        _state = BatteryStateCharged;
}

// A missing or different text keeps the condition found earlier.
void BatteryStatCollectorItem::addIOPSInfo(const QVariantMap& description) {
    const QString health = description.value(kPowerSourceHealthKey).toString();
    if (health == QLatin1String("Poor"))
        _condition = BatteryConditionPoor;
    else if (health == QLatin1String("Fair"))
        _condition = BatteryConditionFair;
    else if (health == QLatin1String("Good"))
        _condition = BatteryConditionGood;
}

// Clears only the flag. The stored time goes on reading as calculating until the next processSmart
// writes a new one.
void BatteryStatCollectorItem::cancelDelay() {
    _delay = false;
}

QString BatteryStatCollectorItem::description() const {
    // The temporary UTF-8 buffers last until the end of the full expression, so they are still
    // valid while the text is formatted.
    return QString::asprintf("key = %s, name = %s, state = %i, percentage = %.2f, time = %i, source = %i",
                             qUtf8Printable(_key), qUtf8Printable(_name), _state, double(_percentage), _time,
                             _source);
}

// ---- the collector

BatteryStatCollector* BatteryStatCollector::sharedBatteryCollector() {
    return SharedCollector<BatteryStatCollector>::instance();
}

void BatteryStatCollector::cleanupShared() {
    SharedCollector<BatteryStatCollector>::release();
}

bool BatteryStatCollector::sharedExists() {
    return SharedCollector<BatteryStatCollector>::exists();
}

BatteryStatCollector::BatteryStatCollector() {
    setSessionID(Clock::sharedClock()->now());
}

BatteryStatCollector::~BatteryStatCollector() = default;

bool BatteryStatCollector::shouldUpdateStateForSequence(int sequence) {
    // Sequences 0, 6 and 12 sample. In C++ -1 % 6 is -1, not 0, so the countdown value is turned
    // down without a test of its own.
    return sequence % 6 == 0;
}

void BatteryStatCollector::updateStats() {
    // One read of the folder serves both views of it.
    const std::vector<PowerSupply> supplies = PowerSources::sharedPowerSources()->supplies();
    updateWith(smartBatteryProperties(supplies), powerSourceDescriptions(supplies));
}

void BatteryStatCollector::updateWith(const QList<QVariantMap>& smartBatteries,
                                      const QVariantList& descriptions) {
    // Device items are left out because this pass does not read them; clearing their flag would
    // not be made good here.
    for (const auto& item : _items) {
        if (item->type() != BatteryItemBluetooth)
            item->setExists(false);
    }
    // Comes before the power sources, so that the internal battery's item already exists when its
    // power-source entry is looked up.
    processBatteries(smartBatteries, BatteryItemSmart);
    QList<QVariantMap> sources;
    // A description that is not a map turns into an empty one, which has no key and is skipped in
    // processBatteries.
    for (const QVariant& description : descriptions)
        sources.append(description.toMap());
    processBatteries(sources, BatteryItemPowerSource);
    removeMissing(false);
    sendUpdate(HistoryStorageLive);
}

// Finds each reading's item by a key that has to stay the same between passes, or the item would
// be removed and rebuilt and lose its former state. For power sources the serial number is
// preferred, then the id, then the name.
void BatteryStatCollector::processBatteries(const QList<QVariantMap>& batteries, int type) {
    for (const QVariantMap& battery : batteries) {
        QString key;
        if (type == BatteryItemSmart) {
            key = battery.value(QStringLiteral("BatterySerialNumber")).toString();
            if (key.isEmpty())
                key = kInternalKey;
        } else if (battery.contains(kPowerSourceSerialNumberKey)) {
            key = battery.value(kPowerSourceSerialNumberKey).toString();
        } else if (battery.contains(QStringLiteral("Power Source ID"))) {
            key = QString::number(battery.value(QStringLiteral("Power Source ID")).toLongLong());
        } else if (battery.contains(kPowerSourceNameKey)) {
            key = battery.value(kPowerSourceNameKey).toString();
        } else {
            // Without anything to tell it apart, an entry cannot be matched to an item on the next
            // pass.
            continue;
        }
        BatteryStatCollectorItem* item = itemWithKey(key);
        if (!item) {
            // The internal battery's own power-source entry is no item: its smart battery is.
            if (battery.value(kPowerSourceTransportTypeKey).toString() == kPowerSourceInternalTransport)
                continue;
            // This may also return a temporary item with the same key, which then counts as
            // present.
            item = createWithKey(key);
        }
        item->setExists(true);
        // The smart battery's own readings are more detailed, so a power source with its key must
        // not overwrite them. A new item's type is still unknown, so it takes the other branch.
        if (type == BatteryItemPowerSource && item->type() == BatteryItemSmart)
            item->addIOPSInfo(battery);
        else
            item->processBattery(battery, type);
    }
}

// Erasing destroys the item and its timer, so pointers to it must not be used afterwards.
// Temporary items start with the exists flag off and an unknown type, so the pass over batteries
// and power sources removes them unless a reading claims them.
void BatteryStatCollector::removeMissing(bool bluetooth) {
    std::erase_if(_items, [bluetooth](const std::unique_ptr<BatteryStatCollectorItem>& item) {
        return (item->type() == BatteryItemBluetooth) == bluetooth && !item->exists();
    });
}

void BatteryStatCollector::updateBluetooth() {
    const std::vector<DeviceBatteryService> found =
        deviceBatteryServices(PowerSources::sharedPowerSources()->supplies());
    QList<QPair<QString, QVariantMap>> services;
    for (const DeviceBatteryService& service : found)
        services.append({service.service, service.properties});
    updateBluetoothWith(services);
}

// Goes through the services once per row of the table, so the result follows the table's order and
// not that of the input.
QList<BluetoothBatteryEntry>
BatteryStatCollector::bluetoothEntries(const QList<QPair<QString, QVariantMap>>& services) {
    QList<BluetoothBatteryEntry> entries;
    for (const DeviceService& kind : kDeviceServices) {
        const QString serviceName = QLatin1String(kind.name);
        int position = 0;
        for (const auto& [name, properties] : services) {
            if (name != serviceName)
                continue;
            // Counting before the battery check keeps the fallback keys steady when a neighbouring
            // service starts or stops giving a level. If the first of two BNBMouseDevice services
            // has no level and the second no serial number, the second is still BNBMouseDevice-2.
            ++position; // every matched service counts
            if (!properties.contains(QStringLiteral("BatteryPercent")))
                continue;
            QString deviceName = properties.value(QStringLiteral("DeviceName")).toString();
            if (deviceName.isEmpty())
                deviceName = properties.value(QStringLiteral("Product")).toString();
            if (deviceName.isEmpty()) {
                if (kind.defaultName)
                    deviceName = QLatin1String(kind.defaultName);
                else
                    deviceName =
                        properties.value(QStringLiteral("ProductID")).toInt() == kWirelessMouseProductID
                            ? QStringLiteral("Apple Wireless Mouse")
                            : QStringLiteral("Apple Wireless Keyboard");
            }
            QString key = properties.value(QStringLiteral("SerialNumber")).toString();
            if (key.isEmpty())
                key = QStringLiteral("%1-%2").arg(serviceName).arg(position);
            entries.append({{QStringLiteral("name"), deviceName},
                            {QStringLiteral("key"), key},
                            {QStringLiteral("level"), properties.value(QStringLiteral("BatteryPercent"))}});
        }
    }
    return entries;
}

void BatteryStatCollector::updateBluetoothWith(const QList<QPair<QString, QVariantMap>>& services) {
    for (const auto& item : _items) {
        if (item->type() == BatteryItemBluetooth)
            item->setExists(false);
    }
    for (const BluetoothBatteryEntry& entry : bluetoothEntries(services)) {
        const QString key = entry.value(QStringLiteral("key")).toString();
        BatteryStatCollectorItem* item = itemWithKey(key);
        if (!item) {
            // The name and type are set only on creation. Without the type, removeMissing(true)
            // would pass the item over and the next updateWith would drop it.
            item = createWithKey(key);
            item->setName(entry.value(QStringLiteral("name")).toString());
            item->setType(BatteryItemBluetooth);
        }
        item->setPercentage(entry.value(QStringLiteral("level")).toFloat());
        item->setExists(true);
    }
    removeMissing(true);
    // The storage value tells the receiver this update from that of updateWith, which sends
    // HistoryStorageLive.
    sendUpdate(HistoryStorageHour);
}

BatteryStatCollectorItem* BatteryStatCollector::primaryBattery() const {
    for (const auto& item : _items) {
        if (item->type() == BatteryItemSmart)
            return item.get();
    }
    // Without a smart battery this can be a device or a temporary item; null is returned only for
    // an empty list.
    return _items.empty() ? nullptr : _items.front().get();
}

BatteryStatCollectorItem* BatteryStatCollector::itemWithKey(const QString& key) const {
    for (const auto& item : _items) {
        if (!item->temporary() && item->key() == key)
            return item.get();
    }
    return nullptr;
}

// An item that is already present is returned unchanged even when temporary is true; only one
// created here gets the flag.
StatCollectorItem* BatteryStatCollector::itemWithKey(const QString& key, bool temporary) {
    if (!temporary)
        return itemWithKey(key);
    for (const auto& item : _items) {
        if (item->key() == key)
            return item.get();
    }
    BatteryStatCollectorItem* created = createWithKey(key);
    created->setTemporary(true);
    return created;
}

// Reusing a temporary item keeps a key from appearing twice in the list.
BatteryStatCollectorItem* BatteryStatCollector::createWithKey(const QString& key) {
    for (const auto& item : _items) {
        if (item->key() == key) {
            item->setTemporary(false);
            return item.get();
        }
    }
    // Growing the vector moves the owning pointers, not the items, so item pointers handed out
    // earlier stay valid.
    _items.push_back(std::make_unique<BatteryStatCollectorItem>(key));
    return _items.back().get();
}

} // namespace OXT_NS
