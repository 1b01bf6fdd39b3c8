#pragma once

// The rows of one network service in the network menu: a name row with the interface icon,
// the service name, a status text and a status light; the connect time and link speed of
// dial-up and VPN services; one row per address (a click copies it); a rates row whose submenu
// shows totals and peaks; and a small history graph whose submenu receives the menu's shared
// history graphs. For dial-up and VPN services the name row opens a submenu with a Connect or
// Disconnect button and the service's configurations; choosing one marks it as the one to
// dial in the dial-up domain. The dropdown creates the rows, fills their texts and decides
// which of them to show. Main thread only.

#include "OXTNamespace.h"

#include "MenuDelegate.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QWidgetAction;

namespace OXT_NS {

class NetworkConnection;
class NetworkGraph;
class StatInterfaceMenuButton;
class StatInterfaceTextField;
class StatInterfaceView;

// The status text and the toggle's title of a NetworkConnectionStatus ("Unknown" and
// "Connect" for values it does not know); an empty title leaves the button as it is.
struct NetworkStatusTexts {
    QString status;
    QString button;
};
NetworkStatusTexts networkStatusTexts(int status);
// -1 (always-on and up) and 8 (PPP connected).
bool networkStatusIsConnected(int status);
// 2 connected, 1 between states (1 to 7, 9 to 13), 0 everything else.
int networkBasicStatus(int status);
// The icon's name for a service's hardware type and name.
QString networkIconName(const QString& hardware, const QString& name);

// The dial-up domain's configurations of one service, and choosing one: the configuration
// `uniqueIdentifier` (empty: none, "Default") is marked "ConnectByDefault" and every other
// unmarked. False when the domain has no list for the service or nothing would change.
bool selectDialUpConfiguration(const QString& service, const QString& uniqueIdentifier);
// The configuration marked to dial, empty when there is none.
QVariantMap defaultDialUpConfiguration(const QString& service);

class StatInterfacePPPConfigItem : public QObject {
    Q_OBJECT
public:
    // initWithTitle:
    explicit StatInterfacePPPConfigItem(const QString& title);
    ~StatInterfacePPPConfigItem() override;

    QString key;       // the configuration's "UniqueIdentifier"; empty for "Default"
    QString interface; // the service key
    QWidgetAction* menuitem() const { return _menuitem.get(); }

    // Closes the menu that holds the entry and marks this configuration.
    void select();

private:
    std::unique_ptr<QWidgetAction> _menuitem;
};

class StatInterfaceNetworkItem : public QObject, public MenuDelegate {
    Q_OBJECT
public:
    StatInterfaceNetworkItem();
    ~StatInterfaceNetworkItem() override;

    QString key;
    int index = 0;
    bool exists = false;
    int status = -3;
    bool ppp = false;
    double speed = 0;
    double lastuodate = 0;

    // setIcon from loadIconWithHardware:name:.
    void loadIconWithHardware(const QString& hardware, const QString& name);
    QString iconName() const { return _iconName; }
    // The PPP submenu, once for a dial-up or VPN service.
    void loadPPPMenuWithHardware(const QString& hardware);
    void updatePPPMenu();
    // Connects or disconnects the service.
    void toggle();
    void updateStatus();
    bool isConnected() const { return networkStatusIsConnected(status); }
    int basicStatus() const { return networkBasicStatus(status); }
    // Connected rows first, then those between states, then the rest; on a tie the lower index.
    static bool sortsBefore(const StatInterfaceNetworkItem& a, const StatInterfaceNetworkItem& b);

    void updateIPs(const QStringList& v4, const QStringList& v6);
    // Copies the address to the clipboard and closes the menu holding the rows.
    void copyIP(const QString& address);

    // MenuDelegate of the PPP submenu.
    void menuWillHighlightItem(QMenu* menu, QAction* item) override;
    void menuDidClose(QMenu* menu) override;

    QWidgetAction* nameItem() const { return _nameItem.get(); }
    QWidgetAction* bandwidthItem() const { return _bandwidthItem.get(); }
    QWidgetAction* graphItem() const { return _graphItem.get(); }
    QWidgetAction* timeItem() const { return _timeItem.get(); }
    QWidgetAction* speedItem() const { return _speedItem.get(); }
    QList<QWidgetAction*> ipItems() const;
    QStringList ipAddresses() const;

    StatInterfaceView* nameView() const { return _nameView; }
    StatInterfaceView* bandwidthView() const { return _bandwidthView; }
    StatInterfaceView* graphView() const { return _graphView; }
    StatInterfaceTextField* nameValue() const { return _nameValue; }
    StatInterfaceTextField* statusValue() const { return _statusValue; }
    StatInterfaceTextField* downloadValue() const { return _downloadValue; }
    StatInterfaceTextField* uploadValue() const { return _uploadValue; }
    StatInterfaceTextField* totalDownloadValue() const { return _totalDownloadValue; }
    StatInterfaceTextField* totalUploadValue() const { return _totalUploadValue; }
    StatInterfaceTextField* peakDownloadValue() const { return _peakDownloadValue; }
    StatInterfaceTextField* peakUploadValue() const { return _peakUploadValue; }
    StatInterfaceTextField* speedValue() const { return _speedValue; }
    StatInterfaceTextField* timeValue() const { return _timeValue; }
    NetworkGraph* graph() const { return _graph; }
    // The status light's image name.
    QString statusLight() const { return _statusLight; }

    QMenu* pppMenu() const { return _pppMenu.get(); }
    StatInterfaceMenuButton* connectToggleButton() const { return _connectToggleButton; }
    QWidgetAction* configItem() const { return _configItem.get(); }
    const std::vector<std::unique_ptr<StatInterfacePPPConfigItem>>& pppConfigItems() const {
        return _pppConfigItems;
    }

private:
    QString _iconName;
    QString _statusLight;
    std::unique_ptr<QWidgetAction> _nameItem, _bandwidthItem, _graphItem, _timeItem, _speedItem;
    std::vector<std::unique_ptr<QWidgetAction>> _ipItems;
    std::unique_ptr<QMenu> _bandwidthMenu, _graphMenu;
    StatInterfaceView *_nameView = nullptr, *_bandwidthView = nullptr, *_graphView = nullptr;
    QLabel* _icon = nullptr;
    QLabel* _connectionStatusIcon = nullptr;
    StatInterfaceTextField *_nameValue = nullptr, *_statusValue = nullptr, *_downloadValue = nullptr,
                           *_uploadValue = nullptr, *_totalDownloadValue = nullptr, *_totalUploadValue = nullptr,
                           *_peakDownloadValue = nullptr, *_peakUploadValue = nullptr, *_speedValue = nullptr,
                           *_timeValue = nullptr;
    NetworkGraph* _graph = nullptr;

    std::unique_ptr<NetworkConnection> _pppConnection;
    std::unique_ptr<QMenu> _pppMenu;
    std::unique_ptr<QWidgetAction> _connectToggleItem, _configItem;
    std::vector<std::unique_ptr<QWidgetAction>> _pppFillers;
    StatInterfaceMenuButton* _connectToggleButton = nullptr;
    std::vector<std::unique_ptr<StatInterfacePPPConfigItem>> _pppConfigItems;
};

} // namespace OXT_NS
