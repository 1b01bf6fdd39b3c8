// The SMC's user client stand-in: the call record, the commands answered from a key store, the
// key store file, and the keys synthesised from hwmon and applesmc sensor files.

#include "SMC.h"
#include "SMCKeyStore.h"

#include "DLog.h"
#include "support/SMCTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace oxt;
using oxt::test::fixturePath;
using oxt::test::ScopedSysRoot;
using oxt::test::smcKey;

namespace {

// The names are joined in the order the keys arrive, so a comparison with one string checks the
// order of the keys as well as which ones exist.
QByteArray keyNames(const std::vector<SMCSynthesisedKey>& keys) {
    QByteArrayList names;
    for (const auto& key : keys)
        names << smcCodeText(key.stored.key);
    return names.join(' ');
}

// Makes the parent folders first, so tests can name nested sensor files directly. The file is
// closed when the helper returns, which puts the text on disk before a store reads it. A failed
// ASSERT here ends only this helper: the calling test is marked failed but runs on.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Sets only the key and the command. Every call that needs a size, an index or bytes must fill
// those in itself, because a read or write is refused when keyInfo.dataSize differs from the key's
// own size.
SMCCallRecord request(const char* key, quint8 command) {
    SMCCallRecord record;
    record.key = smcCode(key);
    record.data8 = command;
    return record;
}

} // namespace

// The bytes of a record as the driver sees them: little-endian fields at fixed offsets.
TEST(SMC, CallRecordLaysOutItsFieldsAtTheDriversOffsets) {
    // Each field gets a value whose bytes can be told apart, so a swapped order or a shifted
    // offset shows up in the raw copy. The first and last of the 32 data bytes mark both ends of
    // that array.
    SMCCallRecord record;
    record.key = smcCode("FNum");
    record.keyInfo.dataSize = 0x11223344;
    record.keyInfo.dataType = smcCode("ui8 ");
    record.keyInfo.dataAttributes = 0xAB;
    record.result = 1;
    record.status = 2;
    record.data8 = kSMCReadIndex;
    record.data32 = 0x01020304;
    record.bytes[0] = 0xEE;
    record.bytes[31] = 0xFF;
    unsigned char raw[80];
    ASSERT_EQ(sizeof record, sizeof raw);
    std::memcpy(raw, &record, sizeof raw);

    const unsigned char key[] = {'m', 'u', 'N', 'F'}; // "FNum" with F most significant, in host order
    EXPECT_EQ(0, std::memcmp(raw, key, 4));
    // These bytes are never set above, so the check also holds the record to starting out zeroed.
    for (int i = 4; i < 28; ++i)
        EXPECT_EQ(raw[i], 0) << "vers, padding and ignore at " << i;
    // The low byte of 0x11223344 comes first, so 0x44 is at 28 and 0x11 at 31. The type code
    // follows the same rule: the trailing blank of "ui8 " is its lowest byte, at 32, and 'u' its
    // highest, at 35.
    EXPECT_EQ(raw[28], 0x44);
    EXPECT_EQ(raw[31], 0x11);
    EXPECT_EQ(raw[32], ' ');
    EXPECT_EQ(raw[35], 'u');
    EXPECT_EQ(raw[36], 0xAB);
    EXPECT_EQ(raw[40], 1);
    EXPECT_EQ(raw[41], 2);
    EXPECT_EQ(raw[42], 8);
    EXPECT_EQ(raw[44], 0x04);
    EXPECT_EQ(raw[47], 0x01);
    // 32 data bytes from offset 48 end at 79, the last byte of the 80.
    EXPECT_EQ(raw[48], 0xEE);
    EXPECT_EQ(raw[79], 0xFF);
}

