// Decoding SMC values by data type, an item's range percentage and its history buffers.

#include "Sensors/SensorStatCollectorItem.h"

#include "Clock.h"
#include "platforms/PlatformController.h"

#include "support/SMCTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace oxt;

namespace {

// An absent size becomes the number of bytes given, while an explicit 0 leaves the bytes in place
// and only marks the read as failed, so a decoder that ignored the size would return a plausible
// number. At most four characters of the type are copied and a shorter text copies fewer, which is
// how "sp7" reaches the decoder.
SMCKeyValue keyValue(const char* type, std::initializer_list<int> bytes, int size = -1) {
    SMCKeyValue value;
    std::memcpy(value.dataType, type, std::min<size_t>(std::strlen(type), 4));
    int i = 0;
    for (int byte : bytes)
        value.bytes[i++] = quint8(byte);
    value.dataSize = quint32(size < 0 ? i : size);
    return value;
}

struct DecodingCase {
    const char* what;
    const char* type;
    std::initializer_list<int> bytes;
    int size;
    int mode;
    float expected;
};

} // namespace

TEST(SensorDecoding, EveryDataTypeWithItsEdges) {
    // In mode 0 the last hexadecimal digit of an sp or fp type gives its fraction bits: sp87 holds
    // 0x0100 = 256 over 2^7 = 2, fp6a holds 0x1000 = 4096 over 2^10 = 4, and fpe2 holds 0x12C0 =
    // 4800 over 2^2 = 1200. Mode 1 divides by 256 whatever the type, so the same fpe2 bytes give
    // 18.75. Size 0 in the fpe2 and ui16 rows, a short ui32, a type that is not decoded and an
    // unknown mode come out as -1.
    const DecodingCase cases[] = {
        // Temperatures (mode 1): signed 8.8 in quarter steps, whatever the type.
        {"8.8 half", "sp78", {0x32, 0x80}, -1, 1, 50.5f},
        {"8.8 quarter", "sp78", {0x32, 0x40}, -1, 1, 50.25f},
        {"8.8 three quarters", "sp78", {0x32, 0xC0}, -1, 1, 50.75f},
        {"8.8 zero", "sp78", {0x00, 0x00}, -1, 1, 0.0f},
        {"8.8 below zero", "sp78", {0xFF, 0x80}, -1, 1, -0.5f},
        {"8.8 minus one", "sp78", {0xFF, 0x00}, -1, 1, -1.0f},
        {"a speed type read as a temperature", "fpe2", {0x12, 0xC0}, -1, 1, 18.75f},
        // By data type (mode 0).
        {"sp78 whole degrees", "sp78", {0x32, 0x80}, -1, 0, 50.0f},
        {"sp78 negative is 0", "sp78", {0xFF, 0x00}, -1, 0, 0.0f},
        {"sp4b small negative reads positive", "sp4b", {0xFF, 0xC0}, -1, 0, 0.09375f},
        {"sp4b -256", "sp4b", {0xFF, 0x00}, -1, 0, -0.125f},
        {"sp87", "sp87", {0x01, 0x00}, -1, 0, 2.0f},
        {"sp96", "sp96", {0x01, 0x00}, -1, 0, 4.0f},
        {"spb4", "spb4", {0x01, 0x00}, -1, 0, 16.0f},
        {"sp1e", "sp1e", {0x40, 0x00}, -1, 0, 1.0f},
        {"sp69", "sp69", {0x02, 0x00}, -1, 0, 1.0f},
        {"sp5a", "sp5a", {0x04, 0x00}, -1, 0, 1.0f},
        {"sp3c", "sp3c", {0x10, 0x00}, -1, 0, 1.0f},
        {"sp87 negative", "sp87", {0xFF, 0x00}, -1, 0, -2.0f},
        // The fp types hold no sign.
        {"fp2e", "fp2e", {0x40, 0x00}, -1, 0, 1.0f},
        {"fp4c", "fp4c", {0x10, 0x00}, -1, 0, 1.0f},
        {"fp6a", "fp6a", {0x10, 0x00}, -1, 0, 4.0f},
        {"fp88", "fp88", {0x32, 0x40}, -1, 0, 50.25f},
        {"fp88 high bit", "fp88", {0x80, 0x00}, -1, 0, 128.0f},
        {"fpc4", "fpc4", {0x00, 0x40}, -1, 0, 4.0f},
        {"fp3d", "fp3d", {0x20, 0x00}, -1, 0, 1.0f},
        {"fp5b", "fp5b", {0x20, 0x00}, -1, 0, 4.0f},
        // Fan speeds read back what is written as speed × 4.
        {"fpe2 1200 rpm", "fpe2", {0x12, 0xC0}, -1, 0, 1200.0f},
        {"fpe2 2000 rpm", "fpe2", {0x1F, 0x40}, -1, 0, 2000.0f},
        {"fpe2 above 8191 rpm", "fpe2", {0x80, 0x00}, -1, 0, 8192.0f},
        {"fpe2 the highest", "fpe2", {0xFF, 0xFC}, -1, 0, 16383.0f},
        {"fpe2 failed read", "fpe2", {0x12, 0xC0}, 0, 0, -1.0f},
        {"ui16 raw", "ui16", {0x04, 0xB0}, -1, 0, 1200.0f},
        {"ui16 failed read", "ui16", {0x04, 0xB0}, 0, 0, -1.0f},
        {"ui32", "ui32", {0x00, 0x01, 0x00, 0x00}, -1, 0, 65536.0f},
        {"ui32 of two bytes", "ui32", {0x04, 0xB0}, -1, 0, -1.0f},
        {"a type not decoded", "flag", {0x01}, -1, 0, -1.0f},
        {"a type that only begins alike", "sp7", {0x32, 0x80}, -1, 0, -1.0f},
        {"an unknown mode", "sp78", {0x32, 0x80}, -1, 2, -1.0f},
    };
    PlatformController::resetSharedPlatformController(); // fp2e asks whether the SMC is emulated: no
    for (const DecodingCase& c : cases)
        EXPECT_FLOAT_EQ(SensorStatCollectorItem::convertData(keyValue(c.type, c.bytes, c.size), c.mode), c.expected)
            << c.what;
}

