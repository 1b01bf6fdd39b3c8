/*
 * Checks how the kernel's network files and NetworkManager's lists become a store of dictionaries
 * under Setup: and State: keys, with connection states kept beside them. NetworkStats reads the
 * proc and sys files below a root folder, so a fixture tree can act as a machine. Netlink messages
 * then tell it of changes: the counters follow them at once, while the change handler is called
 * after a delay that gathers a burst. The shared clock drives that delay, so the test of it puts a
 * manual clock in place first.
 */
#include "NetworkStats.h"

#include "Clock.h"
#include "NetworkManagerStore.h"
#include "support/NetlinkMessages.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <net/if.h>

using namespace oxt;
using namespace oxt::test;

// GoogleTest finds PrintTo by the namespace of the printed type, so these have to stand in the
// same namespace as QString, also when Qt is built inside one of its own.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& s, std::ostream* os) {
    *os << '[' << s.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

// The order of this list is the order of precedence. A store without the key gives an empty list,
// so a failed comparison prints both lists instead of ending the test.
QStringList serviceOrder(const NetworkStore& store) {
    return store.value("Setup:/Network/Global/IPv4")
        .value_or(QVariantMap{})
        .value("ServiceOrder")
        .toStringList();
}

// An absent key gives an empty map here, just like an empty entry. Where the presence itself is
// the point, the tests ask the store with has_value.
QVariantMap entry(const NetworkStore& store, const QString& key) {
    return store.value(key).value_or(QVariantMap{});
}

// A copy of a fixture tree that a test may change.
struct TreeCopy {
    // The temporary folder is a member and so exists before this body runs, and it is removed with
    // the object.
    explicit TreeCopy(const QString& fixture) { copy(fixturePath("network/" + fixture), dir.path()); }
    static void copy(const QString& from, const QString& to) {
        QDir().mkpath(to);
        // Without leaving out the dot entries the recursion would go back into the same folder and
        // its parent without end.
        for (const QFileInfo& info : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString target = to + "/" + info.fileName();
            if (info.isDir())
                copy(info.filePath(), target);
            else
                QFile::copy(info.filePath(), target);
        }
    }
    // Makes the missing folders first, so a test can add an interface the fixture does not have.
    // The file is closed on return, and the next read finds the new text.
    void write(const QString& relative, const QByteArray& text) const {
        const QString path = dir.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }
    QString path() const { return dir.path(); }
    QTemporaryDir dir;
};

} // namespace

// The vector is passed in again for the second text, which has fewer lines than the first. The
// four old entries must shrink to one, with no leftovers behind it.
TEST(NetDevParsing, ReadsBytesOfEveryInterfaceAndSkipsWhatIsNoLine) {
    std::vector<InterfaceCounters> counters;
    ASSERT_TRUE(parseNetDev(readFixture("network/this-machine/proc/net/dev"), counters));
    ASSERT_EQ(counters.size(), 4u);
    EXPECT_EQ(counters[3].name, "eth0");
    EXPECT_EQ(counters[3].received, 32626457u);
    EXPECT_EQ(counters[3].sent, 65081u);

    // Received bytes are the first number after the name and sent bytes the ninth. The largest
    // value that fits, 18446744073709551615, is kept; one more, in the line "over", drops that
    // line instead of wrapping to 0.
    const QByteArray text = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes\n"
                            "  big: 18446744073709551615 1 0 0 0 0 0 0 9000000000000 2 0 0 0 0 0 0\n"
                            " short: 1 2 3\n"
                            "  bad: x 1 0 0 0 0 0 0 5 2 0 0 0 0 0 0\n"
                            " over: 18446744073709551616 1 0 0 0 0 0 0 5 2 0 0 0 0 0 0\n";
    ASSERT_TRUE(parseNetDev(text, counters));
    ASSERT_EQ(counters.size(), 1u) << "short, unreadable and overflowing lines are left out";
    EXPECT_EQ(counters[0].name, "big") << "written over the first line of the last text";
    EXPECT_EQ(counters[0].received, 18446744073709551615u);
    EXPECT_EQ(counters[0].sent, 9000000000000u);

    // A text without the two heading lines is a failure, which the caller can tell from a machine
    // with no usable interface.
    EXPECT_FALSE(parseNetDev("", counters));
    EXPECT_FALSE(parseNetDev("garbage\n", counters));
}

