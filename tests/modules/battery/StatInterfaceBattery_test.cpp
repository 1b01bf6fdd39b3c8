/*
 * Feeds made-up battery, UPS and Bluetooth entries to the shared collector and checks the rows,
 * texts and bars of the battery dropdown. Opening the dropdown builds its rows from what the
 * collector holds, and a later update refreshes them or adds and removes blocks. Some rows, such
 * as the condition, join the menu only at a rebuild. Because the collector is shared, a test fills
 * it before opening the dropdown, and the fixture clears it after the dropdown has gone. The last
 * test draws the bar on its own.
 */
#include "StatInterfaceBattery.h"

#include "BatteryBarGraph.h"
#include "Clock.h"
#include "Extras/Common/DrawingSupport.h"
#include "StatCollectors/BatteryStatCollector.h"
#include "StatInterfaceBatteryItem.h"
#include "StatInterfaceTextField.h"
#include "support/RowTextSupport.h"

#include <QMenu>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

class BatteryDropdown : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        Clock::setSharedClock(std::make_unique<ManualClock>(1700000000.0));
        // Without the launcher row the action counts below cover only the header, the batteries
        // and their spacers; NothingToShow turns it on again.
        OXTPreferences::sharedPrefs()->setBool(false, "ShowLauncher");
    }
    void TearDown() override {
        // The dropdown shows the collector's items, so it goes before the collector, and the base
        // fixture is taken down last.
        dropdown.reset();
        BatteryStatCollector::cleanupShared();
        Clock::resetSharedClock();
        DrawingTest::TearDown();
    }

    static BatteryStatCollector* collector() { return BatteryStatCollector::sharedBatteryCollector(); }
    // The figures are chosen for easy results: percent * 40 out of 4000 gives the percentage back,
    // 4000 of 5000 is 80% health, and 125 minutes read as 2:05.
    static QVariantMap internal(double percent, bool charged = false) {
        QVariantMap b{{"BatterySerialNumber", "S1"},
                      {"MaxCapacity", 4000},
                      {"DesignCapacity", 5000},
                      {"CurrentCapacity", percent * 40},
                      {"Amperage", -1000},
                      {"TimeRemaining", 125},
                      {"Voltage", 11800},
                      {"CycleCount", 231}};
        // Inserting a map replaces the values of keys already present, so the amperage changes
        // from -1000 to 0.
        if (charged)
            b.insert({{"ExternalConnected", 1}, {"FullyCharged", 1}, {"Amperage", 0}});
        return b;
    }
    // Returns one shared constant entry; a test that needs another name copies it first.
    static const QVariantMap& ups() {
        static const QVariantMap entry{{"Name", "Back-UPS"},
                                       {"Hardware Serial Number", "U1"},
                                       {"Current Capacity", 87},
                                       {"Power Source State", "Battery Power"},
                                       {"Time to Empty", 25}};
        return entry;
    }
    // Carries the serial number of internal(), which is how the condition finds its battery. The
    // tests pass it in either list of updateWith().
    static QVariantMap health(const char* text) {
        return {{"Hardware Serial Number", "S1"}, {"Transport Type", "Internal"}, {"BatteryHealth", text}};
    }

    // Goes through menuWillOpen() as a real opening does, so the collector has to be filled
    // beforehand.
    void open(bool combined = true) {
        dropdown = std::make_unique<StatInterfaceBattery>(combined);
        dropdown->menuWillOpen(dropdown->menu());
    }
    // Delivers the collector's callback by hand, so a test decides when the dropdown takes in new
    // data.
    void update() { dropdown->batteryCollectorUpdatedForMode(0); }
    QList<QAction*> shown() const { return dropdown->menu()->actions(); }
    // The pointer lasts only as long as the dropdown keeps that item; fetch it again after an
    // update that removes or adds batteries.
    StatInterfaceBatteryItem* row(int i) const { return dropdown->items()[i].get(); }

    std::unique_ptr<StatInterfaceBattery> dropdown;
};

