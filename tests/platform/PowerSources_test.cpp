/*
 * Checks how power supply folders laid out like the kernel's sysfs class folder become lists of
 * keyed descriptions, how changes in them are noticed, and how logind's sleep signals become power
 * messages. Data runs in two steps: readPowerSupplies turns a folder into PowerSupply records, and
 * powerSourceDescriptions turns those records into QVariantMaps. Some tests go through both steps
 * with fixture or temporary folders, while others build the records in memory and start at the
 * second. The re-reading test must call watch() before it edits files, and the sleep test needs a
 * session bus on which it can own logind's name.
 */
#include "PowerSources.h"

#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

using namespace oxt;
using oxt::test::fixturePath;
using oxt::test::waitUntil;

namespace {

QString tree(const char* name) {
    return fixturePath(QStringLiteral("power/") + QLatin1String(name));
}

// Creates missing parent folders first, so a test can lay out a deep tree one file at a time. A
// failed ASSERT returns from this helper alone and the calling test runs on, which is also why the
// function has to return void.
void writeAttribute(const QString& path, const QByteArray& value) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    // sysfs ends its values with a newline, so the reader has to strip it before "Battery" or "1"
    // can match.
    file.write(value + '\n');
}

// Builds a record in memory without touching the disk. The path lies under the platform folder and
// names no bus, and a key given twice keeps its last value.
PowerSupply supply(const QString& name,
                   std::initializer_list<std::pair<const char*, const char*>> attributes) {
    PowerSupply s;
    s.name = name;
    s.path = QStringLiteral("/sys/devices/platform/") + name;
    for (const auto& [key, value] : attributes)
        s.attributes.insert(QLatin1String(key), QLatin1String(value));
    return s;
}

// Unwraps a list that should hold exactly one description. A function that returns a value cannot
// use ASSERT, so a wrong count is recorded with EXPECT and an empty list gives an empty map
// instead of a call to first() on nothing.
QVariantMap only(const QVariantList& descriptions) {
    EXPECT_EQ(descriptions.size(), 1);
    return descriptions.isEmpty() ? QVariantMap() : descriptions.first().toMap();
}

} // namespace

// Whole descriptions of the fixture machines, as the battery and power code will read them.
TEST(PowerSources, FixtureMachinesAreDescribedWhole) {
    struct Case {
        const char* tree;
        QVariantList expected;
    };
    // Times are whole minutes with the fraction cut off: 25.65 Wh / 9.876 W is 2.597 h, or 155.8
    // minutes, which becomes 155. Voltage is in millivolts and current in milliamps, negative
    // while the battery drains.
    const QVariantMap laptopOnBattery{
        {"Name", "5B10W13930"},
        {"Type", "InternalBattery"},
        {"Transport Type", "Internal"},
        {"Is Present", true},
        {"Power Source State", "Battery Power"},
        {"Is Charging", false},
        {"Is Charged", false},
        {"Current Capacity", 50},
        {"Max Capacity", 100},
        {"Time to Empty", 155}, // 25.65 Wh at 9.876 W
        {"Voltage", 11812},
        {"Current", -836}, // 9.876 W / 11.812 V, draining
        {"Hardware Serial Number", "1234"},
    };
    // The same cut applies here: 19.494 Wh / 24.5 W is 47.7 minutes and gives 47, and 24.5 W /
    // 12.650 V is 1936.8 mA and gives 1936. While charging, the time to full takes the place of
    // the time to empty.
    const QVariantMap laptopCharging{
        {"Name", "5B10W13930"},
        {"Type", "InternalBattery"},
        {"Transport Type", "Internal"},
        {"Is Present", true},
        {"Power Source State", "AC Power"},
        {"Is Charging", true},
        {"Is Charged", false},
        {"Current Capacity", 62},
        {"Max Capacity", 100},
        {"Time to Full Charge", 47}, // 19.494 Wh missing at 24.5 W
        {"Voltage", 12650},
        {"Current", 1936},
        {"Hardware Serial Number", "1234"},
    };
    // A full battery reports a time to full of 0 and a current of 0 as real values; the keys are
    // not dropped. It counts as charged and not as charging.
    const QVariantMap laptopFull{
        {"Name", "5B10W13930"},
        {"Type", "InternalBattery"},
        {"Transport Type", "Internal"},
        {"Is Present", true},
        {"Power Source State", "AC Power"},
        {"Is Charging", false},
        {"Is Charged", true},
        {"Current Capacity", 100},
        {"Max Capacity", 100},
        {"Time to Full Charge", 0},
        {"Voltage", 13020},
        {"Current", 0},
        {"Hardware Serial Number", "1234"},
    };
    // There is no "Current" key here, and since whole maps are compared, the description must
    // leave it out rather than report 0.
    const QVariantMap ups{
        {"Name", "Back-UPS ES 700G"},
        {"Type", "UPS"},
        {"Transport Type", "Serial"},
        {"Is Present", true},
        {"Power Source State", "Battery Power"},
        {"Is Charging", false},
        {"Is Charged", false},
        {"Current Capacity", 87},
        {"Max Capacity", 100},
        {"Time to Empty", 25},
        {"Voltage", 13500},
        {"Hardware Serial Number", "5B1234X56789"},
    };
    const Case cases[] = {
        {"laptop-battery", {laptopOnBattery}},
        {"laptop-charging", {laptopCharging}},
        {"laptop-ac-full", {laptopFull}},
        {"desktop", {}}, // only a mouse's battery: no source of the machine
        {"ups", {ups}},  // the keyboard's battery beside it is left out too
    };
    // Comparing complete lists means that an extra key, a missing key or an extra source fails the
    // case, not just a wrong value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        FixturePowerSources sources(tree(c.tree));
        EXPECT_EQ(sources.copyPowerSourcesInfo(), c.expected);
    }
}

