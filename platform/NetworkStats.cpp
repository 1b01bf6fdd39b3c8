/*
 * Turns the kernel's view of the network into a NetworkStore and into byte counters per interface.
 * readLinks() and defaultRouteInterface() feed storeFromLinks(), while readCounters() parses
 * proc/net/dev and filters it through the _links table. store() refills that table,
 * handleNetlink() keeps it current and linkState() adds what it lacks. The base class works on a
 * folder tree; LinuxNetworkStats takes addresses from the system instead and adds a netlink socket
 * and NetworkManager. Changes from both of these meet in noteChange(), which folds a burst into
 * one delayed call of the handler.
 */
#include "NetworkStats.h"

#include "Clock.h"
#include "KernelFile.h"
#include "NetworkManagerStore.h"
#include "Paths.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace OXT_NS {

// ---- Parsing --------------------------------------------------------------------------------

namespace {

// Hands each blank-separated field of `line` to `field`, in order, while it answers true.
template <typename Field> void forEachField(QByteArrayView line, Field&& field) {
    // A run of blanks counts as one separator and blanks at the ends give no empty field, so "  a
    // b " yields "a" and "b". The views point into the caller's text and last no longer than it
    // does.
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start && !field(line.sliced(start, i - start)))
            return;
    }
}

QList<QByteArrayView> fields(QByteArrayView line) {
    QList<QByteArrayView> out;
    forEachField(line, [&](QByteArrayView field) {
        out.append(field);
        return true;
    });
    return out;
}

// A last line without a newline is still handed over. A newline at the very end adds no empty line
// after it, but empty lines in between are passed on.
template <typename F> void forEachLine(QByteArrayView text, F&& f) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        f(text.sliced(start, end - start));
        start = end + 1;
    }
}

// Accepts digits of the base and nothing else: a sign, a blank or a "0x" prefix gives nullopt, as
// does empty text. Callers strip the prefix themselves.
std::optional<quint64> netUnsignedNumber(QByteArrayView text, int base = 10) {
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Checked before multiplying, because unsigned overflow would wrap silently. In base 10,
        // 1844674407370955161 may still take a 5, which gives the largest 64-bit value, but a 6 is
        // refused.
        if (value > (ULLONG_MAX - quint64(digit)) / quint64(base))
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
    }
    return value;
}

} // namespace

