// The daemon's object in this process, its timers on a manual clock: the 5-second stops and
// the stop notifications, what the tick samples, the SMART period and replies, and the checked
// arguments of the fan and network-set operations.

#include "OxtalLocalDaemon.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "DLog.h"
#include "DaemonBus.h"
#include "NetworkSets.h"
#include "NotificationCenter.h"
#include "PropertyList.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <cstdio>
#include <unistd.h>

using namespace oxt;

namespace {

// One process whose table counts how often it is walked.
struct CountingTable : ProcessTable {
    // Tests read this through a pointer to see whether a tick sampled the processes at all.
    int walks = 0;
    std::optional<std::vector<int>> processIDs() override {
        ++walks;
        return std::vector<int>{42};
    }
    std::optional<ProcTaskInfo> taskInfo(int pid) override {
        // The processor time grows by 100000 with each walk. The collector's clock below counts
        // 1000000 a second and the ticks come once a second, so the process is seen to use 10
        // percent.
        return ProcTaskInfo{pid, "busy", walks * 100'000, 1};
    }
    QByteArray executablePath(int) override { return {}; }
    // An empty list means a process without sockets, which is different from nullopt, the answer
    // for a list that could not be had.
    std::optional<std::vector<quint64>> socketInodes(int) override { return std::vector<quint64>{}; }
    std::vector<ProcSocketInfo> internetSockets() override { return {}; }
};

// Stands in for the capture of real packets and counts what each tick does with them: process when
// they are attributed, clear when they are dropped.
struct CountingPackets : PacketStatCollector {
    int processed = 0, cleared = 0;
    // Whether the daemon's network collector stood when capture began.
    bool collectorAtCapture = false;
    void startCaputure() override {
        // The state is noted at the moment of the call, because a collector made later in start
        // would hide a wrong order from a check done afterwards.
        collectorAtCapture =
            SharedCollector<NetworkStatCollector>::exists() && NetworkStatCollector::daemonBuild();
    }
    void process(ProcessStatCollector&) override { ++processed; }
    void clear() override { ++cleared; }
};

// Supplies three drives, each with a different part present or absent, and counts finding the
// drives apart from reading them, since the daemon repeats only the reading.
struct FixedSMART : SMARTStatCollector {
    int loads = 0, reads = 0;
    static std::unique_ptr<SMARTStatCollectorItem> drive(const QString& bsd, const QString& model,
                                                         const QString& serial, bool exceeded) {
        auto item = std::make_unique<SMARTStatCollectorItem>();
        item->bsd = bsd;
        item->model = model;
        item->serial = serial;
        item->key = model + "-" + serial;
        item->overallStatus = exceeded;
        item->verdictRead = true;
        return item;
    }
    static void add(SMARTStatCollectorItem& item, int id, const QString& name, SMARTCurrentValue reading,
                    std::optional<QString> value) {
        SMARTStatCollectorAttribute& attribute = item.attributeWithID(id);
        attribute.name = name;
        attribute.currentValue = reading;
        // A missing value stays nullopt and is not turned into an empty text, so the replies can
        // leave it out.
        attribute.value = std::move(value);
    }
    void loadDisks() override {
        ++loads;
        auto first = drive("disk0", "Model A", "S1", true);
        add(*first, 1, "Temperature", {34, 100, 90, 0}, QString("36 (Min 20 Max 50)"));
        // The 199.6 is there to show rounding: the reply gives it as "200". The four numbers come
        // back as f, c, w and th in this order.
        add(*first, 2, "Reallocated Sectors", {51, 200, 199.6, 140}, QString("0"));
        add(*first, 3, "Vendor Specific", {0, 100, 100, 0}, std::nullopt);
        auto noValue = drive("disk1", "Model B", "S2", false);
        add(*noValue, 194, "Temperature", {34, 100, 90, 0}, std::nullopt);
        auto noName = drive("", "Model C", "S3", false);
        add(*noName, 194, "Temperature", {34, 1, 1, 0}, QString("40"));
        // The drives are appended and nothing is cleared, so a second load would list each of them
        // twice.
        _items.push_back(std::move(first));
        _items.push_back(std::move(noValue));
        _items.push_back(std::move(noName));
    }
    void updateStats() override { ++reads; }
};

using test::CapturedLog;

// Builds the daemon with counting or recording parts in place of the hardware, and leaves it
// unstarted. Tests of ticks or notifications call start themselves; the others call its methods
// directly.
class OxtalLocalDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        auto table = std::make_unique<CountingTable>();
        // The address is taken before the table is moved into the collector. Moving a unique_ptr
        // leaves the object where it is, so the pointer stays good for as long as the collector
        // lives.
        walks = &table->walks;
        processes = std::make_unique<ProcessStatCollector>(
            std::move(table), [this] { return std::llround(clock.now() * 1e6); });
        OxtalLocalDaemon::Machinery machinery;
        machinery.clock = &clock;
        // The daemon gets a plain pointer and the fixture keeps ownership, so the collector has to
        // outlive the daemon. The packet and SMART parts are handed over for good, and the fixture
        // keeps only pointers for looking at them.
        machinery.processes = processes.get();
        auto ownedPackets = std::make_unique<CountingPackets>();
        packets = ownedPackets.get();
        machinery.packets = std::move(ownedPackets);
        auto ownedSMART = std::make_unique<FixedSMART>();
        smart = ownedSMART.get();
        machinery.smart = std::move(ownedSMART);
        machinery.writeSMC = [this](const QString& value, const QString& key) {
            // The writer receives the value first, but the pairs are kept with the key first. The
            // attempt is recorded before the answer, so the refused F0Mn shows up in writes too.
            writes.emplace_back(key, value);
            return key != "F0Mn"; // the SMC refuses one key; the others still go
        };
        machinery.setCurrentNetworkSet = [this](const QString& path) {
            sets << path;
            return true;
        };
        machinery.readFanLimits = [] {
            // Ten fans, the second with a higher minimum.
            std::map<QString, FanLimits> limits;
            // The upper limit 16383 is the highest speed whose fourfold fits 16 bits: 16383 x 4 =
            // 65532 = 0xfffc.
            for (int n = 0; n < 10; ++n)
                limits[QStringLiteral("F%1Mn").arg(n)] = {n == 1 ? 2000.0 : 1000.0, 16383.0};
            return limits;
        };
        // The list is read when the daemon asks, so a test can fill hwmonDrives after SetUp.
        machinery.driveTemperatures = [this] { return hwmonDrives; };
        daemon = std::make_unique<OxtalLocalDaemon>(std::move(machinery));
        daemon->access().setVerdict([this](uid_t uid) {
            askedUids.push_back(uid);
            return admin;
        });
    }
    void TearDown() override { daemon.reset(); }

