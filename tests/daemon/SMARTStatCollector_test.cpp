// The SMART reader on the fixture machine of tests/fixtures/smart (made by its generate.py): a
// healthy drive, a failing one, one with two attributes at their thresholds, the temperature in
// each form, reads that time out, drives that are not listed; the identify checks, a failed
// read that keeps what was read before, and the pass-through commands, all of them reads. The
// verdicts machine has one drive for each way a verdict can fail to come.

#include "SMARTStatCollector.h"

#include "DLog.h"
#include "DiskTexts.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>

using namespace oxt;

namespace {

QString drivesRoot() {
    return test::fixturePath("smart/drives");
}

using test::CapturedLog;

std::unique_ptr<SMARTStatCollector> loaded(const QString& root) {
    auto collector = std::make_unique<SMARTStatCollector>(ATASMARTBacking::forRoot(root));
    collector->loadDisks();
    return collector;
}

const SMARTStatCollectorItem* driveNamed(const SMARTStatCollector& collector, const QString& bsd) {
    for (const auto& item : collector.items()) {
        if (item->bsd == bsd)
            return item.get();
    }
    return nullptr;
}

// An attribute's reading and value as one line: "name c/w/th flags value".
QString described(const SMARTStatCollectorAttribute& attribute) {
    const SMARTCurrentValue& v = attribute.currentValue;
    return QStringLiteral("%1 %2/%3/%4 %5 %6")
        .arg(attribute.name)
        .arg(v.current)
        .arg(v.worst)
        .arg(v.threshold)
        .arg(v.flag, 0, 16)
        .arg(attribute.value.value_or("-"));
}

std::map<int, QString> describedAttributes(const SMARTStatCollectorItem& item) {
    std::map<int, QString> lines;
    for (const auto& [id, attribute] : item.attributes)
        lines[id] = described(attribute);
    return lines;
}

// 512 bytes of identify data laid out as drives lay it out, checksum included.
QByteArray identifyBlock(QByteArray model, QByteArray serial, QByteArray firmware, bool smart = true) {
    QByteArray block(512, '\0');
    const auto put = [&](int offset, QByteArray text, int length, bool swapped) {
        text = text.leftJustified(length, ' ', true);
        for (int i = 0; i < length; i += 2) {
            block[offset + i] = swapped ? text[i + 1] : text[i];
            block[offset + i + 1] = swapped ? text[i] : text[i + 1];
        }
    };
    put(20, serial, 20, false);
    put(46, firmware, 8, true);
    put(54, model, 40, true);
    if (smart)
        block[164] = 0x01;
    block[510] = char(0xA5);
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i)
        sum = uint8_t(sum + uint8_t(block[i]));
    block[511] = char(uint8_t(-sum));
    return block;
}

} // namespace