bool parseNetDev(QByteArrayView text, std::vector<InterfaceCounters>& out) {
    // Read on every tick: the entries of `out` are written over in place, and a name that is
    // the same as last time keeps its string.
    size_t used = 0;
    bool header = false;
    forEachLine(text, [&](QByteArrayView line) {
        // The title lines are the ones with a '|'. They decide the result: titles without
        // interfaces succeed with an empty list, while text without titles fails, although `out`
        // has been overwritten by then.
        if (line.contains('|')) {
            header = true;
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return;
        const QByteArrayView name = QByteArrayView(line.first(colon)).trimmed();
        // Received: bytes packets errs drop fifo frame compressed multicast; then sent bytes.
        std::array<QByteArrayView, 9> values;
        size_t count = 0;
        // Splitting starts right after the colon because a number may touch it, as in "eth0:123".
        // Answering false at the ninth field stops the walk before `values` would overflow; the
        // remaining columns are not needed.
        forEachField(line.sliced(colon + 1), [&](QByteArrayView field) {
            values[count++] = field;
            return count < values.size();
        });
        if (name.isEmpty() || count < values.size())
            return;
        const auto received = netUnsignedNumber(values[0]);
        const auto sent = netUnsignedNumber(values[8]);
        if (!received || !sent)
            return;
        // `used` counts accepted lines, so a skipped line leaves no gap. The vector grows only
        // when this read has more interfaces than it has entries.
        if (used == out.size())
            out.emplace_back();
        InterfaceCounters& counters = out[used++];
        if (counters.name != QLatin1StringView(name.data(), name.size()))
            counters.name = QString::fromUtf8(name);
        counters.received = *received;
        counters.sent = *sent;
        // The text carries no interface index. readCounters() fills it in on its own copy.
        counters.index = 0;
    });
    // Drops entries left over from an earlier read that had more interfaces.
    out.resize(used);
    return header;
}

// Picks the default route with the lowest metric: with eth0 at 100 and wlan0 at 600 the answer is
// eth0. The comparison is strict, so the earlier line wins a tie. Empty when no usable default
// exists.
QString parseDefaultRoute(QByteArrayView routeText) {
    QString best;
    quint64 bestMetric = ULLONG_MAX;
    forEachLine(routeText, [&](QByteArrayView line) {
        const QList<QByteArrayView> f = fields(line);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (f.size() < 8 || f[0] == "Iface")
            return;
        // The flags column is hexadecimal without a prefix, while the metric here is decimal.
        const auto flags = netUnsignedNumber(f[3], 16);
        const auto metric = netUnsignedNumber(f[6]);
        // The mask must be zero as well as the destination. The lower half of the address space, a
        // /1 route, also has destination zero but is not the default.
        if (f[1] != "00000000" || f[7] != "00000000" || !flags || !metric || !(*flags & RTF_UP))
            return;
        if (*metric < bestMetric) {
            bestMetric = *metric;
            best = QString::fromUtf8(f[0]);
        }
    });
    return best;
}

// The same choice as parseDefaultRoute(), for a table with other columns and no title line.
QString parseDefaultRoute6(QByteArrayView ipv6RouteText) {
    QString best;
    quint64 bestMetric = ULLONG_MAX;
    forEachLine(ipv6RouteText, [&](QByteArrayView line) {
        const QList<QByteArrayView> f = fields(line);
        // dest plen src splen nexthop metric refcnt use flags device
        if (f.size() < 10)
            return;
        // Unlike the IPv4 table, this one writes the metric in hexadecimal: "00000400" is 1024.
        const auto metric = netUnsignedNumber(f[5], 16);
        const auto flags = netUnsignedNumber(f[8], 16);
        // The prefix length has to be "00" too, since a ::/1 route has the same all-zero
        // destination.
        if (f[0] != QByteArrayView("00000000000000000000000000000000") || f[1] != "00" || !metric || !flags)
            return;
        // The kernel's own "unreachable" default sits on lo.
        if (!(*flags & RTF_UP) || (*flags & RTF_REJECT) || f[9] == "lo")
            return;
        if (*metric < bestMetric) {
            bestMetric = *metric;
            best = QString::fromUtf8(f[9]);
        }
    });
    return best;
}

// ---- Links and the store --------------------------------------------------------------------

namespace {

bool isLoopback(const NetworkLink& link) {
    return (link.flags & IFF_LOOPBACK) || link.type == ARPHRD_LOOPBACK;
}

QString serviceKey(const QString& format, const QString& id) {
    return format.arg(id);
}

} // namespace

// The three tests look at different marks: the hardware type, the kind that readLinks() sets from
// "tun_flags", and the device type from "uevent". A link that passes gets the PPP keys in
// storeFromLinks().
bool isConnectionLink(const NetworkLink& link) {
    return link.type == ARPHRD_PPP || link.kind == QLatin1String("tun") ||
           link.devtype == QLatin1String("wireguard");
}

bool isServiceLink(const NetworkLink& link) {
    // A link under a controller is left out because the controller stands for it; listing both
    // would show one connection twice.
    if (link.name.isEmpty() || isLoopback(link) || link.kind == QLatin1String("ifb") || link.enslaved ||
        link.bridgePort)
        return false;
    // A link backed by a device counts even while it is down, so an unplugged Ethernet port stays
    // listed. A purely virtual link must be up and have an address, which leaves out an idle
    // bridge.
    if (link.device)
        return true;
    return (link.flags & IFF_UP) && (!link.ipv4.isEmpty() || !link.ipv6.isEmpty());
}

QString hardwareForLink(const NetworkLink& link) {
    // The order of the tests matters. PPP also satisfies isConnectionLink(), and a tap or Wi-Fi
    // link has the Ethernet hardware type, so the narrower answers must come before "Ethernet".
    if (link.type == ARPHRD_PPP)
        return QStringLiteral("Modem");
    if (isConnectionLink(link))
        return QStringLiteral("VPN");
    if (link.devtype == QLatin1String("wlan"))
        return QStringLiteral("AirPort");
    if (link.devtype == QLatin1String("bluetooth"))
        return QStringLiteral("Bluetooth");
    if (link.type == ARPHRD_IEEE1394)
        return QStringLiteral("FireWire");
    if (link.type == ARPHRD_ETHER)
        return QStringLiteral("Ethernet");
    // An empty answer makes storeFromLinks() leave "Hardware" out altogether.
    return QString();
}

// nullopt means the key is absent. That differs from an empty map, which storeFromLinks() stores
// on purpose for keys whose presence is the information.
std::optional<QVariantMap> NetworkStore::value(const QString& key) const {
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

NetworkStore storeFromLinks(const std::vector<NetworkLink>& links, const QString& defaultRoute) {
    // Pointers into `links`, so sorting moves no link data; they are used only within this call.
    std::vector<const NetworkLink*> services;
    for (const NetworkLink& link : links)
        if (isServiceLink(link))
            services.push_back(&link);
    // The link of the default route goes first and the rest follow by kernel index. With eth0 at
    // 2, wlan0 at 3 and the route on wlan0, the order is wlan0, eth0. An empty route matches
    // nothing, since isServiceLink() refuses empty names.
    std::stable_sort(services.begin(), services.end(), [&](const NetworkLink* a, const NetworkLink* b) {
        const bool aFirst = a->name == defaultRoute, bFirst = b->name == defaultRoute;
        if (aFirst != bFirst)
            return aFirst;
        return a->index < b->index;
    });

    NetworkStore store;
    QStringList order;
    for (const NetworkLink* link : services) {
        const QString& id = link->name;
        order << id;
        QVariantMap interface {
            { QStringLiteral("DeviceName"), id }
        };
        const QString hardware = hardwareForLink(*link);
        if (!hardware.isEmpty())
            interface.insert(QStringLiteral("Hardware"), hardware);
        store.values.insert(serviceKey(QStringLiteral("Setup:/Network/Service/%1/Interface"), id), interface);
        store.values.insert(serviceKey(QStringLiteral("Setup:/Network/Service/%1"), id), QVariantMap{});
        // The conditional binds last, so Active is 1 only when the link has a carrier and is also
        // up.
        store.values.insert(serviceKey(QStringLiteral("State:/Network/Interface/%1/Link"), id),
                            {{QStringLiteral("Active"), link->carrier && (link->flags & IFF_UP) ? 1 : 0}});
        // The address keys exist only when there are addresses; an absent key, not an empty list,
        // means none of that family.
        if (!link->ipv4.isEmpty())
            store.values.insert(serviceKey(QStringLiteral("State:/Network/Service/%1/IPv4"), id),
                                {{QStringLiteral("Addresses"), link->ipv4}});
        if (!link->ipv6.isEmpty())
            store.values.insert(serviceKey(QStringLiteral("State:/Network/Service/%1/IPv6"), id),
                                {{QStringLiteral("Addresses"), link->ipv6}});
        if (isConnectionLink(*link)) {
            // Connected while the interface is up; when it came up is not known here.
            const bool up = link->flags & IFF_UP;
            store.values.insert(serviceKey(QStringLiteral("Setup:/Network/Service/%1/PPP"), id),
                                QVariantMap{});
            store.values.insert(serviceKey(QStringLiteral("State:/Network/Service/%1/PPP"), id),
                                {{QStringLiteral("InterfaceName"), id}});
            store.connections.insert(
                id, {{QStringLiteral("PPP"), QVariantMap{{QStringLiteral("Status"), up ? 8 : 0}}}});
        }
    }
    // Written even without services, so the key is present with an empty order.
    store.values.insert(QStringLiteral("Setup:/Network/Global/IPv4"),
                        {{QStringLiteral("ServiceOrder"), order}});
    return store;
}

// ---- rtnetlink ------------------------------------------------------------------------------

std::vector<NetlinkEvent> parseNetlinkMessages(QByteArrayView bytes) {
    // One buffer may hold several messages. Damaged or cut-off data ends the walk, but the events
    // gathered before it are still returned. A message of another type also adds an event, with
    // its kind left at the default.
    std::vector<NetlinkEvent> events;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left >= qsizetype(sizeof(nlmsghdr))) {
        nlmsghdr header;
        // Headers are copied out rather than cast, because the bytes carry no promise of
        // alignment.
        std::memcpy(&header, data, sizeof header);
        // A length below the header size could keep the loop from advancing (0 would step by 0),
        // and one beyond `left` would read past the buffer.
        if (header.nlmsg_len < sizeof(nlmsghdr) || qsizetype(header.nlmsg_len) > left)
            break;
        const char* payload = data + NLMSG_HDRLEN;
        const qsizetype payloadSize = qsizetype(header.nlmsg_len) - NLMSG_HDRLEN;
        NetlinkEvent event;
        switch (header.nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK: {
            // A link message too short for its fixed part ends the parsing, unlike a short address
            // message below, which still counts as a change but gets no index.
            if (payloadSize < qsizetype(sizeof(ifinfomsg)))
                return events;
            ifinfomsg info;
            std::memcpy(&info, payload, sizeof info);
            event.kind = header.nlmsg_type == RTM_NEWLINK ? NetlinkEvent::Link : NetlinkEvent::LinkRemoved;
            event.index = info.ifi_index;
            event.flags = info.ifi_flags;
            // The attributes follow the fixed part, each padded to a multiple of four bytes.
            qsizetype offset = NLMSG_ALIGN(sizeof(ifinfomsg));
            while (offset + qsizetype(sizeof(rtattr)) <= payloadSize) {
                rtattr attribute;
                std::memcpy(&attribute, payload + offset, sizeof attribute);
                // The same two guards as for messages: the length must cover its own header and
                // must end within the payload.
                if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > payloadSize)
                    break;
                if (attribute.rta_type == IFLA_IFNAME) {
                    const char* text = payload + offset + RTA_LENGTH(0);
                    const qsizetype length = qsizetype(attribute.rta_len) - RTA_LENGTH(0);
                    // The name normally ends in a NUL, but the length bounds the search in case it
                    // does not. An attribute of 9 bytes has 4 of header and 5 of text: "eth0" and
                    // its NUL.
                    event.name = QString::fromUtf8(text, qstrnlen(text, size_t(length)));
                }
                // The padding is not part of rta_len, so an attribute of 9 bytes moves the offset
                // by 12.
                offset += RTA_ALIGN(attribute.rta_len);
            }
            break;
        }
        case RTM_NEWADDR:
        case RTM_DELADDR:
            event.kind = NetlinkEvent::Address;
            if (payloadSize >= qsizetype(sizeof(ifaddrmsg))) {
                ifaddrmsg info;
                std::memcpy(&info, payload, sizeof info);
                event.index = int(info.ifa_index);
            }
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            event.kind = NetlinkEvent::Route;
            break;
        default:
            break;
        }
        events.push_back(std::move(event));
        // The last message may come without its padding: with a length of 33 and 33 bytes left the
        // step is 36. Stopping here keeps `left` from going negative and `data` from passing the
        // end.
        const qsizetype step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= left)
            break;
        data += step;
        left -= step;
    }
    return events;
}