    ManualClock clock{1'700'000'000};
    std::unique_ptr<ProcessStatCollector> processes;
    int* walks = nullptr;
    // These point into objects the daemon owns and must not be used once it is reset.
    CountingPackets* packets = nullptr;
    FixedSMART* smart = nullptr;
    std::vector<std::pair<QString, QString>> writes;
    std::vector<HwmonDriveTemperature> hwmonDrives;
    QStringList sets;
    std::vector<uid_t> askedUids;
    bool admin = true;
    std::unique_ptr<OxtalLocalDaemon> daemon;
    const uid_t me = ::getuid(); // the uid the bus knows this test by
    // Only has to differ from this test's own uid; it is passed as a number and need not belong to
    // a user.
    const uid_t someoneElse = ::getuid() + 1000;
};

} // namespace

TEST_F(OxtalLocalDaemonTest, VersionAndLiveness) {
    EXPECT_EQ(daemon->version(), "4.00 (403)");
    EXPECT_EQ(daemon->exists(), QVariant(1));
}

TEST_F(OxtalLocalDaemonTest, SamplingStopsFiveSecondsAfterTheLastRequest) {
    daemon->start();
    EXPECT_EQ(*walks, 0); // the first tick runs at once, with nothing asked for yet
    // The request itself switches the sampling on, but its answer holds only what earlier ticks
    // collected, so the first one is empty.
    EXPECT_TRUE(daemon->cpuProcesses(me).isEmpty()); // no sampling tick yet
    EXPECT_TRUE(daemon->monitoringCPU());

    clock.advance(4.9);
    // The ticks at 1, 2, 3 and 4 seconds have walked the table.
    EXPECT_EQ(*walks, 4);
    EXPECT_EQ(daemon->cpuProcesses(me).size(), 1); // pushes the stop back to 4.9 + 5
    clock.advance(4.9);
    // It is now 9.8 seconds and the stop is due at 9.9. The ticks at 5 to 9 seconds bring the
    // walks to 9.
    EXPECT_TRUE(daemon->monitoringCPU());
    EXPECT_EQ(*walks, 9);
    clock.advance(0.1);
    EXPECT_FALSE(daemon->monitoringCPU());
    clock.advance(20);
    EXPECT_EQ(*walks, 9);

    // The first request after the pause answers with the rows from before it.
    const QVariantList stale = daemon->cpuProcesses(me);
    ASSERT_EQ(stale.size(), 1);
    EXPECT_EQ(stale[0].toMap().value("name"), "busy");
    // Ten percent, from 100000 of processor time in each interval of 1000000. The long pause has
    // not thinned it out, because these rows were worked out before it.
    EXPECT_DOUBLE_EQ(stale[0].toMap().value("c").toDouble(), 10.0);
}

