// Model selection, the model base with its machine facts, and the emulated-SMC model.

#include "platforms/PlatformCatalogue.h"
#include "platforms/PlatformController.h"
#include "platforms/PlatformFauxMac.h"

#include "MachineFacts.h"
#include "Sensors/SensorSMCController.h"
#include "support/SMCTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace oxt;
using oxt::test::fixturePath;
using oxt::test::ScopedSysRoot;
using oxt::test::ScopedTestSMC;
using oxt::test::smcKey;
using oxt::test::waitUntil;

namespace {

// Makes the missing parent folders first, since opening a QFile for writing does not create them.
// An existing file is replaced whole. A failed open ends only this helper: ASSERT_TRUE returns
// from writeFile(), and the calling test runs on with the failure recorded.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Both limits are 0, for the tests in which only the key and the name count.
QVariantMap row(const char* key, const char* name) {
    return supportedSensorEntry(key, name, 0, 0);
}

// A machine root holding only DMI's product name, and an optional hwmon processor (an emulated SMC).
class Machine {
public:
    // A null name writes no product_name file at all, which is how the tests get a machine without
    // an identifier. An empty but non-null one would still write a file holding a bare newline.
    explicit Machine(const QByteArray& productName, bool hwmon = false) {
        if (!productName.isNull())
            writeFile(_dir.filePath("sys/class/dmi/id/product_name"), productName + "\n");
        QDir(_dir.path()).mkpath("sys/class/hwmon");
        if (hwmon) {
            writeFile(_dir.filePath("sys/class/hwmon/hwmon0/name"), "coretemp\n");
            // hwmon gives temperatures in thousandths of a degree, so this is 45 degrees.
            writeFile(_dir.filePath("sys/class/hwmon/hwmon0/temp1_input"), "45000\n");
        }
    }
    QString path() const { return _dir.path(); }

private:
    // The folder is deleted with the Machine, so a Machine is declared before the ScopedSysRoot
    // that points into it and outlives it.
    QTemporaryDir _dir;
};

class PlatformControllerTest : public ::testing::Test {
protected:
    // The controller and the SMC client are shared by the whole process, so both are dropped
    // before the test as well as after it. The catalogue is cut down to one model, which keeps
    // these tests independent of the real tables.
    void SetUp() override {
        PlatformController::resetSharedPlatformController();
        SensorSMCController::cleanup();
        PlatformModelEntry entry;
        entry.identifier = "MacBookPro8,2";
        entry.name = "MacBook Pro";
        entry.screenSize = 15.4f;
        entry.defaultSensorKeys = {"TC0D"};
        entry.supportedSensors = {row("TC0D", "CPU Die"),
                                  supportedSensorEntry("Leftside", "Left", 2000, 6200)};
        setPlatformCatalogue(std::vector<PlatformModelEntry>{entry});
    }
    void TearDown() override {
        PlatformController::resetSharedPlatformController();
        SensorSMCController::cleanup();
        // Takes the one-entry catalogue away again, so that later tests in the same process do not
        // look up their models in it.
        setPlatformCatalogue(std::nullopt);
    }
};

} // namespace

TEST_F(PlatformControllerTest, TheModelComesFromTheIdentifierExactly) {
    // After the reset in SetUp() there is no controller, and asking for the shared one does not
    // make it. isFauxMac() must cope with that too.
    EXPECT_EQ(PlatformController::sharedPlatformController(), nullptr);
    EXPECT_FALSE(PlatformController::isFauxMac());

    struct Case {
        QByteArray productName; // null: none
        bool hwmon;
        const char* identifier;
        const char* name;
    };
    const Case cases[] = {
        {"MacBookPro8,2", false, "MacBookPro8,2", "MacBook Pro"},
        {"macbookpro8,2", false, "macbookpro8,2", "Unknown"}, // letter case differs: the base
        {"Standard PC (Q35 + ICH9, 2009)", false, "Standard PC (Q35 + ICH9, 2009)", "Unknown"},
        {QByteArray(), false, "Unknown", "Unknown"},
        {QByteArray(130, 'M'), false, "Unknown", "Unknown"}, // longer than the identifier buffer
        {"MacBookPro8,2", true, "FauxMac", "FauxMac"},       // an emulated SMC, whatever the identifier
    };
    // The order inside the loop matters: the root has to point at the new machine before a model
    // is asked for, and the reset has to come in between, because a model once chosen is kept and
    // would answer for the previous case.
    for (const Case& c : cases) {
        Machine machine(c.productName, c.hwmon);
        ScopedSysRoot root(machine.path());
        PlatformController::resetSharedPlatformController();
        PlatformMac* model = PlatformController::currentPlatform();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->identifier(), c.identifier) << c.productName.constData();
        EXPECT_EQ(model->name(), c.name) << c.productName.constData();
        EXPECT_EQ(PlatformController::currentPlatform(), model); // kept
        // The same call must follow the hwmon files in both directions, so cases without a sensor
        // chip expect false.
        EXPECT_EQ(PlatformController::isFauxMac(), c.hwmon);
    }
}