// The check takes the same mode as convertData, so 0xFFC0 in mode 1 is -64 / 256 = -0.25 and is
// refused. The last two values are failed reads, which decode to -1 in the table above and fall
// under the same refusal of negatives.
TEST(SensorDecoding, ValidityRefuses254AndNegatives) {
    EXPECT_FALSE(SensorStatCollectorItem::isDataValid(keyValue("fp88", {0xFE, 0x00}), 0)); // 254
    EXPECT_TRUE(SensorStatCollectorItem::isDataValid(keyValue("fp88", {0xFD, 0xC0}), 0));  // 253.75
    EXPECT_FALSE(SensorStatCollectorItem::isDataValid(keyValue("sp78", {0xFF, 0xC0}), 1)); // -0.25
    EXPECT_FALSE(SensorStatCollectorItem::isDataValid(keyValue("fpe2", {0x12, 0xC0}, 0), 0));
    EXPECT_FALSE(SensorStatCollectorItem::isDataValid(keyValue("ui32", {0x04, 0xB0}), 0));
}

TEST(SensorItem, PercentageOfTheRange) {
    test::ScopedTestSMC smc;
    smc.state->keys = {test::smcKey("F0Ac", "fpe2", "1f40")}; // 2000 rpm
    // The shared client may have been opened earlier in the process, so it is dropped here to make
    // the next read open the test SMC with the key set above.
    SensorSMCController::cleanup();
    SensorStatCollectorItem item;
    item.setKey("F0Ac");
    item.setType(SensorTypeFan);
    item.updateValue();
    EXPECT_FLOAT_EQ(item.value(), 2000);
    EXPECT_FLOAT_EQ(item.percentage(), -1) << "no range yet";
    // The range is 2000 wide, so 2000 rpm lies (2000 - 1000) / 2000 = 0.5 into it. Speeds outside
    // are held at the ends: 500 would give -0.25 and 4000 would give 1.5.
    item.setLow(1000);
    item.setHigh(3000);
    item.updateValue();
    EXPECT_FLOAT_EQ(item.percentage(), 0.5f);
    EXPECT_FLOAT_EQ(item.percentageOf(500), 0.0f);
    EXPECT_FLOAT_EQ(item.percentageOf(4000), 1.0f);
    // With equal limits the division would be by zero, so the result steps from 0 at the limit to
    // 1 just above it.
    item.setLow(2000);
    item.setHigh(2000);
    EXPECT_FLOAT_EQ(item.percentageOf(2000), 0.0f) << "an empty range at its value";
    EXPECT_FLOAT_EQ(item.percentageOf(2001), 1.0f);
    SensorSMCController::cleanup();
}