TEST_F(OxtalLocalDaemonTest, AStopNotificationEndsItsListAtOnce) {
    daemon->start();
    daemon->cpuProcesses(me);
    daemon->memoryProcesses(me);
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusProcessesStopCPU"));
    // The notification travels over the bus and is handled in the event loop, so its effect has to
    // be waited for. The manual clock stands still meanwhile, so the stop cannot come from the 5
    // seconds running out.
    ASSERT_TRUE(test::waitUntil([&] { return !daemon->monitoringCPU(); }));
    EXPECT_TRUE(daemon->monitoringMemory());

    clock.advance(5); // the memory list's own stop; the cancelled CPU stop does nothing
    EXPECT_FALSE(daemon->monitoringMemory());
    // The count is taken after the stop, so it does not matter whether the tick at 5 seconds still
    // walked the table.
    const int walked = *walks;
    clock.advance(3);
    EXPECT_EQ(*walks, walked);
}

TEST_F(OxtalLocalDaemonTest, AStopNotificationEndsOnlyThePostersOwnLists) {
    daemon->start();
    // The other user's requests are made at 0 seconds and end at 5. This test's own CPU request
    // comes at 2 seconds and would last until 7.
    daemon->cpuProcesses(someoneElse);
    daemon->memoryProcesses(someoneElse);
    daemon->memoryProcesses(me);
    clock.advance(2);
    daemon->cpuProcesses(me);
    // This test's stops end its own lists, never another user's.
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusProcessesStopCPU"));
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusProcessesStopMemory"));
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusProcessesStopNetwork"));
    daemon->networkProcesses(me); // asked for after its stop was posted, answered before it came
    // The network stop was posted last, so once it has taken effect the two stops before it have
    // been handled as well.
    ASSERT_TRUE(test::waitUntil([&] { return !daemon->monitoringNetwork(); }));
    EXPECT_TRUE(daemon->monitoringCPU());
    EXPECT_TRUE(daemon->monitoringMemory());

    // The other user's lists run out on their own, 5 seconds after they were asked for.
    clock.advance(2.9);
    EXPECT_TRUE(daemon->monitoringCPU());
    clock.advance(0.1);
    // Sampling ends at 5 seconds and not at 7, which shows that this test's own CPU request was
    // really taken away by its stop.
    EXPECT_FALSE(daemon->monitoringCPU());
    EXPECT_FALSE(daemon->monitoringMemory());
}