// The model is picked while no hwmon chip exists, then one appears. Only the yes-or-no question
// sees the change; the model pointer stays the same, so callers that hold it are not left with
// another machine's table.
TEST_F(PlatformControllerTest, TheChoiceIsKeptWhileTheEmulationComesAndGoes) {
    Machine machine("MacBookPro8,2");
    ScopedSysRoot root(machine.path());
    PlatformMac* model = PlatformController::currentPlatform();
    EXPECT_EQ(model->identifier(), "MacBookPro8,2");
    EXPECT_EQ(model->defaultSensorKeys(), QStringList{"TC0D"});
    EXPECT_EQ(model->supportedSensors().size(), 2);
    // This chip name differs from the "coretemp" that Machine writes, so the test also shows that
    // the emulation starts with either processor driver.
    writeFile(machine.path() + "/sys/class/hwmon/hwmon0/name", "k10temp\n");
    writeFile(machine.path() + "/sys/class/hwmon/hwmon0/temp1_input", "45000\n");
    EXPECT_TRUE(PlatformController::isFauxMac()); // asked anew
    EXPECT_EQ(PlatformController::currentPlatform(), model);
}

TEST_F(PlatformControllerTest, TheBaseModelAnswersForAnUnknownMachine) {
    Machine machine("Unknown Box");
    ScopedSysRoot root(machine.path());
    PlatformMac* model = PlatformController::currentPlatform();
    // A product name that the catalogue lacks still becomes the identifier; only the facts fall
    // back to the base model's.
    EXPECT_EQ(model->identifier(), "Unknown Box");
    // The screen size is absent here, not 0, while memory and slots answer with plain zeros.
    EXPECT_FALSE(model->screenSize());
    EXPECT_EQ(model->maximumMemory(), 0.0);
    EXPECT_EQ(model->memorySlots(), 0);
    EXPECT_EQ(model->icon(), "");
    EXPECT_TRUE(model->supportedSensors().isEmpty());
    EXPECT_TRUE(model->defaultSensorKeys().isEmpty());
    EXPECT_TRUE(model->isSSLSupported());
    // The memory slots are root's to read: none, stored on the main thread.
    model->setMemorySlotInfo({QVariantMap{{"stale", 1}}});
    // The result arrives later, hence the wait. The list was filled with one stale entry
    // beforehand, because an empty list would otherwise look the same before and after the fetch.
    model->fetchMemoryInfo();
    EXPECT_TRUE(waitUntil([&] { return model->memorySlotInfo().isEmpty(); }));
    // A model made outside the controller, with no controller at all.
    PlatformController::resetSharedPlatformController();
    // The root still names the machine "Unknown Box", yet the answer is "Unknown": a model takes
    // its identifier from the controller and does not read the file itself.
    EXPECT_EQ(PlatformMac().identifier(), "Unknown");
}

