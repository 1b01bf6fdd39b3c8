/*
 * Builds a snapshot of the network services, under "Setup:" and "State:" keys, from what
 * NetworkManager reports. NetworkManagerWatch::store() gathers devices and VPN profiles into plain
 * structs with blocking bus calls, then hands them to storeFromNetworkManager, which makes no
 * calls and decides what counts as a service, what entries it gets and where it stands in the
 * order. The watch's signals say only that something changed, not what, so a listener has to call
 * store() again to learn the new state.
 */
#include "NetworkManagerStore.h"

#include "DBusValues.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace OXT_NS {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
// NetworkManager answers at once or not at all; the main thread must not hang on it.
constexpr int kCallTimeout = 1000;

// NetworkManager's device type numbers, limited to those treated specially here. Devices of other
// types still come through as bare numbers, so code that switches on the type needs a default.
enum DeviceType : uint {
    Ethernet = 1,
    WiFi = 2,
    Bluetooth = 5,
    Modem = 8,
    Bond = 10,
    VLAN = 11,
    Bridge = 13,
    Team = 15,
    Tun = 16,
    MACVLAN = 18,
    Veth = 20,
    WireGuard = 29,
    Loopback = 32,
};
constexpr uint kActivated = 100;

// Virtual links that carry Ethernet frames are presented as Ethernet. An empty result means no
// known kind, and the caller then leaves the "Hardware" entry out. Tun is not handled here because
// the caller names it "VPN" itself.
QString hardwareForDevice(uint type) {
    switch (type) {
    case Ethernet:
    case Bond:
    case VLAN:
    case Bridge:
    case Team:
    case MACVLAN:
    case Veth:
        return QStringLiteral("Ethernet");
    case WiFi:
        return QStringLiteral("AirPort");
    case Bluetooth:
        return QStringLiteral("Bluetooth");
    case Modem:
        return QStringLiteral("Modem");
    default:
        return QString();
    }
}

// These types are listed even without a link, so that an unplugged port still shows; the rest have
// to be activated first.
bool isHardware(uint type) {
    return type == Ethernet || type == WiFi || type == Bluetooth || type == Modem;
}

// A family without addresses gets no key at all, so a key that is present holds at least one
// address.
void insertAddresses(NetworkStore& store, const QString& id, const QStringList& ipv4,
                     const QStringList& ipv6) {
    if (!ipv4.isEmpty())
        store.values.insert(QStringLiteral("State:/Network/Service/%1/IPv4").arg(id),
                            {{QStringLiteral("Addresses"), ipv4}});
    if (!ipv6.isEmpty())
        store.values.insert(QStringLiteral("State:/Network/Service/%1/IPv6").arg(id),
                            {{QStringLiteral("Addresses"), ipv6}});
}

} // namespace

// For VPN plugin connections, whose states use a different scale from those of ordinary active
// connections. The two functions must not be swapped: state 2 gives 5 here but 8 below. State 5
// gives 8 here, the value a WireGuard link gets once activated. Unlisted states, among them the 0
// of a failed read, give 0.
int pppStatusForVpnState(uint state) {
    switch (state) {
    case 1:
        return 1;
    case 2:
        return 5;
    case 3:
        return 2;
    case 4:
        return 7;
    case 5:
        return 8;
    default:
        return 0;
    }
}

// For WireGuard, which has only the general active connection state and no plugin state.
int pppStatusForActiveState(uint state) {
    switch (state) {
    case 1:
        return 2;
    case 2:
        return 8;
    case 3:
        return 9;
    default:
        return 0;
    }
}

