/*
 * Drives a network statistics collector with known input and checks the rates, services and
 * history it derives. Input comes in three forms: samples handed straight to an item, a hand-built
 * store passed to refreshFromStore, and a copied fixture tree read through the shared
 * NetworkStats. The last tests use the real machine and a private network namespace instead. The
 * collector, the stats object and the clock are shared across the process, so a test installs its
 * machine before it first asks for the shared collector, and the fixture clears these again
 * afterwards. Time moves only when a test advances the manual clock, which makes the expected
 * rates exact.
 */
#include "Classes/StatCollectors/NetworkStatCollector.h"

#include "Classes/CollectorTestSupport.h"
#include "NetworkStats.h"
#include "NotificationCenter.h"
#include "ProcessorStats.h"
#include "support/NetlinkMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>

#include <cmath>
#include <cstdio>

using namespace oxt;
using namespace oxt::test;

// The printer sits in Qt's namespace because GoogleTest finds PrintTo by argument-dependent
// lookup. A failed comparison of key lists then prints as [eth0, wlp2s0].
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& s, std::ostream* os) {
    *os << '[' << s.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

// A copy of a fixture machine that a test may change as the machine would.
struct Machine {
    // dir is constructed before this body runs, so the copy already has a directory to go to. That
    // directory is deleted with the Machine.
    explicit Machine(const QString& fixture) { copy(fixturePath("network/" + fixture), dir.path()); }
    // Copies depth first, making each directory before its contents. isDir follows symbolic links,
    // so a linked directory arrives as a real one that a test can change without touching the
    // fixture. QFile::copy does not overwrite, which is enough here because the target starts out
    // empty.
    static void copy(const QString& from, const QString& to) {
        QDir().mkpath(to);
        for (const QFileInfo& info : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString target = to + "/" + info.fileName();
            if (info.isDir())
                copy(info.filePath(), target);
            else
                QFile::copy(info.filePath(), target);
        }
    }
    // Creates missing parent directories and replaces the old content whole. The file is closed
    // when the function returns, so a reader that comes next sees the complete text.
    void write(const QString& relative, const QByteArray& text) const {
        const QString path = dir.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }
    // /proc/net/dev with these counters.
    void counters(const std::vector<std::tuple<QString, quint64, quint64>>& rows) const {
        // Two header lines come first, then one line for each row with the received bytes in the
        // first column after the name and the sent bytes in the ninth. The file is rewritten
        // whole, so an interface left out of rows has no counters any more.
        QByteArray text = "Inter-|   Receive  |  Transmit\n face |bytes    packets|bytes\n";
        for (const auto& [name, rx, tx] : rows)
            text += QString("%1: %2 1 0 0 0 0 0 0 %3 1 0 0 0 0 0 0\n").arg(name).arg(rx).arg(tx).toUtf8();
        write("proc/net/dev", text);
    }
    // An interface appears in sysfs.
    void addLink(const QString& name, int index, unsigned flags, bool device) const {
        // Calling this again with the same name overwrites the files, which is how a test gives an
        // old name a new index. The flags are written in hexadecimal, so IFF_UP becomes 0x1. The
        // device entry matters by being there, and passing false does not remove an earlier one.
        const QString base = "sys/class/net/" + name + "/";
        write(base + "ifindex", QByteArray::number(index));
        write(base + "flags", "0x" + QByteArray::number(flags, 16));
        write(base + "type", "1");
        write(base + "carrier", "1");
        write(base + "uevent", "INTERFACE=" + name.toUtf8());
        if (device)
            write(base + "device", "");
    }
    // Removes only the sysfs entry. Counters and addresses live in other files, so a test that
    // takes an interface away rewrites those too.
    void removeLink(const QString& name) const {
        QDir(dir.path() + "/sys/class/net/" + name).removeRecursively();
    }
    QString path() const { return dir.path(); }
    QTemporaryDir dir;
};

// Holds the clean-up of process-wide state and the helpers that install a machine and list item
// keys. Tests use it together with the manual clock and database paths of the base fixture.
class NetworkStatCollectorTest : public CollectorFixture {
protected:
    void TearDown() override {
        // The collector goes before the stats object it reads is replaced by null. The daemon flag
        // and the processor stats root are process-wide as well, so a value left over from one
        // test would change the result of the next.
        NetworkStatCollector::cleanupShared();
        NetworkStatCollector::setDaemonBuild(false);
        NetworkStats::setSharedNetworkStats(nullptr);
        setProcessorStatsRoot("/proc");
        CollectorFixture::TearDown();
    }
    // Ownership passes to the shared slot, so the raw pointer is taken before the move. It stays
    // valid until the shared stats are replaced, which the next call of this function or TearDown
    // does.
    NetworkStats* useMachine(const Machine& machine) {
        auto stats = std::make_unique<NetworkStats>(machine.path());
        NetworkStats* raw = stats.get();
        NetworkStats::setSharedNetworkStats(std::move(stats));
        return raw;
    }
    // Keeps the order of items(). By default temporary items are left out, so a service that was
    // removed but is still held for its history does not show; pass false to see those as well.
    static QStringList keys(const NetworkStatCollector& c, bool presentOnly = true) {
        QStringList out;
        for (const auto& item : c.items())
            if (!presentOnly || !item->temporary())
                out << item->key();
        return out;
    }
};

// A store written by hand, for the cases the machine's backings never produce.
struct StoreBuilder {
    NetworkStore store;
    QStringList order;
    // An empty map puts the service in the order without an Interface entry, which is the case of
    // a service that is listed but has no interface.
    StoreBuilder& service(const QString& id, const QVariantMap& interface) {
        order << id;
        if (!interface.isEmpty())
            store.values.insert("Setup:/Network/Service/" + id + "/Interface", interface);
        return *this;
    }
    StoreBuilder& value(const QString& key, const QVariantMap& value) {
        store.values.insert(key, value);
        return *this;
    }
    // The status is nested under PPP and the speed under Modem, as the collector looks them up. A
    // negative speed leaves the Modem entry out altogether, while 0 would be written as a real
    // value.
    StoreBuilder& connection(const QString& id, int status, double speed = -1) {
        QVariantMap extended{{"PPP", QVariantMap{{"Status", status}}}};
        if (speed >= 0)
            extended.insert("Modem", QVariantMap{{"ConnectSpeed", speed}});
        store.connections.insert(id, extended);
        return *this;
    }
    // The service order is written only here, after the services are known. The store is returned
    // as a copy and the builder keeps its own, so calling build twice gives equal stores, which
    // the test of an unchanged refresh relies on.
    NetworkStore build() {
        store.values.insert("Setup:/Network/Global/IPv4", {{"ServiceOrder", order}});
        return store;
    }
};

} // namespace