TEST_F(OxtalLocalDaemonTest, PacketsAreAttributedOnlyWhileTheNetworkListIsWanted) {
    daemon->start();
    clock.advance(2);
    EXPECT_EQ(packets->processed, 0);
    // The first tick comes at the start and two more follow at 1 and 2 seconds. Each drops the
    // packets, because no list is wanted.
    EXPECT_EQ(packets->cleared, 3);
    EXPECT_EQ(*walks, 0);

    daemon->networkProcesses(me);
    clock.advance(2);
    EXPECT_EQ(packets->processed, 2);
    daemon->stopProcessesNetwork(me);
    daemon->cpuProcesses(me);
    clock.advance(1);
    EXPECT_EQ(packets->processed, 2);
    EXPECT_EQ(packets->cleared, 4); // sampling for CPU, but captured packets are dropped
    // Two walks came with the network list, at 3 and 4 seconds, and one with the CPU list at 5.
    EXPECT_EQ(*walks, 3);
}

TEST_F(OxtalLocalDaemonTest, TheDaemonsNetworkCollectorStandsBeforeCaptureBegins) {
    daemon->start();
    EXPECT_TRUE(packets->collectorAtCapture);
    // The shared collector and the build flag are static and outlast the daemon, so they are put
    // back for the tests that follow.
    NetworkStatCollector::cleanupShared();
    NetworkStatCollector::setDaemonBuild(false);
}

TEST_F(OxtalLocalDaemonTest, SMARTIsReadAtTheFirstRequestAndThenOncePerPeriod) {
    test::CapturedLog log;
    // The daemon is not started here, so the loading and reading come from the request alone and
    // not from a tick.
    const QVariantList status = daemon->smartStatus();
    EXPECT_EQ(smart->loads, 1);
    EXPECT_EQ(smart->reads, 1);
    EXPECT_TRUE(log.contents().contains("loading smart"));

    clock.advance(600);
    daemon->smartSensors();
    EXPECT_EQ(smart->reads, 1);
    // 600 seconds after the first reading was too early for another, and 1009 seconds is late
    // enough. The drives are read again but not looked for again.
    clock.advance(409);
    daemon->smartSensors();
    EXPECT_EQ(smart->loads, 1);
    EXPECT_EQ(smart->reads, 2);

    // A drive without a BSD name is left out; disk1 has no temperature value but a status.
    ASSERT_EQ(status.size(), 2);
    const QVariantMap first = status[0].toMap();
    EXPECT_EQ(first.value("key"), "disk0");
    EXPECT_EQ(first.value("status"), QVariant(true));
    const QVariantList attributes = first.value("attributes").toList();
    ASSERT_EQ(attributes.size(), 3);
    // All numbers are sent as text, with 199.6 rounded to "200".
    EXPECT_EQ(
        attributes[1].toMap(),
        (QVariantMap{{"f", "51"}, {"c", "200"}, {"w", "200"}, {"th", "140"}, {"value", "0"}, {"t", "0"}}));
    EXPECT_FALSE(attributes[2].toMap().contains("value"));

    const QVariantList sensors = daemon->smartSensors();
    ASSERT_EQ(sensors.size(), 2); // disk1 has no temperature text
    EXPECT_EQ(
        sensors[0].toMap(),
        (QVariantMap{{"name", "Model A"}, {"key", "Model A-S1"}, {"temperature", "36 (Min 20 Max 50)"}}));
    EXPECT_EQ(sensors[1].toMap().value("key"), "Model C-S3"); // a temperature and a model suffice
}

TEST_F(OxtalLocalDaemonTest, HwmonAddsTheDriveTemperaturesSMARTGivesNone) {
    // The device names here differ from the SMART ones, disk0 and disk1, so a drive can be
    // recognised only by its model and serial number.
    hwmonDrives = {{"nvme0n1", "Fast NVMe", "NV1", 41.6},
                   {"sda", "Model A", "S1", 50},    // SMART has its temperature already
                   {"sdb", "Model B", "S2", 33.2}}; // SMART reads no temperature of it
    const QVariantList sensors = daemon->smartSensors();
    // Two entries come from SMART and stand first. Of the three hwmon drives, sda is left out and
    // the other two follow with whole degrees: 41.6 becomes "42" and 33.2 becomes "33".
    ASSERT_EQ(sensors.size(), 4);
    EXPECT_EQ(sensors[0].toMap().value("temperature"), "36 (Min 20 Max 50)");
    EXPECT_EQ(sensors[2].toMap(),
              (QVariantMap{{"name", "Fast NVMe"}, {"key", "Fast NVMe-NV1"}, {"temperature", "42"}}));
    EXPECT_EQ(sensors[3].toMap().value("key"), "Model B-S2");
    EXPECT_EQ(sensors[3].toMap().value("temperature"), "33");
}