TEST(NetDevParsing, DefaultRouteIsTheLowestMetricOfTheDefaults) {
    EXPECT_EQ(parseDefaultRoute(readFixture("network/this-machine/proc/net/route")), "eth0");
    EXPECT_EQ(parseDefaultRoute(readFixture("network/laptop/proc/net/route")), "tun0");
    // Destination and mask are not zero here, so the line covers one subnet even though its metric
    // is the lowest possible.
    EXPECT_EQ(parseDefaultRoute("Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"),
              "")
        << "a subnet route is no default";
    // Both lines have a zero destination with prefix length 00, and the one on lo comes first.
    // Picking the first match would therefore give lo instead of wlan0.
    const QByteArray ipv6 = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                            "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
                            "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                            "fe800000000000000000000000000001 00000400 00000001 00000000 00000003   wlan0\n";
    EXPECT_EQ(parseDefaultRoute6(ipv6), "wlan0") << "the kernel's unreachable default on lo is no route";
}

// What the store says of each fixture machine: the services in order, with their hardware,
// link and whether they are connections.
TEST(NetworkStoreFromLinks, ServicesOfTheFixtureMachines) {
    // One expected service: id is also its device name, and ipv4 is the number of IPv4 addresses,
    // not an address.
    struct Service {
        QString id;
        QString hardware;
        int active; // -1: no link entry (a connection)
        int ipv4;
    };
    // The services are listed in their expected order. On the laptop tun0 comes first, matching
    // the default route read from the same fixture above.
    const struct {
        const char* tree;
        std::vector<Service> services;
    } cases[] = {
        {"this-machine", {{"eth0", "Ethernet", 1, 1}}},
        {"laptop",
         {{"tun0", "VPN", -1, 1},
          {"enp0s31f6", "Ethernet", 0, 0},
          {"wlp2s0", "AirPort", 1, 1},
          {"wg0", "VPN", -1, 1}}},
        {"bridge", {{"br0", "Ethernet", 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        NetworkStats stats(fixturePath(QString("network/") + c.tree));
        const NetworkStore store = stats.store();
        QStringList expected;
        for (const Service& s : c.services)
            expected << s.id;
        EXPECT_EQ(serviceOrder(store), expected);
        for (const Service& s : c.services) {
            SCOPED_TRACE(s.id.toStdString());
            const QVariantMap interface = entry(store, "Setup:/Network/Service/" + s.id + "/Interface");
            EXPECT_EQ(interface.value("DeviceName").toString(), s.id);
            EXPECT_EQ(interface.value("Hardware").toString(), s.hardware);
            // Connections and plain links are told apart by their entries: a connection has a PPP
            // entry and a status, a plain link has a Link entry with its Active value.
            const bool connection = s.active < 0;
            EXPECT_EQ(store.value("Setup:/Network/Service/" + s.id + "/PPP").has_value(), connection);
            if (connection) {
                EXPECT_EQ(entry(store, "State:/Network/Service/" + s.id + "/PPP").value("InterfaceName"),
                          s.id);
                // The value 8 is also what the NetworkManager mapping further down gives for VPN
                // state 5 and active state 2.
                EXPECT_EQ(store.connections.value(s.id).value("PPP").toMap().value("Status").toInt(), 8);
            } else {
                EXPECT_EQ(entry(store, "State:/Network/Interface/" + s.id + "/Link").value("Active").toInt(),
                          s.active);
            }
            EXPECT_EQ(entry(store, "State:/Network/Service/" + s.id + "/IPv4")
                          .value("Addresses")
                          .toStringList()
                          .size(),
                      s.ipv4);
        }
    }
    NetworkStats machine(fixturePath("network/this-machine"));
    // The order counts as well: the fe80 link-local address comes after the other one.
    EXPECT_EQ(entry(machine.store(), "State:/Network/Service/eth0/IPv6").value("Addresses").toStringList(),
              (QStringList{"fd00::2", "fe80::fc:ff:fe00:1"}));
}

// A link with a device is a service even when it is down and has no address. Without a device it
// must be up and have an address; dummy1 and dummy2 each lack one of the two. Loopback, the ifb
// kind, bridge ports and enslaved links are left out whatever else they have.
TEST(NetworkStoreFromLinks, ServiceRules) {
    const auto link = [](QString name, unsigned flags, bool device, QStringList ipv4 = {}) {
        NetworkLink l;
        l.name = std::move(name);
        l.flags = flags;
        l.type = 1;
        l.device = device;
        l.ipv4 = std::move(ipv4);
        return l;
    };
    NetworkLink withDevice = link("eth0", 0, true);
    NetworkLink upWithAddress = link("dummy0", IFF_UP, false, {"10.1.1.1"});
    NetworkLink upWithout = link("dummy1", IFF_UP, false);
    NetworkLink downWithAddress = link("dummy2", 0, false, {"10.1.1.2"});
    NetworkLink loopback = link("lo", IFF_UP | IFF_LOOPBACK, false, {"127.0.0.1"});
    // Up and with an address like dummy0, so only the kind set on the next line can exclude it.
    NetworkLink ifb = link("ifb0", IFF_UP, false, {"10.1.1.3"});
    ifb.kind = "ifb";
    // This link and the next have a device and are up, so each is refused for its one membership
    // flag alone.
    NetworkLink port = link("eth1", IFF_UP, true);
    port.bridgePort = true;
    NetworkLink member = link("eth2", IFF_UP, true);
    member.enslaved = true;
    EXPECT_TRUE(isServiceLink(withDevice));
    EXPECT_TRUE(isServiceLink(upWithAddress));
    EXPECT_FALSE(isServiceLink(upWithout));
    EXPECT_FALSE(isServiceLink(downWithAddress));
    EXPECT_FALSE(isServiceLink(loopback));
    EXPECT_FALSE(isServiceLink(ifb));
    EXPECT_FALSE(isServiceLink(port));
    EXPECT_FALSE(isServiceLink(member));
}

TEST(NetworkStatsCounters, OnlyInterfacesThatAreUpAndNoLoopbackWithTheirIndex) {
    NetworkStats stats(fixturePath("network/this-machine"));
    std::vector<InterfaceCounters> counters;
    // The same dev file gives four entries when parsed alone; here the links' flags cut them down
    // to one and the index is added.
    ASSERT_TRUE(stats.readCounters(counters));
    ASSERT_EQ(counters.size(), 1u) << "lo is a loopback, ifb0 and ifb1 are down";
    EXPECT_EQ(counters[0].name, "eth0");
    EXPECT_EQ(counters[0].index, 4);
    EXPECT_EQ(counters[0].received, 32626457u);

    NetworkStats missing(QDir::tempPath() + "/no-such-machine");
    // Without the files the call fails, so a caller cannot take the vector's content for a new
    // reading.
    EXPECT_FALSE(missing.readCounters(counters));
}

TEST(NetlinkReplay, MessagesBecomeEventsAndATruncatedOneEndsTheWalk) {
    const QByteArray bytes = linkMessage(RTM_NEWLINK, 7, IFF_UP, "veth0") + addressMessage(RTM_NEWADDR, 7) +
                             linkMessage(RTM_DELLINK, 7, 0, "veth0");
    const auto events = parseNetlinkMessages(bytes);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, NetlinkEvent::Link);
    EXPECT_EQ(events[0].name, "veth0");
    EXPECT_EQ(events[0].index, 7);
    EXPECT_EQ(events[0].flags, unsigned(IFF_UP));
    EXPECT_EQ(events[1].kind, NetlinkEvent::Address);
    EXPECT_EQ(events[1].index, 7);
    EXPECT_EQ(events[2].kind, NetlinkEvent::LinkRemoved);

    // Three bytes less leave the third message shorter than its header says, so the walk ends
    // after the two whole ones.
    EXPECT_EQ(parseNetlinkMessages(bytes.left(bytes.size() - 3)).size(), 2u);
    // Three bytes cannot hold a message header, so its length field must not be read.
    EXPECT_TRUE(parseNetlinkMessages(QByteArray(3, '\x7f')).empty());
    QByteArray lying = linkMessage(RTM_NEWLINK, 1, 0, "x");
    reinterpret_cast<nlmsghdr*>(lying.data())->nlmsg_len = 4000;
    EXPECT_TRUE(parseNetlinkMessages(lying).empty()) << "a length past the end is not read";
}

TEST(NetlinkReplay, ABurstOfChangesCallsTheHandlerOnceAfterTheDelay) {
    // The shared clock takes ownership, so the plain pointer is kept only to move the time. It is
    // of use until the shared clock is reset at the end.
    auto manual = std::make_unique<ManualClock>(1000);
    ManualClock* clock = manual.get();
    Clock::setSharedClock(std::move(manual));
    TreeCopy tree("this-machine");
    NetworkStats stats(tree.path());
    stats.store();
    int calls = 0;
    // Only the address of this variable matters: it identifies who set the handler, and its value
    // is not used.
    const int owner = 0;
    stats.setChangeHandler(&owner, [&] { ++calls; });

    // A new interface: its counters are read as soon as the kernel names it, with its index.
    tree.write("sys/class/net/veth0/ifindex", "9\n");
    // 0x1003 has the up bit set, which the counters need to include the interface.
    tree.write("sys/class/net/veth0/flags", "0x1003\n");
    tree.write("proc/net/dev", readFixture("network/this-machine/proc/net/dev") +
                                   "veth0:     100       1    0    0    0     0          0         0      "
                                   "200       2    0    0    0     0       0          0\n");
    stats.handleNetlink(linkMessage(RTM_NEWLINK, 9, IFF_UP, "veth0"));
    stats.handleNetlink(addressMessage(RTM_NEWADDR, 9));
    // The delay lies between the two steps: after 0.2 seconds nothing has been called, after 0.3
    // the one call for both messages has come.
    clock->advance(0.2);
    EXPECT_EQ(calls, 0);
    clock->advance(0.1);
    EXPECT_EQ(calls, 1) << "both changes in one call";
    std::vector<InterfaceCounters> counters;
    ASSERT_TRUE(stats.readCounters(counters));
    ASSERT_EQ(counters.size(), 2u);
    EXPECT_EQ(counters[1].name, "veth0");
    EXPECT_EQ(counters[1].index, 9);

    // Going down is seen by the counters at once, before any refresh.
    stats.handleNetlink(linkMessage(RTM_NEWLINK, 9, 0, "veth0"));
    // The flags file still says 0x1003, so veth0 is left out on the word of the message alone.
    ASSERT_TRUE(stats.readCounters(counters));
    EXPECT_EQ(counters.size(), 1u);
    clock->advance(1);
    EXPECT_EQ(calls, 2);

    // A handler cleared by someone else stays; cleared by its owner it is gone.
    const int other = 0;
    stats.clearChangeHandler(&other);
    stats.handleNetlink(addressMessage(RTM_DELADDR, 9));
    stats.clearChangeHandler(&owner);
    // The address message before had started the delay again. Clearing the handler must end that
    // pending call, or it would run into an owner that may be gone.
    clock->advance(1);
    EXPECT_EQ(calls, 2) << "a pending call ends with its handler";
    // The clock is shared by the whole process, so later tests would otherwise run on a time that
    // stands still.
    Clock::resetSharedClock();
}

// Six devices and two VPN profiles give four services. The device tun0 is left out because the
// second VPN names it as its own interface, so the tunnel is not listed twice. The first VPN is
// idle with status 0 and still a service, since a profile can be connected later.
TEST(NetworkManagerStore, DevicesAndVPNProfilesBecomeServices) {
    std::vector<NetworkManagerDevice> devices(6);
    devices[0] = {"lo", "", 32, 100, false, "lo", {"127.0.0.1"}, {}};
    devices[1] = {"enp3s0", "", 1, 20, false, "", {}, {}};
    devices[2] = {"wlan0", "", 2, 100, false, "Home", {"192.168.1.9"}, {"fe80::9"}};
    devices[3] = {"eth1", "", 1, 100, true, "bridge-slave-eth1", {}, {}};
    devices[4] = {"tun0", "", 16, 100, false, "", {"10.8.0.2"}, {}};
    devices[5] = {"docker0", "", 13, 10, false, "", {}, {}};
    std::vector<NetworkManagerVPN> vpns(2);
    vpns[0] = {"6f1c-l2tp", "Office", "org.freedesktop.NetworkManager.l2tp", false, 0, "", {}, {}};
    vpns[1] = {"8a2e-ovpn",
               "Travel",
               "org.freedesktop.NetworkManager.openvpn",
               false,
               pppStatusForVpnState(5),
               "tun0",
               {"10.8.0.2"},
               {}};
    // The primary device wlan0 moves ahead of enp3s0, which was given before it. After it the
    // remaining services keep the order given, devices before VPNs.
    const NetworkStore store = storeFromNetworkManager(devices, vpns, "wlan0");

    EXPECT_EQ(serviceOrder(store), (QStringList{"wlan0", "enp3s0", "6f1c-l2tp", "8a2e-ovpn"}))
        << "the primary first; loopback, ports, the VPN's own tunnel and idle virtual devices are none";
    EXPECT_EQ(entry(store, "Setup:/Network/Service/wlan0").value("UserDefinedName"), "Home");
    EXPECT_EQ(entry(store, "Setup:/Network/Service/wlan0/Interface").value("Hardware"), "AirPort");
    // A cabled device without a connection stays a service but inactive: enp3s0 was given with 20
    // and shows 0, wlan0 with 100 and shows 1.
    EXPECT_EQ(entry(store, "State:/Network/Interface/enp3s0/Link").value("Active").toInt(), 0);
    EXPECT_EQ(entry(store, "State:/Network/Interface/wlan0/Link").value("Active").toInt(), 1);
    // The subtype follows from the VPN's service name, which ends in l2tp.
    EXPECT_EQ(entry(store, "Setup:/Network/Service/6f1c-l2tp/Interface").value("SubType"), "L2TP");
    EXPECT_TRUE(store.value("Setup:/Network/Service/6f1c-l2tp/PPP").has_value());
    EXPECT_EQ(store.connections.value("6f1c-l2tp").value("PPP").toMap().value("Status").toInt(), 0);
    EXPECT_EQ(store.connections.value("8a2e-ovpn").value("PPP").toMap().value("Status").toInt(), 8);
    EXPECT_EQ(entry(store, "State:/Network/Service/8a2e-ovpn/PPP").value("InterfaceName"), "tun0");
}

// Each table is indexed by NetworkManager's state. VPN states and active connection states are two
// separate scales, so the functions must not be swapped: state 2 gives 5 in the first and 8 in the
// second. The VPN states 6 and 7 go back to 0, as does active state 4.
TEST(NetworkManagerStore, StatesMapOntoPPPStatus) {
    const int vpn[] = {0, 1, 5, 2, 7, 8, 0, 0};
    for (uint state = 0; state < 8; ++state)
        EXPECT_EQ(pppStatusForVpnState(state), vpn[state]) << state;
    const int active[] = {0, 2, 8, 9, 0};
    for (uint state = 0; state < 5; ++state)
        EXPECT_EQ(pppStatusForActiveState(state), active[state]) << state;
}