TEST(SMC, CommandsAreAnsweredFromTheStore) {
    // F0Mn is the one key given attributes that allow writing. TC0D keeps the helper's default,
    // which the refused write further down relies on.
    SMCKeyTable store(
        {smcKey("TC0D", "sp78", "3a40"), smcKey("F0Mn", "fpe2", "1f40", 0xC0), smcKey("EMPT", "ui8 ", "")});
    SMCCallRecord answer;

    EXPECT_EQ(SMCAnswer(store, request("TC0D", kSMCReadKeyInfo), answer), kSMCReturnSuccess);
    EXPECT_EQ(answer.keyInfo.dataSize, 2u);
    EXPECT_EQ(answer.keyInfo.dataType, smcCode("sp78"));
    EXPECT_EQ(SMCAnswer(store, request("TC9D", kSMCReadKeyInfo), answer), kSMCReturnNotFound);

    // A read must state the size that the key info reported: 2 is accepted for TC0D, and 4 is
    // refused rather than cut short or padded.
    SMCCallRecord read = request("TC0D", kSMCReadBytes);
    read.keyInfo.dataSize = 2;
    EXPECT_EQ(SMCAnswer(store, read, answer), kSMCReturnSuccess);
    EXPECT_EQ(answer.bytes[0], 0x3a);
    EXPECT_EQ(answer.bytes[1], 0x40);
    read.keyInfo.dataSize = 4; // not the key's size
    EXPECT_EQ(SMCAnswer(store, read, answer), kSMCReturnBadArgument);
    // The request's size stays at zero, which matches the empty value, so reading a key without
    // bytes succeeds.
    SMCCallRecord empty = request("EMPT", kSMCReadBytes);
    EXPECT_EQ(SMCAnswer(store, empty, answer), kSMCReturnSuccess);

    // Indexes count from zero: with three keys, 1 is the second and 3 is the first past the end.
    SMCCallRecord index = request("", kSMCReadIndex);
    index.data32 = 1;
    EXPECT_EQ(SMCAnswer(store, index, answer), kSMCReturnSuccess);
    EXPECT_EQ(answer.key, smcCode("F0Mn"));
    index.data32 = 3;
    EXPECT_EQ(SMCAnswer(store, index, answer), kSMCReturnBadArgument);

    SMCCallRecord write = request("F0Mn", kSMCWriteBytes);
    write.keyInfo.dataSize = 2;
    write.bytes[0] = 0x17;
    write.bytes[1] = 0x70;
    EXPECT_EQ(SMCAnswer(store, write, answer), kSMCReturnSuccess);
    EXPECT_EQ(store.value(smcCode("F0Mn")), QByteArray::fromHex("1770"));
    // One byte for a two-byte key is refused, even though the key itself may be written.
    write.keyInfo.dataSize = 1;
    EXPECT_EQ(SMCAnswer(store, write, answer), kSMCReturnBadArgument);
    write.key = smcCode("TC0D"); // readable only
    write.keyInfo.dataSize = 2;
    EXPECT_EQ(SMCAnswer(store, write, answer), kSMCReturnNotPrivileged);
    // The key is still TC0D, which may not be written, yet the answer is a bad argument: the size
    // is judged before the permission.
    write.keyInfo.dataSize = 33;
    EXPECT_EQ(SMCAnswer(store, write, answer), kSMCReturnBadArgument);

    EXPECT_EQ(SMCAnswer(store, request("TC0D", 7), answer), kSMCReturnUnsupported);
}