// ---- Reading the folder ---------------------------------------------------------------------

namespace {

// sysfs attributes never exceed a page.
std::optional<QByteArray> readNetAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(4096);
    // "carrier" of a link that is down answers EINVAL.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes.trimmed();
}

// Takes both notations of sysfs: "0x1003", as in "flags", is read as hexadecimal and "2", as in
// "ifindex", as decimal. A missing or unreadable file and a negative number all give nullopt.
std::optional<quint64> attributeNumber(const QString& path) {
    const auto text = readNetAttribute(path);
    if (!text)
        return std::nullopt;
    if (text->startsWith("0x"))
        return netUnsignedNumber(QByteArrayView(*text).sliced(2), 16);
    return netUnsignedNumber(*text);
}

// The slot is built on the first call and destroyed at exit in reverse order of construction.
// reserveShared() uses this: static objects completed after it are destroyed before the slot, so
// they can still reach it while they go.
std::unique_ptr<NetworkStats>& sharedNetworkStatsSlot() {
    static std::unique_ptr<NetworkStats> shared;
    return shared;
}

} // namespace

// Creates the object on first use. The slot keeps ownership, so the pointer holds until
// setSharedNetworkStats() puts something else there.
NetworkStats* NetworkStats::sharedNetworkStats() {
    auto& slot = sharedNetworkStatsSlot();
    if (!slot) {
        const QString sysroot = resolveSystemPath(QStringLiteral("/"));
        // The canonical path resolves links and dots, so another spelling of the root folder also
        // selects the live machine.
        if (QDir(sysroot).canonicalPath() == QLatin1String("/"))
            slot = std::make_unique<LinuxNetworkStats>();
        else
            slot = std::make_unique<NetworkStats>(sysroot);
    }
    return slot.get();
}

