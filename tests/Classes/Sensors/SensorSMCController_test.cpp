// The SMC client over a test SMC that counts its calls: reads and their cache, the key scan,
// fan keys, and writes with their checks.

#include "Sensors/SensorSMCController.h"

#include "DLog.h"
#include "support/SMCTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace oxt;
using oxt::test::CapturedStdout;
using oxt::test::ScopedTestSMC;
using oxt::test::smcKey;

namespace {

class SensorSMCControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SensorSMCController::cleanup();
        smc.state->keys = {
            smcKey("FNum", "ui8 ", "02"),         smcKey("F0Ac", "fpe2", "1f40"),
            smcKey("F0Mn", "fpe2", "1f40", 0xC0), smcKey("F1Mn", "ui16", "07d0", 0xC0),
            smcKey("TC0D", "sp78", "3a40"),       smcKey("ZERO", "flag", ""),
            smcKey("TB0T", "sp78", "1f40", 0xC0),
        };
    }
    void TearDown() override { SensorSMCController::cleanup(); }

    SensorSMCController& client() { return *SensorSMCController::sharedSMC(); }

    ScopedTestSMC smc;
};

} // namespace

TEST(SMCCodes, KeysAndTypesTravelAsFourCharacters) {
    EXPECT_EQ(SStrUl("FNum", 4), 0x464E756Du);
    EXPECT_EQ(SStrUl("\x01\x02", 2), 0x0102u);
    char text[5];
    SUlStr(text, 0x73703738);
    EXPECT_STREQ(text, "sp78");
    SUlStr(text, 0x00414243);
    EXPECT_STREQ(text, ""); // up to the first zero byte

    // A key's code: its first four characters as UTF-8 bytes, zero bytes padding a short one.
    struct Case {
        QString key;
        quint32 code;
    };
    for (const Case& c : {Case{"TC0D", 0x54433044u}, Case{"TC0Dxyz", 0x54433044u}, Case{"ab", 0x61620000u},
                          Case{"", 0u}, Case{QString::fromUtf8("T\u00e90D"), 0x54c3a930u}}) {
        EXPECT_EQ(SensorSMCController::keyCodeFor(c.key), c.code) << c.key.toStdString();
    }
}

TEST_F(SensorSMCControllerTest, AReadAsksForTheKeyInformationOnceInTheClientsLife) {
    SMCKeyValue value;
    client().dataForKey("TC0D", value);
    EXPECT_STREQ(value.key, "TC0D");
    EXPECT_STREQ(value.dataType, "sp78");
    EXPECT_EQ(value.dataSize, 2u);
    EXPECT_EQ(value.bytes[0], 0x3a);
    EXPECT_EQ(value.bytes[1], 0x40);
    for (int i = 0; i < 5; ++i)
        client().dataForKey("TC0D", value);
    EXPECT_EQ(smc.state->infoCalls, 1);
    EXPECT_EQ(smc.state->valueCalls, 6);

    // A longer text reads its first four characters, cached under the whole text.
    client().dataForKey("TC0Dxyz", value);
    EXPECT_STREQ(value.key, "TC0D");
    EXPECT_EQ(value.bytes[0], 0x3a);
    EXPECT_EQ(smc.state->infoCalls, 2);

    // After cleanup the next client opens anew and asks again.
    SensorSMCController::cleanup();
    client().dataForKey("TC0D", value);
    EXPECT_EQ(smc.state->infoCalls, 3);
}

TEST_F(SensorSMCControllerTest, FailedKeyInformationIsAskedAgainAndSizeZeroIsKept) {
    smc.state->failInfo.insert(smcCode("TC0D"));
    SMCKeyValue value;
    std::memset(static_cast<void*>(&value), 0x55, sizeof value);
    client().dataForKey("TC0D", value);
    EXPECT_EQ(value.dataSize, 0u);
    EXPECT_STREQ(value.dataType, ""); // the whole result cleared
    client().dataForKey("TC0D", value);
    EXPECT_EQ(smc.state->infoCalls, 2);
    smc.state->failInfo.clear();
    client().dataForKey("TC0D", value);
    EXPECT_EQ(value.dataSize, 2u);

    const int before = smc.state->infoCalls;
    client().dataForKey("ZERO", value);
    client().dataForKey("ZERO", value);
    EXPECT_EQ(value.dataSize, 0u);
    EXPECT_STREQ(value.dataType, "flag");
    EXPECT_EQ(smc.state->infoCalls, before + 1);

    // An unknown key: status and size 0.
    EXPECT_NE(client().readKey("NONE", value), 0);
    EXPECT_EQ(value.dataSize, 0u);
    EXPECT_EQ(client().readKey("TC0D", value), 0);
    EXPECT_EQ(value.dataSize, 2u);
}

TEST_F(SensorSMCControllerTest, WithoutAnSMCEveryCallFails) {
    oxt::setSMCKeyStoreSource([] { return std::unique_ptr<SMCKeyStore>(); });
    SensorSMCController::cleanup();
    EXPECT_EQ(client().connection(), 0u);
    EXPECT_EQ(client().open(), 1);
    SMCKeyValue value;
    client().dataForKey("TC0D", value);
    EXPECT_EQ(value.dataSize, 0u);
    EXPECT_TRUE(client().allKeys().isEmpty());
    EXPECT_TRUE(client().fanKeys().isEmpty());
}

