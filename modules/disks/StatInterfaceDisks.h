#pragma once

// The disk module's menu: one group of rows per kind of volume ("DISKS", "NETWORK",
// "REMOVEABLE", "NOT MOUNTED", "OTHER"), each mounted disk volume with its name, its space (whose
// "History" submenu holds the space and activity graphs and the drive's activity) and its
// drive's SMART verdict, and each volume that is not mounted, disk image or optical disc with a
// one-line button; then the launcher row when "ShowLauncher" is set. In the combined extra it
// also gives the summary row: the startup volume's used-space bar, kept current whether the menu
// is open or not. Rows follow the collectors only while the menu is open, and are brought up to
// date at once when it opens. Main thread only.

#include "OXTNamespace.h"

#include "BarGraph.h"
#include "StatInterfaceDropdown.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QWidgetAction;

namespace OXT_NS {

class DiskActivityGraph;
class DiskActivityStatCollectorItem;
class DiskGraph;
class DiskStatCollectorItem;
class StatInterfaceButton;
class StatInterfaceDiskItem;

// One entry of the row list: a volume and the drive holding it, when known.
struct DiskRowInfo {
    const DiskStatCollectorItem* diskCollector = nullptr;
    QString key;
    QString bsd; // the whole disk's device name
    const DiskActivityStatCollectorItem* activityCollector = nullptr;
};

class StatInterfaceDisks : public StatInterfaceDropdown {
    Q_OBJECT
public:
    explicit StatInterfaceDisks(bool combined);
    ~StatInterfaceDisks() override;

    // The volumes grouped by the drive holding them, found through every layer (a volume on no
    // known drive stands alone, one over several drives is listed with each); temporary volumes,
    // volumes without a name and "Recovery HD" are left out.
    QList<DiskRowInfo> disks() const;

    void diskCollectorUpdatedForMode(int mode);
    void activityCollectorUpdatedForMode(int mode);
    void smartCollectorUpdated();
    void rebuildMenu();
    void forceUpdate() override;
    void menuWillHighlightItem(QMenu* menu, QAction* item) override;

    StatInterfaceDiskItem* itemWithKey(const QString& key) const;
    // Points the six history graphs at the row's volume and drive.
    void resetGraphs(const StatInterfaceDiskItem& row);

    const std::vector<std::unique_ptr<StatInterfaceDiskItem>>& items() const { return _items; }
    const QList<DiskGraph*>& spaceHistoryGraphs() const { return _spaceHistoryGraphs; }
    const QList<DiskActivityGraph*>& activityHistoryGraphs() const { return _activityHistoryGraphs; }
    QWidgetAction* buttonsItem() const { return _buttonsItem.get(); }
    QWidgetAction* spaceHistoryItem() const { return _spaceHistoryItem.get(); }
    QWidgetAction* activityHistoryItem() const { return _activityHistoryItem.get(); }
    BarGraph* combinedGraph() const { return _combinedGraph.data(); }
    QList<StatInterfaceButton*> launcherButtons() const { return _launcherButtons; }

private:
    void updateRow(StatInterfaceDiskItem& row, const DiskRowInfo& info);
    // The disk the volume's device sits on (itself for a whole-disk file system); empty when
    // not known.
    QString wholeDiskOf(const DiskStatCollectorItem& volume) const;
    void sortItems();

    std::vector<std::unique_ptr<StatInterfaceDiskItem>> _items;
    std::unique_ptr<QWidgetAction> _headerSpace, _headerActivity, _spaceHistoryItem, _activityHistoryItem,
        _buttonsItem;
    std::vector<std::unique_ptr<QWidgetAction>> _separators;
    QList<DiskGraph*> _spaceHistoryGraphs;
    QList<DiskActivityGraph*> _activityHistoryGraphs;
    QList<StatInterfaceButton*> _launcherButtons;
    QPointer<BarGraph> _combinedGraph;
};

} // namespace OXT_NS
