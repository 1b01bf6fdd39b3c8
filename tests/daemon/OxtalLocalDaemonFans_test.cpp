// Fan speed sets from the menu's side reaching the SMC through the daemon on the test's own bus:
// the fan controller queues on the daemon client, the daemon checks the caller and every entry
// and writes a copy of the laptop fixture's key store. The fixture's fans run from 2000 to
// 6000 rpm.

#include "OxtalLocalDaemon.h"

#include "BoundedLog.h"
#include "DaemonBus.h"
#include "NotificationCenter.h"
#include "OXTDaemonConnection.h"
#include "OXTFanController.h"
#include "OXTPowerManager.h"
#include "OXTPreferences.h"
#include "PowerSources.h"
#include "SMCKeyStore.h"
#include "Sensors/SensorSMCController.h"
#include "platforms/PlatformController.h"

#include "support/SMCTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace oxt;

namespace {

// Copies a tree by calling itself for each folder. Leaving out "." and ".." is what ends the
// recursion. QFile::copy does not overwrite, so the target should hold no files of the same names.
void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            copyFolder(entry.filePath(), to + "/" + entry.fileName());
        else
            QFile::copy(entry.filePath(), to + "/" + entry.fileName());
    }
}

void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    // The file is closed on return, so a reader called next sees the whole text.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Runs the client and the daemon in one process, joined by the session bus, over temporary copies
// of the fixture's files. A set travels from the fan controller through the connection to the
// daemon and into smc-keys, which the tests read back from disk.
class OxtalLocalDaemonFansTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus is chosen before the daemon or its client exists, so both meet on the session
        // bus.
        qputenv("OXTAL_DAEMON_BUS", "session");
        ASSERT_TRUE(QFile::copy(test::fixturePath("machines/laptop/smc-keys"), machine.filePath("smc-keys")));
        copyFolder(test::fixturePath("machines/laptop/sys/class/power_supply"), power.path());
        root.emplace(machine.path());
        // Shared controllers left by an earlier test are dropped once the new root is in place, so
        // the next use builds them from this test's files.
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
        OXTPreferences::resetSharedPrefs();

        // No SMC writer is supplied, so the daemon's own one runs and changes the copied key
        // store. The empty drive list keeps the machine's real sensors out.
        OxtalLocalDaemon::Machinery machinery;
        machinery.clock = &clock;
        machinery.driveTemperatures = [] { return std::vector<HwmonDriveTemperature>{}; };
        daemon = std::make_unique<OxtalLocalDaemon>(std::move(machinery));
        // The verdict reads the member at each question, so a test can change admin after the
        // start. It is set before start so that no caller is judged by the real groups of the
        // machine.
        daemon->access().setVerdict([this](uid_t) { return admin; });
        daemon->start();
        ASSERT_TRUE(daemon->isVended());

        sources = std::make_unique<FixturePowerSources>(power.path(), false);
        OXTPowerManager::setSharedPowerManager(std::make_unique<OXTPowerManager>(sources.get(), nullptr));
        // The client connects through the event loop. A test that went on without waiting could
        // not tell a lost set from one sent too early.
        ASSERT_TRUE(test::waitUntil([] { return OXTDaemonConnection::sharedServerConnection()->isConnected(); }));
    }
    void TearDown() override {
        // The client side goes before the daemon it talks to. The power manager holds a plain
        // pointer to sources, so it is removed here, before the members are destroyed.
        OXTFanController::cleanupShared();
        OXTPowerManager::setSharedPowerManager(nullptr);
        OXTDaemonConnection::resetSharedServerConnection();
        daemon.reset();
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
        OXTPreferences::resetSharedPrefs();
    }

    QByteArray value(const char* key) {
        // The store is opened anew for each reading, so the answer comes from the file and not
        // from a copy held in memory. A missing key gives the hex of "none", and a store that
        // cannot be opened gives text that is no hex at all.
        const auto store = FixtureSMCKeyStore::open(machine.filePath("smc-keys"));
        return store ? store->value(smcCode(key)).value_or("none").toHex() : QByteArray("no store");
    }
    bool becomes(const char* key, const QByteArray& hex) {
        return test::waitUntil([&] { return value(key) == hex; });
    }
    static QVariantMap fan(const char* key, const QVariant& speed) { return {{"fan", key}, {"speed", speed}}; }
    void onBattery(bool battery) {
        writeText(power.filePath("AC/online"), battery ? "0\n" : "1\n");
        writeText(power.filePath("BAT0/status"), battery ? "Discharging\n" : "Full\n");
        // Both files are written before the manager is told to look, so it never sees the adapter
        // and the battery disagree.
        OXTPowerManager::sharedPowerManager()->updateSource();
    }

    // Members are destroyed from the last to the first, so the daemon goes before its clock, and
    // the system root is undone before its folder is deleted.
    QTemporaryDir machine, power;
    std::optional<test::ScopedSysRoot> root;
    ManualClock clock{1'700'000'000};
    bool admin = true;
    std::unique_ptr<OxtalLocalDaemon> daemon;
    std::unique_ptr<FixturePowerSources> sources;
};

} // namespace