void NetworkStats::reserveShared() {
    sharedNetworkStatsSlot();
}

void NetworkStats::setSharedNetworkStats(std::unique_ptr<NetworkStats> stats) {
    sharedNetworkStatsSlot() = std::move(stats);
}

// The path is encoded once because readCounters() needs it on each tick. path() reads _root, so
// _root has to be initialised before _netDevPath.
NetworkStats::NetworkStats(QString root)
    : _root(std::move(root)), _netDevPath(QFile::encodeName(path(QStringLiteral("proc/net/dev")))) {}

NetworkStats::~NetworkStats() = default;

QString NetworkStats::path(const QString& relative) const {
    QString base = _root;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + relative;
}

// Each line of the file "addresses" holds a name, "inet" or "inet6", and an address. Without the
// file the links simply have no addresses.
QHash<QString, std::pair<QStringList, QStringList>> NetworkStats::readAddresses() {
    QHash<QString, std::pair<QStringList, QStringList>> addresses;
    QFile file(path(QStringLiteral("addresses")));
    if (!file.open(QIODevice::ReadOnly))
        return addresses;
    forEachLine(file.readAll(), [&](QByteArrayView line) {
        const QList<QByteArrayView> f = fields(line);
        if (f.size() < 3)
            return;
        auto& entry = addresses[QString::fromUtf8(f[0])];
        if (f[1] == "inet")
            entry.first << QString::fromUtf8(f[2]);
        else if (f[1] == "inet6")
            entry.second << QString::fromUtf8(f[2]);
    });
    return addresses;
}

