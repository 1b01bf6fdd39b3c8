#pragma once

// The network module: its menu-bar view and its menu, the shared network collector with its
// history, the collector's updates routed to the view and the menu, the network configuration
// and settings notifications, and the public address (the router's first, the address-echo
// lookup at most once an hour). In the combined extra it is the module of the key "4".
//
// Set-up reloads the network history on the thread pool into a collector of its own and hands
// it over on the main thread; only then does the module become the collector's delegate, start
// logging and join the process poller. A module unloaded before that point starts nothing.
//
// The menu is built after the bar's first frame (OXTModule::setupInterface) or when first asked
// for; the public address found meanwhile is kept for it, and one built once the module runs takes
// the collector's latest figures and then joins the poller.

#include "OXTNamespace.h"

#include "OXTModule.h"
#include "StatCollector.h"

#include <memory>

namespace OXT_NS {

class ExternalAddressPolicy;
class StatInterfaceNetwork;

class OXTNetworkModule : public OXTModule, public StatCollectorDelegate {
    Q_OBJECT
public:
    static QString preferencesNotification(); // "OxtalMenusNetworkPreferencesChanged"
    static QString databaseIdentifier();      // "network"

    OXTNetworkModule();
    ~OXTNetworkModule() override;

    void loadViewWithExtra(OXTMenuExtra* extra) override;
    void setup() override;
    void loadNotifications() override;
    QString moduleName() override;
    QMenu* menu() override;
    void rebuildMenu() override;
    QWidget* combinedView() override;
    void partialUnload() override;
    void willUnload() override;

    // StatCollectorDelegate
    void collector(StatCollector* collector, int mode) override;

    void preferencesChanged(const Notification& notification);
    void networkSetupChanged();

    // The menu (built now if it was left for later).
    StatInterfaceNetwork* interface();
    ExternalAddressPolicy* addressPolicy() const { return _address.get(); }
    bool isRunning() const { return _running; }
    OXTMenuExtra* extra() const { return _extra; }

protected:
    void buildInterface() override;

private:
    // The public address text, shown now and kept for a menu built later.
    void showPublicIP(const QString& address);

    std::unique_ptr<StatInterfaceNetwork> _interface;
    std::unique_ptr<ExternalAddressPolicy> _address;
    QString _publicIP;
    bool _running = false;
    bool _observing = false;
};

} // namespace OXT_NS