TEST(PowerSources, HostileValuesGiveSaneDescriptions) {
    // The folder is read once, and the same records serve both the checks on raw attributes and
    // the checks on the description made from them.
    const std::vector<PowerSupply> supplies = readPowerSupplies(tree("hostile"));
    // Every folder is a supply (the stray file is not); long files are cut to a page.
    ASSERT_EQ(supplies.size(), 4u);
    EXPECT_EQ(supplies[1].name, "BAT0");
    EXPECT_EQ(supplies[1].attribute("manufacturer").size(), 4096);
    EXPECT_EQ(supplies[1].attribute("status"), "Charging");

    const QVariantMap d = only(powerSourceDescriptions(supplies)); // BAT1 is an empty bay
    // The "[31m" stays as plain text in the name, and U+FFFD is Unicode's replacement character
    // for input that cannot be decoded.
    EXPECT_EQ(d.value("Name").toString(), QStringLiteral("Evil[31mBattery \uFFFD\uFFFD"));
    // An adapter that says nothing readable is not delivering power.
    EXPECT_EQ(d.value("Power Source State"), "Battery Power");
    // The battery's own status decides this, so it can be charging while the power source state
    // says battery power.
    EXPECT_EQ(d.value("Is Charging"), true);
    EXPECT_EQ(d.value("Current Capacity"), 0);          // -7 %
    EXPECT_FALSE(d.contains("Time to Empty"));          // energy that overflows, a zero rate: unknown
    // The status is Charging, so a negative reading still comes out positive, and a size that does
    // not fit an int stops at its maximum instead of wrapping round.
    EXPECT_EQ(d.value("Current"), INT_MAX);             // the most negative microamps there are
    EXPECT_FALSE(d.contains("Voltage"));                // "NaN"
    EXPECT_FALSE(d.contains("Hardware Serial Number")); // blanks
}