// ---- Rates --------------------------------------------------------------------------------

TEST_F(NetworkStatCollectorTest, RatesFromCounters) {
    // dt is the time since the tick before; the two rates are what the item must report for this
    // tick.
    struct Tick {
        double dt, download, upload;
        double rateDown, rateUp;
    };
    // The first reading has nothing to compare with, so its rate is 0. Time steps under half a
    // second count as half a second: 100 bytes in 0.2 s give 100 / 0.5 = 200, not 500. A counter
    // that falls gives 0 and becomes the new base, so 1000 to 3000 then gives 2000, while the
    // upload beside it goes on unaffected. After a reading of 0, a jump to 5000 also gives 0,
    // since 0 is no base to measure from.
    const struct {
        const char* name;
        std::vector<Tick> ticks;
    } cases[] = {
        {"first tick, then one second later", {{0, 5000, 3000, 0, 0}, {1, 7048, 3512, 2048, 512}}},
        {"two seconds apart", {{0, 1000, 1000, 0, 0}, {2, 5096, 1000, 2048, 0}}},
        {"closer than half a second", {{0, 1000, 1000, 0, 0}, {0.2, 1100, 1000, 200, 0}}},
        {"counter falls, then measures from there",
         {{0, 10000000, 10, 0, 0}, {1, 1000, 20, 0, 10}, {1, 3000, 30, 2000, 10}}},
        {"interface missing for a tick", {{0, 1000, 1000, 0, 0}, {1, 0, 0, 0, 0}, {1, 5000, 5000, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkStatCollectorItem item("en0");
        // The number is raised before each sample, because an item ignores a number it already
        // holds.
        double t = kMinute, n = 1;
        for (const Tick& tick : c.ticks) {
            t += tick.dt;
            item.addSampleWithDownload(tick.download, tick.upload, t, ++n);
            const networkhistory live = item.sampleAtIndex(0, HistoryStorageLive);
            EXPECT_DOUBLE_EQ(live.download, tick.rateDown);
            EXPECT_DOUBLE_EQ(live.upload, tick.rateUp);
            EXPECT_EQ(live.sampleID, n);
            EXPECT_EQ(item.totalDownload(), tick.download);
        }
    }
}

TEST_F(NetworkStatCollectorTest, PeaksStaleNumbersAndANewInterfaceUnderTheSameName) {
    NetworkStatCollectorItem item("en0");
    // The last argument is the index of the interface. The second sample sets the peaks: 7048 -
    // 5000 = 2048 down and 3512 - 3000 = 512 up. The third brings only 52 and 88, so the peaks
    // must stay.
    item.addSampleWithDownload(5000, 3000, kMinute, 2, 4);
    item.addSampleWithDownload(7048, 3512, kMinute + 1, 3, 4);
    item.addSampleWithDownload(7100, 3600, kMinute + 2, 4, 4);
    EXPECT_EQ(item.peakDownload(), 2048);
    EXPECT_EQ(item.peakUpload(), 512);

    // Number 4 is repeated with a later time and a higher counter. Had it been taken, the newest
    // rate would be 9000 - 7100 = 1900.
    item.addSampleWithDownload(9000, 3600, kMinute + 3, 4, 4);
    EXPECT_EQ(item.sampleAtIndex(0, HistoryStorageLive).download, 52) << "a number held already is ignored";

    // Interface 4 went away and a new one (index 9) took its name: its counters started at
    // 0 and may already be past the old ones, which is no burst.
    item.addSampleWithDownload(900000, 4000, kMinute + 4, 5, 9);
    EXPECT_EQ(item.sampleAtIndex(0, HistoryStorageLive).download, 0);
    // The reading of 900000 became the base for index 9, so this one gives 901000 - 900000 = 1000.
    item.addSampleWithDownload(901000, 4100, kMinute + 5, 6, 9);
    EXPECT_EQ(item.sampleAtIndex(0, HistoryStorageLive).download, 1000);
    // Had the change of index been missed, the difference of 892900 would now stand as the peak.
    EXPECT_EQ(item.peakDownload(), 2048);
}

TEST_F(NetworkStatCollectorTest, PeriodSamplesAverageTheirWindow) {
    NetworkStatCollectorItem item("en0");
    clock->setNow(kMinute + 10);
    // Stores a finished sample rather than counters. The upload is half the download, so the two
    // averages can be told apart.
    auto add = [&](int type, double sample, double secondsAgo, double rate) {
        item.addSample({{"download", rate},
                        {"upload", rate / 2},
                        {"sample", sample},
                        {"time", kMinute + 10 - secondsAgo}},
                       type);
    };
    // Averages the samples of one storage that lie within window seconds before now, provided
    // there are at least minimum of them.
    auto sample = [&](int type, int window, int minimum) {
        return *item.sampleFromStorage(type, window, minimum, 0);
    };

    EXPECT_EQ(sample(HistoryStorageLive, 6, 0).value("download").toDouble(), 0) << "nothing in the window";
    // Puts in rates of 100 to 500, aged 5 s down to 1 s, all inside the 6 s window. Their mean is
    // 1500 / 5 = 300, and half of that for the upload.
    for (int i = 5; i >= 1; --i)
        add(HistoryStorageLive, 6 - i, i, 100.0 * (6 - i));
    const HistorySample hour = sample(HistoryStorageLive, 6, 0);
    EXPECT_EQ(hour.value("download").toDouble(), 300);
    EXPECT_EQ(hour.value("upload").toDouble(), 150);
    EXPECT_EQ(hour.value("uuid").toString(), "en0");
    // The averaged sample carries the present moment, not the time of a sample it was made from.
    EXPECT_EQ(hour.value("time").toDouble(), kMinute + 10);

    for (int i = 0; i < 3; ++i)
        add(HistoryStorageHour, i + 1, 139 - 6 * i, 1000);
    EXPECT_EQ(sample(HistoryStorageHour, 144, 4).value("download").toDouble(), 0) << "3 are fewer than 4";
    // Brings the count to exactly the required 24, aged 139 s down to 1 s. The first four are
    // 1000, then ten of 1500 alternate with ten of 500, so the mean is 1000 only if the whole set
    // is counted.
    for (int i = 3; i < 24; ++i)
        add(HistoryStorageHour, i + 1, 139 - 6 * i, i == 3 ? 1000 : (i % 2 ? 500 : 1500));
    EXPECT_EQ(sample(HistoryStorageHour, 1008, 24).value("download").toDouble(), 1000);

    // An unknown number does not fail. It gives a record that is marked empty, has zero rates and
    // carries the number asked for.
    const networkhistory missing = item.sampleWithIdentifier(999, HistoryStorageHour);
    EXPECT_EQ(missing.empty, 1);
    EXPECT_EQ(missing.download, 0);
    EXPECT_EQ(missing.sampleID, 999);
}

TEST_F(NetworkStatCollectorTest, ConnectTimeBecomesAMomentSince1970OrUnknown) {
    QTemporaryDir proc;
    QFile uptime(proc.path() + "/uptime");
    ASSERT_TRUE(uptime.open(QIODevice::WriteOnly));
    // The first field is the time since the machine started. Its fraction must be dropped: connect
    // time 100 gives exactly now - (3700 - 100), which is now - 3600.
    uptime.write("3700.42 12000.00\n");
    uptime.close();
    setProcessorStatsRoot(proc.path());
    clock->setNow(kMinute);
    const struct {
        double connectTime, expected;
    } cases[] = {
        {100, kMinute - 3600}, // came up 100 s after start on a machine up for 3,700 s
        {3700, kMinute},
        {3800, 0}, // after now: not known
        {-5, 0},
    };
    for (const auto& c : cases) {
        NetworkStatCollectorItem item("ppp");
        item.connectiontime = c.connectTime;
        item.loadConnectTime();
        EXPECT_EQ(item.connectiontime, c.expected) << c.connectTime;
    }
    // Points to a directory that does not exist, so there is no uptime to read.
    setProcessorStatsRoot(proc.path() + "/none");
    NetworkStatCollectorItem item("ppp");
    item.connectiontime = 100;
    item.loadConnectTime();
    EXPECT_EQ(item.connectiontime, 0) << "without the time since start it is not known, not 1970";
}

// ---- Refresh ------------------------------------------------------------------------------

TEST_F(NetworkStatCollectorTest, RefreshFollowsTheServiceOrderAndEveryServiceKind) {
    NetworkStatCollector c;
    StoreBuilder b;
    b.service("A-ether", {{"DeviceName", "en0"}, {"Hardware", "Ethernet"}})
        .value("State:/Network/Interface/en0/Link", {{"Active", 1}})
        .value("State:/Network/Service/A-ether/IPv4", {{"Addresses", QStringList{"192.0.2.7"}}})
        .value("Setup:/Network/Service/A-ether", {{"UserDefinedName", "Built-in Ethernet"}});
    // This service stays in the order but makes no item, and it uses up no index either: the next
    // one gets 1, not 2.
    b.service("B-nointerface", {});
    // No name is set by the user, so the item's name is put together from the hardware and the
    // device.
    b.service("C-wifi", {{"DeviceName", "en1"}, {"Hardware", "AirPort"}})
        .value("State:/Network/Interface/en1/Link", {{"Active", 0}});
    // The PPP entry under Setup, though empty, is what the PPP services have and the others lack.
    // Status 0 means not connected here, so the interface named under State must not be shown.
    b.service("D-vpn", {{"DeviceName", "ppp0"}, {"Hardware", "PPP"}, {"SubType", "L2TP"}})
        .value("Setup:/Network/Service/D-vpn/PPP", {})
        .value("State:/Network/Service/D-vpn/PPP", {{"InterfaceName", "ppp0"}})
        .connection("D-vpn", 0);
    // The device is called modem, but a connected PPP service shows the interface from its State
    // entry, ppp1. The speed comes from the connection's Modem entry.
    b.service("E-modem", {{"DeviceName", "modem"}, {"Hardware", "Modem"}})
        .value("Setup:/Network/Service/E-modem/PPP", {})
        .value("State:/Network/Service/E-modem/PPP", {{"InterfaceName", "ppp1"}})
        .connection("E-modem", 8, 56000);
    // Without a device the name is the hardware alone, and in the next service, which has no
    // hardware, it is the device alone.
    b.service("F-nobsd", {{"Hardware", "Bluetooth"}});
    b.service("G-bare", {{"DeviceName", "gif0"}});
    c.refreshFromStore(b.build());

    EXPECT_EQ(keys(c), (QStringList{"A-ether", "C-wifi", "D-vpn", "E-modem", "F-nobsd", "G-bare"}))
        << "a service without an interface entity has no item";
    const auto& items = c.items();
    // Rows pair with the items by position. A PPP service shows its connection status as it is;
    // the others show -1 when the link is active and -2 when it is not or nothing is known about
    // it.
    const struct {
        QString name, bsd, hardware;
        int status, index;
        bool ppp;
    } expected[] = {
        {"Built-in Ethernet", "en0", "Ethernet", -1, 0, false},
        {"AirPort - en1", "en1", "AirPort", -2, 1, false},
        {"VPN", "", "VPN", 0, 2, true}, // not connected: no interface, even though one was named
        {"Modem - ppp1", "ppp1", "Modem", 8, 3, true},
        {"Bluetooth", "", "Bluetooth", -2, 4, false}, // no dangling separator
        {"gif0", "gif0", "", -2, 5, false},
    };
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]->key().toStdString());
        EXPECT_EQ(items[i]->name, expected[i].name);
        EXPECT_EQ(items[i]->bsd, expected[i].bsd);
        EXPECT_EQ(items[i]->hardware, expected[i].hardware);
        EXPECT_EQ(items[i]->connectionstatus, expected[i].status);
        EXPECT_EQ(items[i]->index, expected[i].index);
        EXPECT_EQ(items[i]->ppp, expected[i].ppp);
        EXPECT_TRUE(items[i]->exists);
        EXPECT_EQ(items[i]->lastuodate, kMinute);
    }
    EXPECT_EQ(items[0]->ipv4, QStringList{"192.0.2.7"});
    EXPECT_EQ(items[3]->speed, 56000);
    EXPECT_EQ(items[0]->speed, 0);

    // Unchanged twice: the same items in the same places. Without the global entry: nothing.
    c.refreshFromStore(b.build());
    EXPECT_EQ(keys(c), (QStringList{"A-ether", "C-wifi", "D-vpn", "E-modem", "F-nobsd", "G-bare"}));
    EXPECT_EQ(c.items()[5]->index, 5);
    // A store without a service order is no news, not an empty configuration. If it were read as
    // no services, the six items would all turn temporary here.
    c.refreshFromStore(NetworkStore{});
    EXPECT_EQ(keys(c).size(), 6);

    // The VPN connects; the Ethernet service is removed from the configuration.
    StoreBuilder later;
    // Status 8 is a connected service, so the interface that was held back before now appears. The
    // store lists this service alone, which makes the other five temporary.
    later.service("D-vpn", {{"DeviceName", "ppp0"}, {"SubType", "L2TP"}})
        .value("Setup:/Network/Service/D-vpn/PPP", {})
        .value("State:/Network/Service/D-vpn/PPP", {{"InterfaceName", "ppp0"}})
        .connection("D-vpn", 8);
    c.refreshFromStore(later.build());
    EXPECT_EQ(keys(c), QStringList{"D-vpn"});
    EXPECT_EQ(keys(c, false).size(), 6) << "items are never removed";
    // The item keeps its place in items(), while its index follows the new service order and drops
    // from 2 to 0. Code that maps one to the other must not assume that they are equal.
    EXPECT_EQ(c.items()[2]->bsd, "ppp0");
    EXPECT_EQ(c.items()[2]->index, 0);
    EXPECT_FALSE(c.items()[0]->exists);
    EXPECT_TRUE(c.items()[0]->temporary());
    // The plain lookup hides temporary items. With true as the second argument it returns the same
    // object as before, so pointers held to it and its history stay good.
    EXPECT_EQ(c.itemWithKey("A-ether"), nullptr);
    EXPECT_EQ(c.itemWithKey("A-ether", true), c.items()[0].get());
}

