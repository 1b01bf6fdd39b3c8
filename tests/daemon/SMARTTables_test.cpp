// The SMART tables: every value format, attribute naming with and without a drive definition,
// and which definition each model picks.

#include "SMARTTables.h"

#include <gtest/gtest.h>

#include <set>

using namespace oxt;

namespace {

// Current value, worst value and the six raw bytes, as an attribute entry holds them.
std::array<uint8_t, 8> entry(std::array<uint8_t, 6> raw, uint8_t current = 100, uint8_t worst = 99) {
    return {current, worst, raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]};
}

} // namespace

TEST(SMARTTables, ValueFormats) {
    struct Case {
        int format;
        int id;
        std::array<uint8_t, 8> bytes;
        std::optional<QString> text;
    } cases[] = {
        {0, 5, entry({1, 2, 3, 4, 5, 6}), std::nullopt},
        {1, 5, entry({1, 2, 3, 4, 5, 255}), "1 2 3 4 5 255"},
        {2, 5, entry({0x01, 0x00, 0x02, 0x00, 0x03, 0x01}), "259 2 1"},
        {3, 5, entry({1, 0, 0, 0, 0, 0}, 2, 1), "65794"}, // current, worst, raw byte 0
        {4, 5, entry({0xEF, 0xCD, 0xAB, 0, 0, 0x12}), "0x120000abcdef"},
        {5, 5, entry({0, 0, 0, 0, 0, 0x80}, 0x11, 0x22), "0x8000000000002211"},
        // The temperature with a range, without one, and with a range that is none.
        {6, 194, entry({36, 0, 20, 0, 50, 0}), "36 (Min 20 Max 50)"},
        {6, 194, entry({36, 0, 0, 0, 0, 0}), "36"},
        {6, 194, entry({40, 0, 40, 0, 40, 0}), "40"},
        {6, 194, entry({36, 0, 50, 0, 20, 0}), "36 (Min 20 Max 50)"},
        {6, 194, entry({36, 0, 0, 0, 25, 0}), "36"},    // only one of the two
        {7, 5, entry({0xE8, 0x03, 9, 0, 0, 0}), "100"}, // low 16 bits 1000, in tenths
        {8, 5, entry({0, 0, 0, 0, 0, 1}), "1099511627776"},
        {9, 9, entry({0x10, 0x0E, 0, 0, 0, 0}), "1 hours, 0 minutes"},   // 3600 s
        {10, 9, entry({90, 0, 0, 0, 0, 0}), "1 hours, 30 minutes"},      // minutes
        {11, 9, entry({0x20, 0x1C, 0, 0, 0, 0}), "60 hours, 0 minutes"}, // 7200 half minutes
        {10, 9, entry({255, 255, 255, 255, 255, 255}), "4691249611844 hours, 15 minutes"}, // no overflow
        {12, 5, entry({1, 0, 0, 0, 0, 0}), std::nullopt},
        {-1, 194, entry({36, 0, 0, 0, 0, 0}), "36"},       // the default of 194 is the temperature
        {-1, 9, entry({36, 0, 0, 0, 0, 0}), std::nullopt}, // of every other id none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " id " << c.id);
        EXPECT_EQ(smartFormatValue(c.format, c.id, c.bytes), c.text);
    }
}

TEST(SMARTTables, NamesComeFromTheDefinitionThenTheGeneralTable) {
    struct Case {
        const char* model;
        int id;
        const char* name;
        std::optional<int> format;
    } cases[] = {
        {"SAMSUNG HM160JI", 9, "Power On Time", 11},
        {"Maxtor 6B200M0", 9, "Power On Time", 10},
        {"No Such Drive", 9, "Power On Time", std::nullopt},
        {"INTEL SSDSA2CW120G3", 170, "Reserved Block Count", 8},
        {"No Such Drive", 170, "Unknown", std::nullopt}, // no general name
        {"OCZ-VERTEX3", 233, "Unknown", std::nullopt},   // ignored although named generally
        {"OCZ-VERTEX3", 231, "Life Left", 8},            // the definition before the table
        {"No Such Drive", 231, "Temperature", std::nullopt},
        {"APPLE SSD TS128C", 3, "Unknown", std::nullopt}, // ignored
        {"APPLE SSD TS128C", 4, "Start Stop Count", std::nullopt},
        {"No Such Drive", 192, "Emergency Retract Cycle Count", std::nullopt},
        {"No Such Drive", 220, "Disk Shift", std::nullopt},
        {"No Such Drive", 194, "Temperature", std::nullopt},
        {"No Such Drive", 0, "Unknown", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.id);
        const SMARTAttributeNaming naming = smartAttributeNaming(c.id, smartDefinitionForModel(c.model));
        EXPECT_EQ(naming.name, c.name);
        EXPECT_EQ(naming.format, c.format);
    }
}

TEST(SMARTTables, EveryDefinitionIsFoundByItsModels) {
    // One model of each definition, in table order, with an attribute the definition names.
    struct Case {
        const char* model;
        int id;
        const char* name;
        int format;
    } cases[] = {
        {"TOSHIBA THNS128GG4BBAA", 170, "Bad Blocks", 2},
        {"Patriot Pyro SE", 198, "Uncorrectable Sector Count", 4},
        {"M4-CT512M4SSD2", 181, "Non-4K Aligned Access Count", 2},
        {"TS120GSSD25D-M", 184, "Initital Bad Block Count", 3},
        {"FUJITSU MHV2120BHPL", 9, "Power On Time", 9},
        {"FUJITSU MHY2250BH", 240, "Transfer Error Rate", 8},
        {"TOSHIBA MK5076GSX", 9, "Power On Time", 10},
        {"KINGSTON SSDNow 40GB", 228, "Workload Minutes", 8},
        {"SSDSA2SH064G1GN INTEL", 225, "Host Writes", 8},
        {"INTEL SSDSA2CW600G3", 242, "Host Read", 8},
        {"INTEL SSDSC2CT180A3", 249, "NAND Writes", 8},
        {"INTEL SSDSC2CW480A3", 170, "Available Reserves Space", 8},
        {"INTEL SSDSC2MH250A2", 174, "Unsafe Shutdown Count", 8},
        {"SAMSUNG SSD PM810 FDE 2.5 256GB", 201, "SuperCap Status", 8},
        {"SAMSUNG HM060HI", 9, "Power On Time", 11},
    };
    const auto& definitions = smartDriveDefinitions();
    ASSERT_EQ(definitions.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].model);
        const SMARTDriveDefinition* found = smartDefinitionForModel(cases[i].model);
        EXPECT_EQ(found, &definitions[i]);
        const SMARTAttributeNaming naming = smartAttributeNaming(cases[i].id, found);
        EXPECT_EQ(naming.name, cases[i].name);
        EXPECT_EQ(naming.format, cases[i].format);
    }

    // 186 model texts, each finding its own definition.
    std::set<QString> models;
    for (const SMARTDriveDefinition& definition : definitions) {
        for (const char* model : definition.match) {
            models.insert(model);
            EXPECT_EQ(smartDefinitionForModel(model), &definition) << model;
        }
    }
    EXPECT_EQ(models.size(), 186u);

    // Only the exact text matches.
    for (const char* model : {"samsung hm160ji", "SAMSUNG HM160JI ", "SAMSUNG HM160J", " SAMSUNG HM160JI"})
        EXPECT_EQ(smartDefinitionForModel(model), nullptr) << model;
}