TEST(SMARTStatCollector, TheFixtureDrivesAreListedWithTheirFactsAndAttributes) {
    CapturedLog log;
    const auto collector = loaded(drivesRoot());

    // sdf's identify read timed out, sdh's identify data is broken, NVMe has no ATA SMART.
    QStringList listed;
    for (const auto& item : collector->items())
        listed << item->bsd;
    EXPECT_EQ(listed, QStringList({"sda", "sdb", "sdc", "sdd", "sde", "sdg"}));

    const SMARTStatCollectorItem* healthy = driveNamed(*collector, "sda");
    ASSERT_TRUE(healthy);
    EXPECT_EQ(healthy->model, "SAMSUNG HM160JI");
    EXPECT_EQ(healthy->serial, "S1JDJ90Q123456");
    EXPECT_EQ(healthy->firmware, "HH100-12");
    EXPECT_EQ(healthy->key, "SAMSUNG HM160JI-S1JDJ90Q123456");
    EXPECT_FALSE(healthy->overallStatus);
    EXPECT_EQ(healthy->definition, smartDefinitionForModel("SAMSUNG HM160JI"));
    EXPECT_EQ(describedAttributes(*healthy), (std::map<int, QString>{
                                                 {1, "Raw Read Error Rate 100/100/51 f -"},
                                                 {5, "Reallocated Sector Count 100/100/10 33 -"},
                                                 {9, "Power On Time 99/99/0 32 60 hours, 0 minutes"},
                                                 {12, "Power Cycle Count 100/100/0 32 -"},
                                                 {194, "Temperature 64/50/0 22 36 (Min 20 Max 50)"},
                                             }));
    EXPECT_EQ(healthy->temperature(), "36 (Min 20 Max 50)");
    EXPECT_FALSE(healthy->smartInterface); // closed after the read

    const SMARTStatCollectorItem* failing = driveNamed(*collector, "sdb");
    ASSERT_TRUE(failing);
    EXPECT_TRUE(failing->overallStatus);
    EXPECT_EQ(describedAttributes(*failing), (std::map<int, QString>{
                                                 {5, "Reallocated Sector Count 5/5/63 33 -"},
                                                 {9, "Power On Time 90/90/0 32 1 hours, 30 minutes"},
                                                 {194, "Temperature 40/40/0 22 40"},
                                             }));

    // The unused entry is skipped and 170 keeps the threshold of its own position.
    const SMARTStatCollectorItem* atThresholds = driveNamed(*collector, "sdc");
    ASSERT_TRUE(atThresholds);
    EXPECT_EQ(describedAttributes(*atThresholds), (std::map<int, QString>{
                                                      {3, "Spin Up Time 100/100/0 27 -"},
                                                      {5, "Reallocated Sector Count 10/10/10 32 -"},
                                                      {170, "Reserved Block Count 10/10/10 33 10"},
                                                      {233, "Media Wearout Indicator 98/98/0 32 -"},
                                                  }));
    EXPECT_EQ(atThresholds->temperature(), std::nullopt);

    // Without a definition: 190 and 231 are temperatures without a value, 194 has one.
    const SMARTStatCollectorItem* temperatures = driveNamed(*collector, "sdd");
    ASSERT_TRUE(temperatures);
    EXPECT_EQ(temperatures->definition, nullptr);
    EXPECT_EQ(describedAttributes(*temperatures), (std::map<int, QString>{
                                                      {190, "Temperature 65/60/45 22 -"},
                                                      {194, "Temperature 112/100/0 22 38"},
                                                      {231, "Temperature 100/100/0 22 -"},
                                                  }));
    EXPECT_EQ(temperatures->temperature(), "38");

    // The data read timed out after the verdict: listed, with the verdict and no attributes.
    const SMARTStatCollectorItem* stalled = driveNamed(*collector, "sde");
    ASSERT_TRUE(stalled);
    EXPECT_EQ(stalled->model, "Hitachi HTS545050B9A300");
    EXPECT_TRUE(stalled->attributes.empty());
    EXPECT_FALSE(stalled->overallStatus);

    // A definition renames 231 and hides 233; its only temperature has no value.
    const SMARTStatCollectorItem* renamed = driveNamed(*collector, "sdg");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(describedAttributes(*renamed), (std::map<int, QString>{
                                                 {190, "Temperature 70/60/0 22 -"},
                                                 {231, "Life Left 100/100/10 13 100"},
                                                 {233, "Unknown 0/0/0 32 -"},
                                             }));
    EXPECT_EQ(renamed->temperature(), std::nullopt);

    const QString written = log.contents();
    EXPECT_TRUE(written.contains(": SMART Drive is not in database - WDC WD10EZEX-00BN5A0\n"))
        << written.toStdString();
    EXPECT_FALSE(written.contains("not in database - SAMSUNG HM160JI"));
    EXPECT_TRUE(written.contains(": SMART data of sde timed out\n")) << written.toStdString();
    EXPECT_TRUE(written.contains(": SMART identify of sdf timed out\n")) << written.toStdString();

    // What the preferences application sends with its diagnostics.
    const QVariantList overview = collector->overview()->value("items").toList();
    ASSERT_EQ(overview.size(), 6);
    const QVariantMap first = overview[0].toMap();
    EXPECT_EQ(first.value("model"), "SAMSUNG HM160JI");
    EXPECT_EQ(first.value("serial"), "S1JDJ90Q123456");
    EXPECT_EQ(first.value("firmware"), "HH100-12");
    EXPECT_FALSE(first.contains("status"));
    EXPECT_EQ(first.value("attributes").toList().value(2).toMap(),
              (QVariantMap{{"id", "9"}, {"name", "Power On Time"}, {"value", "60 hours, 0 minutes"}}));
    EXPECT_EQ(first.value("attributes").toList().value(0).toMap(),
              (QVariantMap{{"id", "1"}, {"name", "Raw Read Error Rate"}}));
    EXPECT_EQ(overview[1].toMap().value("status"), "1");
}