TEST(SMC, OnlyWellFormedCallsReachTheStore) {
    test::ScopedTestSMC smc;
    smc.state->keys = {smcKey("TC0D", "sp78", "3a40")};
    SMCConnection connection = 0;
    ASSERT_EQ(SMCServiceOpen(&connection), kSMCReturnSuccess);
    ASSERT_NE(connection, 0u);
    const SMCCallRecord in = request("TC0D", kSMCReadKeyInfo);
    SMCCallRecord out;
    // In and out: the caller passes the room in its buffer and gets back the number of bytes
    // filled in, 80 after the successful call below.
    std::size_t size = sizeof out;
    EXPECT_EQ(SMCConnectCallStructMethod(connection, 3, &in, sizeof in, &out, &size), kSMCReturnUnsupported);
    EXPECT_EQ(SMCConnectCallStructMethod(connection, kSMCHandleYPCEvent, &in, 79, &out, &size),
              kSMCReturnBadArgument);
    // Room for 40 bytes cannot hold the 80-byte answer. The size has to be set back afterwards, or
    // the following calls would be refused for it too.
    size = 40;
    EXPECT_EQ(SMCConnectCallStructMethod(connection, kSMCHandleYPCEvent, &in, sizeof in, &out, &size),
              kSMCReturnBadArgument);
    size = sizeof out;
    EXPECT_EQ(SMCConnectCallStructMethod(connection + 1000, kSMCHandleYPCEvent, &in, sizeof in, &out, &size),
              kSMCReturnNotOpen);
    EXPECT_EQ(SMCConnectCallStructMethod(connection, kSMCHandleYPCEvent, &in, sizeof in, &out, &size),
              kSMCReturnSuccess);
    EXPECT_EQ(size, 80u);
    // Four malformed calls came before the good one, and a count of one shows that none of them
    // reached the store.
    EXPECT_EQ(smc.state->infoCalls, 1);
    EXPECT_EQ(SMCServiceClose(connection), kSMCReturnSuccess);
    EXPECT_EQ(SMCConnectCallStructMethod(connection, kSMCHandleYPCEvent, &in, sizeof in, &out, &size),
              kSMCReturnNotOpen);
}

// In the fixed-point types the last two characters are hex digits giving the integer and fraction
// bits, and "sp" adds a sign bit. So fpe2 has 14 and 2: 2000 × 4 = 8000 = 0x1f40, and its largest
// value is 65535 / 4 = 16383.75. sp78 scales by 256: 58.25 × 256 = 14912 = 0x3a40, and -0.5 gives
// -128 = 0xff80.
TEST(SMC, NumbersAreEncodedInTheKeysOwnType) {
    struct Case {
        double value;
        const char* type;
        quint32 size;
        const char* hex; // nullptr: not encoded
    };
    // The rows without hex cover values beyond the type's range, a negative in an unsigned type, a
    // size that does not fit the type (ui16 in four bytes) and a type that is not encoded at all
    // (flt).
    const Case cases[] = {
        {2000, "fpe2", 2, "1f40"},   {16383.75, "fpe2", 2, "ffff"}, {16384, "fpe2", 2, nullptr},
        {-1, "fpe2", 2, nullptr},    {2000, "ui16", 2, "07d0"},     {2000, "ui16", 4, nullptr},
        {70000, "ui16", 2, nullptr}, {2000, "ui32", 4, "000007d0"}, {2, "ui8 ", 1, "02"},
        {58.25, "sp78", 2, "3a40"},  {-0.5, "sp78", 2, "ff80"},     {12.3, "sp5a", 2, "3133"},
        {-1.25, "sp87", 2, "ff60"},  {1.05, "fp2e", 2, "4333"},     {-5, "si8 ", 1, "fb"},
        {2000, "flt ", 4, nullptr},  {2000, "fp88", 2, nullptr},    {200, "fp88", 2, "c800"},
    };
    for (const Case& c : cases) {
        const auto bytes = encodeSMCNumber(c.value, smcCode(c.type), c.size);
        if (!c.hex) {
            EXPECT_FALSE(bytes) << c.type << " " << c.value;
            continue;
        }
        // Must be an ASSERT, since the lines below dereference the result.
        ASSERT_TRUE(bytes) << c.type << " " << c.value;
        EXPECT_EQ(bytes->toHex(), QByteArray(c.hex)) << c.type << " " << c.value;
        // Decoding has to give the number back, but only to within rounding: 12.3 in sp5a becomes
        // 12595 / 1024, about 12.2998.
        EXPECT_NEAR(*decodeSMCNumber(*bytes, smcCode(c.type)), c.value, 0.001) << c.type;
    }
}