TEST_F(OxtalLocalDaemonTest, FanSetsAreCheckedEntryByEntry) {
    auto fan = [](const QVariant& key, const QVariant& speed) {
        return QVariantMap{{"fan", key}, {"speed", speed}};
    };
    // An accepted speed is cut to its whole part, multiplied by 4 and written as hex: 1234.9 gives
    // 1234 x 4 = 4936 = 0x1348. A bool would convert to the number 1, so the type has to be
    // checked before the value.
    daemon->setFanSet(QVariantList{
        fan("F1Ac", 2000),            // 2000 x 4 = 0x1f40
        fan("F0Ac", "1500"),          // a decimal text: 0x1770 (refused by the SMC, the rest go on)
        fan("F2Ac", 1234.9),          // its whole part
        fan("F3Ac", "1500.5"),        // likewise for a text
        fan("F4Ac", 16383),           // the highest speed a 16-bit word holds
        fan("F5Ac", 16384),           // too fast for the word
        fan("F6Ac", -1),              // negative
        fan("F7Ac", "fast"),          // not a number
        fan("F8Ac", true),            // not a number either
        fan("F9Mn", 2000),            // not a fan's speed key
        fan("F1Ac/../x", 2000),       // not a key at all
        fan(42, 2000),                // the key is no text
        QVariant("F1Ac"),             // the entry is no dictionary
        QVariantMap{{"fan", "F1Ac"}}, // no speed
    });
    // Five of the fourteen entries are written, in the order of the list. The speeds -1 and 16384
    // are dropped and not moved to the nearest limit, since either would otherwise appear here as
    // a sixth or seventh write.
    EXPECT_EQ(writes,
              (std::vector<std::pair<QString, QString>>{
                  {"F1Mn", "1f40"}, {"F0Mn", "1770"}, {"F2Mn", "1348"}, {"F3Mn", "1770"}, {"F4Mn", "fffc"}}));

    writes.clear();
    // The argument as a whole has to be a list: a bare text and a single entry outside a list are
    // both ignored, as is a notification without "fans".
    daemon->setFanSet(QVariant("F1Ac"));
    daemon->setFanSet(QVariantMap{{"fan", "F1Ac"}, {"speed", 2000}});
    daemon->setFanSpeedsNotification({{"other", 1}});
    EXPECT_TRUE(writes.empty());
    daemon->setFanSpeedsNotification({{"fans", QVariantList{fan("F0Ac", 1000)}}});
    // 1000 x 4 = 4000 = 0xfa0, filled up with a zero to the four digits of a 16-bit word.
    EXPECT_EQ(writes, (std::vector<std::pair<QString, QString>>{{"F0Mn", "0fa0"}}));
}

TEST_F(OxtalLocalDaemonTest, MalformedEntriesAreLoggedAsACount) {
    test::CapturedLog log;
    daemon->setFanSet(QVariantList(1000, QVariant("F1Ac")));
    // One call gives one line with the number of bad entries, so the length of the list does not
    // decide how much is logged.
    EXPECT_EQ(log.contents().count("setFanSet: ignored"), 1) << log.contents().toStdString();
    EXPECT_TRUE(log.contents().contains("setFanSet: ignored 1000 malformed entries"));
}