TEST_F(BatteryDropdown, AnInternalBatteryHasNoNameRow) {
    collector()->updateWith({internal(50)}, {});
    open();
    ASSERT_EQ(dropdown->items().size(), 1u);
    StatInterfaceBatteryItem* battery = row(0);
    // The second action is compared with itself, so what counts is its place, the total of five
    // and the absence of a name row.
    EXPECT_EQ(shown(), (QList<QAction*>{dropdown->header(), shown()[1], battery->statusItem(),
                                        battery->healthItem(), battery->graphItem()}));
    EXPECT_EQ(battery->stateValue()->stringValue(), QStringLiteral("Draining"));
    EXPECT_EQ(battery->percentageValue()->stringValue(), QStringLiteral("50% - 2:05 Remaining"));
    EXPECT_EQ(battery->healthValue()->stringValue(), QStringLiteral("80%"));
    EXPECT_EQ(battery->cyclesValue()->stringValue(), QStringLiteral("231"));
    EXPECT_EQ(battery->currentCapacityValue()->stringValue(), QStringLiteral("4000 mAh"));
    EXPECT_EQ(battery->designCapacityValue()->stringValue(), QStringLiteral("5000 mAh"));
    EXPECT_EQ(battery->amperageValue()->stringValue(), QStringLiteral("-1000 mA"));
    EXPECT_EQ(battery->voltageValue()->stringValue(), QStringLiteral("11800 mV"));
    // The graph takes a fraction from 0 to 1, not a percentage.
    EXPECT_FLOAT_EQ(battery->graph()->percentage(), 0.5f);
    // The capacities and the current sit in the submenus.
    EXPECT_EQ(battery->healthItem()->menu()->actions(), (QList<QAction*>{battery->capacityItem()}));
    EXPECT_EQ(battery->statusItem()->menu()->actions(), (QList<QAction*>{battery->powerItem()}));
    EXPECT_EQ(dropdown->combinedText()->stringValue(), QStringLiteral("50% - 2:05 Remaining"));
}

TEST_F(BatteryDropdown, BlocksOfAUPSAndADevice) {
    collector()->updateWith({internal(50)}, {ups()});
    collector()->updateBluetoothWith({{"AppleBluetoothHIDKeyboard", {{"BatteryPercent", 40}}}});
    open();
    ASSERT_EQ(dropdown->items().size(), 3u);
    StatInterfaceBatteryItem *battery = row(0), *upsRow = row(1), *keyboard = row(2);
    const QList<QAction*> items = shown();
    // Five actions for the internal battery with the header, four for the UPS with its spacer,
    // three for the keyboard with its spacer.
    ASSERT_EQ(items.size(), 12);
    // A spacer, then the UPS's name row and its block; a spacer, then the device's name and bar.
    EXPECT_EQ(items.mid(5, 4),
              (QList<QAction*>{items[5], upsRow->nameItem(), upsRow->statusItem(), upsRow->graphItem()}));
    EXPECT_EQ(items.mid(10), (QList<QAction*>{keyboard->nameItem(), keyboard->graphItem()}));
    // An action can stand in a menu only once, so each block needs a spacer of its own.
    EXPECT_NE(items[5], items[9]);
    EXPECT_EQ(battery->type(), BatteryItemSmart);
    EXPECT_EQ(upsRow->nameValue()->stringValue(), QStringLiteral("Back-UPS"));
    EXPECT_EQ(upsRow->percentageValue()->stringValue(), QStringLiteral("87% - 0:25 Remaining"));
    // The entry has no DeviceName, so the name comes from its key. It reports no time either,
    // which leaves the level alone in the text.
    EXPECT_EQ(keyboard->nameValue()->stringValue(), QStringLiteral("Apple Wireless Keyboard"));
    EXPECT_EQ(keyboard->percentageValue()->stringValue(), QStringLiteral("40%"));

    // The device goes at the next update while open.
    collector()->updateBluetoothWith({});
    update();
    EXPECT_EQ(dropdown->items().size(), 2u);
    // The keyboard's name, its bar and the spacer above them go together: 12 - 3 = 9.
    EXPECT_EQ(shown().size(), 9);
}

TEST_F(BatteryDropdown, StatesLevelsNamesAndFiguresShowWhole) {
    QVariantMap charging = internal(52);
    // Replaces the draining values to get a long text: 630 minutes become 10:30.
    charging.insert(
        {{"ExternalConnected", 1}, {"IsCharging", 1}, {"Amperage", 1500}, {"TimeRemaining", 630}});
    QVariantMap upsEntry = ups();
    upsEntry.insert("Name", "Back-UPS ES 700G");
    collector()->updateWith({charging, health("Check Battery")}, {upsEntry});
    collector()->updateBluetoothWith({{"AppleBluetoothHIDKeyboard", {{"BatteryPercent", 40}}}});
    open();
    ASSERT_EQ(dropdown->items().size(), 3u);
    // The fields get their final widths from the layout, so it must run before asking whether
    // their texts fit.
    test::layOutMenu(dropdown->menu());
    for (const auto& each : dropdown->items())
        for (QWidgetAction* item :
             {each->nameItem(), each->statusItem(), each->healthItem(), each->conditionItem()})
            for (const StatInterfaceTextField* field :
                 item->defaultWidget()->findChildren<StatInterfaceTextField*>())
                EXPECT_TRUE(showsWhole(field));
    // The capacities and the current, in the submenus.
    for (QWidgetAction* item : {row(0)->capacityItem(), row(0)->powerItem()})
        for (const StatInterfaceTextField* field :
             item->defaultWidget()->findChildren<StatInterfaceTextField*>())
            EXPECT_TRUE(showsWhole(field));
    EXPECT_EQ(row(0)->percentageValue()->stringValue(), QStringLiteral("52% - 10:30 Until Full"));

    // A device's name too long for any menu is cut after a whole letter; its level stays whole.
    collector()->updateBluetoothWith({});
    update();
    collector()->updateBluetoothWith(
        {{"AppleBluetoothHIDKeyboard",
          {{"BatteryPercent", 40},
           {"DeviceName",
            "Magic Keyboard with Touch ID and Numeric Keypad for the desk in the meeting room"}}}});
    update();
    test::layOutMenu(dropdown->menu());
    // Fetched only now, because the keyboard's earlier row went with the update that removed it.
    StatInterfaceBatteryItem* keyboard = row(2);
    ASSERT_EQ(keyboard->type(), BatteryItemBluetooth);
    EXPECT_TRUE(elidedAfterAWholeLetter(keyboard->nameValue()));
    EXPECT_TRUE(showsWhole(keyboard->percentageValue()));
}