TEST(SMC, KeyStoreFilesSkipWhatTheyCannotRead) {
    const SMCKeyStoreFile file = parseSMCKeyStore("# comment\n"
                                                  "\n"
                                                  "FNum ui8 02\n"
                                                  "F0Mn fpe2 1F40 c0\n"
                                                  "EMPT flag -\n"
                                                  "TOOLONG sp78 3a40\n"
                                                  "TC0D sp78 3a4\n"
                                                  "TC1D sp78 zz\n"
                                                  "TC2D sp78\n"
                                                  "TC3D sp78 3a40 1ff\n"
                                                  "BIG0 ch8* " +
                                                  QByteArray(66, 'a') + "\n");
    // Only FNum, F0Mn and EMPT are kept. The other entries fail on a key longer than four
    // characters, an odd number of hex digits, digits that are not hex, a missing value,
    // attributes above one byte, and 66 digits, which make 33 bytes where a record holds 32.
    ASSERT_EQ(file.keys.size(), 3u);
    // A type of three characters is padded with a blank to four, and an entry without attributes
    // is readable only.
    EXPECT_EQ(file.keys[0].info.dataType, smcCode("ui8 "));
    EXPECT_EQ(file.keys[0].info.dataAttributes, kSMCAttributeReadable);
    EXPECT_EQ(file.keys[1].value, QByteArray::fromHex("1f40"));
    EXPECT_EQ(file.keys[1].info.dataAttributes, 0xC0);
    // A lone "-" stands for a value of no bytes.
    EXPECT_EQ(file.keys[2].info.dataSize, 0u);
    EXPECT_EQ(file.lines, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(file.problems.size(), 6);
    EXPECT_TRUE(file.problems.first().startsWith("line 6")) << qPrintable(file.problems.first());
}

TEST(SMC, WritesToAKeyStoreFileChangeOnlyThatLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("smc-keys");
    writeFile(path, "# fans\nF0Mn fpe2 1f40 c0\nTC0D sp78 3a40\n");
    auto store = FixtureSMCKeyStore::open(path);
    ASSERT_TRUE(store);
    // 0x1770 is 6000, or 1500 rpm in quarters. The two writes after it fail, one on permission and
    // one on length, and must leave the file as this one made it.
    EXPECT_EQ(store->write(smcCode("F0Mn"), QByteArray::fromHex("1770")), kSMCReturnSuccess);
    EXPECT_EQ(store->write(smcCode("TC0D"), QByteArray::fromHex("0000")), kSMCReturnNotPrivileged);
    EXPECT_EQ(store->write(smcCode("F0Mn"), QByteArray::fromHex("17")), kSMCReturnBadArgument);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("# fans\nF0Mn fpe2 1770 c0\nTC0D sp78 3a40\n"));
    // A second store opened on the same path shows that the new value is read from the file and
    // not just remembered by the first.
    EXPECT_EQ(FixtureSMCKeyStore::open(path)->value(smcCode("F0Mn")), QByteArray::fromHex("1770"));
    EXPECT_FALSE(FixtureSMCKeyStore::open(dir.filePath("none")));
}

