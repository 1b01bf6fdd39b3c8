#pragma once

// The sensors module's menu: a header, the fan speed sets row (the stored sets and one slider per
// fan; not on an emulated SMC), one row per sensor and drive grouped by kind, and the launcher
// row when "ShowLauncher" is set. One history block (the hour, 24-hour and 7-day graphs) follows
// the highlighted sensor row into its submenu. In the combined extra it also gives the summary
// row: the model's main temperature, kept current whether the menu is open or not.

#include "OXTNamespace.h"

#include "StatInterfaceDropdown.h"
#include "StatInterfaceTextField.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QWidgetAction;

namespace OXT_NS {

class SensorGraph;
class StatInterfaceButton;
class StatInterfaceFanSliderItem;
class StatInterfaceSensorItem;

class StatInterfaceSensors : public StatInterfaceDropdown {
    Q_OBJECT
public:
    explicit StatInterfaceSensors(bool combined);
    ~StatInterfaceSensors() override;

    // A collector update of `mode` (0 live, 1 hour, 2 day, 3 week), or 0 after new drive
    // temperatures.
    void sensorsCollectorUpdatedForMode(int mode);
    void forceUpdate() override;
    void rebuildMenu();
    void updateFanSets();
    void loadFanSliders();
    // The sliders' speeds to the fan controller; the fan sets row then reads "Custom".
    void loadFanSetFromSliders();
    // Points the graphs at the sensor of `key`.
    void resetGraphs(const QString& key);
    // A fan speed set chosen from the list ("" for Default).
    void changeFanSet(const QString& identifier);

    void menuWillHighlightItem(QMenu* menu, QAction* item) override;

    StatInterfaceSensorItem* itemWithKey(const QString& key) const;
    const std::vector<std::unique_ptr<StatInterfaceSensorItem>>& items() const { return _items; }
    const std::vector<std::unique_ptr<StatInterfaceFanSliderItem>>& sliders() const { return _sliders; }
    QList<SensorGraph*> historyGraphs() const;
    QMenu* fanSetsMenu() const { return _fanSetsMenu.get(); }
    QWidgetAction* historyItem() const { return _historyItem.get(); }
    StatInterfaceTextField* activeSetValue() const { return _activeSetValue; }
    StatInterfaceTextField* combinedName() const { return _combinedName.data(); }
    StatInterfaceTextField* combinedValue() const { return _combinedValue.data(); }

private:
    void loadHistoryMenu();
    void refreshRows();
    void updateSummary();

    std::vector<std::unique_ptr<StatInterfaceSensorItem>> _items;
    std::unique_ptr<QWidgetAction> _header, _headerHistory, _historyItem, _fanSetsMenuitem, _fanSliderItem,
        _buttonsMenuItem, _noSensorsItem;
    std::unique_ptr<QMenu> _fanSetsMenu;
    QPointer<QMenu> _historyHolder;
    QList<QPointer<SensorGraph>> _graphs;
    StatInterfaceTextField* _activeSetValue = nullptr;
    std::vector<std::unique_ptr<StatInterfaceFanSliderItem>> _sliders;
    bool _loadedSliders = false;
    // Fillers and dividers the menus show now, made afresh by each rebuild.
    std::vector<std::unique_ptr<QWidgetAction>> _separators, _setSeparators, _setEntries;
    QPointer<StatInterfaceTextField> _combinedName, _combinedValue;
};

} // namespace OXT_NS