TEST_F(SensorSMCControllerTest, TheKeyScanAsksAllFiveHundredIndexesAndSkipsFailures) {
    smc.state->keys.clear();
    for (int i = 0; i < 520; ++i)
        smc.state->keys.push_back(
            smcKey(("K" + QByteArray::number(i).rightJustified(3, '0')).constData(), "ui8 ", "01"));
    smc.state->keys[3].key = 0x00414243; // a code whose first byte is zero: an empty text
    smc.state->failIndex = {10, 499};
    SensorSMCController::cleanup();
    const QStringList keys = client().allKeys();
    EXPECT_EQ(smc.state->indexCalls, 500);
    ASSERT_EQ(keys.size(), 498);
    EXPECT_EQ(keys[0], "K000");
    EXPECT_EQ(keys[3], "");
    EXPECT_EQ(keys[10], "K011");
    EXPECT_EQ(keys.last(), "K498");

    // A store with fewer keys: the indexes past its end fail, all of them still asked.
    smc.state->keys.resize(40);
    smc.state->indexCalls = 0;
    SensorSMCController::cleanup();
    EXPECT_EQ(client().allKeys().size(), 39);
    EXPECT_EQ(smc.state->indexCalls, 40); // the store is asked only for indexes it has
}

TEST_F(SensorSMCControllerTest, FanKeysFollowFNum) {
    struct Case {
        const char* fnum; // hex; nullptr: no FNum
        int count;
        const char* last;
    };
    const Case cases[] = {
        {nullptr, 0, ""},   {"00", 0, ""},      {"02", 2, "F1Ac"},   {"0c", 12, "FBAc"},
        {"24", 36, "FZAc"}, {"28", 36, "FZAc"}, {"0001", 1, "F0Ac"}, // the last byte of the value
    };
    for (const Case& c : cases) {
        smc.state->keys = {c.fnum ? smcKey("FNum", "ui8 ", c.fnum) : smcKey("FNUM", "ui8 ", "05")};
        SensorSMCController::cleanup();
        const QStringList keys = client().fanKeys();
        ASSERT_EQ(keys.size(), c.count) << (c.fnum ? c.fnum : "none");
        if (c.count) {
            EXPECT_EQ(keys.first(), "F0Ac");
            EXPECT_EQ(keys.last(), c.last);
        }
        if (c.count == 12) {
            EXPECT_EQ(keys[10], "FAAc");
        }
    }
}

TEST_F(SensorSMCControllerTest, WritesGoOnlyToAKeyOfTheirSize) {
    struct Case {
        const char* value;
        const char* key;
        const char* printed;
        int writes;
    };
    const QByteArray tooLong(70, '1'); // kept for the whole table: the cases point into it
    const Case cases[] = {
        {"1770", "F0Mn", "", 1},
        {"177", "F0Mn", "Error: value is not valid\n", 0},
        {"177", "", "Error: value is not valid\n", 0},
        {"1770", "", "Error: specify a key to write\n", 0},
        {"17", "F0Mn", "", 0},                                    // not the key's size: silent
        {"1770", "NONE", "", 0},                                  // a key the SMC does not have: silent
        {"1770", "TC0D", "Error: SMCWriteKey() = e00002c1\n", 1}, // the SMC refuses
        {tooLong.constData(), "F0Mn", "", 0},
        {"1g70", "F0Mnxx", "", 1}, // "1g" is 0x01, the key its first four characters
    };
    for (const Case& c : cases) {
        smc.state->writeCalls = 0;
        CapturedStdout out;
        client().writeValue(QString::fromLatin1(c.value), QString::fromLatin1(c.key));
        EXPECT_EQ(out.text(), QByteArray(c.printed)) << c.value << " " << c.key;
        EXPECT_EQ(smc.state->writeCalls, c.writes) << c.value << " " << c.key;
    }
    EXPECT_EQ(smc.state->lastWrite.toHex(), "0170");
}

// A fan minimum goes only to a fan the SMC counts, in that key's own type.
TEST_F(SensorSMCControllerTest, FanMinimumsAreWrittenInTheKeysOwnType) {
    std::FILE* log = std::tmpfile();
    setDLogStream(log);
    EXPECT_TRUE(client().writeFanMinimum("F0Mn", 1500));
    EXPECT_EQ(smc.state->lastWrite.toHex(), "1770"); // fpe2: 4 × 1500
    EXPECT_TRUE(client().writeFanMinimum("F1Mn", 1500));
    EXPECT_EQ(smc.state->lastWrite.toHex(), "05dc"); // ui16: 1500
    smc.state->writeCalls = 0;
    EXPECT_FALSE(client().writeFanMinimum("F2Mn", 1500)); // FNum is 2
    EXPECT_FALSE(client().writeFanMinimum("TB0T", 1500)); // writable, but no fan's minimum
    EXPECT_FALSE(client().writeFanMinimum("F0Mx", 1500));
    EXPECT_FALSE(client().writeFanMinimum("F0Mn", 20000)); // more than fpe2 holds
    EXPECT_FALSE(client().writeFanMinimum("F0Mn", -1));
    EXPECT_EQ(smc.state->writeCalls, 0);
    setDLogStream(nullptr);
    std::fclose(log);
}

// The emulated SMC of a desktop's hwmon sensors takes no write, and the client says so.
TEST(SensorSMCControllerMachine, HwmonFansAreNeverWritten) {
    test::ScopedSysRoot root(test::fixturePath("machines/desktop"));
    SensorSMCController::cleanup();
    SensorSMCController* smc = SensorSMCController::sharedSMC();
    EXPECT_EQ(smc->fanKeys(), (QStringList{"F0Ac", "F1Ac", "F2Ac"}));
    SMCKeyValue value;
    smc->dataForKey("F1Ac", value);
    EXPECT_STREQ(value.dataType, "fpe2");
    std::FILE* log = std::tmpfile();
    setDLogStream(log);
    EXPECT_FALSE(smc->writeFanMinimum("F1Mn", 1500));
    setDLogStream(nullptr);
    std::fclose(log);
    SensorSMCController::cleanup();
}