// The desktop fixture: a board chip, a processor, a graphics card, a drive and the chipset.
TEST(SMC, HwmonSensorsBecomeTheKeysOfAnEmulatedSMC) {
    const auto chips = readHwmonChips(fixturePath("machines/desktop/sys/class/hwmon"));
    ASSERT_EQ(chips.size(), 6u);
    const auto keys = synthesiseHwmonKeys(chips);
    EXPECT_EQ(keyNames(keys),
              QByteArray("TA0P TCPC TC0D TC1D TC2D TC3D TC4D TC5D TA1P TA2P VC0C VV9S VV2S VV7S "
                         "VP0R F0Ac F0ID F0Mn F1Ac F1ID F1Mn TG0D TG0H VC0G F2Ac F2ID F2Mn "
                         "F2Mx TPCD FNum"));

    // The second argument marks the store as emulated, which makes it refuse writes, even to F1Mn,
    // a key it does hold.
    SensorFileKeyStore store(keys, true);
    EXPECT_TRUE(store.emulated());
    // A key without a value yields the hex of "none", which matches no expected value, so a
    // missing key fails the comparison instead of dereferencing an empty optional.
    auto value = [&](const char* key) { return store.value(smcCode(key)).value_or("none").toHex(); };
    EXPECT_EQ(value("TCPC"), "2d00"); // 45.000 °C
    // 1.032 × 1024 = 1056.8, rounded to 1057 = 0x0421. The fan speeds are in quarters: 1204 × 4 =
    // 4816 = 0x12d0.
    EXPECT_EQ(value("VC0C"), "0421"); // 1.032 V
    EXPECT_EQ(value("F1Ac"), "12d0"); // 1204 rpm
    EXPECT_EQ(value("F2Mx"), "3390"); // 3300 rpm
    EXPECT_EQ(value("FNum"), "03");
    // The name in a fan's ID value starts after four other bytes and may be padded, hence the skip
    // and the trim.
    EXPECT_EQ(store.value(smcCode("F1ID"))->mid(4).trimmed(), "CPU");
    EXPECT_EQ(store.value(smcCode("F0ID"))->mid(4).trimmed(), "nct6798"); // unlabelled: the chip
    // Nothing of the emulated SMC is written.
    EXPECT_EQ(store.write(smcCode("F1Mn"), QByteArray::fromHex("1f40")), kSMCReturnNotPrivileged);
}

TEST(SMC, SensorReadingsOutsideTheirTypeAreHeldAtItsEnds) {
    QTemporaryDir dir;
    writeFile(dir.filePath("hwmon0/name"), "k10temp\n");
    writeFile(dir.filePath("hwmon0/temp1_label"), "Tctl\n");
    // Temperatures are in thousandths of a degree, so this is -300 °C, below the -128 that sp78
    // can hold. The store answers with the lowest value, 0x8000, whereas encodeSMCNumber refuses
    // numbers out of range.
    writeFile(dir.filePath("hwmon0/temp1_input"), "-300000\n");
    writeFile(dir.filePath("hwmon0/temp3_label"), "Tccd1\n");
    writeFile(dir.filePath("hwmon0/temp3_input"), "not a number\n");
    writeFile(dir.filePath("hwmon1/name"), "thinkpad\n");
    // 70000 rpm is past the 16383.75 limit of fpe2 and reads as 0xffff.
    writeFile(dir.filePath("hwmon1/fan1_input"), "70000\n");
    SensorFileKeyStore store(synthesiseHwmonKeys(readHwmonChips(dir.path())), true);
    EXPECT_EQ(store.value(smcCode("TCPC"))->toHex(), "8000");
    EXPECT_FALSE(store.value(smcCode("TC0D")));
    EXPECT_EQ(store.value(smcCode("F0Ac"))->toHex(), "ffff");
    // The value was read successfully just before, so an empty answer now shows that the store
    // goes back to the sensor file for each reading.
    QFile::remove(dir.filePath("hwmon1/fan1_input"));
    EXPECT_FALSE(store.value(smcCode("F0Ac"))); // a sensor gone away reads nothing
}