TEST_F(BatteryDropdown, ChargedConditionAndUnknownLevel) {
    collector()->updateWith({internal(90, true)}, {});
    open();
    // The summary adds the state to the level, while the battery's own row shows the level alone.
    EXPECT_EQ(dropdown->combinedText()->stringValue(), QStringLiteral("90% - Charged"));
    EXPECT_EQ(row(0)->percentageValue()->stringValue(), QStringLiteral("90%"));

    // A condition learnt after the rows were built shows at the next rebuild, not before.
    collector()->updateWith({internal(90, true)}, {health("Fair")});
    update();
    EXPECT_FALSE(shown().contains(row(0)->conditionItem()));
    EXPECT_EQ(row(0)->conditionValue()->stringValue(), QStringLiteral("Fair"));
    dropdown->rebuildMenu();
    EXPECT_TRUE(shown().contains(row(0)->conditionItem()));
    // "Good" is shown as "Normal"; "Poor" passes through unchanged.
    const std::pair<const char*, const char*> conditions[] = {{"Poor", "Poor"}, {"Good", "Normal"}};
    for (const auto& [text, shownText] : conditions) {
        collector()->updateWith({internal(90, true)}, {health(text)});
        update();
        EXPECT_EQ(row(0)->conditionValue()->stringValue(), QLatin1String(shownText));
    }

    // No capacity: "-" and an empty bar, no health row.
    collector()->updateWith({{{"BatterySerialNumber", "S1"}, {"Amperage", -100}}}, {});
    update();
    // The update changes the values, but whether the health row is in the menu is settled when the
    // menu is rebuilt.
    dropdown->rebuildMenu();
    EXPECT_EQ(row(0)->percentageValue()->stringValue(), QStringLiteral("- - Calculating"));
    EXPECT_FLOAT_EQ(row(0)->graph()->percentage(), 0);
    EXPECT_FALSE(shown().contains(row(0)->healthItem()));
    EXPECT_EQ(dropdown->combinedGraph()->percentage(), 0);
}

TEST_F(BatteryDropdown, NothingToShow) {
    OXTPreferences::sharedPrefs()->setBool(true, "ShowLauncher");
    collector()->updateStats(); // this machine has no battery in the tests' root: the fixture's
    collector()->updateWith({}, {});
    open();
    EXPECT_EQ(shown().size(), 4); // header, filler, spacer, launcher row
    EXPECT_EQ(shown().first(), dropdown->header());
    EXPECT_EQ(shown().last(), dropdown->buttonsMenuItem());
    EXPECT_EQ(dropdown->combinedText()->stringValue(), QStringLiteral("No batteries found"));
    EXPECT_EQ(dropdown->combinedGraph()->percentage(), 0);

    // Closed: the rows stand still, the summary follows.
    dropdown->menuDidClose(dropdown->menu());
    collector()->updateWith({internal(30)}, {});
    update();
    EXPECT_TRUE(dropdown->items().empty());
    EXPECT_EQ(dropdown->combinedText()->stringValue(), QStringLiteral("30% - 2:05 Remaining"));
    // The single extra has no summary row.
    StatInterfaceBattery single(false);
    EXPECT_EQ(single.combinedView(), nullptr);
}

TEST_F(BatteryDropdown, BarsTurnRedBelowTheFirstWarning) {
    // 0.0999 would round to 10 percent and is still low: the bar compares the unrounded fraction,
    // whereas the warning rounds first.
    const std::pair<float, bool> cases[] = {{0.09f, true}, {0.0999f, true}, {0.10f, false}, {0.5f, false}};
    for (const auto& [fraction, red] : cases) {
        BatteryBarGraph bar(QRect(0, 0, 195, 17));
        bar.setPercentage(fraction);
        EXPECT_EQ(BatteryBarGraph::isLow(fraction), red) << fraction;
        const QImage image = render(bar);
        // Nine percent of 195 is about 17 pixels, so a point 4 pixels from the left edge lies
        // inside the filled part in all four cases.
        EXPECT_TRUE(red ? isReddish(pixel(image, 4, 8)) : isBluish(pixel(image, 4, 8))) << fraction;
    }
}

} // namespace
