/*
 * Stages a folder of power-supply files and checks when a battery module warns, scans for devices
 * and drops cached text attributes. A test writes files, advances a manual clock, and the shared
 * collector turns them into items that the module reacts to. The clock, power sources, power
 * manager and collector are shared objects, so the fixture installs its own before the module is
 * created and removes them after the module has gone.
 */
#include "OXTBatteryModule.h"

#include "Clock.h"
#include "NotificationCenter.h"
#include "OXTPowerManager.h"
#include "OXTPreferences.h"
#include "PowerSources.h"
#include "StatCollectors/BatteryStatCollector.h"
#include "StatInterfaceBattery.h"
#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

class BatteryModule : public ::testing::Test {
protected:
    void SetUp() override {
        stageResourceBundle(home);
        OXTPreferences::resetSharedPrefs();
        Clock::setSharedClock(std::make_unique<ManualClock>(1700000000.0));
        clock = static_cast<ManualClock*>(Clock::sharedClock());
        write("AC/type", "Mains");
        write("BAT0/type", "Battery");
        write("BAT0/serial_number", "S1");
        write("BAT0/charge_full", "5000000");
        // Full and design charge are equal, and level() derives the current charge from the same
        // 5000000.
        write("BAT0/charge_full_design", "5000000");
        write("BAT0/current_now", "1000000");
        unplug();
        auto sources = std::make_unique<FixturePowerSources>(folder.path());
        // Ownership moves to PowerSources on the next line; this plain pointer stays usable until
        // TearDown clears the shared sources.
        fixture = sources.get();
        PowerSources::setSharedPowerSources(std::move(sources));
        OXTPowerManager::setSharedPowerManager(
            std::make_unique<OXTPowerManager>(PowerSources::sharedPowerSources(), nullptr));
    }
    // The module goes first, while the shared objects are still there. The power manager was built
    // on a pointer to the power sources, so it has to go before them.
    void TearDown() override {
        if (module)
            module->willUnload();
        module.reset();
        OXTPowerManager::setSharedPowerManager(nullptr);
        PowerSources::setSharedPowerSources(nullptr);
        BatteryStatCollector::cleanupShared();
        Clock::resetSharedClock();
        OXTPreferences::resetSharedPrefs();
    }

    void write(const QString& file, const QByteArray& value) {
        // Creates the supply's own folder, so a test can add a new device just by writing its
        // first file.
        QDir(folder.path()).mkpath(QFileInfo(file).path());
        QFile f(folder.filePath(file));
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(value + "\n");
    }
    // One percent of 5000000 is 50000, so 9.4 writes 470000.
    void level(double percent) { write("BAT0/charge_now", QByteArray::number(qint64(percent * 50000))); }
    void unplug() {
        write("AC/online", "0");
        write("BAT0/status", "Discharging");
    }
    void plugIn() {
        write("AC/online", "1");
        write("BAT0/status", "Charging");
    }
    // The watcher sees the change and announces it.
    void powerChanged() { fixture->setFolder(folder.path()); }

    void start(double percent) {
        // The level must be on disk before the set-up, because a module that starts low warns
        // straight away.
        level(percent);
        module = OXTModule::create<OXTBatteryModule>(nullptr);
        module->setup();
        module->loadNotifications();
    }
    // Runs the manual clock until the collector has read `percent` (a sample every 6 seconds).
    void readAt(double percent) {
        level(percent);
        // Twelve seconds cover two sampling periods, so a fresh reading falls inside wherever the
        // last sample was. The loop stops at the first match, which keeps the clock from running
        // further than needed.
        for (int i = 0; i < 12; ++i) {
            clock->advance(1);
            const auto& items = BatteryStatCollector::sharedBatteryCollector()->items();
            // The percentage is a quotient of charges, hence the tolerance. The internal battery
            // is expected as the first item.
            if (!items.empty() && std::abs(items.front()->percentage() - percent) < 0.001)
                return;
        }
        FAIL() << "no reading of " << percent;
    }
    bool windowShown() const { return module->window()->isVisible(); }

    ScopedHome home;
    QTemporaryDir folder;
    ManualClock* clock = nullptr;
    FixturePowerSources* fixture = nullptr;
    std::unique_ptr<OXTBatteryModule> module;
};

TEST_F(BatteryModule, WarningsFireOnceEachAsTheLevelFalls) {
    start(11);
    EXPECT_FALSE(module->warningIcon()->pixmap().isNull());
    for (double p : {10.0, 9.6}) {
        readAt(p);
        EXPECT_FALSE(module->shownWarning()) << p; // 9.6 rounds to 10, which is not below 10
    }
    readAt(9.4);
    EXPECT_TRUE(module->shownWarning());
    EXPECT_TRUE(windowShown());
    // Closing hides the window but leaves the flag set, so a window seen at the next levels could
    // only come from a repeated warning.
    module->closeWarning();
    // 5.2 rounds to 5 and still keeps the second warning back; 4.4 further down rounds to 4 and
    // brings it.
    for (double p : {9.0, 6.0, 5.2}) {
        readAt(p);
        EXPECT_FALSE(windowShown()) << p;
    }
    EXPECT_FALSE(module->shownSecondWarning());
    readAt(4.4);
    EXPECT_TRUE(module->shownSecondWarning());
    EXPECT_TRUE(windowShown());
    module->closeWarning();
    readAt(2);
    EXPECT_FALSE(windowShown());

    // Unplugging again does not re-arm them; plugging in does, and closes the window.
    powerChanged();
    EXPECT_TRUE(module->shownWarning() && module->shownSecondWarning());
    module->showSecondWarning(); // already shown: nothing
    EXPECT_FALSE(windowShown());
    // Clears both flags, without which showWarning() would do nothing, just as showSecondWarning()
    // did above.
    module->resetWarnings();
    module->showWarning();
    ASSERT_TRUE(windowShown());
    plugIn();
    powerChanged();
    EXPECT_FALSE(module->shownWarning() || module->shownSecondWarning());
    EXPECT_FALSE(windowShown());
    // Charging never warns, however low.
    readAt(1.5);
    EXPECT_FALSE(module->shownWarning() || module->shownSecondWarning());
    unplug();
    powerChanged();
    // 1.4 lies under both limits, yet only the second warning is marked: the more urgent one takes
    // the place of the first.
    readAt(1.4);
    EXPECT_TRUE(module->shownSecondWarning());
    EXPECT_FALSE(module->shownWarning());
}

