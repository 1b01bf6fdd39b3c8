#pragma once

// The battery module's menu: a header, then a block of rows per battery, UPS and attached device
// of the battery collector (StatInterfaceBatteryItem), and the launcher row when "ShowLauncher"
// is set. In the combined extra it also gives the summary row: the primary battery's level and
// time over its bar, kept current whether the menu is open or not. Rows follow the collector's
// battery updates only while the menu is open, and are refreshed at once when it opens.

#include "OXTNamespace.h"

#include "BarGraph.h"
#include "StatInterfaceDropdown.h"
#include "StatInterfaceTextField.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <vector>

namespace OXT_NS {

class BatteryStatCollectorItem;
class StatInterfaceBatteryItem;
class StatInterfaceButton;

class StatInterfaceBattery : public StatInterfaceDropdown {
    Q_OBJECT
public:
    explicit StatInterfaceBattery(bool combined);
    ~StatInterfaceBattery() override;

    // Refreshes for a collector update of `mode`: the summary and, while open, the rows (mode 0).
    void batteryCollectorUpdatedForMode(int mode);
    void forceUpdate() override;
    // Refills the menu: header, filler, each row's items, then the launcher row.
    void rebuildMenu();

    StatInterfaceBatteryItem* itemWithKey(const QString& key) const;
    // The summary's time text.
    static QString timeForBattery(const BatteryStatCollectorItem& battery);

    const std::vector<std::unique_ptr<StatInterfaceBatteryItem>>& items() const { return _items; }
    QWidgetAction* header() const { return _header.get(); }
    QWidgetAction* buttonsMenuItem() const { return _buttonsMenuItem.get(); }
    QList<StatInterfaceButton*> launcherButtons() const { return _launcherButtons; }
    StatInterfaceTextField* combinedText() const { return _combinedText.data(); }
    BarGraph* combinedGraph() const { return _combinedGraph.data(); }

private:
    std::vector<std::unique_ptr<StatInterfaceBatteryItem>> _items;
    std::unique_ptr<QWidgetAction> _header, _buttonsMenuItem;
    // Fillers and spacers the menu shows now, made afresh by each rebuild.
    std::vector<std::unique_ptr<QWidgetAction>> _separators;
    QList<StatInterfaceButton*> _launcherButtons;
    QPointer<StatInterfaceTextField> _combinedText;
    QPointer<BarGraph> _combinedGraph;
};

} // namespace OXT_NS