TEST(SMC, TheApplesmcDriverGivesTheSMCsOwnKeysAndTakesFanMinimums) {
    QTemporaryDir dir;
    writeFile(dir.filePath("name"), "applesmc\n");
    // The labels here are SMC key names already and become the keys unchanged. TC0D is written
    // ahead of TB0T, but the keys come out sorted by name.
    writeFile(dir.filePath("temp1_label"), "TC0D\n");
    writeFile(dir.filePath("temp1_input"), "58250\n");
    writeFile(dir.filePath("temp2_label"), "TB0T\n");
    writeFile(dir.filePath("temp2_input"), "31000\n");
    writeFile(dir.filePath("fan1_label"), "Left side  \n");
    // Sensor files number fans from 1 and keys from 0, so fan1 supplies the F0 keys.
    writeFile(dir.filePath("fan1_input"), "2000\n");
    writeFile(dir.filePath("fan1_min"), "2000\n");
    writeFile(dir.filePath("fan1_max"), "6000\n");
    const auto keys = synthesiseAppleSMCKeys(readSensorFolder(dir.path()));
    EXPECT_EQ(keyNames(keys), QByteArray("F0Ac F0ID F0Mn F0Mx FNum TB0T TC0D"));
    SensorFileKeyStore store(keys, false);
    EXPECT_FALSE(store.emulated());
    EXPECT_EQ(store.value(smcCode("TC0D"))->toHex(), "3a40");
    // The fixed-point bytes are turned back into plain rpm for the driver's file: 0x1770 = 6000,
    // and 6000 / 4 = 1500.
    EXPECT_EQ(store.write(smcCode("F0Mn"), QByteArray::fromHex("1770")), kSMCReturnSuccess);
    QFile minimum(dir.filePath("fan1_min"));
    ASSERT_TRUE(minimum.open(QIODevice::ReadOnly));
    EXPECT_EQ(minimum.readAll(), "1500\n");
    // The maximum has the same length and also comes from a file, but only the minimum may be
    // written.
    EXPECT_EQ(store.write(smcCode("F0Mx"), QByteArray::fromHex("1770")), kSMCReturnNotPrivileged);
}

// The backings below the system root, in the order the machine's store is chosen.
TEST(SMC, TheMachinesBackingIsChosenBelowTheSystemRoot) {
    {
        // Each root lives in its own block, so the laptop's is gone before the desktop's is set.
        ScopedSysRoot root(fixturePath("machines/laptop"));
        EXPECT_TRUE(SMCServiceExists("AppleSMC"));
        EXPECT_FALSE(SMCServiceExists("FakeSMC")); // a key store wins over hwmon
        const auto store = machineSMCKeyStore();
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->emulated());
        // 0x5dc0 is 24000, or 6000 rpm in quarters.
        EXPECT_EQ(store->value(smcCode("F1Mx")), QByteArray::fromHex("5dc0"));
    }
    {
        ScopedSysRoot root(fixturePath("machines/desktop"));
        EXPECT_TRUE(SMCServiceExists("AppleSMC"));
        EXPECT_TRUE(SMCServiceExists("FakeSMC"));
        EXPECT_TRUE(machineSMCKeyStore()->emulated());
    }
    EXPECT_FALSE(SMCServiceExists("IOPlatformExpertDevice"));
}

// A machine with none of them (as this VM): no service, nothing opens, and the log says so once.
TEST(SMC, AMachineWithoutSensorsHasNoSMCAndSaysSoOnce) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("sys/class/hwmon/hwmon0");
    writeFile(dir.filePath("sys/class/hwmon/hwmon0/name"), "nvme\n"); // a drive's sensor is no SMC's
    writeFile(dir.filePath("sys/class/hwmon/hwmon0/temp1_input"), "38000\n");
    ScopedSysRoot root(dir.path());
    // The log goes to a temporary file so that its text can be counted afterwards.
    std::FILE* log = std::tmpfile();
    setDLogStream(log);
    EXPECT_FALSE(SMCServiceExists("AppleSMC"));
    EXPECT_FALSE(SMCServiceExists("FakeSMC"));
    // Starts as a nonzero value so that the zero checked below proves that a failed open clears
    // it.
    SMCConnection connection = 7;
    EXPECT_EQ(SMCServiceOpen(&connection), kSMCReturnNotFound);
    EXPECT_EQ(connection, 0u);
    // The second open repeats the failure while the log is still captured. The message must not
    // appear again.
    EXPECT_EQ(SMCServiceOpen(&connection), kSMCReturnNotFound);
    // The log has to be detached before the file is closed, or later messages would go to a closed
    // stream.
    setDLogStream(nullptr);
    // Moves back to the start, which C also requires between writing to a stream and reading from
    // it.
    std::rewind(log);
    char buffer[4096] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, log);
    std::fclose(log);
    const QByteArray text(buffer, qsizetype(n));
    EXPECT_EQ(text.count("no SMC keys"), 1) << text.constData();
}
