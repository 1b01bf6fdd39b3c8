#pragma once

// The one source of battery data in a process: the machine's own batteries (the registry's
// smart-battery services), the power-source entries that are not the internal battery (a UPS),
// and attached devices that report a battery level (mice, trackpads, keyboards). It keeps no
// history and opens no database. The battery module owns its schedule and is its delegate; the
// menu-bar view and the dropdown read its items. Main thread only.

#include "OXTNamespace.h"

#include "StatCollector.h"
#include "StatCollectorItem.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace OXT_NS {

class ClockTimer;

enum BatteryItemType : qint32 {
    BatteryItemUnknown = -1,
    BatteryItemSmart = 0,       // an internal smart battery
    BatteryItemPowerSource = 1, // an entry of the power-source list (a UPS)
    BatteryItemBluetooth = 2,   // an attached device's battery
};

enum BatterySource : qint32 {
    BatterySourceUnknown = -1,
    BatterySourceBattery = 0,
    BatterySourceExternal = 1
};

enum BatteryState : qint32 {
    BatteryStateUnknown = -1,
    BatteryStateCharged = 0,
    BatteryStateCharging = 1,
    BatteryStateDraining = 2,
    BatteryStateNotCharging = 3, // on external power, not charging
};

enum BatteryCondition : qint32 {
    BatteryConditionUnknown = 0,
    BatteryConditionPoor = 1,
    BatteryConditionFair = 2,
    BatteryConditionGood = 3,
};

// Sentinels of `time` (minutes otherwise).
constexpr qint32 kBatteryTimeCalculating = -1; // calculating, or not available
constexpr qint32 kBatteryTimeCharged = -2;     // nothing to show
constexpr qint32 kBatteryTimeUnknown = -3;

// How long a battery's time reads "calculating" after it starts charging or draining.
constexpr double kBatteryCalculatingPeriod = 10.0;

class BatteryStatCollectorItem : public StatCollectorItem {
public:
    explicit BatteryStatCollectorItem(QString key);
    ~BatteryStatCollectorItem() override;

    // A smart-battery property dictionary (type 0) or a power-source description (any other).
    void processBattery(const QVariantMap& battery, int type);
    void processSmart(const QVariantMap& battery);
    void processIOPS(const QVariantMap& description);
    // The power-source health text of this battery ("Poor", "Fair", "Good") sets its condition.
    void addIOPSInfo(const QVariantMap& description);
    // Ends the calculating period.
    void cancelDelay();

    // "key = %@, name = %@, state = %i, percentage = %.2f, time = %i, source = %i"
    QString description() const;

    bool delay() const { return _delay; }
    bool firstUpdate() const { return _firstUpdate; }
    qint32 type() const { return _type; }
    void setType(qint32 type) { _type = type; }
    // Percent of the design capacity; -1 unknown.
    float health() const { return _health; }
    qint32 time() const { return _time; }
    qint32 source() const { return _source; }
    qint32 state() const { return _state; }
    // 0 to 100; -1 unknown.
    float percentage() const { return _percentage; }
    void setPercentage(float percentage) { _percentage = percentage; }
    float designCapacity() const { return _designCapacity; }
    float maximumCapacity() const { return _maximumCapacity; }
    qint32 cycles() const { return _cycles; }
    float amperage() const { return _amperage; }
    float voltage() const { return _voltage; }
    bool exists() const { return _exists; }
    void setExists(bool exists) { _exists = exists; }
    qint32 condition() const { return _condition; }
    const QString& key() const { return _key; }
    const QString& name() const { return _name; }
    void setName(const QString& name) { _name = name; }

private:
    bool _delay = false;
    bool _firstUpdate = true;
    qint32 _type = BatteryItemUnknown;
    float _health = -1;
    qint32 _time = kBatteryTimeCalculating;
    qint32 _source = BatterySourceUnknown;
    qint32 _state = BatteryStateUnknown;
    float _percentage = -1;
    float _designCapacity = 0;
    float _maximumCapacity = 0;
    qint32 _cycles = 0;
    float _amperage = 0;
    float _voltage = 0;
    bool _exists = false;
    qint32 _condition = BatteryConditionUnknown;
    QString _key;
    QString _name;
    std::unique_ptr<ClockTimer> _delayTimer;
};

// One attached device's battery as a scan finds it: "name", "key", "level".
using BluetoothBatteryEntry = QVariantMap;

class BatteryStatCollector : public StatCollector {
public:
    static BatteryStatCollector* sharedBatteryCollector();
    // Ends the shared collector's timers and forgets it; the next use starts afresh.
    static void cleanupShared();
    static bool sharedExists();

    BatteryStatCollector();
    ~BatteryStatCollector() override;

    // Samples every sixth tick (-1, the start countdown, does not sample).
    bool shouldUpdateStateForSequence(int sequence) override;
    // Re-reads the batteries and the power-source list, then tells the delegate (mode 0).
    void updateStats() override;
    // Re-scans attached devices, then tells the delegate (mode 1).
    void updateBluetooth();

    // The update pass over given readings (what updateStats reads from the machine).
    void updateWith(const QList<QVariantMap>& smartBatteries, const QVariantList& descriptions);
    // The scan over given services (what updateBluetooth reads from the machine).
    void updateBluetoothWith(const QList<QPair<QString, QVariantMap>>& services);

    const std::vector<std::unique_ptr<BatteryStatCollectorItem>>& items() const { return _items; }
    // The first internal battery; else the first item; else none.
    BatteryStatCollectorItem* primaryBattery() const;
    // The present item of that key.
    BatteryStatCollectorItem* itemWithKey(const QString& key) const;
    // With `temporary` true, temporary items match too and a missing one is made temporary.
    StatCollectorItem* itemWithKey(const QString& key, bool temporary) override;
    // The item of that key (no longer temporary), else a new one appended to the list.
    BatteryStatCollectorItem* createWithKey(const QString& key);

    // The device entries of a scan, in the order of the service names searched.
    static QList<BluetoothBatteryEntry> bluetoothEntries(const QList<QPair<QString, QVariantMap>>& services);

private:
    void processBatteries(const QList<QVariantMap>& batteries, int type);
    void removeMissing(bool bluetooth);

    std::vector<std::unique_ptr<BatteryStatCollectorItem>> _items;
};

} // namespace OXT_NS