// The rules that no fixture machine shows, one supply set each.
TEST(PowerSources, DescriptionRules) {
    // One key is checked per case, so a rule that affects two keys appears twice under the same
    // text. An expected value written as {} is an invalid QVariant and demands that the key be
    // absent, which differs from a key holding 0 or -1.
    struct Case {
        const char* what;
        std::vector<PowerSupply> supplies;
        const char* key;
        QVariant expected; // invalid: the key is absent
    };
    // Starts from a battery that is present and adds the attributes of the case. Since insert
    // replaces, a case could also override the type or the present flag.
    const auto bat = [](std::initializer_list<std::pair<const char*, const char*>> more) {
        PowerSupply s = supply("BAT0", {{"type", "Battery"}, {"present", "1"}});
        for (const auto& [key, value] : more)
            s.attributes.insert(QLatin1String(key), QLatin1String(value));
        return s;
    };
    // Where the machine has an adapter, its online flag decides the power source state, even
    // against the battery's status: online while draining is still "AC Power". Without an adapter
    // the status decides, and draining means battery power while "Not charging" means AC. A
    // charger with the scope "Device" counts as no adapter.
    const PowerSupply acOn = supply("AC", {{"type", "Mains"}, {"online", "1"}});
    const PowerSupply acOff = supply("AC", {{"type", "Mains"}, {"online", "0"}});
    // The kernel's files count in millionths and the results are in minutes and milliamps. 2000000
    // µAh at 1000000 µA lasts 2 hours, so 120, and is 50 % of 4000000. The sign of current_now is
    // ignored: the status gives the direction, so 1000000 while discharging becomes -1000. Without
    // power_now, 1 A times 10 V makes 10 W, and 20 Wh then last 120 minutes. For the time to full,
    // -1 means that the battery is not charging, while an absent key means that the time cannot be
    // worked out.
    const Case cases[] = {
        {"held at a charge threshold",
         {acOn, bat({{"status", "Not charging"}})},
         "Power Source State",
         "AC Power"},
        {"held at a charge threshold", {acOn, bat({{"status", "Not charging"}})}, "Time to Full Charge", -1},
        {"adapter online while draining",
         {acOn, bat({{"status", "Discharging"}})},
         "Power Source State",
         "AC Power"},
        {"adapter offline while charging",
         {acOff, bat({{"status", "Charging"}})},
         "Power Source State",
         "Battery Power"},
        {"USB-C adapter",
         {supply("ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}),
          bat({{"status", "Discharging"}})},
         "Power Source State",
         "AC Power"},
        {"no adapter shown, draining",
         {bat({{"status", "Discharging"}})},
         "Power Source State",
         "Battery Power"},
        {"no adapter shown, not charging",
         {bat({{"status", "Not charging"}})},
         "Power Source State",
         "AC Power"},
        {"a device's charger is not the machine's",
         {supply("hid-dock", {{"type", "USB"}, {"scope", "Device"}, {"online", "1"}}),
          bat({{"status", "Discharging"}})},
         "Power Source State",
         "Battery Power"},
        {"charge counters",
         {bat({{"status", "Discharging"},
               {"charge_now", "2000000"},
               {"charge_full", "4000000"},
               {"current_now", "-1000000"}})},
         "Time to Empty",
         120},
        {"charge counters",
         {bat({{"status", "Discharging"},
               {"charge_now", "2000000"},
               {"charge_full", "4000000"},
               {"current_now", "-1000000"}})},
         "Current Capacity",
         50},
        {"charge counters",
         {bat({{"status", "Discharging"},
               {"charge_now", "2000000"},
               {"charge_full", "4000000"},
               {"current_now", "1000000"}})},
         "Current",
         -1000},
        {"the driver's own estimate wins",
         {bat({{"status", "Discharging"},
               {"time_to_empty_now", "3600"},
               {"energy_now", "1"},
               {"energy_full", "2"},
               {"power_now", "1"}})},
         "Time to Empty",
         60},
        {"no rate, no estimate: unknown",
         {bat({{"status", "Discharging"},
               {"energy_now", "1000"},
               {"energy_full", "2000"},
               {"power_now", "0"}})},
         "Time to Empty",
         {}},
        {"energy counted, no power file: current times voltage",
         {bat({{"status", "Discharging"},
               {"energy_now", "20000000"},
               {"energy_full", "40000000"},
               {"current_now", "1000000"},
               {"voltage_now", "10000000"}})},
         "Time to Empty",
         120},
        {"charging at no known rate: unknown",
         {acOn, bat({{"status", "Charging"}, {"charge_now", "1"}, {"charge_full", "2"}})},
         "Time to Full Charge",
         {}},
        {"a full charge of 0 gives no time to full",
         {acOn,
          bat({{"status", "Charging"}, {"charge_now", "1000"}, {"charge_full", "0"}, {"current_now", "5"}})},
         "Time to Full Charge",
         {}},
        {"capacity above 100", {bat({{"status", "Full"}, {"capacity", "250"}})}, "Current Capacity", 100},
        {"no capacity at all", {bat({{"status", "Full"}})}, "Current Capacity", {}},
        {"health good", {bat({{"health", "Good"}})}, "BatteryHealth", "Good"},
        {"health dead", {bat({{"health", "Dead"}})}, "BatteryHealth", "Poor"},
        {"health says only the temperature", {bat({{"health", "Overheat"}})}, "BatteryHealth", {}},
        {"model name missing", {bat({})}, "Name", "BAT0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Going through only() also proves that the adapters in a case produce no description of
        // their own.
        const QVariantMap d = only(powerSourceDescriptions(c.supplies));
        if (c.expected.isValid())
            EXPECT_EQ(d.value(QLatin1String(c.key)), c.expected) << c.key;
        else
            EXPECT_FALSE(d.contains(QLatin1String(c.key))) << c.key;
    }
}

TEST(PowerSources, WhichSuppliesAreSources) {
    // The adapter affects the state of the batteries but is no source itself. A missing "present"
    // file counts as present, as for BAT0 and BAT2, while an explicit 0 drops BAT1. Device
    // batteries and unknown types are dropped too, and the rest keep their order.
    const std::vector<PowerSupply> supplies{
        supply("AC", {{"type", "Mains"}, {"online", "1"}}),
        supply("BAT0", {{"type", "Battery"}, {"status", "Charging"}}),
        supply("BAT1", {{"type", "Battery"}, {"present", "0"}}), // empty bay
        supply("BAT2", {{"type", "Battery"}, {"status", "Not charging"}}),
        supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}}),
        supply("mystery", {{"type", "Unknown"}}),
    };
    const QVariantList d = powerSourceDescriptions(supplies);
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(d[0].toMap().value("Name"), "BAT0");
    EXPECT_EQ(d[1].toMap().value("Name"), "BAT2");
}

