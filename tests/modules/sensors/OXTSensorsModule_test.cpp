// The sensors module on the fixture laptop with the daemon on the test's own bus: the set-up
// (history in the background, then the collector), the menu's groups, the history block
// following the highlighted row, the sliders' speeds reaching the key store, and the fans back
// at their own minimums when the module unloads.

#include "OXTSensorsModule.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "Clock.h"
#include "DaemonBus.h"
#include "Extras/Common/DrawingSupport.h"
#include "OXTFanController.h"
#include "OXTSensorsSMART.h"
#include "SensorGraph.h"
#include "StatInterfaceSensorItem.h"
#include "StatInterfaceSensors.h"
#include "modules/sensors/SensorsLaptop.h"

#include <QMenu>
#include <QSlider>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

class SensorsModule : public DrawingTest, protected SensorsLaptop {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        auto manual = std::make_unique<ManualClock>(1700000000.5);
        clock = manual.get();
        Clock::setSharedClock(std::move(manual));
        startLaptop();
    }
    void TearDown() override {
        stopLaptop();
        Clock::resetSharedClock();
        DrawingTest::TearDown();
    }
    StatInterfaceSensors& menu() { return *module->interface(); }
    void open() { menu().menuWillOpen(menu().menu()); }

    ManualClock* clock = nullptr;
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
                   widget && widget->defaultWidget() && widget->defaultWidget()->height() == 16 &&
                   !types.isEmpty()) {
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