std::vector<NetworkLink> NetworkStats::readLinks() {
    std::vector<NetworkLink> links;
    const QString folder = path(QStringLiteral("sys/class/net"));
    const auto addresses = readAddresses();
    // Asking for folders skips plain files that can lie beside the links, such as bonding_masters.
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString base = folder + QLatin1Char('/') + name + QLatin1Char('/');
        const auto index = attributeNumber(base + QLatin1String("ifindex"));
        if (!index)
            continue; // gone while we looked
        NetworkLink link;
        link.name = name;
        link.index = int(*index);
        // From here on a missing attribute falls back to 0 or false instead of dropping the link;
        // only the index is indispensable.
        link.flags = unsigned(attributeNumber(base + QLatin1String("flags")).value_or(0));
        link.type = int(attributeNumber(base + QLatin1String("type")).value_or(0));
        link.carrier = attributeNumber(base + QLatin1String("carrier")).value_or(0) != 0;
        if (const auto uevent = readNetAttribute(base + QLatin1String("uevent"))) {
            forEachLine(*uevent, [&](QByteArrayView line) {
                if (line.startsWith("DEVTYPE="))
                    link.devtype = QString::fromUtf8(line.sliced(8)).trimmed();
            });
        }
        link.device = QFileInfo::exists(base + QLatin1String("device"));
        link.enslaved = QFileInfo::exists(base + QLatin1String("master"));
        link.bridgePort = QFileInfo::exists(base + QLatin1String("brport"));
        // Some wireless links give no DEVTYPE; the "wireless" folder then marks them, so that
        // hardwareForLink() does not call them Ethernet.
        if (link.devtype.isEmpty() && QFileInfo::exists(base + QLatin1String("wireless")))
            link.devtype = QStringLiteral("wlan");
        if (QFileInfo::exists(base + QLatin1String("tun_flags")))
            link.kind = QStringLiteral("tun");
        else if (!link.device && name.startsWith(QLatin1String("ifb")))
            link.kind = QStringLiteral("ifb"); // the ifb driver's own names; it leaves no other mark
        const auto found = addresses.constFind(name);
        if (found != addresses.constEnd()) {
            link.ipv4 = found->first;
            link.ipv6 = found->second;
        }
        links.push_back(std::move(link));
    }
    return links;
}