TEST_F(BatteryModule, StartingLowShowsTheSecondWarningOnly) {
    start(3);
    EXPECT_TRUE(module->shownSecondWarning());
    EXPECT_FALSE(module->shownWarning());
    // A further fall must not bring up the first warning that was passed over at the start.
    readAt(2);
    EXPECT_FALSE(module->shownWarning());
}

TEST_F(BatteryModule, WithoutTheSecondWarningTheFirstOneStands) {
    // Has to be stored before start(), since at 3 percent the choice between the warnings is made
    // during the start.
    OXTPreferences::sharedPrefs()->setBool(false, "BatterySecondWarningEnabled");
    start(3);
    EXPECT_TRUE(module->shownWarning());
    EXPECT_FALSE(module->shownSecondWarning());
}

// A battery that reports no current (no file, or 0) while discharging still warns by its level.
TEST_F(BatteryModule, ADischargingBatteryWithoutACurrentWarns) {
    for (const char* current : {"", "0"}) {
        SCOPED_TRACE(current);
        if (*current)
            write("BAT0/current_now", current);
        else
            QFile::remove(folder.filePath("BAT0/current_now"));
        start(11);
        EXPECT_FALSE(module->shownWarning());
        readAt(9.4);
        EXPECT_TRUE(module->shownWarning());
        readAt(4.4);
        EXPECT_TRUE(module->shownSecondWarning());
        // Ends the pass completely: the next one needs a module with clear flags and a collector
        // without old readings.
        module->willUnload();
        module.reset();
        BatteryStatCollector::cleanupShared();
    }
}

TEST_F(BatteryModule, OnlyTheInternalBatteryWarnsAndOnlyWhenItsLevelIsKnown) {
    start(50);
    BatteryStatCollector* collector = BatteryStatCollector::sharedBatteryCollector();
    const QVariantMap ups{{"Name", "UPS"}, {"Current Capacity", 1}, {"Power Source State", "Battery Power"}};
    // The UPS and the mouse both stand at 1 percent, far under either limit, and must still be
    // ignored.
    collector->updateWith({}, {ups});
    collector->updateBluetoothWith({{"AppleBluetoothHIDMouse", {{"BatteryPercent", 1}}}});
    // With a MaxCapacity of 0 no percentage can be computed, so a discharging internal battery
    // must not count as empty.
    collector->updateWith({{{"BatterySerialNumber", "S1"}, {"MaxCapacity", 0}, {"Amperage", -100}}}, {ups});
    EXPECT_FALSE(module->shownWarning() || module->shownSecondWarning());
}

TEST_F(BatteryModule, DevicesAreScannedEveryMinute) {
    start(50);
    write("hid-a1-battery/type", "Battery");
    write("hid-a1-battery/scope", "Device");
    write("hid-a1-battery/capacity", "70");
    write("hid-a1-battery/model_name", "Magic Mouse");
    // The files appear after the start, so only a later scan can find them: at 59 seconds the
    // internal battery is still alone, at 60 the mouse joins it.
    clock->advance(59);
    EXPECT_EQ(BatteryStatCollector::sharedBatteryCollector()->items().size(), 1u);
    clock->advance(1);
    ASSERT_EQ(BatteryStatCollector::sharedBatteryCollector()->items().size(), 2u);
    EXPECT_EQ(BatteryStatCollector::sharedBatteryCollector()->items()[1]->name(),
              QStringLiteral("Magic Mouse"));

    module->partialUnload();
    // Asks through sharedExists() because sharedBatteryCollector() would create a collector. The
    // two minutes that follow show that no remaining timer brings one back.
    EXPECT_FALSE(BatteryStatCollector::sharedExists());
    clock->advance(120);
    EXPECT_FALSE(BatteryStatCollector::sharedExists());
}

TEST_F(BatteryModule, ATextChangeRebuildsTheTextAttributes) {
    start(50);
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // Called for its side effect: it stores the built attributes under the first key, so their
    // absence at the end proves that the change cleared them.
    prefs->percentageText("BatTimeAttributes", "BatteryTimeFontSize", "BatteryTimeColor",
                          "BatteryTimeShadowColor");
    ASSERT_TRUE(prefs->objectForKey("BatTimeAttributes").isValid());
    module->preferencesChanged({OXTBatteryModule::preferencesNotification(),
                                nullptr,
                                {{"key", "BatteryTimeFontSize"}, {"resetKey", "text"}},
                                {}});
    EXPECT_FALSE(prefs->objectForKey("BatTimeAttributes").isValid());
    EXPECT_EQ(module->moduleName(), QStringLiteral("Battery"));
    EXPECT_EQ(module->menu(), module->interface()->menu());
}

} // namespace
