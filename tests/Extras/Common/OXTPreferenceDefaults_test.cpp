/*
 * Checks the built-in defaults of OXTPreferences: the size of the table, the type and value of
 * samples, the colours, and keys that must have no default. The fixture creates the store in a
 * fresh home folder, so no stored file can hide a default. The temperature unit depends on the
 * locale, so it is read in child processes, each started with its own LC_ALL and answering through
 * its exit code.
 */
#include "OXTPreferences.h"

#include "KeyedArchive.h"
#include "PropertyList.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

// Answers with its store's "TempType" as exit code; the home folder to read comes as argument.
OXT_TEST_CHILD(tempType) {
    // Has to come before the store is created, because the constructor already reads the file
    // below the home folder.
    qputenv("HOME", args.value(0).toLocal8Bit());
    OXTPreferences prefs;
    return int(prefs.integerForKey("TempType"));
}

class Defaults : public ::testing::Test {
protected:
    // Declared before the store on purpose: members are built in this order and destroyed in
    // reverse, so the store lives entirely inside the temporary home.
    test::ScopedHome home;
    OXTPreferences prefs;
};

TEST_F(Defaults, HoldsExactlyTheBuiltInTable) {
    // The samples below cover only part of the table; the count also catches a key added or
    // dropped elsewhere.
    EXPECT_EQ(prefs.defaults().size(), 153);
    // Every value is of a kind the file can hold, and every data value is a colour.
    for (auto it = prefs.defaults().begin(); it != prefs.defaults().end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_FALSE(propertyListData(it.value()).isEmpty());
        if (it.value().typeId() == QMetaType::QByteArray) {
            EXPECT_TRUE(unarchiveColor(it.value().toByteArray()));
        }
    }
}

