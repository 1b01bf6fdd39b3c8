#include "StatCollectors/BatteryStatCollector.h"

#include "BatteryTexts.h"

#include "Clock.h"
#include "PowerSources.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace oxt;

namespace {

class BatteryCollector : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setSharedClock(std::make_unique<ManualClock>(1700000000.0));
        clock = static_cast<ManualClock*>(Clock::sharedClock());
        readFrom(QStringLiteral("none"));
    }
    void TearDown() override {
        BatteryStatCollector::cleanupShared();
        PowerSources::setSharedPowerSources(nullptr);
        Clock::resetSharedClock();
    }

    void readFrom(const QString& tree) {
        auto sources =
            std::make_unique<FixturePowerSources>(test::fixturePath(QStringLiteral("battery/") + tree));
        fixture = sources.get();
        PowerSources::setSharedPowerSources(std::move(sources));
    }

    static BatteryStatCollector* collector() { return BatteryStatCollector::sharedBatteryCollector(); }
    static const BatteryStatCollectorItem& only() {
        EXPECT_EQ(collector()->items().size(), 1u);
        return *collector()->items().front();
    }

    ManualClock* clock = nullptr;
    FixturePowerSources* fixture = nullptr;
};

struct TreeCase {
    const char* tree;
    const char* key;
    qint32 type, state, time, source;
    float percentage, health;
    qint32 condition;
};

TEST_F(BatteryCollector, ReadsEachKindOfMachine) {
    const TreeCase cases[] = {
        // A first reading that is already charging shows its time at once; a full charge above the
        // design capacity is a health of 100.
        {"charging", "3X2119", BatteryItemSmart, BatteryStateCharging, 76, BatterySourceExternal, 62.0f,
         100.0f, 0},
        // The internal battery's own power-source entry only gives its condition.
        {"draining-9.4", "3X2119", BatteryItemSmart, BatteryStateDraining, 20, BatterySourceBattery, 9.4f,
         87.72f, BatteryConditionGood},
        {"draining-4.4", "3X2119", BatteryItemSmart, BatteryStateDraining, 9, BatterySourceBattery, 4.4f,
         87.72f, BatteryConditionGood},
        {"worn", "3X2119", BatteryItemSmart, BatteryStateCharged, kBatteryTimeCharged, BatterySourceExternal,
         100.0f, 62.0f, 0},
        // No capacity: level and health unknown, never a division by 0; discharging without a
        // current is draining all the same.
        {"capacity-zero", "3X2119", BatteryItemSmart, BatteryStateDraining, kBatteryTimeUnknown,
         BatterySourceBattery, -1.0f, -1.0f, 0},
        // A UPS that cannot tell its time: unknown, not "calculating" for ever.
        {"ups", "5B1234X56789", BatteryItemPowerSource, BatteryStateDraining, kBatteryTimeUnknown,
         BatterySourceBattery, 87.0f, -1.0f, 0},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.tree);
        readFrom(QLatin1String(c.tree));
        BatteryStatCollector::cleanupShared();
        collector()->updateStats();
        const BatteryStatCollectorItem& item = only();
        EXPECT_EQ(item.key(), QLatin1String(c.key));
        EXPECT_EQ(item.type(), c.type);
        EXPECT_EQ(item.state(), c.state);
        EXPECT_EQ(item.time(), c.time);
        EXPECT_EQ(item.source(), c.source);
        EXPECT_NEAR(item.percentage(), c.percentage, 0.01);
        EXPECT_NEAR(item.health(), c.health, 0.005);
        EXPECT_EQ(item.condition(), c.condition);
        EXPECT_TRUE(std::isfinite(item.percentage()) && std::isfinite(item.health()));
    }
    EXPECT_EQ(only().name(), QStringLiteral("Back-UPS ES 700G"));
}