TEST_F(NetworkStatCollectorTest, TheDaemonKeepsOnlyLiveServices) {
    // The flag must be set before the refresh, since the refresh decides which services become
    // items.
    NetworkStatCollector::setDaemonBuild(true);
    NetworkStatCollector c;
    StoreBuilder b;
    // An active link and one address of either family are enough; here it is IPv6 alone. A link
    // without an address, or an address on an inactive link, is not.
    b.service("up", {{"DeviceName", "en0"}})
        .value("State:/Network/Interface/en0/Link", {{"Active", 1}})
        .value("State:/Network/Service/up/IPv6", {{"Addresses", QStringList{"fe80::1"}}});
    b.service("no-address", {{"DeviceName", "en1"}})
        .value("State:/Network/Interface/en1/Link", {{"Active", 1}});
    b.service("link-down", {{"DeviceName", "en2"}})
        .value("State:/Network/Interface/en2/Link", {{"Active", 0}})
        .value("State:/Network/Service/link-down/IPv4", {{"Addresses", QStringList{"10.0.0.1"}}});
    b.service("vpn-off", {{"DeviceName", "ppp0"}})
        .value("Setup:/Network/Service/vpn-off/PPP", {})
        .connection("vpn-off", 0);
    // This service has no address and is still kept, so a PPP service is judged by its connection
    // status instead.
    b.service("vpn-on", {{"DeviceName", "ppp0"}})
        .value("Setup:/Network/Service/vpn-on/PPP", {})
        .value("State:/Network/Service/vpn-on/PPP", {{"InterfaceName", "ppp0"}, {"ConnectTime", 50.0}})
        .connection("vpn-on", 8);
    c.refreshFromStore(b.build());
    // The dropped services make no items at all, not even temporary ones, so the fifth service in
    // the order stands second and has index 1.
    EXPECT_EQ(keys(c), (QStringList{"up", "vpn-on"}));
    EXPECT_EQ(c.items()[1]->index, 1);
    EXPECT_EQ(c.items()[1]->connectiontime, 50) << "the daemon never converts the connect time";
}