// The class folder holds links to the devices' folders; only plain files there are attributes.
TEST(PowerSources, ReadsTheKernelsLayout) {
    QTemporaryDir dir;
    // The real folders live under devices, as in sysfs, and the class folder below gets links to
    // them. Nothing in the attributes of ups0 mentions USB, so its transport can only come from
    // the device path behind the link.
    const QString devices = dir.path() + "/devices";
    const QString battery = devices + "/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0";
    const QString ups = devices + "/pci0000:00/usb1/1-2/1-2:1.0/power_supply/ups0";
    writeAttribute(battery + "/type", "Battery");
    writeAttribute(battery + "/status", "Discharging");
    // Real kernel folders hold subfolders such as these two beside the attributes. They must be
    // neither listed as attributes nor descended into.
    writeAttribute(battery + "/power/autosuspend_delay_ms", "100");
    writeAttribute(battery + "/hwmon1/temp1_input", "30000");
    QFile::link(devices + "/LNXSYSTM:00/PNP0C0A:00", battery + "/device");
    // This link leads to a readable plain file, so a reader that follows links would list it as a
    // third attribute. QFile::link takes the target first and the name of the link second.
    QFile::link(battery + "/status", battery + "/linked_attribute");
    writeAttribute(ups + "/type", "UPS");
    writeAttribute(ups + "/status", "Charging");
    const QString classFolder = dir.path() + "/class/power_supply";
    // QFile::link does not create missing folders, so the class folder has to exist before the
    // links are made.
    QDir().mkpath(classFolder);
    QFile::link(battery, classFolder + "/BAT0");
    QFile::link(ups, classFolder + "/ups0");

    const std::vector<PowerSupply> supplies = readPowerSupplies(classFolder);
    ASSERT_EQ(supplies.size(), 2u);
    EXPECT_EQ(supplies[0].name, "BAT0");
    // The keys come sorted, and device, hwmon1, linked_attribute and power are all missing from
    // them.
    EXPECT_EQ(supplies[0].attributes.keys(), (QStringList{"status", "type"}));
    const QVariantList d = powerSourceDescriptions(supplies);
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(d[0].toMap().value("Transport Type"), "Internal");
    EXPECT_EQ(d[1].toMap().value("Transport Type"), "USB");
    // No adapter is listed, so the UPS's own status of Charging is what says that mains power is
    // there.
    EXPECT_EQ(d[1].toMap().value("Power Source State"), "AC Power");

    // A folder that does not exist gives an empty list, the same as a machine without power
    // supplies.
    EXPECT_TRUE(readPowerSupplies(dir.path() + "/absent").empty());
}

TEST(PowerSources, KernelEventFilter) {
    // Builds a kernel event as it arrives on the socket: a header of the form action@path, then
    // KEY=value fields, with a zero byte ending each part.
    const auto event = [](std::initializer_list<const char*> fields) {
        QByteArray message;
        for (const char* field : fields)
            message.append(field).append('\0');
        return message;
    };
    const char* header = "change@/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0";
    EXPECT_TRUE(isPowerSupplyEvent(
        event({header, "ACTION=change", "SUBSYSTEM=power_supply", "POWER_SUPPLY_NAME=BAT0", "SEQNUM=4242"})));
    EXPECT_TRUE(isPowerSupplyEvent(
        event({"add@/devices/x/power_supply/AC", "ACTION=add", "SUBSYSTEM=power_supply"})));
    EXPECT_FALSE(
        isPowerSupplyEvent(event({"change@/devices/virtual/net/lo", "ACTION=change", "SUBSYSTEM=net"})));
    // The value has to match in full; a test for the beginning alone would accept this other
    // subsystem.
    EXPECT_FALSE(isPowerSupplyEvent(event({"change@/x", "SUBSYSTEM=power_supply_ext"})));
    // The wanted text stands inside another field here. A field counts only from its start, right
    // after a zero byte, so a plain search through the message would wrongly say yes.
    EXPECT_FALSE(isPowerSupplyEvent(event({"change@/x", "DEVPATH=/SUBSYSTEM=power_supply"})));
    EXPECT_FALSE(isPowerSupplyEvent(QByteArray()));
}