// IPv4 decides, and the IPv6 table is consulted only when IPv4 has no default route. Empty when
// neither has one.
QString NetworkStats::defaultRouteInterface() {
    QString route;
    if (const auto text = readNetAttribute(path(QStringLiteral("proc/net/route"))))
        route = parseDefaultRoute(*text);
    if (route.isEmpty())
        if (const auto text = readNetAttribute(path(QStringLiteral("proc/net/ipv6_route"))))
            route = parseDefaultRoute6(*text);
    return route;
}

NetworkStore NetworkStats::store() {
    const std::vector<NetworkLink> links = readLinks();
    // Cleared first so that links which have gone do not linger in the table that readCounters()
    // trusts.
    _links.clear();
    for (const NetworkLink& link : links)
        _links.insert(link.name, {link.index, link.flags});
    return storeFromLinks(links, defaultRouteInterface());
}

std::optional<NetworkStats::LinkState> NetworkStats::linkState(const QString& name) {
    const auto it = _links.constFind(name);
    if (it != _links.constEnd())
        return *it;
    // Not met yet (it appeared since the last look): ask once, then the events keep it.
    const QString base = path(QStringLiteral("sys/class/net/")) + name + QLatin1Char('/');
    const auto index = attributeNumber(base + QLatin1String("ifindex"));
    const auto flags = attributeNumber(base + QLatin1String("flags"));
    // A failure is not remembered, so the next call asks again.
    if (!index || !flags)
        return std::nullopt;
    const LinkState state{int(*index), unsigned(*flags)};
    _links.insert(name, state);
    return state;
}

bool NetworkStats::readCounters(std::vector<InterfaceCounters>& out) {
    // The machine's file stays open and is read again from its start on each tick; a fixture
    // tree's is opened each time. Far more than any kernel writes (about 130 bytes a line).
    constexpr qsizetype kLongestNetDev = 4 * 1024 * 1024;
    const QByteArray& path = _netDevPath;
    const bool read = _root == QLatin1String("/") ? readLiveKernelFile(path.constData(), _readBuffer, kLongestNetDev)
                                                  : readKernelFile(path.constData(), _readBuffer, kLongestNetDev);
    if (!read)
        return false;
    const qsizetype used = _readBuffer.size();
    // Parsing goes into _parsed, not `out`, so the caller's list stays as it was when this fails.
    if (!parseNetDev(QByteArrayView(_readBuffer.constData(), used), _parsed))
        return false;
    // The names are shared with the parsed lines, which keep them for the next tick.
    out.clear();
    for (const InterfaceCounters& counters : _parsed) {
        const auto state = linkState(counters.name);
        // A link whose state cannot be read, as when it vanished between the two reads, is left
        // out of this round along with links that are down and loopback.
        if (!state || !(state->flags & IFF_UP) || (state->flags & IFF_LOOPBACK))
            continue;
        out.push_back(counters);
        out.back().index = state->index;
    }
    return true;
}

// There is one handler at a time, and a new one replaces it. A call already scheduled stays
// scheduled and reaches the new handler. The owner pointer is compared but not dereferenced.
void NetworkStats::setChangeHandler(const void* owner, std::function<void()> handler, double delay) {
    _handlerOwner = owner;
    _handler = std::move(handler);
    _delay = delay;
}

void NetworkStats::clearChangeHandler(const void* owner) {
    // Keeps an earlier owner that clears late from removing the handler of the one that took its
    // place.
    if (owner != _handlerOwner)
        return;
    _handlerOwner = nullptr;
    _handler = nullptr;
    _pending.reset();
}