TEST_F(Defaults, SampleOfEveryKind) {
    struct Case {
        const char* key;
        QVariant value;
        int type;
    } cases[] = {
        {"currentVersion", 1.0f, QMetaType::Float},
        {"TimerFrequency", 1, QMetaType::Int},
        {"CPUFontSize", 13, QMetaType::Int},
        {"NetworkGraphWidth", 30.0f, QMetaType::Float},
        {"NetworkGraphOpacity", 0.0f, QMetaType::Float},
        {"DiskGraphOpacity", 0.5f, QMetaType::Float},
        {"BatteryWarningColorPercentage", 20, QMetaType::Int},
        {"ClockMode", 2, QMetaType::Int},
        {"start of week", 0, QMetaType::Int},
        {"CPUGraphsShowBreakdown", false, QMetaType::Bool},
        {"MemoryShowUFLabel", true, QMetaType::Bool},
        {"DiskShowUFLabel", true, QMetaType::Bool},
        {"CPUDisplayMode", QString("100,0"), QMetaType::QString},
        {"MemoryDisplayMode", QString("100,1"), QMetaType::QString},
        {"BatteryDisplayModeDraining", QString("2,1"), QMetaType::QString},
        {"primaryNetwork", QString(""), QMetaType::QString},
        {"cities", QStringList{"1221", "1380", "1234", "1279"}, QMetaType::QVariantList},
        {"ClockDisplayMode", QStringList{"EEEE", "' '", "hh", ":", "mm"}, QMetaType::QVariantList},
        {"WorldClockDisplayMode", QStringList{"hh", ":", "mm", " ", "a"}, QMetaType::QVariantList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant value = prefs.defaults().value(c.key);
        // The type is compared on its own because QVariant compares numbers across types: an int 1
        // equals a float 1.0, so the value check alone would let a changed type through.
        EXPECT_EQ(value.typeId(), c.type);
        // The table holds lists as QVariantList while the cases are written as QStringList, so
        // both sides are turned into string lists before comparing.
        if (c.type == QMetaType::QVariantList)
            EXPECT_EQ(value.toStringList(), c.value.toStringList());
        else
            EXPECT_EQ(value, c.value);
    }

    const QVariantList clocks = prefs.objectForKey("InstalledClocks").toList();
    // Stops the test here on an empty list, as the next lines index the first element.
    ASSERT_EQ(clocks.size(), 1);
    EXPECT_EQ(clocks[0].toMap(), (QVariantMap{{"name", "Cupertino, U.S.A."}, {"position", 0}}));
    // The map comparison above would also accept the position as another number type.
    EXPECT_EQ(clocks[0].toMap().value("position").typeId(), QMetaType::Int);

    const QVariantMap clock = prefs.objectForKey("ClockFormatData").toMap();
    EXPECT_EQ(clock.value("CurrentMode"), QVariant(1));
    EXPECT_EQ(clock.value("BasicModeFormat"), QVariant("1"));
    EXPECT_EQ(clock.value("CustomModeFormat").toStringList(), (QStringList{"%I", ":", "%M"}));
    EXPECT_EQ(clock.value("ExpertModeFormat"), QVariant("%I:%M"));
    const QVariantMap world = prefs.objectForKey("WorldClockFormatData").toMap();
    EXPECT_EQ(world.size(), 3);
    EXPECT_EQ(world.value("BasicModeFormat"), QVariant("2"));
    EXPECT_EQ(world.value("CustomModeFormat").toStringList(), (QStringList{"%I", ":", "%M", " ", "%p"}));
}

TEST_F(Defaults, ColoursDecodeAsTabled) {
    using Space = ArchivedColor::Space;
    // The components are those expected after conversion to RGB. A white level is therefore
    // repeated, as in 0.4, 0.4, 0.4 with alpha 0.8, and a named colour is given by the components
    // it resolves to.
    struct Case {
        const char* key;
        Space space;
        double r, g, b, a;
    } cases[] = {
        {"CPUPercentageColor", Space::DeviceRGB, 29 / 255., 28 / 255., 29 / 255., 1},
        {"CPUShadowColor", Space::CalibratedWhite, 1, 1, 1, 0.5},
        {"CPUOverallGraphColor", Space::DeviceRGB, 0, 108 / 255., 190 / 255., 1},
        {"CPUNiceGraphColor", Space::DeviceRGB, 0.980392, 0.207843, 0.062745, 1},
        {"CPUPieBorderGraphColor", Space::CalibratedWhite, 0.4, 0.4, 0.4, 0.8},
        {"MemoryUsedColor", Space::Named, 0, 0, 0, 1},
        {"MemoryShadowColorU", Space::CalibratedWhite, 0.9, 0.9, 0.9, 1},
        {"MemoryWiredGraphColor", Space::DeviceRGB, 0.113725, 0.6, 0.988235, 1},
        {"NetworkTxGraphColor", Space::DeviceRGB, 1, 0.165, 0.165, 1},
        {"NetworkDotDownload", Space::DeviceRGB, 0, 0.584, 0.859, 1},
        {"NetworkNoConnectionColor", Space::Named, 0.5, 0.5, 0.5, 1},
        {"DiskWriteArrowColor", Space::Named, 1, 0, 0, 1},
        {"DiskReadArrowColor", Space::Named, 0, 1, 0, 1},
        {"DiskActivityWriteGraphColor", Space::DeviceRGB, 0, 0.584, 0.859, 1},
        {"SensorsStackedTextColor", Space::DeviceRGB, 29 / 255., 28 / 255., 29 / 255., 1},
        {"BatteryColoredGraphChargingColor", Space::DeviceRGB, 1, 0.498, 0, 1},
        {"BatteryColoredGraphChargedColor", Space::DeviceRGB, 0.192157, 0.87451, 0.070588, 1},
        {"BatteryColoredGraphLowColor", Space::Named, 1, 0, 0, 1},
        {"ClockTextColor", Space::DeviceWhite, 0.2, 0.2, 0.2, 1},
        {"ClockShadowColor", Space::CalibratedWhite, 1, 1, 1, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The archive is decoded separately because the colour space is lost once colorForKey has
        // turned the value into a QColor.
        const auto archived = unarchiveColor(prefs.defaults().value(c.key).toByteArray());
        ASSERT_TRUE(archived);
        EXPECT_EQ(archived->space, c.space);
        const auto color = prefs.colorForKey(c.key);
        ASSERT_TRUE(color);
        // The tolerance is about half of one 8-bit step (1/255 is about 0.0039), so rounding
        // passes and a component that is one step off fails.
        EXPECT_NEAR(color->redF(), c.r, 0.002);
        EXPECT_NEAR(color->greenF(), c.g, 0.002);
        EXPECT_NEAR(color->blueF(), c.b, 0.002);
        EXPECT_NEAR(color->alphaF(), c.a, 0.002);
    }
}

TEST_F(Defaults, KeysWithoutADefaultReadAsAbsent) {
    for (const char* key :
         {"CombinedMenubarDisplayMode", "CombinedDropdownDisplayMode", "migrated4.0",
          "BatteryColoredGraphUseCustomColors", "DisksMenubar", "SensorsMenubar", "FanSpeedSets",
          "FanActiveSet", "SensorsSliderSet", "NetworkGraphMode", "NetworkUseCustomGraphColors", "UseMono",
          "DiskShadowColorU", "DiskShadowColorF"}) {
        SCOPED_TRACE(key);
        // Absence is checked in the table and in the store's answer. For "migrated4.0" the second
        // check also shows that creating a store in an empty home leaves no migration marker
        // behind.
        EXPECT_FALSE(prefs.defaults().contains(key));
        EXPECT_FALSE(prefs.objectForKey(key).isValid());
        EXPECT_FALSE(prefs.boolForKey(key));
    }
}

TEST_F(Defaults, TemperatureUnitFollowsTheLocaleAndAStoredValueWins) {
    struct Case {
        const char* locale;
        int tempType;
    } cases[] = {{"de_DE.UTF-8", 0}, {"fr_FR.UTF-8", 0}, {"en_US.UTF-8", 1}};
    // Runs the child under one locale and returns its exit code. The child inherits the
    // environment as it is at its start, so LC_ALL is set in this process first and put back
    // afterwards.
    auto tempTypeUnder = [&](const char* locale) {
        // qgetenv gives an empty array both for an unset and for an empty variable, so whether it
        // was set is remembered separately and an unset one is removed again.
        const bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
        const QByteArray previous = qgetenv("LC_ALL");
        qputenv("LC_ALL", locale);
        auto child = test::startChild("tempType", {home.home()});
        const bool finished = child->waitForFinished(30000);
        if (wasSet)
            qputenv("LC_ALL", previous);
        else
            qunsetenv("LC_ALL");
        // A child that hangs past 30 seconds or crashes gives -1, which cannot be mistaken for one
        // of the units 0 and 1.
        return finished && child->exitStatus() == QProcess::NormalExit ? child->exitCode() : -1;
    };
    for (const Case& c : cases)
        EXPECT_EQ(tempTypeUnder(c.locale), c.tempType) << c.locale;

    // Uses the value opposite to the German default of 0, so an answer of 1 can only come from the
    // file. The marker keeps the migration out of it.
    ASSERT_TRUE(writePropertyList(OXTPreferences::storedFilePath(),
                                  QVariantMap{{"migrated4.0", true}, {"TempType", 1}}));
    EXPECT_EQ(tempTypeUnder("de_DE.UTF-8"), 1);
}

} // namespace