// ---- The fixture machines -------------------------------------------------------------------

TEST_F(NetworkStatCollectorTest, ServicesOfTheFixtureMachines) {
    const struct {
        const char* tree;
        QStringList keys;
        QStringList names;
    } cases[] = {
        {"this-machine", {"eth0"}, {"Ethernet - eth0"}},
        {"laptop",
         {"tun0", "enp0s31f6", "wlp2s0", "wg0"},
         {"VPN - tun0", "Ethernet - enp0s31f6", "AirPort - wlp2s0", "VPN - wg0"}},
        {"bridge", {"br0"}, {"Ethernet - br0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        Machine machine(c.tree);
        useMachine(machine);
        // The shared collector is made on this call and reads the machine installed just before.
        // It is cleaned up at the end of the round, or the next tree would meet the old collector.
        NetworkStatCollector* collector = NetworkStatCollector::sharedNetworkCollector();
        EXPECT_EQ(keys(*collector), c.keys);
        QStringList names;
        for (const auto& item : collector->items())
            names << item->name;
        EXPECT_EQ(names, c.names);
        NetworkStatCollector::cleanupShared();
    }
}

TEST_F(NetworkStatCollectorTest, TicksHandEachServiceItsInterfacesCounters) {
    Machine machine("laptop");
    useMachine(machine);
    NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
    RecordingDelegate delegate;
    c->setDelegate(&delegate);
    // This tick takes the counters that came with the fixture as the base. A later rise of 2048 to
    // 5002048 shows that wlp2s0 started at 5000000.
    c->updateStats();
    machine.counters({{"lo", 9000, 9000},
                      {"enp0s31f6", 0, 0},
                      {"wlp2s0", 5002048, 801024},
                      {"tun0", 41000, 9500},
                      {"wg0", 7000, 3000}});
    clock->advance(1);
    c->updateStats();
    EXPECT_EQ(delegate.count(HistoryStorageLive), 2);
    const NetworkStatCollectorItem* wifi = c->itemWithKey("wlp2s0");
    ASSERT_NE(wifi, nullptr);
    EXPECT_EQ(wifi->sampleAtIndex(0, HistoryStorageLive).download, 2048);
    EXPECT_EQ(wifi->sampleAtIndex(0, HistoryStorageLive).upload, 1024);
    // Two ticks have run: the first took number 2 and the second number 3.
    EXPECT_EQ(wifi->sampleAtIndex(0, HistoryStorageLive).sampleID, 3)
        << "numbers start at 1 and advance first";
    EXPECT_EQ(wifi->totalDownload(), 5002048);
    EXPECT_EQ(c->itemWithKey("tun0")->sampleAtIndex(0, HistoryStorageLive).download, 1000);
    EXPECT_EQ(c->itemWithKey("enp0s31f6")->totalDownload(), 0) << "down: no counters";

    // /proc/net/dev unreadable: no sample and no word to the delegate.
    QFile::remove(machine.path() + "/proc/net/dev");
    c->updateStats();
    EXPECT_EQ(delegate.count(HistoryStorageLive), 2);
    // The delegate is a local of this test, while the shared collector lives on until TearDown, so
    // it must not keep the pointer.
    c->setDelegate(nullptr);
}

// A machine of many links, given without a sysfs tree: every one up, with a device.
class ManyLinksStats : public NetworkStats {
public:
    // Only the links and addresses are made up. The counters still come from proc/net/dev under
    // root, which the test writes.
    ManyLinksStats(const QString& root, int count) : NetworkStats(root), _count(count) {}
    static QString name(int i) { return QString("veth%1").arg(i); }

protected:
    std::vector<NetworkLink> readLinks() override {
        std::vector<NetworkLink> links;
        for (int i = 0; i < _count; ++i) {
            NetworkLink& link = links.emplace_back();
            link.name = name(i);
            // Indexes are distinct and rise with i, so the order of the services can be checked
            // against i: veth7 gets index 9 and must be item 7.
            link.index = i + 2;
            link.flags = IFF_UP | IFF_RUNNING;
            link.type = 1;
            link.carrier = true;
            link.device = true;
        }
        return links;
    }
    // No interface has an address. They become services all the same, because only the daemon asks
    // for one.
    QHash<QString, std::pair<QStringList, QStringList>> readAddresses() override { return {}; }

private:
    int _count;
};

// Ten thousand interfaces: each is a service with its own counters, found by name on every
// tick, so a tick's work follows their number (the menu's bound is StatInterfaceNetwork's).
TEST_F(NetworkStatCollectorTest, TenThousandInterfacesEachGetTheirOwnCounters) {
    constexpr int kLinks = 10000;
    Machine machine("laptop");
    // Each link gets a received count of its own, so a mix-up between interfaces shows. The added
    // 1 keeps the starting counts above 0, as a reading of 0 would give no base. With a step of 0
    // they all start at 1; with 1000, link 4999 stands at 4999001 and its rate is 4999000.
    auto counters = [&](quint64 step) {
        std::vector<std::tuple<QString, quint64, quint64>> rows;
        for (int i = 0; i < kLinks; ++i)
            rows.emplace_back(ManyLinksStats::name(i), 1 + quint64(i) * step, 1 + quint64(i));
        machine.counters(rows);
    };
    counters(0);
    NetworkStats::setSharedNetworkStats(std::make_unique<ManyLinksStats>(machine.path(), kLinks));
    NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
    ASSERT_EQ(keys(*c).size(), kLinks);
    c->updateStats();
    counters(1000);
    clock->advance(1);
    c->updateStats();
    // Takes both ends and the middle. Link 0 does not move, so its rate must be 0.
    for (const int i : {0, 1, 4999, kLinks - 1}) {
        const NetworkStatCollectorItem* item = c->itemWithKey(ManyLinksStats::name(i));
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(item->sampleAtIndex(0, HistoryStorageLive).download, double(i) * 1000) << i;
        EXPECT_EQ(item->index, i) << "in the order of their indexes";
    }
    // A refresh finds every service again by its key, making none twice.
    c->getInterfaceTypes();
    EXPECT_EQ(c->items().size(), size_t(kLinks));
    EXPECT_EQ(c->itemForKey(ManyLinksStats::name(7)), c->itemWithKey(ManyLinksStats::name(7)));
    // This lookup returns null for an unknown key and makes no item for it.
    EXPECT_EQ(c->itemForKey("absent"), nullptr);
}

// The chain sleeps through exactly the ticks that take no sample: never through one that does,
// nor through the wait for logging (-1).
TEST_F(NetworkStatCollectorTest, TicksWithoutASampleAreSleptThrough) {
    NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
    // For a range of sequence numbers under three frequencies, the two answers must be exact
    // opposites.
    for (const int frequency : {0, 1, 2}) {
        OXTPreferences::sharedPrefs()->setObject(qint64(frequency), "TimerFrequency");
        for (int sequence = -1; sequence < 12; ++sequence)
            EXPECT_EQ(c->skipsSequence(sequence), !c->shouldUpdateStateForSequence(sequence))
                << frequency << " " << sequence;
    }
    // Fixed answers for one frequency. The loop above would also pass if both functions were wrong
    // in the same way.
    OXTPreferences::sharedPrefs()->setObject(qint64(1), "TimerFrequency");
    EXPECT_TRUE(c->skipsSequence(1));
    EXPECT_FALSE(c->skipsSequence(2));
    EXPECT_FALSE(c->skipsSequence(-1));
}

TEST_F(NetworkStatCollectorTest, TwoServicesOnOnePortBothShowItsRatesAndARemovedOneNone) {
    Machine machine("this-machine");
    useMachine(machine);
    // A collector of its own rather than the shared one, so the services can come from the
    // hand-built store while the counters come from the machine.
    NetworkStatCollector c;
    StoreBuilder b;
    for (const QString id : {"first", "second"})
        b.service(id, {{"DeviceName", "eth0"}}).value("State:/Network/Interface/eth0/Link", {{"Active", 1}});
    c.setup(); // reads the machine's counters
    c.refreshFromStore(b.build());
    // The first tick makes 1000 the base and the next, a second later, reads 3000. Both services
    // must show 2000, so the counters are not handed to just one of the two.
    machine.counters({{"eth0", 1000, 1000}});
    c.updateStats();
    machine.counters({{"eth0", 3000, 2000}});
    clock->advance(1);
    c.updateStats();
    for (const char* id : {"first", "second"})
        EXPECT_EQ(c.itemWithKey(id)->sampleAtIndex(0, HistoryStorageLive).download, 2000) << id;

    StoreBuilder without;
    without.service("first", {{"DeviceName", "eth0"}})
        .value("State:/Network/Interface/eth0/Link", {{"Active", 1}});
    c.refreshFromStore(without.build());
    machine.counters({{"eth0", 6000, 4000}});
    clock->advance(1);
    c.updateStats();
    // The removed service still names eth0, so counters handed out by interface name alone would
    // reach it. It must show zeros, while the remaining one moves from 3000 to 6000.
    const NetworkStatCollectorItem* removed = c.itemWithKey("second", true);
    EXPECT_TRUE(removed->temporary());
    EXPECT_EQ(removed->bsd, "eth0") << "it keeps its last interface";
    EXPECT_EQ(removed->totalDownload(), 0) << "but never its counters";
    EXPECT_EQ(removed->sampleAtIndex(0, HistoryStorageLive).download, 0);
    EXPECT_EQ(c.itemWithKey("first")->sampleAtIndex(0, HistoryStorageLive).download, 3000);
}

TEST_F(NetworkStatCollectorTest, AnInterfaceAppearsIsResetAndVanishesThroughReplayedEvents) {
    Machine machine("this-machine");
    NetworkStats* stats = useMachine(machine);
    NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
    int changes = 0;
    // The observer serves as the handle for removing the callback, which counts into a local
    // variable. It must be removed before the test ends.
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "NETWORK_SETUP_CHANGED", nullptr,
                                                     [&](const Notification&) { ++changes; });
    EXPECT_EQ(keys(*c), QStringList{"eth0"});

    // A USB adapter is plugged in.
    machine.addLink("enx001122", 7, IFF_UP, true);
    machine.write("addresses", "enx001122 inet 10.5.0.2\n");
    machine.counters({{"eth0", 100, 100}, {"enx001122", 5000, 600}});
    // Both messages arrive in one buffer, as one burst. It must lead to a single refresh, and only
    // once the clock has moved on.
    stats->handleNetlink(linkMessage(RTM_NEWLINK, 7, IFF_UP, "enx001122") + addressMessage(RTM_NEWADDR, 7));
    c->updateStats();
    EXPECT_EQ(changes, 0) << "the refresh waits for the burst to end";
    clock->advance(1);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(keys(*c), (QStringList{"eth0", "enx001122"}));
    NetworkStatCollectorItem* usb = c->itemWithKey("enx001122");
    EXPECT_EQ(usb->ipv4, QStringList{"10.5.0.2"});
    // Takes 5000 as the base for the new service. The next tick, a second later, reads 7000 and
    // gives 2000.
    c->updateStats();
    machine.counters({{"eth0", 100, 100}, {"enx001122", 7000, 800}});
    clock->advance(1);
    c->updateStats();
    EXPECT_EQ(usb->sampleAtIndex(0, HistoryStorageLive).download, 2000);

    // Unplugged and plugged again at once: a new interface under the old name, counting afresh.
    machine.addLink("enx001122", 8, IFF_UP, true);
    stats->handleNetlink(linkMessage(RTM_DELLINK, 7, 0, "enx001122") +
                         linkMessage(RTM_NEWLINK, 8, IFF_UP, "enx001122"));
    // The new count is above the old 7000, so a check for falling counters would not notice
    // anything. Only the change of index does: without it, 2500 bytes over the shortest interval
    // of half a second would show as 5000.
    machine.counters({{"eth0", 100, 100}, {"enx001122", 9500, 900}});
    clock->advance(0.1);
    c->updateStats();
    EXPECT_EQ(usb->sampleAtIndex(0, HistoryStorageLive).download, 0) << "a reset, not a burst";
    // Lets the refresh for this burst run before the next one begins. The count of 3 below is one
    // change for each of the three bursts.
    clock->advance(1);

    // Unplugged for good.
    machine.removeLink("enx001122");
    machine.write("addresses", "");
    machine.counters({{"eth0", 100, 100}});
    stats->handleNetlink(linkMessage(RTM_DELLINK, 8, 0, "enx001122"));
    clock->advance(1);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(keys(*c), QStringList{"eth0"});
    // Items are kept after their service goes, so this pointer is still valid.
    EXPECT_TRUE(usb->temporary());
    EXPECT_FALSE(usb->exists);
    c->updateStats();
    EXPECT_EQ(usb->totalDownload(), 0);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

// ---- History --------------------------------------------------------------------------------

TEST_F(NetworkStatCollectorTest, PeriodSamplesCarryThePresentItemsIntoBothTables) {
    Machine machine("laptop");
    useMachine(machine);
    NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
    // Names the database that insertSample writes to and that the rows are read back from below.
    c->setDbname("network");
    c->itemWithKey("gone-service", true); // history of a service not present now
    c->updateStats();
    // The rise of wlp2s0 from 5000000 to 5006000 in one second gives 6000. enp0s31f6 is left out
    // here and still counts among the four entries, since being present depends on the service and
    // not on its counters.
    machine.counters({{"wlp2s0", 5006000, 800600}, {"tun0", 40000, 9000}, {"wg0", 7000, 3000}});
    clock->advance(1);
    c->updateStats();

    const HistorySample hour = *c->hourSample();
    const QVariantList entries = hour.value("items").toList();
    ASSERT_EQ(entries.size(), 4) << "present items only";
    EXPECT_EQ(hour.value("empty").toInt(), 0);
    // Entries follow the service order: tun0, enp0s31f6, wlp2s0, wg0.
    const QVariantMap wifi = entries[2].toMap();
    EXPECT_EQ(wifi.value("uuid").toString(), "wlp2s0");
    EXPECT_EQ(wifi.value("download").toDouble(), 3000) << "the mean of 0 and 6000";

    HistorySample written = hour;
    // The number and time are put in by hand here, as an averaged sample takes its place in the
    // history only when it is stored. addHourSample then hands the entries to the items in memory,
    // and insertSample writes them to the tables.
    written.insert("sample", 40.0);
    written.insert("time", kMinute + 6);
    c->addHourSample(written);
    c->insertSample(written, c->hourTable());
    c->insertSample(c->emptySampleWithIdentifier(41, kMinute + 12), c->hourTable());
    const networkhistory stored = c->itemWithKey("wlp2s0")->sampleWithIdentifier(40, HistoryStorageHour);
    EXPECT_EQ(stored.download, 3000);
    EXPECT_EQ(stored.time, kMinute + 1) << "an item keeps the moment it averaged";
    // The item exists only because the lookup with true made it. It was not among the entries, so
    // its newest hour sample is still the blank one.
    EXPECT_EQ(c->itemWithKey("gone-service", true)->sampleAtIndex(0, HistoryStorageHour).sampleID, 0);

    // One table has a row for each sample and the other a row for each service in a sample. The
    // gap filler adds to the first only, so two samples give two rows here and four below.
    const auto ids = rows(dbPath("network"), "SELECT * FROM hour_networkidhistory ORDER BY sample");
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0].value("empty").toInt(), 0);
    EXPECT_EQ(ids[1].value("empty").toInt(), 1);
    const auto itemRows = rows(dbPath("network"), "SELECT * FROM hour_networkhistory ORDER BY uuid");
    ASSERT_EQ(itemRows.size(), 4) << "a gap filler writes no item rows";
    // Sorted by key, wlp2s0 comes after wg0 and is the last of the four.
    EXPECT_EQ(itemRows[3].value("uuid").toString(), "wlp2s0");
    EXPECT_EQ(itemRows[3].value("sample").toDouble(), 40);
    // The rows take the time of the whole sample, kMinute + 6, while the item in memory kept
    // kMinute + 1.
    EXPECT_EQ(itemRows[3].value("time").toDouble(), kMinute + 6);
    EXPECT_EQ(itemRows[3].value("download").toDouble(), 3000);
    // The week table is created too, though nothing was written to it, and the order of its
    // columns is checked along with their names.
    QStringList columns;
    for (const auto& row : rows(dbPath("network"), "PRAGMA table_info(week_networkhistory)"))
        columns << row.value("name").toString();
    EXPECT_EQ(columns, (QStringList{"sample", "time", "uuid", "download", "upload"}));
}

