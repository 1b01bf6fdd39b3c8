#include "OXTNetworkModule.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "ExternalAddressPolicy.h"
#include "NotificationCenter.h"
#include "OXTDaemonConnection.h"
#include "OXTIPFetcher.h"
#include "OXTLocalizedString.h"
#include "OXTMenuExtra.h"
#include "OXTProcesses.h"
#include "OxtalNetworkMenuExtraView.h"
#include "PortMapper.h"
#include "StatInterfaceNetwork.h"

#include <QPointer>

namespace OXT_NS {

namespace {

const QString kSetupChanged = QStringLiteral("NETWORK_SETUP_CHANGED");

QStringList textAttributeKeys() {
    return {QStringLiteral("NetworkDownloadAttributes"), QStringLiteral("NetworkUploadAttributes")};
}

} // namespace

QString OXTNetworkModule::preferencesNotification() {
    return QStringLiteral("OxtalMenusNetworkPreferencesChanged");
}

QString OXTNetworkModule::databaseIdentifier() {
    return QStringLiteral("network");
}

OXTNetworkModule::OXTNetworkModule() = default;

OXTNetworkModule::~OXTNetworkModule() {
    if (_observing) {
        NotificationCenter::defaultCenter()->removeObserver(this);
        DistributedNotificationCenter::defaultCenter()->removeObserver(this, preferencesNotification());
    }
    // The combined-menu item shows the menu's summary row and has the menu as its submenu.
    _menuItem.reset();
    _address.reset();
    _interface.reset();
}

void OXTNetworkModule::loadViewWithExtra(OXTMenuExtra* extra) {
    _view = std::make_unique<OxtalNetworkMenuExtraView>(QRect(0, 0, 20, 22), extra);
}

void OXTNetworkModule::setup() {
    // 1.-3. The menu (now or after the bar's first frame: buildInterface) and the shared collector
    // (which reads the services), then the public address.
    setupInterface();
    NetworkStatCollector* network = NetworkStatCollector::sharedNetworkCollector();
    _address =
        std::make_unique<ExternalAddressPolicy>([this](const QString& address) { showPublicIP(address); });
    _address->setup();
    showPublicIP(ExternalAddressPolicy::notAvailableText());

    // 4.-5. The history on the thread pool, then delegate, logging and poller on the main thread.
    QPointer<OXTNetworkModule> self(this);
    network->startHistory(databaseIdentifier(), [self] {
        if (!self || !SharedCollector<NetworkStatCollector>::exists())
            return;
        NetworkStatCollector* collector = NetworkStatCollector::sharedNetworkCollector();
        collector->setDelegate(self.data());
        collector->startLogging();
        OXTDaemonConnection::sharedServerConnection();
        if (self->_interface)
            self->_interface->attachToPoller();
        self->_running = true;
    });
}

void OXTNetworkModule::buildInterface() {
    const bool combined = _extra && _extra->variant() == OXTMenuExtra::Variant::Combined;
    _interface = std::make_unique<StatInterfaceNetwork>(combined);
    if (!_publicIP.isEmpty())
        _interface->updatePublicIP(_publicIP);
    if (!_running)
        return;
    // Built after the set-up finished: the latest figures, as a menu built first would have them,
    // then the poller.
    _interface->networkCollectorUpdatedForMode(HistoryStorageLive);
    _interface->attachToPoller();
}

StatInterfaceNetwork* OXTNetworkModule::interface() {
    ensureInterface();
    return _interface.get();
}

void OXTNetworkModule::showPublicIP(const QString& address) {
    _publicIP = address;
    if (_interface)
        _interface->updatePublicIP(address);
}

void OXTNetworkModule::loadNotifications() {
    _observing = true;
    NotificationCenter::defaultCenter()->addObserver(this, kSetupChanged, nullptr,
                                                     [this](const Notification&) { networkSetupChanged(); });
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, preferencesNotification(), [this](const Notification& note) { preferencesChanged(note); });
    if (_address)
        _address->loadNotifications();
    // A module made again (back in the combined menu) shows what the running coordinator knows.
    const QString known = PortMapper::sharedPortMapper()->externalIPAddress();
    if (!known.isEmpty())
        showPublicIP(known);
}

QString OXTNetworkModule::moduleName() {
    return OXTLocalizedString(QStringLiteral("Network"), QString(), QStringLiteral("network"));
}

QMenu* OXTNetworkModule::menu() {
    auto* dropdown = interface();
    return dropdown ? dropdown->menu() : OXTModule::menu();
}

void OXTNetworkModule::rebuildMenu() {
    if (auto* dropdown = interface())
        dropdown->rebuildMenu();
}

QWidget* OXTNetworkModule::combinedView() {
    auto* dropdown = interface();
    return dropdown ? dropdown->combinedView() : nullptr;
}

void OXTNetworkModule::networkSetupChanged() {
    if (!_interface)
        return;
    _interface->updateLocations();
    _interface->networkCollectorUpdatedForMode(HistoryStorageLive);
}

void OXTNetworkModule::partialUnload() {
    dropPendingInterface();
    // Off the shared poller first: another module of the extra may keep it polling.
    if (_interface)
        _interface->detachFromPoller();
    NetworkStatCollector::cleanupShared();
    if (_address)
        _address->partialUnload();
    OXTIPFetcher::cleanup();
    if (_observing) {
        DistributedNotificationCenter::defaultCenter()->removeObserver(this, preferencesNotification());
        NotificationCenter::defaultCenter()->removeObserver(this);
        _observing = false;
    }
    _running = false;
    _extra = nullptr;
}

void OXTNetworkModule::willUnload() {
    partialUnload();
    OXTProcesses::cleanupShared();
    // The extra goes: its coordinator's thread runs its code, so it stops first.
    PortMapper::cleanup();
}

void OXTNetworkModule::collector(StatCollector* collector, int mode) {
    // The bar's item redraws whether or not the menu is built yet.
    if (!collector || !SharedCollector<NetworkStatCollector>::exists() ||
        collector != NetworkStatCollector::sharedNetworkCollector())
        return;
    if (_interface)
        _interface->networkCollectorUpdatedForMode(mode);
    // A sample that leaves the item's picture as it is (an idle link) draws nothing.
    if (mode == HistoryStorageLive)
        redrawMenubarForSample();
}

void OXTNetworkModule::preferencesChanged(const Notification& notification) {
    applyPreferenceChange(notification, textAttributeKeys());
}

} // namespace OXT_NS