// Works on its arguments alone, so the same input gives the same store. Devices are keyed by
// interface name and VPNs by profile UUID, which are also the two forms of entry in
// "ServiceOrder".
NetworkStore storeFromNetworkManager(const std::vector<NetworkManagerDevice>& devices,
                                     const std::vector<NetworkManagerVPN>& vpns,
                                     const QString& primaryInterface) {
    QStringList vpnLinks;
    for (const NetworkManagerVPN& vpn : vpns)
        if (!vpn.ipInterface.isEmpty())
            vpnLinks << vpn.ipInterface;

    // Pointers into `devices`, which stays unchanged for the whole function; they let the list be
    // reordered without copying the devices.
    std::vector<const NetworkManagerDevice*> services;
    for (const NetworkManagerDevice& device : devices) {
        // A port belongs to a controller such as a bridge or bond, which is listed in its place. A
        // WireGuard device is left out because its profile appears among the VPNs below and would
        // show it twice.
        if (device.interface.isEmpty() || device.type == Loopback || device.port || device.type == WireGuard)
            continue;
        if (device.type == Tun && vpnLinks.contains(device.interface))
            continue; // the VPN's own service shows it
        // An Ethernet port in state 30 is kept, while a bridge in state 30 is dropped until it
        // reaches 100.
        if (isHardware(device.type) || device.state == kActivated)
            services.push_back(&device);
    }
    // Moves the primary interface to the front and keeps the others in the order given: eth0,
    // eth1, wlan0 with wlan0 primary becomes wlan0, eth0, eth1. With no primary, nothing moves.
    std::stable_partition(services.begin(), services.end(), [&](const NetworkManagerDevice* d) {
        return !primaryInterface.isEmpty() && d->interface == primaryInterface;
    });

    NetworkStore store;
    QStringList order;
    for (const NetworkManagerDevice* device : services) {
        const QString& id = device->interface;
        // The service is keyed by the device's name but its link by the interface that carries the
        // traffic. For a modem with interface ttyUSB0 and IP interface ppp0, the service is
        // ttyUSB0 and the link entry is under ppp0.
        const QString link = device->ipInterface.isEmpty() ? device->interface : device->ipInterface;
        order << id;
        QVariantMap interface {
            { QStringLiteral("DeviceName"), link }
        };
        const QString hardware =
            device->type == Tun ? QStringLiteral("VPN") : hardwareForDevice(device->type);
        if (!hardware.isEmpty())
            interface.insert(QStringLiteral("Hardware"), hardware);
        store.values.insert(QStringLiteral("Setup:/Network/Service/%1/Interface").arg(id), interface);
        QVariantMap service;
        if (!device->connectionName.isEmpty())
            service.insert(QStringLiteral("UserDefinedName"), device->connectionName);
        // Inserted even when it is empty, so each listed service has this key; only the name in it
        // is optional.
        store.values.insert(QStringLiteral("Setup:/Network/Service/%1").arg(id), service);
        // Only state 100 counts as active; a device still connecting, say in state 70, gets 0.
        store.values.insert(QStringLiteral("State:/Network/Interface/%1/Link").arg(link),
                            {{QStringLiteral("Active"), device->state == kActivated ? 1 : 0}});
        insertAddresses(store, id, device->ipv4, device->ipv6);
    }
    for (const NetworkManagerVPN& vpn : vpns) {
        // Without a UUID there is nothing to key the service by.
        if (vpn.uuid.isEmpty())
            continue;
        order << vpn.uuid;
        QVariantMap interface {
            { QStringLiteral("Hardware"), QStringLiteral("VPN") }
        };
        // The service type is a dotted name, and only its last part is compared. Other VPN kinds,
        // and WireGuard with its empty service type, get no "SubType".
        if (vpn.serviceType.endsWith(QLatin1String(".l2tp")))
            interface.insert(QStringLiteral("SubType"), QStringLiteral("L2TP"));
        else if (vpn.serviceType.endsWith(QLatin1String(".pptp")))
            interface.insert(QStringLiteral("SubType"), QStringLiteral("PPTP"));
        store.values.insert(QStringLiteral("Setup:/Network/Service/%1/Interface").arg(vpn.uuid), interface);
        // Empty on purpose of form: the key exists for each VPN service, while the changing values
        // go under the "State:" key and into `connections`.
        store.values.insert(QStringLiteral("Setup:/Network/Service/%1/PPP").arg(vpn.uuid), QVariantMap{});
        store.values.insert(QStringLiteral("Setup:/Network/Service/%1").arg(vpn.uuid),
                            {{QStringLiteral("UserDefinedName"), vpn.name}});
        QVariantMap state;
        if (!vpn.ipInterface.isEmpty())
            state.insert(QStringLiteral("InterfaceName"), vpn.ipInterface);
        // Present for an unconnected VPN too, only without "InterfaceName".
        store.values.insert(QStringLiteral("State:/Network/Service/%1/PPP").arg(vpn.uuid), state);
        store.connections.insert(
            vpn.uuid, {{QStringLiteral("PPP"), QVariantMap{{QStringLiteral("Status"), vpn.pppStatus}}}});
        insertAddresses(store, vpn.uuid, vpn.ipv4, vpn.ipv6);
    }
    // Written last because it needs the complete order: the primary device if there is one, the
    // other devices, then the VPNs in the order given.
    store.values.insert(QStringLiteral("Setup:/Network/Global/IPv4"),
                        {{QStringLiteral("ServiceOrder"), order}});
    return store;
}

// ---- Over the bus ---------------------------------------------------------------------------