TEST_F(NetworkStatCollectorTest, TheStartUpLogsHoursAndARestartReloadsThemIntoTheirServices) {
    OXTPreferences::sharedPrefs()->setObject(qint64(2), "TimerFrequency");
    Machine machine("this-machine");
    useMachine(machine);
    clock->setNow(kMinute + 4.3);
    {
        NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
        bool started = false;
        // The history loads in the background, and logging starts in the callback, once that has
        // finished. waitUntil keeps the test going until the callback has run.
        c->startHistory("network", [&] {
            started = true;
            c->startLogging();
        });
        ASSERT_TRUE(waitUntil([&] { return started; }));
        quint64 bytes = 32626457;
        // The counters are written before the clock moves, so the tick within advance reads them.
        // At a steady 6000 a second, the last hour average is 6000 even if an early one still
        // holds the first tick's 0.
        for (int second = 0; second < 20; ++second) {
            bytes += 6000;
            machine.counters({{"eth0", bytes, 65081}});
            clock->advance(1);
        }
        // Ends the first run before its database is read and before a second collector opens it.
        NetworkStatCollector::cleanupShared();
    }
    const auto hourRows = rows(dbPath("network"), "SELECT * FROM hour_networkhistory ORDER BY sample");
    ASSERT_GE(hourRows.size(), 2);
    EXPECT_EQ(hourRows.last().value("uuid").toString(), "eth0");
    EXPECT_EQ(hourRows.last().value("download").toDouble(), 6000);
    // Kept to find the same sample again after the restart, by its number.
    const double last = hourRows.last().value("sample").toDouble();

    // Back a minute later, with the service gone: its hours are kept in a temporary item.
    machine.removeLink("eth0");
    clock->setNow(kMinute + 80.5);
    NetworkStatCollector* again = NetworkStatCollector::sharedNetworkCollector();
    EXPECT_TRUE(keys(*again).isEmpty());
    bool started = false;
    again->startHistory("network", [&] { started = true; });
    ASSERT_TRUE(waitUntil([&] { return started; }));
    // The service is not on this machine any more, so the item can only have come from the stored
    // rows.
    NetworkStatCollectorItem* eth0 = again->itemWithKey("eth0", true);
    EXPECT_TRUE(eth0->temporary());
    const networkhistory reloaded = eth0->sampleWithIdentifier(last, HistoryStorageHour);
    EXPECT_EQ(reloaded.empty, 0);
    EXPECT_EQ(reloaded.download, 6000);
    EXPECT_GT(again->idForInterval(HistoryStorageHour), last) << "the gap since was filled";
    // A temporary item is not sampled, so there is nothing to average although the item has
    // history.
    EXPECT_FALSE(again->hourSample()->value("items").toList().size());
}