TEST(SensorItem, HistoryKeepsNumberOrderAndAveragesItsWindow) {
    Clock::setSharedClock(std::make_unique<ManualClock>(1'700'000'000));
    SensorStatCollectorItem item;
    item.setKey("TC0P");
    item.addValue(40.0f, 0); // numbers start at 1
    EXPECT_EQ(item.sampleAtIndex(0, HistoryStorageLive).empty, 1);
    item.addValue(40.0f, 1);
    item.addValue(99.0f, 1); // a repeat keeps the first
    item.addValue(44.0f, 2);
    item.addValue(48.0f, 3);
    // Index 0 is the newest record, so index 1 is number 2; the lookup by number finds the first
    // 40, not the repeated 99.
    EXPECT_FLOAT_EQ(item.sampleAtIndex(1, HistoryStorageLive).value, 44);
    EXPECT_FLOAT_EQ(item.sampleWithIdentifier(1, HistoryStorageLive).value, 40);

    // The newest 2 records, numbers reaching back to 3 - 2 = 1.
    EXPECT_FLOAT_EQ(item.sampleFromStorage(HistoryStorageLive, 2, 1, 3)->value("value").toFloat(), 46);
    // Too few measured records give 0; so does an empty buffer.
    EXPECT_FLOAT_EQ(item.sampleFromStorage(HistoryStorageLive, 4, 4, 3)->value("value").toFloat(), 0);
    EXPECT_FLOAT_EQ(item.sampleFromStorage(HistoryStorageHour, 4, 1, 3)->value("value").toFloat(), 0);
    const HistorySample row = *item.sampleFromStorage(HistoryStorageLive, 1, 0, 3);
    EXPECT_EQ(row.value("uuid").toString(), "TC0P");
    EXPECT_EQ(row.value("type").toInt(), SensorTypeTemperature);

    // A number that is not stored still comes back in the record, marked empty, so the caller must
    // look at empty before using the value.
    const sensorhistory missing = item.sampleWithIdentifier(77, HistoryStorageLive);
    EXPECT_EQ(missing.empty, 1);
    EXPECT_EQ(missing.sampleID, 77);
    item.clearStorageForType(HistoryStorageLive);
    EXPECT_EQ(item.sampleAtIndex(0, HistoryStorageLive).empty, 1);
    Clock::resetSharedClock();
}

TEST(SensorItem, SortsByTypeThenNameWithoutLetterCase) {
    SensorStatCollectorItem fan, cpu, gpu, shouting;
    // By name alone "A Fan" would come first; it sorts last because the types are compared before
    // the names, and the other three keep the temperature type they start with.
    fan.setType(SensorTypeFan);
    fan.setName("A Fan");
    cpu.setName("CPU");
    gpu.setName("GPU");
    shouting.setName("gpu");
    EXPECT_LT(cpu.sort(fan), 0);
    EXPECT_LT(gpu.sort(fan), 0);
    EXPECT_LT(cpu.sort(gpu), 0);
    EXPECT_EQ(gpu.sort(shouting), 0);
}