TEST(PowerSources, RereadingReportsEachChange) {
    QTemporaryDir dir;
    writeAttribute(dir.path() + "/AC/type", "Mains");
    writeAttribute(dir.path() + "/AC/online", "1");
    writeAttribute(dir.path() + "/BAT0/type", "Battery");
    writeAttribute(dir.path() + "/BAT0/status", "Charging");

    // Kernel events are switched off, so the change can only be found by re-reading, and the short
    // interval keeps the waits brief. The entries are real folders rather than links, which the
    // reader takes as well.
    LinuxPowerSources sources({dir.path(), /*kernelEvents=*/false, /*rereadInterval=*/5});
    int changes = 0;
    QObject::connect(&sources, &PowerSources::changed, [&] { ++changes; });
    // Watching has to begin before the files are edited, so that the edits count as changes
    // against what was there.
    ASSERT_TRUE(sources.watch());
    EXPECT_FALSE(sources.watchesKernelEvents());

    // Both files are written before the test waits, and the final count expects the pair to be
    // reported as one change.
    writeAttribute(dir.path() + "/AC/online", "0");
    writeAttribute(dir.path() + "/BAT0/status", "Discharging");
    ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
    EXPECT_EQ(only(sources.copyPowerSourcesInfo()).value("Power Source State"), "Battery Power");

    writeAttribute(dir.path() + "/AC/online", "1");
    ASSERT_TRUE(waitUntil([&] { return changes >= 2; }));
    // One change for the first pair of writes and one for the adapter's return. Re-reading files
    // that stayed the same must not add to the count.
    EXPECT_EQ(changes, 2);
}

TEST(PowerSources, TheMachineIsWatched) {
    // Kernel events where the socket opens, re-reading otherwise: changes are watched either way.
    QTemporaryDir dir;
    LinuxPowerSources sources({dir.path(), true, 5000});
    // Calling watch() again while already watching must succeed as well.
    EXPECT_TRUE(sources.watch());
    EXPECT_TRUE(sources.watch());
    EXPECT_TRUE(sources.copyPowerSourcesInfo().isEmpty());
}

// logind's PrepareForSleep becomes the sleep messages; signals of anyone else are not heard.
TEST(SystemPower, SleepSignalsComeOnlyFromLogind) {
    // Two named connections have two unique names on the bus, so the listener can tell their
    // senders apart. The session bus lets the test own logind's name without special rights.
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "logind-stand-in");
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "impostor");
    ASSERT_TRUE(logind.isConnected());
    // The name is taken before the listener is built, so logind's name already has an owner when
    // listening starts.
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));

    LogindSystemPower power(QDBusConnection::sessionBus());
    ASSERT_TRUE(power.isListening());
    std::vector<std::pair<quint32, qint64>> messages;
    QObject::connect(&power, &SystemPower::message,
                     [&](quint32 type, qint64 argument) { messages.emplace_back(type, argument); });
    // PrepareForSleep carries one flag: true before the machine goes to sleep, false once it is
    // back.
    const auto prepareForSleep = [](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                         "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << start;
        return signal;
    };

    ASSERT_TRUE(impostor.send(prepareForSleep(true)));
    // Once the bus has answered the impostor, its signal is queued ahead of logind's.
    impostor.interface()->serviceOwner("org.freedesktop.login1");
    // The wait ends with the first message, and the wake signal is sent only after that, which
    // keeps the two messages in a known order.
    ASSERT_TRUE(logind.send(prepareForSleep(true)));
    ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }));
    ASSERT_TRUE(logind.send(prepareForSleep(false)));
    ASSERT_TRUE(waitUntil([&] { return messages.size() >= 2; }));

    // Had the impostor been heard, its signal would have come first and shown up here as a third
    // message or as a second "will sleep" in place of the wake message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].first, kSystemPowerWillSleep);
    EXPECT_EQ(messages[1].first, kSystemPowerHasPoweredOn);
    // The two messages must carry different arguments, so a receiver can tell one from the other.
    EXPECT_NE(messages[0].second, messages[1].second);

    // Qt keeps named connections open until they are disconnected by name, even after these local
    // objects are gone. Giving the service name back lets a later test claim it.
    logind.unregisterService("org.freedesktop.login1");
    QDBusConnection::disconnectFromBus("logind-stand-in");
    QDBusConnection::disconnectFromBus("impostor");
}