NetworkManagerWatch::NetworkManagerWatch(QDBusConnection bus, std::function<void()> changed)
    : _bus(std::move(bus)), _changed(std::move(changed)) {
    // With no bus there is nothing to subscribe to, and the callback is never called.
    if (!_bus.isConnected())
        return;
    auto* watcher = new QDBusServiceWatcher(kService, _bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // An empty new owner means NetworkManager has left the bus. A restart therefore reports twice,
    // once for going and once for coming back.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { setRunning(!owner.isEmpty()); });
    // Any of its objects changing (devices, connections, addresses) is a change of the store.
    _bus.connect(kService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(somethingChanged()));
    // Devices and, further down, profiles that come and go are announced by signals of their own,
    // so these are subscribed to besides the property changes.
    _bus.connect(kService, kNetworkManagerPath, kService, QStringLiteral("DeviceAdded"), this, SLOT(somethingChanged()));
    _bus.connect(kService, kNetworkManagerPath, kService, QStringLiteral("DeviceRemoved"), this, SLOT(somethingChanged()));
    _bus.connect(kService, QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                 QStringLiteral("org.freedesktop.NetworkManager.Settings"), QStringLiteral("NewConnection"),
                 this, SLOT(somethingChanged()));
    _bus.connect(kService, QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                 QStringLiteral("org.freedesktop.NetworkManager.Settings"),
                 QStringLiteral("ConnectionRemoved"), this, SLOT(somethingChanged()));
    // Asked after the subscriptions are made, so that a start in between is not missed. The member
    // is set directly, not through setRunning(), which keeps the callback from running inside the
    // constructor.
    if (QDBusConnectionInterface* names = _bus.interface())
        _running = names->isServiceRegistered(kService).value();
}

// Calls back once for each signal and merges nothing, so a burst of property changes gives a burst
// of calls.
void NetworkManagerWatch::somethingChanged() {
    if (_changed)
        _changed();
}

// The flag is set before the callback runs, so a listener that looks at it sees the new value.
void NetworkManagerWatch::setRunning(bool running) {
    _running = running;
    somethingChanged();
}

namespace {

// Empty for an error, a timeout or a reply without arguments. Otherwise it gives the first
// argument, passed through fromDBusValue; the callers rely on being able to read that with
// toMap(), toList() and toString().
std::optional<QVariant> call(QDBusConnection& bus, const QString& path, const QString& interface,
                             const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return fromDBusValue(reply.arguments().first());
}

QVariantMap properties(QDBusConnection& bus, const QString& path, const QString& interface) {
    // NetworkManager uses "/" for "no such object", for instance as the IP configuration of an
    // unconnected device. Stopping here saves a blocking call that has nothing to fetch.
    if (path.isEmpty() || path == QLatin1String("/"))
        return {};
    // A failed call gives an empty map, so each value read from it is 0, false or empty; store()
    // depends on this instead of checking every step.
    return call(bus, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                {interface})
        .value_or(QVariant())
        .toMap();
}

// Keeps the address text alone and drops the rest of each entry, such as the prefix length. A path
// of "/" gives an empty list by way of properties().
QStringList addresses(QDBusConnection& bus, const QString& path, const QString& interface) {
    QStringList out;
    for (const QVariant& entry :
         properties(bus, path, interface).value(QStringLiteral("AddressData")).toList()) {
        const QString address = entry.toMap().value(QStringLiteral("address")).toString();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

const QString kIPv4 = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kIPv6 = QStringLiteral("org.freedesktop.NetworkManager.IP6Config");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");

} // namespace

// Only a failed "GetDevices" makes the whole result empty. Later failures just leave gaps: a
// device that disappears halfway has no interface name, and storeFromNetworkManager skips it. The
// calls run one after another, several for each device, and the time limit applies to each one.
std::optional<NetworkStore> NetworkManagerWatch::store() {
    const auto paths = call(_bus, kNetworkManagerPath, kService, QStringLiteral("GetDevices"));
    if (!paths)
        return std::nullopt;
    const QVariantMap manager = properties(_bus, kNetworkManagerPath, kService);

    std::vector<NetworkManagerDevice> devices;
    // Connections refer to devices by object path while the store uses interface names; this map
    // leads from one to the other when the primary is looked up at the end.
    QHash<QString, QString> interfaceOfPath;
    for (const QVariant& path : paths->toList()) {
        const QVariantMap p =
            properties(_bus, path.toString(), QStringLiteral("org.freedesktop.NetworkManager.Device"));
        NetworkManagerDevice device;
        device.interface = p.value(QStringLiteral("Interface")).toString();
        device.ipInterface = p.value(QStringLiteral("IpInterface")).toString();
        // Kept only where it differs; storeFromNetworkManager falls back to the interface name
        // when it is empty.
        if (device.ipInterface == device.interface)
            device.ipInterface.clear();
        device.type = p.value(QStringLiteral("DeviceType")).toUInt();
        device.state = p.value(QStringLiteral("State")).toUInt();
        device.ipv4 = addresses(_bus, p.value(QStringLiteral("Ip4Config")).toString(), kIPv4);
        device.ipv6 = addresses(_bus, p.value(QStringLiteral("Ip6Config")).toString(), kIPv6);
        const QVariantMap active =
            properties(_bus, p.value(QStringLiteral("ActiveConnection")).toString(), kActive);
        // The name comes from the active connection, so a device without one has no name and gets
        // no "UserDefinedName".
        device.connectionName = active.value(QStringLiteral("Id")).toString();
        const QString controller = active.value(QStringLiteral("Master")).toString();
        device.port = !controller.isEmpty() && controller != QLatin1String("/");
        // Must come before the device is moved into the list, which may leave its strings empty.
        interfaceOfPath.insert(path.toString(), device.interface);
        devices.push_back(std::move(device));
    }

    // Active VPN and WireGuard connections by profile.
    QHash<QString, NetworkManagerVPN> active;
    for (const QVariant& path : manager.value(QStringLiteral("ActiveConnections")).toList()) {
        const QVariantMap p = properties(_bus, path.toString(), kActive);
        const bool vpn = p.value(QStringLiteral("Vpn")).toBool();
        const bool wireGuard = p.value(QStringLiteral("Type")).toString() == QLatin1String("wireguard");
        if (!vpn && !wireGuard)
            continue;
        NetworkManagerVPN entry;
        // A plugin VPN has a second interface on the same object with finer states, such as
        // waiting for a login. WireGuard has none, so its general state is used.
        if (vpn) {
            const QVariantMap state = properties(
                _bus, path.toString(), QStringLiteral("org.freedesktop.NetworkManager.VPN.Connection"));
            entry.pppStatus = pppStatusForVpnState(state.value(QStringLiteral("VpnState")).toUInt());
        } else {
            entry.pppStatus = pppStatusForActiveState(p.value(QStringLiteral("State")).toUInt());
        }
        const QStringList linked = p.value(QStringLiteral("Devices")).toStringList();
        if (!linked.isEmpty()) {
            const QVariantMap device =
                properties(_bus, linked.first(), QStringLiteral("org.freedesktop.NetworkManager.Device"));
            entry.ipInterface = device.value(QStringLiteral("IpInterface")).toString();
        }
        entry.ipv4 = addresses(_bus, p.value(QStringLiteral("Ip4Config")).toString(), kIPv4);
        entry.ipv6 = addresses(_bus, p.value(QStringLiteral("Ip6Config")).toString(), kIPv6);
        // Keyed by profile UUID so that the loop over the profiles can find the live details of
        // each.
        active.insert(p.value(QStringLiteral("Uuid")).toString(), entry);
    }

    // Every VPN profile is a service, connected or not.
    std::vector<NetworkManagerVPN> vpns;
    const auto profiles =
        call(_bus, QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
             QStringLiteral("org.freedesktop.NetworkManager.Settings"), QStringLiteral("ListConnections"));
    // If the profiles can't be listed, the store simply has no VPN services; the devices stay.
    for (const QVariant& path : profiles.value_or(QVariant()).toList()) {
        const QVariantMap settings =
            call(_bus, path.toString(), QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
                 QStringLiteral("GetSettings"))
                .value_or(QVariant())
                .toMap();
        const QVariantMap connection = settings.value(QStringLiteral("connection")).toMap();
        const QString type = connection.value(QStringLiteral("type")).toString();
        if (type != QLatin1String("vpn") && type != QLatin1String("wireguard"))
            continue;
        const QString uuid = connection.value(QStringLiteral("uuid")).toString();
        // A profile that is not active gets a default entry here. The fields below come from the
        // profile itself and are filled in either way.
        NetworkManagerVPN vpn = active.value(uuid);
        vpn.uuid = uuid;
        vpn.name = connection.value(QStringLiteral("id")).toString();
        vpn.wireGuard = type == QLatin1String("wireguard");
        // WireGuard profiles have no "vpn" section, so this stays empty for them.
        vpn.serviceType =
            settings.value(QStringLiteral("vpn")).toMap().value(QStringLiteral("service-type")).toString();
        vpns.push_back(std::move(vpn));
    }

    QString primary;
    const QVariantMap primaryConnection =
        properties(_bus, manager.value(QStringLiteral("PrimaryConnection")).toString(), kActive);
    const QStringList primaryDevices = primaryConnection.value(QStringLiteral("Devices")).toStringList();
    // Holds the device's own interface name, not its IP interface, because that is what
    // storeFromNetworkManager compares. With no primary connection it stays empty and the devices
    // keep their order.
    if (!primaryDevices.isEmpty())
        primary = interfaceOfPath.value(primaryDevices.first());
    return storeFromNetworkManager(devices, vpns, primary);
}

} // namespace OXT_NS