TEST_F(OxtalLocalDaemonFansTest, AnAdministratorsSetMovesTheMinimumsWithinTheFansLimits) {
    test::CapturedLog log;
    OXTFanController* controller = OXTFanController::sharedFanController();
    // 3000 lies within 2000 ... 6000; 9000 is held to the maximum; F5 is no fan of this SMC.
    controller->loadFromArray(QVariantList{fan("F0Ac", "3000"), fan("F1Ac", 9000.0), fan("F5Ac", "2500")});
    // The store holds four times the speed in hex: 9000 is held to 6000, and 6000 x 4 = 24000 =
    // 0x5dc0. F0Ac stands earlier in the list, so its 3000 x 4 = 0x2ee0 needs no wait of its own.
    ASSERT_TRUE(becomes("F1Mn", "5dc0"));
    EXPECT_EQ(value("F0Mn"), "2ee0");
    EXPECT_EQ(value("F5Mn"), QByteArray("none").toHex()); // no such key
    EXPECT_TRUE(log.contents().contains("setFanSet: refused F5Mn: no fan of this SMC")) << log.contents().toStdString();

    // Below the minimum the fan's own minimum holds.
    controller->loadFromArray(QVariantList{fan("F0Ac", "500")});
    ASSERT_TRUE(becomes("F0Mn", "1f40"));

    // The reset puts back the minimums the fans had when the daemon started, whatever they read now.
    ASSERT_TRUE(daemonNotificationCenter()->postNotification(
        "OxtalMenusDaemonSetFanSpeeds", {{"fans", QVariantList{fan("F0Ac", "3000"), fan("F1Ac", "5000")}}}));
    // Had the speeds in the notification been used, this key would read 4e20, which is 5000 x 4.
    // F0Mn was already at 1f40 after the set of 500, so the change of F1Mn is the one worth
    // waiting for.
    ASSERT_TRUE(becomes("F1Mn", "1f40"));
    EXPECT_EQ(value("F0Mn"), "1f40");
}

TEST_F(OxtalLocalDaemonFansTest, ANonAdministratorsSetIsRefusedAndLoggedAndTheStoreStaysAsItWas) {
    test::CapturedLog log;
    admin = false;
    const QByteArray before = [&] {
        QFile file(machine.filePath("smc-keys"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    OXTFanController::sharedFanController()->loadFromArray(QVariantList{fan("F0Ac", "3000")});
    // A store that stays the same gives nothing to wait for, so the log line marks the moment when
    // the refusal has happened. The notification below is a second way in and has a line of its
    // own.
    ASSERT_TRUE(test::waitUntil([&] { return log.contents().contains("refused setFanSet:"); }))
        << log.contents().toStdString();
    ASSERT_TRUE(daemonNotificationCenter()->postNotification("OxtalMenusDaemonSetFanSpeeds",
                                                             {{"fans", QVariantList{fan("F0Ac", "3000")}}}));
    ASSERT_TRUE(test::waitUntil([&] { return log.contents().contains("refused OxtalMenusDaemonSetFanSpeeds"); }));
    QFile after(machine.filePath("smc-keys"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Comparing the whole file catches a write to any key, not just to that of the fan in the set.
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(OxtalLocalDaemonFansTest, SwitchingThePowerSourceSwitchesTheSetInForce) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    prefs->setObject(QVariantList{QVariantMap{{"uuid", "quiet"}, {"name", "Quiet"},
                                              {"speeds", QVariantList{fan("F0Ac", 2500.0)}}},
                                  QVariantMap{{"uuid", "cool"}, {"name", "Cool"},
                                              {"speeds", QVariantList{fan("F0Ac", 4000.0)}}}},
                     "FanSpeedSets");
    prefs->setObject("quiet", "SensorsFanSetDefault");
    prefs->setObject("cool", "SensorsFanSetDraining");
    prefs->setObject(true, "SensorsFanSetChangeOnBattery");
    // Left over from an earlier run: forgotten, so the default set is sent again.
    prefs->setObject("quiet", "SensorsActiveSet");

    onBattery(false);
    OXTFanController::sharedFanController()->loadActiveSet();
    // The fan starts at 2000 rpm, 1f40, so this value appears only if the default set was really
    // sent despite the stored active set naming it.
    ASSERT_TRUE(becomes("F0Mn", "2710")); // 2500 rpm
    // From here on loadActiveSet is not called again; the change of power source alone has to
    // bring in the other set.
    onBattery(true);
    ASSERT_TRUE(becomes("F0Mn", "3e80")); // 4000 rpm
    EXPECT_EQ(prefs->objectForKey("SensorsActiveSet").toString(), "cool");
    onBattery(false);
    ASSERT_TRUE(becomes("F0Mn", "2710"));
}