// What the menus say of batteries whose readings the kernel leaves incomplete.
TEST_F(BatteryCollector, AwkwardReadingsGiveTheirStateAndTimeTexts) {
    struct Case {
        const char* tree;
        qint32 state, time;
        const char *percentage, *stateText, *menubarTime, *summaryTime;
    };
    const Case cases[] = {
        // The kernel says "Discharging" with the adapter off line: draining, whatever the current.
        {"discharging-no-current", BatteryStateDraining, kBatteryTimeUnknown, "40%", "Draining",
         "Unknown Time", "Unknown Time"},
        {"discharging-zero-current", BatteryStateDraining, kBatteryTimeUnknown, "40%", "Draining",
         "Unknown Time", "Unknown Time"},
        // 25.65 Wh at 836 mA x 11.812 V (9.875 W): 155 minutes.
        {"energy-no-power", BatteryStateDraining, 155, "50%", "Draining", "2:35", "2:35 Remaining"},
        // A full charge of 0: the kernel's 37 %; 1.85 Ah at 1 A is 111 minutes.
        {"charge-full-zero", BatteryStateDraining, 111, "37%", "Draining", "1:51", "1:51 Remaining"},
        {"ups", BatteryStateDraining, kBatteryTimeUnknown, "87%", "Draining", "Unknown Time", "Unknown Time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        readFrom(QLatin1String(c.tree));
        BatteryStatCollector::cleanupShared();
        collector()->updateStats();
        const BatteryStatCollectorItem& item = only();
        EXPECT_EQ(item.state(), c.state);
        EXPECT_EQ(item.time(), c.time);
        EXPECT_EQ(batteryPercentageText(item.percentage()), QLatin1String(c.percentage));
        EXPECT_EQ(batteryStateText(item.state()), QLatin1String(c.stateText));
        EXPECT_EQ(batteryMenubarTimeText(item), QLatin1String(c.menubarTime));
        EXPECT_EQ(batterySummaryTimeText(item), QLatin1String(c.summaryTime));
        EXPECT_EQ(batteryRowTimeText(item), QString::fromLatin1(c.summaryTime));
    }
    // A full charge of 0 says nothing of the health either.
    EXPECT_EQ(only().health(), -1.0f);

    // A draining battery whose current stops being reported stays draining (no calculating
    // period: the state did not change), its time unknown.
    readFrom(QStringLiteral("draining-9.4"));
    BatteryStatCollector::cleanupShared();
    collector()->updateStats();
    EXPECT_EQ(only().time(), 20);
    readFrom(QStringLiteral("discharging-no-current"));
    collector()->updateStats();
    EXPECT_EQ(only().state(), BatteryStateDraining);
    EXPECT_EQ(only().time(), kBatteryTimeUnknown);
}

TEST_F(BatteryCollector, AMachineWithoutBatteriesHasNoItemsAndStillTellsItsDelegate) {
    struct Recorder : StatCollectorDelegate {
        QList<int> modes;
        void collector(StatCollector*, int mode) override { modes << mode; }
    } recorder;
    collector()->setDelegate(&recorder);
    collector()->updateStats();
    collector()->updateBluetooth();
    EXPECT_TRUE(collector()->items().empty());
    EXPECT_EQ(collector()->primaryBattery(), nullptr);
    EXPECT_EQ(recorder.modes, (QList<int>{0, 1}));
}

TEST_F(BatteryCollector, ReadingsOfTheSmartBattery) {
    const QVariantMap onBattery{{"BatterySerialNumber", "S1"}, {"CurrentCapacity", 2500},
                                {"MaxCapacity", 5000},         {"DesignCapacity", 5000},
                                {"Amperage", -1200},           {"TimeRemaining", 245},
                                {"ExternalConnected", 0}};
    collector()->updateWith({onBattery}, {});
    EXPECT_EQ(only().state(), BatteryStateDraining);
    EXPECT_EQ(only().time(), 245);

    // The adapter comes: charging, "calculating" for 10 seconds, then the registry's time.
    QVariantMap plugged = onBattery;
    plugged.insert({{"ExternalConnected", 1}, {"IsCharging", 1}, {"Amperage", 1500}, {"TimeRemaining", 90}});
    collector()->updateWith({plugged}, {});
    EXPECT_EQ(only().state(), BatteryStateCharging);
    EXPECT_EQ(only().time(), kBatteryTimeCalculating);
    EXPECT_TRUE(only().delay());
    clock->advance(6);
    collector()->updateWith({plugged}, {});
    EXPECT_EQ(only().time(), kBatteryTimeCalculating);
    clock->advance(6);
    collector()->updateWith({plugged}, {});
    EXPECT_EQ(only().time(), 90);

    // On external power, neither charging nor charged: not charging, the time as it was.
    QVariantMap idle = plugged;
    idle.insert({{"IsCharging", 0}, {"FullyCharged", 0}});
    collector()->updateWith({idle}, {});
    EXPECT_EQ(only().state(), BatteryStateNotCharging);
    EXPECT_EQ(only().time(), 90);

    // On battery with no flags and no current: charged.
    collector()->updateWith({{{"BatterySerialNumber", "S1"}, {"MaxCapacity", 5000}}}, {});
    EXPECT_EQ(only().state(), BatteryStateCharged);
    EXPECT_EQ(only().time(), kBatteryTimeCharged);

    // Draining without a time: unknown, not 0 minutes.
    collector()->updateWith({{{"BatterySerialNumber", "S1"}, {"MaxCapacity", 5000}, {"Amperage", -900}}}, {});
    EXPECT_EQ(only().state(), BatteryStateDraining);
    EXPECT_EQ(only().time(), kBatteryTimeCalculating); // the calculating period of the change
    clock->advance(11);
    collector()->updateWith({{{"BatterySerialNumber", "S1"}, {"MaxCapacity", 5000}, {"Amperage", -900}}}, {});
    EXPECT_EQ(only().time(), kBatteryTimeUnknown);
}

TEST_F(BatteryCollector, PowerSourceEntries) {
    const QVariantMap internal{{"BatterySerialNumber", "S1"}, {"MaxCapacity", 100}, {"CurrentCapacity", 50}};
    const auto own = [](const char* serial, const char* health) {
        return QVariantMap{{"Hardware Serial Number", serial},
                           {"Transport Type", "Internal"},
                           {"BatteryHealth", health},
                           {"Power Source State", "Battery Power"}};
    };
    // Conditions from the matching entry; another serial number makes no item and no condition.
    const std::pair<const char*, qint32> health[] = {{"Poor", 1}, {"Fair", 2}, {"Good", 3}, {"Odd", 3}};
    for (const auto& [text, condition] : health) {
        collector()->updateWith({internal}, {own("S1", text), own("S9", "Poor")});
        EXPECT_EQ(only().condition(), condition) << text;
    }

    const QVariantMap ups{{"Name", "UPS"},
                          {"Power Source ID", 7},
                          {"Transport Type", "USB"},
                          {"Current Capacity", 100},
                          {"Power Source State", "Battery Power"}};
    collector()->updateWith({}, {ups});
    EXPECT_EQ(only().key(), QStringLiteral("7"));
    EXPECT_EQ(only().state(), BatteryStateCharged); // 100 % is charged even on its battery
    EXPECT_EQ(only().time(), kBatteryTimeUnknown);  // no "Time to Empty": unknown, not 0 minutes

    QVariantMap onLine = ups;
    onLine.insert({{"Power Source State", "AC Power"}, {"Current Capacity", 60}, {"Is Charging", true}});
    collector()->updateWith({}, {onLine});
    EXPECT_EQ(only().state(), BatteryStateCharging);
    EXPECT_EQ(only().time(), kBatteryTimeUnknown); // no "Time to Full Charge"
    onLine.insert(QStringLiteral("Time to Full Charge"), 42);
    collector()->updateWith({}, {onLine});
    EXPECT_EQ(only().time(), 42);
    EXPECT_EQ(only().source(), BatterySourceExternal);

    // A description without a key is skipped.
    collector()->updateWith({}, {QVariantMap{{"Current Capacity", 10}}});
    EXPECT_TRUE(collector()->items().empty());
}

TEST_F(BatteryCollector, AttachedDevices) {
    readFrom(QStringLiteral("mice"));
    collector()->updateWith({{{"BatterySerialNumber", "S1"}, {"MaxCapacity", 100}}}, {});
    collector()->updateBluetooth();
    QStringList keys, names;
    for (const auto& item : collector()->items()) {
        keys << item->key();
        names << item->name();
    }
    EXPECT_EQ(keys, (QStringList{"S1", "AppleBluetoothHIDMouse-1", "AppleBluetoothHIDMouse-2", "KB-0042"}));
    EXPECT_EQ(names, (QStringList{"Internal Battery", "Magic Mouse", "Wireless Mouse", "K380"}));
    EXPECT_EQ(collector()->items()[1]->type(), BatteryItemBluetooth);
    EXPECT_FLOAT_EQ(collector()->items()[2]->percentage(), 35);

    // A battery pass leaves the devices alone; a scan without one of them drops it alone.
    collector()->updateWith({{{"BatterySerialNumber", "S1"}, {"MaxCapacity", 100}}}, {});
    EXPECT_EQ(collector()->items().size(), 4u);
    collector()->updateBluetoothWith({{"AppleBluetoothHIDMouse", {{"DeviceName", "Magic Mouse"}}},
                                      {"AppleBluetoothHIDMouse", {{"BatteryPercent", 30}}}});
    ASSERT_EQ(collector()->items().size(), 2u);
    EXPECT_EQ(collector()->items()[1]->key(), QStringLiteral("AppleBluetoothHIDMouse-2"));
    EXPECT_EQ(collector()->items()[1]->name(), QStringLiteral("Wireless Mouse")); // keeps its first name
}

TEST_F(BatteryCollector, DeviceNamesAndThePrimaryBattery) {
    const QList<BluetoothBatteryEntry> entries = BatteryStatCollector::bluetoothEntries({
        {"AppleBluetoothHIDKeyboard", {{"BatteryPercent", 50}}},
        {"IOAppleBluetoothHIDDriver", {{"BatteryPercent", 50}, {"ProductID", 777}}},
        {"IOAppleBluetoothHIDDriver", {{"BatteryPercent", 50}}},
        {"BNBTrackpadDevice", {{"BatteryPercent", 50}, {"Product", "Pad"}}},
    });
    QStringList names;
    for (const BluetoothBatteryEntry& entry : entries)
        names << entry.value("name").toString();
    EXPECT_EQ(names, (QStringList{"Apple Wireless Mouse", "Apple Wireless Keyboard", "Pad",
                                  "Apple Wireless Keyboard"}));
    EXPECT_EQ(entries[1].value("key"), QStringLiteral("IOAppleBluetoothHIDDriver-2"));

    collector()->updateWith({}, {QVariantMap{{"Name", "UPS"}, {"Power Source State", "AC Power"}}});
    collector()->updateBluetoothWith({{"AppleBluetoothHIDKeyboard", {{"BatteryPercent", 1}}}});
    EXPECT_EQ(collector()->primaryBattery()->key(), QStringLiteral("UPS"));
    EXPECT_TRUE(collector()->shouldUpdateStateForSequence(0));
    EXPECT_TRUE(collector()->shouldUpdateStateForSequence(6));
    EXPECT_FALSE(collector()->shouldUpdateStateForSequence(5));
    EXPECT_FALSE(collector()->shouldUpdateStateForSequence(-1));
}

} // namespace

namespace {

// The fixture laptop of scripts/run --machine: a draining battery, a UPS on line and a mouse.
TEST_F(BatteryCollector, TheFixtureLaptop) {
    auto sources = std::make_unique<FixturePowerSources>(
        test::fixturePath(QStringLiteral("machines/laptop/sys/class/power_supply")));
    PowerSources::setSharedPowerSources(std::move(sources));
    collector()->updateStats();
    collector()->updateBluetooth();
    ASSERT_EQ(collector()->items().size(), 3u);
    const auto& items = collector()->items();
    EXPECT_EQ(items[0]->state(), BatteryStateDraining);
    EXPECT_EQ(items[0]->time(), 150);
    EXPECT_EQ(items[0]->condition(), BatteryConditionGood);
    EXPECT_EQ(items[1]->type(), BatteryItemPowerSource);
    EXPECT_EQ(items[1]->state(), BatteryStateCharged);
    EXPECT_EQ(items[2]->key(), QStringLiteral("AppleBluetoothHIDMouse-1"));
}

} // namespace
