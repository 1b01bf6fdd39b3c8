// The sensors module on the fixture laptop with the daemon on the test's own bus: the set-up
// (history in the background, then the collector), the menu's groups, the history block
// following the highlighted row, the sliders' speeds reaching the key store, and the fans back
// at their own minimums when the module unloads.

#include "OXTSensorsModule.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "Clock.h"
#include "DaemonBus.h"
#include "Extras/Common/DrawingSupport.h"
#include "OXTDaemonConnection.h"
#include "OXTFanController.h"
#include "OXTPowerManager.h"
#include "OXTSensorsSMART.h"
#include "OxtalLocalDaemon.h"
#include "PowerSources.h"
#include "SMCKeyStore.h"
#include "SensorGraph.h"
#include "Sensors/SensorSMCController.h"
#include "StatInterfaceSensorItem.h"
#include "StatInterfaceSensors.h"
#include "platforms/PlatformController.h"
#include "support/SMCTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

class SensorsModule : public DrawingTest {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        DrawingTest::SetUp();
        auto manual = std::make_unique<ManualClock>(1700000000.5);
        clock = manual.get();
        Clock::setSharedClock(std::move(manual));
        OXTPreferences::sharedPrefs()->setObject(0, "TempType"); // Celsius, whatever the locale
        QDir().mkpath(machine.filePath("sys/class/dmi/id"));
        ASSERT_TRUE(QFile::copy(fixturePath("machines/laptop/smc-keys"), machine.filePath("smc-keys")));
        ASSERT_TRUE(QFile::copy(fixturePath("machines/laptop/sys/class/dmi/id/product_name"),
                                machine.filePath("sys/class/dmi/id/product_name")));
        root.emplace(machine.path());
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();

        OxtalLocalDaemon::Machinery machinery;
        machinery.driveTemperatures = [] { return std::vector<HwmonDriveTemperature>{}; };
        daemon = std::make_unique<OxtalLocalDaemon>(std::move(machinery));
        daemon->access().setVerdict([](uid_t) { return true; });
        daemon->start();
        sources = std::make_unique<FixturePowerSources>(power.path(), false);
        OXTPowerManager::setSharedPowerManager(std::make_unique<OXTPowerManager>(sources.get(), nullptr));
        ASSERT_TRUE(waitUntil([] { return OXTDaemonConnection::sharedServerConnection()->isConnected(); }));

        module = OXTModule::create<OXTSensorsModule>(nullptr);
        module->setup();
        module->loadNotifications();
        ASSERT_TRUE(waitUntil([&] { return module->started(); }));
    }
    void TearDown() override {
        if (module)
            module->willUnload();
        module.reset();
        OXTPowerManager::setSharedPowerManager(nullptr);
        OXTDaemonConnection::resetSharedServerConnection();
        daemon.reset();
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
        root.reset();
        Clock::resetSharedClock();
        DrawingTest::TearDown();
    }
    QByteArray value(const char* key) {
        const auto store = FixtureSMCKeyStore::open(machine.filePath("smc-keys"));
        return store ? store->value(smcCode(key)).value_or("none").toHex() : QByteArray("no store");
    }
    StatInterfaceSensors& menu() { return *module->interface(); }
    void open() { menu().menuWillOpen(menu().menu()); }

    QTemporaryDir machine, power;
    std::optional<ScopedSysRoot> root;
    ManualClock* clock = nullptr;
    std::unique_ptr<OxtalLocalDaemon> daemon;
    std::unique_ptr<FixturePowerSources> sources;
    std::unique_ptr<OXTSensorsModule> module;
};

} // namespace

TEST_F(SensorsModule, TheMenuGroupsTheLaptopsSensorsByKind) {
    EXPECT_TRUE(OXTSensorsSMART::exists());
    EXPECT_TRUE(OXTFanController::exists());
    EXPECT_EQ(SensorsStatCollector::sharedSensorCollector()->delegate(), module.get());
    EXPECT_TRUE(menu().items().empty()) << "rows come with the first refresh while open";
    open();
    ASSERT_EQ(menu().items().size(), 18u);

    // Rows by kind, by name within a kind; a divider before each further kind.
    QList<int> types;
    QStringList names;
    int dividers = 0;
    for (QAction* action : menu().menu()->actions()) {
        if (StatInterfaceSensorItem* row = menu().itemWithKey(action->text())) {
            types << row->type();
            names << row->name()->stringValue();
        } else if (auto* widget = qobject_cast<QWidgetAction*>(action);
                   widget && widget->defaultWidget() && widget->defaultWidget()->height() == 16 && !types.isEmpty()) {
            ++dividers;
        }
    }
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    EXPECT_EQ(QSet<int>(types.begin(), types.end()),
              (QSet<int>{SensorTypeTemperature, SensorTypeFan, SensorTypeVoltage, SensorTypeCurrent}));
    EXPECT_EQ(dividers, 3);
    EXPECT_EQ(names.first(), "Battery TS1");
    EXPECT_TRUE(names.contains("Left Fan"));
    EXPECT_EQ(menu().sliders().size(), 2u);
    EXPECT_EQ(menu().sliders()[0]->slider()->minimum(), 2000);
    EXPECT_EQ(menu().sliders()[0]->slider()->maximum(), 6000);
    EXPECT_GE(menu().fanSetsMenu()->actions().size(), 5); // filler, Default, divider, filler, sliders

    // The history block follows the highlighted row.
    StatInterfaceSensorItem* cpu = menu().itemWithKey("TC0P");
    ASSERT_TRUE(cpu);
    menu().menuWillHighlightItem(menu().menu(), cpu->menuItem());
    EXPECT_TRUE(cpu->menu()->actions().contains(menu().historyItem()));
    for (SensorGraph* graph : menu().historyGraphs())
        EXPECT_EQ(graph->sensorKey(), "TC0P");
    StatInterfaceSensorItem* fan = menu().itemWithKey("F0Ac");
    menu().menuWillHighlightItem(menu().menu(), fan->menuItem());
    EXPECT_FALSE(cpu->menu()->actions().contains(menu().historyItem()));
    EXPECT_TRUE(fan->menu()->actions().contains(menu().historyItem()));

    // The live readings reach the rows while the menu is open.
    clock->advance(12);
    EXPECT_EQ(cpu->value()->stringValue(), "51\u00B0");
    const QImage picture = render(*menu().historyItem()->defaultWidget());
    picture.save(outputPath("sensors/history.png"));
    menu().menuDidClose(menu().menu());
}

TEST_F(SensorsModule, TheSlidersSetTheFansAndUnloadingPutsThemBackAtTheirMinimums) {
    open();
    ASSERT_EQ(menu().sliders().size(), 2u);
    menu().sliders()[0]->slider()->setValue(3000);
    menu().sliders()[0]->slider()->setValue(3500); // within the second: one list
    EXPECT_TRUE(menu().sliders()[0]->sendPending());
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return value("F0Mn") == "36b0"; })) << value("F0Mn").constData();
    EXPECT_EQ(value("F1Mn"), "1f40");
    EXPECT_EQ(menu().activeSetValue()->stringValue(), "Custom");
    EXPECT_EQ(OXTPreferences::sharedPrefs()->objectForKey("SensorsActiveSet").toString(), "_sliders");

    module->willUnload();
    EXPECT_FALSE(SensorsStatCollector::exists());
    EXPECT_FALSE(OXTFanController::exists());
    EXPECT_FALSE(OXTSensorsSMART::exists());
    ASSERT_TRUE(waitUntil([&] { return value("F0Mn") == "1f40"; })) << value("F0Mn").constData();
    module.reset();
}
