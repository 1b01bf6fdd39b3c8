// Where the sensors item's pieces go and how wide it is, from plain values, and the value texts
// of each sensor kind in the menu bar and the menu.

#include "SensorsDisplayItem.h"
#include "SensorsTexts.h"

#include "Sensors/SensorStatCollectorItem.h"

#include <gtest/gtest.h>

using namespace oxt;

TEST(SensorsDisplayLayout, WidthsAndPlacesOfTheItems) {
    struct Case {
        const char* what;
        QList<int> codes;
        QList<double> widths;
        QList<SensorsTextPlacement> texts;
        double width;
    };
    // A text takes the whole part of its width, then a gap of 4, and the gap after the last piece
    // is dropped. For the fan and two texts, 22 + 10 + 4 puts the second text at 36, and 36 + 30
    // gives 66. Stacked texts share a column two at a time, as wide as the wider one: 22 + 4
    // starts the third text at 26, and 26 + 15 gives 41. A total under 8 is raised to 8.
    const Case cases[] = {
        {"the label alone: 11 - 4, raised to 8", {100, 0}, {}, {}, 8},
        {"the label and one text", {100, 0}, {20.4}, {{0, 11, 4, false}}, 31},
        {"three stacked",
         {3},
         {18.7, 22.2, 15.0},
         {{0, 0, 10, true}, {1, 0, 1, true}, {2, 26, 10, true}},
         41},
        {"stacked with no sensor", {3}, {}, {}, 8},
        {"nothing to show", {}, {20.4}, {}, 8},
        {"unknown codes take no room", {1, 5}, {20.4}, {}, 8},
        {"the fan and two texts", {2, 0}, {10.9, 30.2}, {{0, 22, 4, false}, {1, 36, 4, false}}, 66},
    };
    for (const Case& c : cases) {
        const SensorsDisplayLayout layout = sensorsDisplayLayout(c.codes, c.widths, c.widths, 4);
        EXPECT_EQ(layout.texts, c.texts) << c.what;
        EXPECT_DOUBLE_EQ(layout.width, c.width) << c.what;
    }
    // The fan takes 22, so the label after it starts there.
    EXPECT_EQ(sensorsDisplayLayout({2, 100}, {}, {}, 4).images,
              (QList<SensorsImagePlacement>{{SensorsDisplayFan, 0}, {SensorsDisplayLabel, 22}}));
}

TEST(SensorsTexts, TemperaturesInEachUnit) {
    EXPECT_EQ(sensorsTemperatureText(45, 0), "45\u00B0");
    // 45 degrees are 318.15 K, and the fraction is rounded away.
    EXPECT_EQ(sensorsTemperatureText(45, 2), "318K");
    EXPECT_EQ(sensorsTemperatureText(37.5, 1), "100\u00B0"); // exactly 99.5
    // A reading of -2 shows a dash in place of the number, and the unit's sign stays.
    EXPECT_EQ(sensorsTemperatureText(-2, 0), "-\u00B0");
    EXPECT_EQ(sensorsTemperatureText(-2, 2), "-K");
    EXPECT_EQ(sensorsTemperatureValue(0, 1), "32");
    // Halves round as printf rounds them, to the even whole number.
    EXPECT_EQ(sensorsTemperatureText(30.5, 0), "30\u00B0");
    EXPECT_EQ(sensorsTemperatureText(31.5, 0), "32\u00B0");
    EXPECT_EQ(sensorsTemperatureText(30.75, 0), "31\u00B0");
}

TEST(SensorsTexts, ValuesOfEveryKind) {
    struct Case {
        int type;
        float value;
        const char* menubar;
        const char* menu;
    };
    // The two places differ only for fans and light: the menu adds "rpm" and turns a stopped fan
    // into a dash, and light is a percentage in the menu bar but lux in the menu. A clock changes
    // to GHz by its unrounded value, so 999.6 still reads "1000 MHz" while 1000 reads "1.00 GHz".
    // Type 6 gets two decimals and no unit.
    const Case cases[] = {
        {SensorTypeTemperature, 45.2f, "45\u00B0", "45\u00B0"},
        {SensorTypeDriveTemperature, 38, "38\u00B0", "38\u00B0"},
        {SensorTypeFan, 1200, "1200", "1200rpm"},
        {SensorTypeFan, 0, "0", "-"},
        {SensorTypeFan, 1200.5f, "1200", "1200rpm"}, // a quarter-step speed, halfway
        {SensorTypeFan, 1201.5f, "1202", "1202rpm"},
        {SensorTypeVoltage, 12.07f, "12.07 V", "12.07 V"},
        {SensorTypeCurrent, 1.35f, "1.35 A", "1.35 A"},
        {SensorTypePower, 23.5f, "23.50 W", "23.50 W"},
        {SensorTypeLight, 42, "42%", "42 lx"},
        {SensorTypeLight, 12.5f, "12%", "12 lx"},
        {SensorTypeClock, 999.6f, "1000 MHz", "1000 MHz"},
        {SensorTypeClock, 1000, "1.00 GHz", "1.00 GHz"},
        {SensorTypeClock, 2660, "2.66 GHz", "2.66 GHz"},
        {6, 3.14159f, "3.14", "3.14"},
    };
    for (const Case& c : cases) {
        // The last argument, 0, asks for Celsius. The expected text is decoded as UTF-8 because
        // the degree sign takes more than one byte.
        EXPECT_EQ(sensorsMenubarValueText(c.type, c.value, 0), QString::fromUtf8(c.menubar)) << c.type << " " << c.value;
        EXPECT_EQ(sensorsMenuValueText(c.type, c.value, 0), QString::fromUtf8(c.menu)) << c.type << " " << c.value;
    }
}
