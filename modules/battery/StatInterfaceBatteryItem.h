#pragma once

// One block of the battery menu, for one item of the battery collector: the rows of a battery
// or UPS (name, state and level, condition, health, charge bar, with the capacities and the
// current in submenus), or of an attached device (name with level, charge bar). Its type and
// layout are fixed when it is made. Main thread only.

#include "OXTNamespace.h"

#include <QString>

#include <memory>
#include <optional>

class QMenu;
class QWidgetAction;

namespace OXT_NS {

class BatteryBarGraph;
class BatteryStatCollectorItem;
class StatInterfaceTextField;
class StatInterfaceView;

class StatInterfaceBatteryItem {
public:
    // initWithType: - the layout of a device row for type 2, of a battery row otherwise.
    explicit StatInterfaceBatteryItem(qint32 type);
    ~StatInterfaceBatteryItem();

    // The texts and the bar from the collector's item.
    void updateWithCollector(const BatteryStatCollectorItem& battery);
    static QString conditionForBattery(const BatteryStatCollectorItem& battery);
    static std::optional<QString> timeForBattery(const BatteryStatCollectorItem& battery);

    QWidgetAction* nameItem() const { return _nameItem.get(); }
    QWidgetAction* statusItem() const { return _statusItem.get(); }
    QWidgetAction* healthItem() const { return _healthItem.get(); }
    QWidgetAction* capacityItem() const { return _capacityItem.get(); }
    QWidgetAction* powerItem() const { return _powerItem.get(); }
    QWidgetAction* graphItem() const { return _graphItem.get(); }
    QWidgetAction* conditionItem() const { return _conditionItem.get(); }

    const QString& key() const { return _key; }
    void setKey(const QString& key) { _key = key; }
    bool exists() const { return _exists; }
    void setExists(bool exists) { _exists = exists; }
    qint32 type() const { return _type; }
    bool hasCondition() const { return _hasCondition; }
    bool hasHealth() const { return _hasHealth; }

    StatInterfaceTextField* nameValue() const { return _nameValue; }
    StatInterfaceTextField* percentageValue() const { return _percentageValue; }
    StatInterfaceTextField* stateValue() const { return _stateValue; }
    StatInterfaceTextField* cyclesValue() const { return _cyclesValue; }
    StatInterfaceTextField* healthValue() const { return _healthValue; }
    StatInterfaceTextField* currentCapacityValue() const { return _currentCapacityValue; }
    StatInterfaceTextField* designCapacityValue() const { return _designCapacityValue; }
    StatInterfaceTextField* amperageValue() const { return _amperageValue; }
    StatInterfaceTextField* voltageValue() const { return _voltageValue; }
    StatInterfaceTextField* conditionValue() const { return _conditionValue; }
    BatteryBarGraph* graph() const { return _graph; }

private:
    std::unique_ptr<QWidgetAction> _nameItem, _statusItem, _healthItem, _capacityItem, _powerItem, _graphItem,
        _conditionItem;
    std::unique_ptr<QMenu> _healthMenu, _statusMenu;

    StatInterfaceTextField *_nameValue = nullptr, *_percentageValue = nullptr, *_stateValue = nullptr,
                           *_cyclesValue = nullptr, *_healthValue = nullptr, *_currentCapacityValue = nullptr,
                           *_designCapacityValue = nullptr, *_amperageValue = nullptr,
                           *_voltageValue = nullptr, *_conditionValue = nullptr;
    BatteryBarGraph* _graph = nullptr;

    bool _hasCondition = false;
    bool _hasHealth = false;
    QString _key;
    bool _exists = false;
    qint32 _type;
};

} // namespace OXT_NS
