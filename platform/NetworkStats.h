#pragma once

// The network configuration of the machine as the network collector reads it: a snapshot of
// the configuration store (its services, their order, interface, link, addresses and PPP/VPN
// state, under the store's keys), the byte counters of the interfaces, and a callback when
// the configuration changes.
//
// Where the services come from:
//   - NetworkManager over the system bus, where it runs (LinuxNetworkStats);
//   - otherwise /sys/class/net and the interface addresses: a service is a non-loopback
//     interface with a device link, or one that is up with an address; bridge ports, ifb
//     interfaces and interfaces enslaved to a master are not services of their own. The
//     interface of the default route comes first, the others follow by interface index; the
//     interface name ("eth0") is the service's key. tun, wg and ppp interfaces are
//     always-connected PPP/VPN services.
// Counters come from /proc/net/dev (64-bit); changes from rtnetlink (link, address and route
// groups), debounced, so a new interface appears as well as a changed one.
//
// Parsing and building the store are plain functions over text and link records; the classes
// read files below a root folder ("/" for the machine, a fixture tree in tests).

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OXT_NS {

class ClockTimer;

// ---- Counters -------------------------------------------------------------------------------

struct InterfaceCounters {
    QString name;
    quint64 received = 0;
    quint64 sent = 0;
    // The kernel's index of the interface the counters belong to: a new index under a known
    // name is a new interface whose counters started again at 0. 0 when unknown.
    int index = 0;
};

// The interface lines of a /proc/net/dev text into `out` (emptied first), in the file's order.
// False when the text is not one.
bool parseNetDev(QByteArrayView text, std::vector<InterfaceCounters>& out);

// The interface of the default route with the lowest metric in a /proc/net/route text, or in
// a /proc/net/ipv6_route text; empty when there is none.
QString parseDefaultRoute(QByteArrayView routeText);
QString parseDefaultRoute6(QByteArrayView ipv6RouteText);

// ---- Links and the store --------------------------------------------------------------------

// One interface as /sys/class/net and the address list describe it.
struct NetworkLink {
    QString name;
    int index = 0;
    unsigned flags = 0; // IFF_* of the "flags" file
    int type = 0;       // ARPHRD_* of the "type" file
    bool carrier = false;
    QString devtype;         // DEVTYPE of "uevent": "wlan", "bridge", "bond", "vlan", "wireguard", ...
    QString kind;            // the driver's kind where known ("ifb", "tun", "veth", ...)
    bool device = false;     // has a "device" link: a piece of hardware
    bool enslaved = false;   // has a "master" link (bridge port, bond member, VRF member)
    bool bridgePort = false; // has a "brport" folder
    QStringList ipv4;
    QStringList ipv6;
};

// Whether a link is a service of its own (see the top of this file).
bool isServiceLink(const NetworkLink& link);
// The store's "Hardware" of a service link: "Ethernet", "AirPort", "Bluetooth", "FireWire",
// "Modem" (ppp) or "VPN" (tun, wg); empty when the kind is none of them.
QString hardwareForLink(const NetworkLink& link);
// tun, wg and ppp links: connections that are connected while they exist.
bool isConnectionLink(const NetworkLink& link);

// A snapshot of the configuration store: dictionaries under the store's keys
// ("Setup:/Network/Global/IPv4", "Setup:/Network/Service/<id>/Interface", ...), and the
// extended status of each PPP/VPN connection by service identifier ({"PPP": {"Status"},
// "Modem": {"ConnectSpeed"}}).
struct NetworkStore {
    QHash<QString, QVariantMap> values;
    QHash<QString, QVariantMap> connections;

    std::optional<QVariantMap> value(const QString& key) const;
};

// The store of a set of links without NetworkManager. `defaultRoute` names the interface that
// goes first.
NetworkStore storeFromLinks(const std::vector<NetworkLink>& links, const QString& defaultRoute);

// ---- rtnetlink ------------------------------------------------------------------------------

struct NetlinkEvent {
    enum Kind { Link, LinkRemoved, Address, Route, Other } kind = Other;
    int index = 0;
    unsigned flags = 0;
    QString name; // links only
};
// The messages of one read from an rtnetlink socket. Truncated or malformed messages end the
// walk; what came before them counts.
std::vector<NetlinkEvent> parseNetlinkMessages(QByteArrayView bytes);

// ---- The layer ------------------------------------------------------------------------------

// The fixture backing, and the sysfs part of the machine's: everything is read below `root`
// ("sys/class/net", "proc/net/dev", "proc/net/route", "proc/net/ipv6_route"); interface
// addresses come from the file "addresses" of the root, one "<interface> <inet|inet6>
// <address>" a line. Changes arrive by replaying rtnetlink bytes into handleNetlink().
class NetworkStats {
public:
    // The machine's (LinuxNetworkStats under $OXTAL_SYSROOT, "/" by default), unless a test put
    // another in place. Main thread only.
    static NetworkStats* sharedNetworkStats();
    // Makes the (empty) place of the shared reader now, without a reader: a process-wide object
    // that asks for the reader later and keeps it is then destroyed before it at exit.
    static void reserveShared();
    static void setSharedNetworkStats(std::unique_ptr<NetworkStats> stats);

    explicit NetworkStats(QString root);
    virtual ~NetworkStats();
    NetworkStats(const NetworkStats&) = delete;
    NetworkStats& operator=(const NetworkStats&) = delete;

    // The configuration now. Also brings the table of links that counters are matched
    // against up to date.
    virtual NetworkStore store();

    // The counters of every interface that is up and not a loopback, with its index. False
    // when /proc/net/dev cannot be read. `out` keeps its capacity between calls.
    bool readCounters(std::vector<InterfaceCounters>& out);

    // Called on the main thread, `delay` seconds (on the shared clock) after the first of a
    // burst of changes; changes during the wait join it. One handler, kept for `owner`;
    // clearing it for another owner leaves it.
    void setChangeHandler(const void* owner, std::function<void()> handler, double delay = 0.25);
    void clearChangeHandler(const void* owner);
    // Bytes read from an rtnetlink socket (or replayed by a test).
    void handleNetlink(QByteArrayView bytes);
    // A change seen some other way (a NetworkManager signal).
    void noteChange();

    const QString& root() const { return _root; }

protected:
    // The links of the machine with their addresses.
    virtual std::vector<NetworkLink> readLinks();
    // Interface addresses by interface name.
    virtual QHash<QString, std::pair<QStringList, QStringList>> readAddresses();
    QString defaultRouteInterface();
    QString path(const QString& relative) const;

private:
    struct LinkState {
        int index = 0;
        unsigned flags = 0;
    };
    std::optional<LinkState> linkState(const QString& name);

    QString _root;
    QByteArray _netDevPath; // encoded once: read on every tick
    QByteArray _readBuffer;
    std::vector<InterfaceCounters> _parsed;
    QHash<QString, LinkState> _links;
    const void* _handlerOwner = nullptr;
    std::function<void()> _handler;
    double _delay = 0.25;
    std::unique_ptr<ClockTimer> _pending;
};

// The machine: addresses from getifaddrs, changes from an rtnetlink socket watched on the main
// thread, and the services of NetworkManager while it owns its name on the system bus.
class LinuxNetworkStats : public NetworkStats {
public:
    explicit LinuxNetworkStats(QString root = QStringLiteral("/"));
    ~LinuxNetworkStats() override;

    NetworkStore store() override;

protected:
    QHash<QString, std::pair<QStringList, QStringList>> readAddresses() override;

private:
    struct Monitor;
    std::unique_ptr<Monitor> _monitor;
};

} // namespace OXT_NS
