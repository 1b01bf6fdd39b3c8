#pragma once

// The network module's menu: one group of rows per network service (StatInterfaceNetworkItem),
// connected services first, at most kMostServiceRows of them; the public address; the location (network set)
// row with its submenu when there are two sets or more; the five processes receiving most (from the daemon);
// and, with "ShowLauncher", the launcher row. One set of hour, day and week graphs serves every service: it
// moves into the submenu of the graph row under the pointer. In the combined extra it also gives the module's
// summary row: the total download and upload rates.
//
// While the menu is open it follows every live sample and has the process poller ask the daemon
// for "networkProcesses"; closing it stops the poller and tells the daemon at once. A chosen
// location is switched by the daemon ("setNetworkSet:"). Main thread only.

#include "OXTNamespace.h"

#include "OXTDaemonConnection.h"
#include "StatInterfaceDropdown.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QWidgetAction;

namespace OXT_NS {

class NetworkGraph;
class StatInterfaceButton;
class StatInterfaceNetworkItem;
class StatInterfaceProcessItem;
class StatInterfaceTextField;
class StatInterfaceView;

class StatInterfaceNetwork : public StatInterfaceDropdown, public DaemonConnectionClient {
    Q_OBJECT
public:
    // The most services the menu lists (each a group of up to seven rows); the others are left
    // out, and the log says so once.
    static constexpr size_t kMostServiceRows = 16;

    static QString processesSelector();         // "networkProcesses"
    static QString processesStopNotification(); // "OxtalMenusProcessesStopNetwork"

    // `combined`: the dropdown of the combined extra, which also builds the summary row.
    explicit StatInterfaceNetwork(bool combined);
    ~StatInterfaceNetwork() override;

    void rebuildMenu();
    // Refreshes for a collector update of `mode` (a HistoryStorageType; 4 does nothing).
    void networkCollectorUpdatedForMode(int mode);
    void forceUpdate() override;
    void updatePublicIP(const QString& address);
    // The location submenu from the network sets, and the current set's name.
    void updateLocations();
    // A location row was chosen: the daemon makes that set current.
    void changeSet(const QString& identifier);
    void deamonConnectionReady() override;
    // The rows of one "networkProcesses" answer (see ProcessesMenuNotifier).
    void gotProcesses(const std::optional<QVariantList>& processes);
    int processListsShown() const;

    StatInterfaceNetworkItem* itemWithKey(const QString& key) const;
    // Binds the history graphs to a service.
    void resetGraphs(const QString& serviceKey);

    void menuWillHighlightItem(QMenu* menu, QAction* item) override;

    // Texts with the settings of now.
    static QString formattedBandwidth(double bytesPerSecond);
    static QString formattedBandwidthTotal(double bytes);
    static QString formattedProcessBandwidth(double bytesPerSecond);

    // What the menu holds, for those who look at it.
    const std::vector<std::unique_ptr<StatInterfaceNetworkItem>>& items() const { return _items; }
    const std::vector<std::unique_ptr<StatInterfaceProcessItem>>& processItems() const {
        return _processItems;
    }
    const QList<NetworkGraph*>& historyGraphs() const { return _historyGraphs; }
    QMenu* locationSubmenu() const { return _locationSubmenu.get(); }
    QStringList locationNames() const;
    QWidgetAction* locationItem() const { return _locationItem.get(); }
    QWidgetAction* ipItem() const { return _ipItem.get(); }
    QWidgetAction* processItem() const { return _processItem.get(); }
    QWidgetAction* historyItem() const { return _historyItem.get(); }
    QWidgetAction* buttonsItem() const { return _buttonsItem.get(); }
    StatInterfaceTextField* ipValue() const { return _ipValue; }
    StatInterfaceTextField* locationValue() const { return _locationValue; }
    StatInterfaceTextField* combinedDownload() const { return _combinedDownload; }
    StatInterfaceTextField* combinedUpload() const { return _combinedUpload; }
    const QString& newLocation() const { return _newLocation; }
    QList<StatInterfaceButton*> launcherButtons() const { return _launcherButtons; }
    // Times the menu was rebuilt.
    int rebuildCount() const { return _rebuilds; }

private:
    void loadInterface();
    void loadHistoryMenu();
    void showProcesses(const QVariantList& processes);
    void refreshRows();

    std::vector<std::unique_ptr<StatInterfaceNetworkItem>> _items;
    std::unique_ptr<QWidgetAction> _header, _headerHistory, _historyItem, _locationItem, _ipItem,
        _processItem, _buttonsItem;
    std::vector<std::unique_ptr<QWidgetAction>> _separators;
    std::vector<std::unique_ptr<QWidgetAction>> _locationRows;
    std::unique_ptr<QMenu> _locationSubmenu;
    QList<NetworkGraph*> _historyGraphs;
    std::vector<std::unique_ptr<StatInterfaceProcessItem>> _processItems;
    StatInterfaceTextField* _ipValue = nullptr;
    StatInterfaceTextField* _locationValue = nullptr;
    StatInterfaceTextField* _combinedDownload = nullptr;
    StatInterfaceTextField* _combinedUpload = nullptr;
    QList<StatInterfaceButton*> _launcherButtons;
    QList<QString> _locationNames;
    QString _newLocation;
    QString _historyService;
    int _rebuilds = 0;
};

} // namespace OXT_NS