TEST(PlatformMac, DefaultSensorKeysPreferTheCPUDie) {
    struct Case {
        QVariantList table;
        QStringList keys;
    };
    // In the first table the die wins although the heatsink stands before it. The second has no
    // die, so the first CPU temperature in table order is taken and the ambient row is passed
    // over. In the third, a voltage whose name begins with "CPU Die" does not count, and nothing
    // is chosen.
    const Case cases[] = {
        {{row("TC0H", "CPU Heatsink"), row("TC0D", "CPU Die")}, {"TC0D"}},
        {{row("TA0P", "Ambient"), row("TC0H", "CPU Heatsink"), row("TC0P", "CPU Proximity")}, {"TC0H"}},
        {{row("VC0C", "CPU Die Voltage"), row("IC0C", "CPU Current")}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformMac::defaultSensorKeysOf(c.table), c.keys);
}

// A fan identifier without a name of its own comes back unchanged, the empty one included. The
// serial's tail depends on its length: 11 characters give the last three, 12 or 5 give the last
// four, and 4 or no serial give an empty string.
TEST(PlatformMac, FanNamesAndTheSerialsTail) {
    EXPECT_EQ(PlatformMac::nameForFan("IN4"), "FB-DIMM 1 Inlet");
    EXPECT_EQ(PlatformMac::nameForFan("Leftside"), "Left Fan");
    EXPECT_EQ(PlatformMac::nameForFan("cpu"), "cpu");
    EXPECT_EQ(PlatformMac::nameForFan(""), "");
    EXPECT_EQ(PlatformMac::variationOf(QString("W80123456AB")), "6AB");
    EXPECT_EQ(PlatformMac::variationOf(QString("C02F1234ABCD")), "ABCD");
    EXPECT_EQ(PlatformMac::variationOf(QString("ABCDE")), "BCDE");
    EXPECT_EQ(PlatformMac::variationOf(QString("ABCD")), "");
    EXPECT_EQ(PlatformMac::variationOf(std::nullopt), "");
}

TEST(PlatformMac, MachineFactsOfTheLaptop) {
    ScopedSysRoot root(fixturePath("machines/laptop"));
    PlatformMac model;
    EXPECT_EQ(model.osVersion(), "12.0.0");
    EXPECT_EQ(model.cpu(), "Intel(R) Core(TM) i7-2720QM CPU @ 2.20GHz");
    // The fixture's figure is in units of 1024 bytes and the model answers in bytes, as decimal
    // text: 25273036800. The LL suffix matters, since the product does not fit a 32-bit int.
    EXPECT_EQ(model.memory(), QString::number(24'680'700LL * 1024));
    EXPECT_FALSE(model.serial()); // not in the fixture, as for anyone but root
    EXPECT_EQ(model.variation(), "");

    struct Version {
        const char* text;
        std::optional<std::array<int, 3>> numbers;
    };
    // Double quotes, single quotes and no quotes are all read, and a missing final newline does no
    // harm. Parts that are left out become 0, and "04" is read as 4. A similar key such as
    // VERSION_CODENAME is not mistaken for VERSION_ID.
    const Version versions[] = {
        {"VERSION_ID=\"12\"\n", std::array<int, 3>{12, 0, 0}},
        {"NAME=x\nVERSION_ID=22.04\n", std::array<int, 3>{22, 4, 0}},
        {"VERSION_ID='3.19.1'", std::array<int, 3>{3, 19, 1}},
        {"VERSION_CODENAME=trixie\n", std::nullopt},
        {"VERSION_ID=\"rolling\"\n", std::nullopt},
    };
    // The optionals are compared whole, so "no version found" stays distinct from a version of 0,
    // 0, 0.
    for (const Version& v : versions)
        EXPECT_EQ(parseOSReleaseVersion(v.text), v.numbers) << v.text;
}

TEST(PlatformMac, AMachineWithoutItsFilesGivesTheFallbacks) {
    QTemporaryDir empty;
    ScopedSysRoot root(empty.path());
    PlatformMac model;
    EXPECT_EQ(model.osVersion(), "0.0.0");
    EXPECT_EQ(model.memory(), "0");
    // The reader itself reports nothing; the "Unknown" that a model shows for such a machine is
    // filled in further up.
    EXPECT_FALSE(readModelIdentifier());
}

// ---- the emulated-SMC model

TEST(PlatformFauxMac, KeysAreNamedFromTheTable) {
    // The digits in a key count from 0 and the name counts from 1, so "TC9D" is core 10. Two
    // digits work as well: "TC10D" has five characters and gives core 11. Some keys, such as
    // "VP0R", have a fixed name without a number, and letter case must match.
    EXPECT_EQ(PlatformFauxMac::nameForKey("TC0D"), "CPU Core 1");
    EXPECT_EQ(PlatformFauxMac::nameForKey("TC9D"), "CPU Core 10");
    EXPECT_EQ(PlatformFauxMac::nameForKey("TA0P"), "Ambient 1");
    EXPECT_EQ(PlatformFauxMac::nameForKey("TG0D"), "GPU Diode 1");
    EXPECT_EQ(PlatformFauxMac::nameForKey("VC0C"), "CPU 1");
    EXPECT_EQ(PlatformFauxMac::nameForKey("Vp0C"), "Power Supply 1");
    EXPECT_EQ(PlatformFauxMac::nameForKey("VP0R"), "CMOS Battery");
    EXPECT_EQ(PlatformFauxMac::nameForKey("TC10D"), "CPU Core 11");
    EXPECT_FALSE(PlatformFauxMac::nameForKey("tc0d"));
    EXPECT_FALSE(PlatformFauxMac::nameForKey("F0Ac"));
    const PlatformFauxMac model;
    EXPECT_EQ(model.identifier(), "FauxMac");
    EXPECT_EQ(model.icon(), "imac-unibody.png");
}

class PlatformFauxMacTest : public ::testing::Test {
protected:
    void SetUp() override { SensorSMCController::cleanup(); }
    void TearDown() override { SensorSMCController::cleanup(); }
    // As a member it is built before SetUp() and destroyed after TearDown(), so the client is
    // dropped while the test SMC is still in place.
    ScopedTestSMC smc;
};

TEST_F(PlatformFauxMacTest, TheTableHoldsNamedKeysOfKnownKindsWithUsableValues) {
    smc.state->keys = {
        smcKey("FNum", "ui8 ", "01"),       smcKey("F0Ac", "fpe2", "1f40"), // fans are the collector's
        smcKey("TC0D", "sp78", "2d40"),                                     // 45.25 in mode 1
        smcKey("TX0P", "sp78", "2d40"),                                     // no name
        smcKey("TA0P", "sp78", "ff00"),                                     // -1.0: not valid
        smcKey("TG0D", "sp78", "fe00"),                                     // 254.0: not valid
        smcKey("VC0C", "flt ", "3f800000"),                                 // a type not decoded
        smcKey("VP0R", "sp5a", "3133"),                                     // a voltage
        smcKey("TCPC", "sp78", "3000"),
    };
    // Rows come out in the order of the store's keys, with both limits 0. Of the nine keys three
    // remain, because a key needs a name, a decodable type and a valid value to get a row.
    const QVariantList table = PlatformFauxMac::scanSupportedSensors();
    EXPECT_EQ(table, (QVariantList{supportedSensorEntry("TC0D", "CPU Core 1", 0, 0),
                                   supportedSensorEntry("VP0R", "CMOS Battery", 0, 0),
                                   supportedSensorEntry("TCPC", "CPU Core Package", 0, 0)}));
    EXPECT_EQ(smc.state->indexCalls, 9); // every index the store has; the rest fail before it
    // The base rule finds no "CPU Die" here: the first CPU temperature in scan order.
    EXPECT_EQ(PlatformMac::defaultSensorKeysOf(table), QStringList{"TC0D"});
}

TEST_F(PlatformFauxMacTest, TheTableIsScannedOncePerSMCClient) {
    smc.state->keys = {smcKey("TCPC", "sp78", "3000"), smcKey("TC0D", "sp78", "2d40")};
    const PlatformFauxMac model;
    EXPECT_EQ(model.supportedSensors().size(), 2);
    // All three kinds of call are added up, so an equal sum afterwards proves that the default
    // keys and the second table were answered without asking the SMC again.
    const int calls = smc.state->indexCalls + smc.state->infoCalls + smc.state->valueCalls;
    EXPECT_EQ(model.defaultSensorKeys(), QStringList{"TCPC"});
    EXPECT_EQ(model.supportedSensors().size(), 2);
    EXPECT_EQ(smc.state->indexCalls + smc.state->infoCalls + smc.state->valueCalls, calls);

    // A new client (the next discovery) sees the keys as they are now.
    smc.state->keys.push_back(smcKey("TA0P", "sp78", "2000"));
    // The same model object is used on purpose: the held table belongs to the client, so dropping
    // the client is what brings the new key in. Without this line the answer would still be two
    // rows.
    SensorSMCController::cleanup();
    EXPECT_EQ(model.supportedSensors().size(), 3);
}

// The desktop's hwmon sensors through the whole chain: emulated SMC, client, table.
TEST(PlatformFauxMacMachine, TheDesktopsTable) {
    ScopedSysRoot root(fixturePath("machines/desktop"));
    // Done after the root is set, so that the next client opens on the fixture's sensors and not
    // on an earlier test's.
    SensorSMCController::cleanup();
    QStringList keys;
    for (const QVariant& entry : PlatformFauxMac::scanSupportedSensors())
        keys << entry.toMap().value("key").toString();
    EXPECT_EQ(keys,
              (QStringList{"TA0P", "TCPC", "TC0D", "TC1D", "TC2D", "TC3D", "TC4D", "TC5D", "TA1P", "TA2P",
                           "VC0C", "VV9S", "VV2S", "VV7S", "VP0R", "TG0D", "TG0H", "VC0G", "TPCD"}));
    SensorSMCController::cleanup();
}