TEST_F(OxtalLocalDaemonTest, ANotificationLargerThanAnyFanSetIsDropped) {
    daemon->start();
    const QVariantMap fan{{"fan", "F1Ac"}, {"speed", 2000}};
    // A quarter of the limit in entries is enough to pass it, since each entry carries two names
    // and two values.
    const QVariantMap huge{{"fans", QVariantList(OxtalLocalDaemon::kMaxArgumentSize / 4, fan)}};
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusDaemonSetFanSpeeds", huge));
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusDaemonSetFanSpeeds",
                                                             {{"fans", QVariantList{fan}}}));
    // The small notification is posted second, so when its write appears the large one has already
    // been dealt with and the count below is final.
    ASSERT_TRUE(test::waitUntil([&] { return !writes.empty(); }));
    EXPECT_EQ(writes.size(), 1u); // only the small one came through
}

TEST_F(OxtalLocalDaemonTest, NetworkSetsArePlainIdentifiers) {
    for (const QVariant& identifier :
         {QVariant("1234-ABCD"), QVariant("../Sets"), QVariant("a/b"), QVariant(""), QVariant(1234),
          QVariant(QStringList{"1234"}), QVariant(QString(129, 'A'))})
        daemon->setNetworkSet(identifier);
    // Only the first of the seven passes, and "/Sets/" is put in front of it. A slash would lead
    // the path elsewhere, the number 1234 is refused although it could be turned into text, and
    // 129 characters are too many.
    EXPECT_EQ(sets, QStringList({"/Sets/1234-ABCD"}));
}

TEST_F(OxtalLocalDaemonTest, TheNetworkSetIsSwitchedInTheSetsFileAndAnUnknownOneRefused) {
    test::ScopedHome home;
    const QString file = "/Library/Preferences/SystemConfiguration/preferences.plist";
    home.writeFile(file, propertyListData(QVariantMap{
                             {"CurrentSet", "/Sets/HOME-1"},
                             {"Sets", QVariantMap{{"HOME-1", QVariantMap{{"UserDefinedName", "Home"}}},
                                                  {"WORK-2", QVariantMap{{"UserDefinedName", "Work"}}}}}}));
    // This second daemon is given no setCurrentNetworkSet, so it switches the set in the file
    // itself, where the fixture's daemon would only record the path.
    OxtalLocalDaemon::Machinery machinery;
    machinery.clock = &clock;
    machinery.processes = processes.get();
    machinery.packets = std::make_unique<CountingPackets>();
    machinery.smart = std::make_unique<FixedSMART>();
    OxtalLocalDaemon machine(std::move(machinery));
    CapturedLog log;

    machine.setNetworkSet(QVariant("WORK-2"));
    EXPECT_EQ(currentNetworkSet(), "WORK-2");
    machine.setNetworkSet(QVariant("GONE-3"));
    // The refused identifier is well formed but not among the sets in the file, and the earlier
    // choice stays in force.
    EXPECT_EQ(currentNetworkSet(), "WORK-2");
    EXPECT_TRUE(log.contents().contains("setNetworkSet: refused: no network set GONE-3"))
        << log.contents().toStdString();
}

TEST_F(OxtalLocalDaemonTest, TheFanSpeedNotificationIsServedOnlyForAnAdministrator) {
    test::CapturedLog log;
    daemon->start();
    const QVariantMap fans{{"fans", QVariantList{QVariantMap{{"fan", "F1Ac"}, {"speed", 2000}}}}};

    admin = false;
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusDaemonSetFanSpeeds", fans));
    // The question about the caller is the sign that the notification has arrived; without this
    // wait, empty writes would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !askedUids.empty(); }));
    EXPECT_EQ(askedUids[0], ::getuid()); // the poster, as the bus knows it
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(log.contents().contains("refused OxtalMenusDaemonSetFanSpeeds"));

    // The same running daemon serves the same user at the next notification, so a verdict is asked
    // for each time and an earlier refusal does not stick.
    admin = true;
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusDaemonSetFanSpeeds", fans));
    ASSERT_TRUE(test::waitUntil([&] { return !writes.empty(); }));
    EXPECT_EQ(writes[0], std::make_pair(QString("F1Mn"), QString("1f40")));
}