// The table is updated at once, so the next readCounters() sees the new flags, while the handler
// waits for its delay. A batch of events leads to a single noteChange().
void NetworkStats::handleNetlink(QByteArrayView bytes) {
    bool changed = false;
    for (const NetlinkEvent& event : parseNetlinkMessages(bytes)) {
        switch (event.kind) {
        case NetlinkEvent::Link:
            // The table is keyed by name, so a message without one cannot update it, but it still
            // counts as a change.
            if (!event.name.isEmpty())
                _links.insert(event.name, {event.index, event.flags});
            changed = true;
            break;
        case NetlinkEvent::LinkRemoved:
            if (!event.name.isEmpty())
                _links.remove(event.name);
            changed = true;
            break;
        case NetlinkEvent::Address:
        case NetlinkEvent::Route:
            changed = true;
            break;
        case NetlinkEvent::Other:
            break;
        }
    }
    if (changed)
        noteChange();
}

// The first change starts the delay and later ones do not restart it, so a steady stream cannot
// postpone the handler forever. With a delay of 1, changes at 0, 0.4 and 0.9 give one call at 1.
void NetworkStats::noteChange() {
    if (!_handler || (_pending && _pending->isValid()))
        return;
    _pending = Clock::sharedClock()->scheduleOnce(_delay, [this] {
        // Reset before the handler runs, so that a change noted during the handler can schedule
        // the next call.
        _pending.reset();
        if (_handler)
            _handler();
    });
}

// ---- The machine ----------------------------------------------------------------------------

struct LinuxNetworkStats::Monitor {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<NetworkManagerWatch> networkManager;
    ~Monitor() {
        // The notifier watches the descriptor, so it has to go before the close; otherwise it
        // would watch a number that is closed or already reused.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

// When the socket cannot be opened or bound, fd stays -1 and the object works without kernel
// events; the NetworkManager watch is set up either way.
LinuxNetworkStats::LinuxNetworkStats(QString root) : NetworkStats(std::move(root)), _monitor(new Monitor) {
    // Non-blocking is essential: the loop below reads until recv() fails, and a blocking socket
    // would hang the event loop once the queue was empty.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            _monitor->fd = fd;
            _monitor->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            // The connection lives as long as its sender, the notifier, which the monitor owns.
            QObject::connect(_monitor->notifier.get(), &QSocketNotifier::activated, [this] {
                char buffer[16384];
                for (;;) {
                    const ssize_t n = ::recv(_monitor->fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        handleNetlink(QByteArrayView(buffer, n));
                        continue;
                    }
                    // The kernel dropped messages: something changed that we did not read.
                    if (n < 0 && errno == ENOBUFS) {
                        noteChange();
                        continue;
                    }
                    break;
                }
            });
        } else {
            ::close(fd);
        }
    }
    _monitor->networkManager =
        std::make_unique<NetworkManagerWatch>(QDBusConnection::systemBus(), [this] { noteChange(); });
}

LinuxNetworkStats::~LinuxNetworkStats() = default;

// NetworkManager's view wins while it runs and answers. If it does not answer, the store built
// from the links is returned, so a failed query does not leave the caller without services.
NetworkStore LinuxNetworkStats::store() {
    NetworkStore fromLinks = NetworkStats::store(); // keeps the table of links up to date
    if (_monitor->networkManager->isRunning())
        if (auto fromManager = _monitor->networkManager->store())
            return *fromManager;
    return fromLinks;
}

// Returns the same shape as the base class, so readLinks() works unchanged. The list has one entry
// per address, so a name can occur repeatedly and its addresses gather under one key.
QHash<QString, std::pair<QStringList, QStringList>> LinuxNetworkStats::readAddresses() {
    QHash<QString, std::pair<QStringList, QStringList>> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address can appear with a null ifa_addr, which must be skipped
        // before its family is read.
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        // Sized for the longest IPv6 text, which also leaves room for IPv4.
        char text[INET6_ADDRSTRLEN] = {};
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                addresses[QString::fromUtf8(entry->ifa_name)].first << QString::fromLatin1(text);
        } else if (family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text))
                addresses[QString::fromUtf8(entry->ifa_name)].second << QString::fromLatin1(text);
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

} // namespace OXT_NS