// ---- This machine -----------------------------------------------------------------------------

namespace {

// The byte counters of an interface as `ip -s link` reports them.
std::optional<std::pair<quint64, quint64>> ipCounters(const QString& name) {
    QProcess ip;
    // The -o option puts the whole answer on one line and marks the line breaks with backslashes,
    // which is what the text is split at.
    ip.start("ip", {"-s", "-o", "link", "show", "dev", name});
    if (!ip.waitForFinished(10000) || ip.exitCode() != 0)
        return std::nullopt;
    // "...\    RX:  bytes packets ...\    123 4 ...\    TX:  bytes ...\    567 8 ..."
    const QStringList parts = QString::fromUtf8(ip.readAllStandardOutput()).split('\\');
    std::optional<quint64> rx, tx;
    // A label and its numbers are neighbouring parts, so the value is looked up one part further
    // on, and the loop stops one short of the end. Of those numbers only the first, the bytes, is
    // taken.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString label = parts[i].trimmed();
        const quint64 value = parts[i + 1].trimmed().section(' ', 0, 0).toULongLong();
        if (label.startsWith("RX:"))
            rx = value;
        else if (label.startsWith("TX:"))
            tx = value;
    }
    // Both directions must have been found; half an answer would otherwise pass as a count of 0.
    if (!rx || !tx)
        return std::nullopt;
    return std::make_pair(*rx, *tx);
}

} // namespace