TEST(SMARTStatCollector, AFailedReadKeepsWhatWasReadBefore) {
    QTemporaryDir folder;
    const QString root = folder.filePath("drives");
    std::filesystem::copy(drivesRoot().toStdString(), root.toStdString(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
    const auto collector = loaded(root);
    const SMARTStatCollectorItem* drive = driveNamed(*collector, "sda");
    ASSERT_TRUE(drive);
    const auto before = describedAttributes(*drive);
    const auto replace = [&](const QString& file, const QByteArray& contents) {
        QFile f(root + "/dev/sda/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    };

    // New data but no thresholds: the verdict of this read counts, the attributes stay.
    QFile data(root + "/dev/sdb/smart-data");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    replace("smart-data", data.readAll());
    replace("return-status", "exceeded\n");
    ASSERT_TRUE(QFile::remove(root + "/dev/sda/smart-thresholds"));
    collector->updateStats();
    EXPECT_TRUE(drive->overallStatus);
    EXPECT_EQ(describedAttributes(*drive), before);

    // A data block whose checksum fails is not taken either.
    QByteArray damaged(512, '\0');
    damaged[2] = 5;
    replace("smart-data", damaged);
    QFile::copy(drivesRoot() + "/dev/sda/smart-thresholds", root + "/dev/sda/smart-thresholds");
    collector->updateStats();
    EXPECT_EQ(describedAttributes(*drive), before);

    // A drive that went away keeps its last values.
    std::filesystem::remove_all((root + "/dev/sda").toStdString());
    collector->updateStats();
    EXPECT_EQ(describedAttributes(*drive), before);
    EXPECT_EQ(collector->items().size(), 6u);
}

// What the disk menu shows for each drive of the verdicts machine, through the daemon's row: only
// a verdict the drive gave passes or fails.
TEST(SMARTStatCollector, AVerdictNeverReadIsUnknownNeverPassed) {
    const auto collector = loaded(test::fixturePath("smart/verdicts"));
    const struct {
        const char* bsd;
        SmartVerdict verdict;
        int issues;
    } cases[] = {
        {"sda", SmartVerdict::Passed, 0},  {"sdb", SmartVerdict::Failed, 0},
        {"sdc", SmartVerdict::Unknown, 0}, // the status call timed out
        {"sdd", SmartVerdict::Unknown, 0}, // its answer was empty
        {"sde", SmartVerdict::Unknown, 0}, // it failed
        {"sdf", SmartVerdict::Unknown, 0}, // every answer all 0xFF: no verdict, no attributes
        {"sdg", SmartVerdict::Unknown, 0}, // identify all 0xFF: not listed
        {"sdh", SmartVerdict::Unknown, 0}, // identify empty: not listed
        {"sdi", SmartVerdict::Issues, 2},  // thresholds above the current and the worst value
        {"sdj", SmartVerdict::Passed, 0},  // the verdict was read; the attributes were not
    };
    for (const auto& c : cases) {
        const SMARTStatCollectorItem* drive = driveNamed(*collector, c.bsd);
        const std::optional<QVariantMap> row =
            drive ? std::optional(SMARTStatCollector::statusRow(*drive)) : std::nullopt;
        const SmartState state = smartStateOf(row);
        EXPECT_EQ(int(state.verdict), int(c.verdict)) << c.bsd;
        EXPECT_EQ(state.issues, c.issues) << c.bsd;
    }
    EXPECT_EQ(collector->items().size(), 8u);
    EXPECT_TRUE(driveNamed(*collector, "sdf")->attributes.empty());
    EXPECT_FALSE(SMARTStatCollector::statusRow(*driveNamed(*collector, "sdc")).contains("status"));
    EXPECT_EQ(SMARTStatCollector::statusRow(*driveNamed(*collector, "sda")).value("status"), QVariant(false));

    // A verdict read once stands while later status calls fail, as every value read before does.
    QTemporaryDir folder;
    const QString root = folder.filePath("verdicts");
    std::filesystem::copy(test::fixturePath("smart/verdicts").toStdString(), root.toStdString(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
    const auto again = loaded(root);
    ASSERT_TRUE(QFile::remove(root + "/dev/sdb/return-status"));
    again->updateStats();
    EXPECT_EQ(int(smartStateOf(SMARTStatCollector::statusRow(*driveNamed(*again, "sdb"))).verdict),
              int(SmartVerdict::Failed));
}

TEST(SMARTStatCollector, IdentifyDataChecks) {
    const QByteArray good = identifyBlock("WDC WD5000AAKS", "2143", "01.03B01");
    const auto identity = smartIdentity(good);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->model, "WDC WD5000AAKS");
    EXPECT_EQ(identity->serial, "2143"); // the serial's bytes stay in the drive's order
    EXPECT_EQ(identity->firmware, "01.03B01");

    QByteArray badSum = good;
    badSum[100] = char(badSum[100] + 1); // 0xA5 still in place, the bytes no longer add up
    QByteArray badSignature = identifyBlock("WDC WD5000AAKS", "2143", "01.03B01");
    badSignature[510] = 0;
    badSignature[511] = char(uint8_t(badSignature[511]) + 0xA5);
    QByteArray badModel = good;
    badModel[55] = char(0xFF); // no UTF-8 text
    badModel[511] = char(uint8_t(badModel[511]) - (0xFF - uint8_t(good[55])));
    const struct {
        const char* what;
        QByteArray block;
    } unsupported[] = {
        {"sum", badSum},
        {"signature", badSignature},
        {"no SMART feature set", identifyBlock("WDC WD5000AAKS", "2143", "01.03B01", false)},
        {"model", badModel},
        {"short", good.left(511)},
    };
    for (const auto& c : unsupported)
        EXPECT_FALSE(smartIdentity(c.block)) << c.what;
    EXPECT_TRUE(smartValidateReadData(good));
    EXPECT_FALSE(smartValidateReadData(badSum));
}

TEST(SMARTStatCollector, ThePassThroughCommandsAreReads) {
    // ATA PASS-THROUGH (16): protocol, direction, features, LBA mid/high, command.
    struct Case {
        ATACommand command;
        uint8_t protocol, flags, features, mid, high, ataCommand;
    } cases[] = {
        {ATACommand::Identify, 4, 0x0E, 0x00, 0x00, 0x00, 0xEC},       // IDENTIFY DEVICE, PIO in
        {ATACommand::ReadData, 4, 0x0E, 0xD0, 0x4F, 0xC2, 0xB0},       // SMART READ DATA
        {ATACommand::ReadThresholds, 4, 0x0E, 0xD1, 0x4F, 0xC2, 0xB0}, // SMART READ THRESHOLDS
        {ATACommand::ReturnStatus, 3, 0x20, 0xDA, 0x4F, 0xC2, 0xB0},   // SMART RETURN STATUS, no data
    };
    for (const Case& c : cases) {
        const QByteArray cdb = ataPassThroughCommand(c.command);
        SCOPED_TRACE(cdb.toHex().toStdString());
        ASSERT_EQ(cdb.size(), 16);
        EXPECT_EQ(uint8_t(cdb[0]), 0x85);
        EXPECT_EQ(uint8_t(cdb[1]), c.protocol << 1);
        EXPECT_EQ(uint8_t(cdb[2]), c.flags);
        EXPECT_EQ(uint8_t(cdb[4]), c.features);
        EXPECT_EQ(uint8_t(cdb[10]), c.mid);
        EXPECT_EQ(uint8_t(cdb[12]), c.high);
        EXPECT_EQ(uint8_t(cdb[14]), c.ataCommand);
        // Data only ever flows from the drive (T_DIR set), or not at all.
        EXPECT_TRUE(c.protocol == 3 || (uint8_t(cdb[2]) & 0x08));
    }

    // The verdict in the registers handed back: descriptor and fixed sense formats.
    const auto descriptor = [](uint8_t mid, uint8_t high) {
        QByteArray sense(22, '\0');
        sense[0] = char(0x72);
        sense[1] = 0x01; // recovered error
        sense[2] = 0x00, sense[3] = 0x1D;
        sense[7] = 14;
        sense[8] = 0x09, sense[9] = 12; // ATA status return
        sense[8 + 9] = char(mid);
        sense[8 + 11] = char(high);
        sense[8 + 13] = 0x50; // ready, seek complete
        return sense;
    };
    QByteArray fixed(18, '\0');
    fixed[0] = char(0x70);
    fixed[2] = 0x01;
    fixed[4] = 0x50;
    fixed[10] = char(0xF4), fixed[11] = 0x2C;
    fixed[12] = 0x00, fixed[13] = 0x1D;
    QByteArray fixedOther = fixed;
    fixedOther[13] = 0x00; // some other condition: no registers in it
    const struct {
        QByteArray sense;
        std::optional<bool> exceeded;
    } verdicts[] = {
        {descriptor(0x4F, 0xC2), false},
        {descriptor(0xF4, 0x2C), true},
        {descriptor(0x00, 0x00), std::nullopt},
        {fixed, true},
        {fixedOther, std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const auto& v : verdicts) {
        SCOPED_TRACE(v.sense.toHex().toStdString());
        const auto registers = ataRegistersFromSense(v.sense);
        EXPECT_EQ(registers ? ataThresholdExceeded(*registers) : std::nullopt, v.exceeded);
    }
}