TEST_F(NetworkStatCollectorTest, OnThisMachineCountersAndRatesMatchIpLink) {
    NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
    const NetworkStatCollectorItem* service = nullptr;
    // Settles on a service that ip can also report on; if several qualify, the last one wins. The
    // pointer belongs to the collector, which outlives its use here.
    for (const auto& item : c->items())
        if (!item->temporary() && !item->bsd.isEmpty() && ipCounters(item->bsd))
            service = item.get();
    if (!service)
        GTEST_SKIP() << "no service with an interface that ip can show here";

    // The order matters: a reading by ip comes before, between and after the two ticks. Real
    // traffic goes on meanwhile, so the collector's counters can be bounded by these readings but
    // not predicted.
    const auto before = ipCounters(service->bsd);
    c->updateStats();
    const auto between = ipCounters(service->bsd);
    clock->advance(2);
    c->updateStats();
    const auto after = ipCounters(service->bsd);
    ASSERT_TRUE(before && between && after);

    // Counters read between two ip readings lie between them; the rate over the manual
    // clock's two seconds is what ip saw move, within the traffic between the readings.
    const double first = service->historyNowTotals().recordAtIndex(1).download;
    const double second = service->totalDownload();
    EXPECT_GE(first, double(before->first));
    EXPECT_LE(first, double(between->first));
    EXPECT_GE(second, double(between->first));
    EXPECT_LE(second, double(after->first));
    const double rate = service->sampleAtIndex(0, HistoryStorageLive).download;
    // This is exact, because the rate comes from the same two counters and the manual clock moved
    // by exactly two seconds.
    EXPECT_EQ(rate, (second - first) / 2);
    EXPECT_LE(rate * 2, double(after->first - before->first));
    EXPECT_GE(service->totalUpload(), double(before->second));
    EXPECT_LE(service->totalUpload(), double(after->second));
}

TEST_F(NetworkStatCollectorTest, OnThisMachineTheHourTableFillsAndARestartReloadsIt) {
    OXTPreferences::sharedPrefs()->setObject(qint64(2), "TimerFrequency");
    clock->setNow(kMinute + 0.5);
    QStringList present;
    {
        NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
        // Noted before logging starts, so the stored rows can be checked against the services that
        // were there to be logged.
        present = keys(*c);
        if (present.isEmpty())
            GTEST_SKIP() << "this machine has no network service";
        bool started = false;
        c->startHistory("network", [&] {
            started = true;
            c->startLogging();
        });
        ASSERT_TRUE(waitUntil([&] { return started; }));
        clock->advance(14); // more than six ticks: hour samples at :6 and :12
        NetworkStatCollector::cleanupShared();
    }
    ASSERT_TRUE(QFile::exists(dbPath("network")));
    const auto hourRows = rows(dbPath("network"), "SELECT * FROM hour_networkhistory ORDER BY sample");
    // At least one hour sample was written, with a row for each service that was present.
    ASSERT_GE(hourRows.size(), present.size());
    QStringList stored;
    for (const auto& row : hourRows)
        stored << row.value("uuid").toString();
    for (const QString& key : present)
        EXPECT_TRUE(stored.contains(key)) << key.toStdString();

    NetworkStatCollector* again = NetworkStatCollector::sharedNetworkCollector();
    bool started = false;
    again->startHistory("network", [&] { started = true; });
    ASSERT_TRUE(waitUntil([&] { return started; }));
    // The rates of a real machine are not known beforehand, so the reloaded value is compared with
    // the stored row instead of a fixed number.
    const double newest = hourRows.last().value("sample").toDouble();
    const networkhistory reloaded = again->itemWithKey(hourRows.last().value("uuid").toString(), true)
                                        ->sampleWithIdentifier(newest, HistoryStorageHour);
    EXPECT_EQ(reloaded.empty, 0);
    EXPECT_EQ(reloaded.download, hourRows.last().value("download").toDouble());
}

// ---- A veth pair in a namespace of the test's own -------------------------------------------

namespace {

// True only if the program started, ended by itself within ten seconds and returned 0. The exit
// status is checked before the code, as the code means nothing after a crash.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Tells the parent to skip. It must differ from 0 for success and from 1, which the child returns
// when the pair never shows up.
constexpr int kNotPermitted = 77;

} // namespace

// In a network namespace (and a mount namespace for its own /sys) made here: the collector
// ticks, a veth pair appears (one end up with an address, so a service) and carries a frame,
// and the collector must show it. Prints what
// it saw; exits 77 when namespaces are not permitted.
OXT_TEST_CHILD(vethNamespace) {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return kNotPermitted;
    // The mounts are made private first, or the new /sys would spread to the machine outside. A
    // fresh sysfs is needed because it shows the interfaces of the network namespace it was
    // mounted in; the old one would go on showing those outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return kNotPermitted;

    // No IPv6 chatter on the new links: the frame sent below is all they carry.
    for (const char* path :
         {"/proc/sys/net/ipv6/conf/default/disable_ipv6", "/proc/sys/net/ipv6/conf/all/disable_ipv6"}) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("1");
    }
    // The clock is installed before the stats and the collector are made, so both work by it from
    // the start. The cast is valid because a ManualClock was put there just now.
    Clock::setSharedClock(std::make_unique<ManualClock>(kMinute));
    auto* clock = static_cast<ManualClock*>(Clock::sharedClock());
    NetworkStats::setSharedNetworkStats(std::make_unique<LinuxNetworkStats>());
    NetworkStatCollector* c = NetworkStatCollector::sharedNetworkCollector();
    auto tick = [&] {
        clock->advance(1);
        QCoreApplication::processEvents(); // the netlink socket's news
        clock->advance(0);                 // the debounced refresh, when due
        c->updateStats();
    };
    tick();
    if (!run("ip", {"link", "add", "oxtv0", "type", "veth", "peer", "name", "oxtv1"}) ||
        !run("ip", {"address", "add", "10.77.0.1/24", "dev", "oxtv0"}) ||
        !run("ip", {"link", "set", "oxtv0", "up"}) || !run("ip", {"link", "set", "oxtv1", "up"}))
        return kNotPermitted;
    // The kernel has queued its messages by the time ip returns.
    QCoreApplication::processEvents();
    int ticks = 0;
    NetworkStatCollectorItem* veth = nullptr;
    // Two ticks at the most: the news has been delivered already, and the refresh waits only for
    // the burst to end. The printed number is the tick that showed the service, or -1 if neither
    // did.
    while (!veth && ticks < 2) {
        tick();
        ++ticks;
        veth = c->itemWithKey("oxtv0");
    }
    std::printf("seen-after %d\n", veth ? ticks : -1);
    if (!veth)
        return 1;
    // Taken right before the frame is sent, so the difference below is what arrived since. The
    // frame has two addresses of 6 bytes, a type of 2 and 986 bytes of content, which makes 1000.
    const double before = veth->totalDownload();
    // One broadcast frame of 1000 bytes sent on the far end arrives on oxtv0.
    const bool sent =
        run("python3",
            {"-c", "import socket; s=socket.socket(socket.AF_PACKET, socket.SOCK_RAW);"
                   "s.bind(('oxtv1', 0)); s.send(b'\\xff'*6 + b'\\x02'*6 + b'\\x88\\xb5' + b'x'*986)"});
    tick(); // a veth counts a frame as its peer sends it
    // The parent looks for these labels in the output, so their wording must match on both sides.
    std::printf("received %.0f\n", veth->totalDownload() - before);
    std::printf("sent-ok %d\n", sent ? 1 : 0);
    std::fflush(stdout);
    NetworkStatCollector::cleanupShared();
    return 0;
}

TEST_F(NetworkStatCollectorTest, AVethPairInANamespaceOfItsOwnIsSeenWithinTwoTicks) {
    auto child = startChild("vethNamespace");
    // Longer than the child's five commands can take together at ten seconds each, so a slow
    // command fails in the child first.
    ASSERT_TRUE(child->waitForFinished(60000));
    const QString out = QString::fromUtf8(child->readAllStandardOutput());
    // Checked before the exit code is required to be 0, so that a missing permission skips the
    // test instead of failing it.
    if (child->exitCode() == kNotPermitted)
        GTEST_SKIP() << "network namespaces are not permitted here";
    ASSERT_EQ(child->exitCode(), 0) << out.toStdString() << child->readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("seen-after 1") || out.contains("seen-after 2")) << out.toStdString();
    if (!out.contains("sent-ok 1"))
        GTEST_SKIP() << "no packet socket to send a frame with";
    // Cuts out what stands between the label and the end of its line. It is a lower bound only,
    // since other frames on the link may add to the count.
    const QString received = out.section("received ", 1).section('\n', 0, 0);
    EXPECT_GE(received.toDouble(), 1000) << out.toStdString();
}
