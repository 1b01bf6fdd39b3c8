// The sensor collector on the fixture laptop (a MacBookPro8,2 key store with two fans): what
// discovery finds, the reading every sixth tick, the hour rows of "sensors.db" and their reload.

#include "StatCollectors/SensorsStatCollector.h"

#include "Classes/CollectorTestSupport.h"
#include "Sensors/SensorSMCController.h"
#include "platforms/PlatformController.h"
#include "support/SMCTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace oxt;
using namespace oxt::test;

namespace {

class SensorsStatCollectorTest : public CollectorFixture {
protected:
    void SetUp() override {
        CollectorFixture::SetUp();
        QDir().mkpath(machine.filePath("sys/class/dmi/id"));
        ASSERT_TRUE(QFile::copy(fixturePath("machines/laptop/smc-keys"), machine.filePath("smc-keys")));
        ASSERT_TRUE(QFile::copy(fixturePath("machines/laptop/sys/class/dmi/id/product_name"),
                                machine.filePath("sys/class/dmi/id/product_name")));
        root.emplace(machine.path());
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
    }
    void TearDown() override {
        SensorsStatCollector::cleanupShared();
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
        root.reset();
        CollectorFixture::TearDown();
    }
    // One key of the store's file changed to another value.
    void setKey(const QByteArray& line, const QByteArray& replacement) {
        QFile file(machine.filePath("smc-keys"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        ASSERT_TRUE(text.contains(line));
        text.replace(line, replacement);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QStringList keys(const SensorsStatCollector& c) {
        QStringList found;
        for (const auto& item : c.items())
            if (!item->temporary())
                found << item->key();
        return found;
    }
    void start(SensorsStatCollector* c) {
        bool started = false;
        c->startHistory("sensors", [&] { started = true; });
        ASSERT_TRUE(waitUntil([&] { return started; }));
    }

    QTemporaryDir machine;
    std::optional<ScopedSysRoot> root;
};

} // namespace

TEST_F(SensorsStatCollectorTest, DiscoveryFindsTheTablesSensorsAndTheSMCsFans) {
    SensorsStatCollector c;
    c.loadSensors();
    // The table's rows the SMC answers with a valid two-byte value, in table order (IB0R reads
    // negative), then the fans.
    EXPECT_EQ(keys(c), QStringList({"ID0R", "IC0C", "Ts0P", "TC0D", "TC0P", "Th1H", "TG0D", "Th2H", "TB0T",
                                    "TB1T", "TB2T", "TC0C", "VC0C", "VP0R", "VG0C", "VN0C", "F0Ac", "F1Ac"}));
    const SensorStatCollectorItem* cpu = c.itemWithKey("TC0P");
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->name(), "CPU Proximity");
    EXPECT_EQ(cpu->type(), SensorTypeTemperature);
    EXPECT_FLOAT_EQ(cpu->value(), 51);
    EXPECT_FLOAT_EQ(cpu->low(), 10);
    EXPECT_FLOAT_EQ(cpu->high(), 95);
    EXPECT_EQ(c.itemWithKey("ID0R")->type(), SensorTypeCurrent);
    EXPECT_EQ(c.itemWithKey("VP0R")->type(), SensorTypeVoltage);
    EXPECT_EQ(c.itemWithKey("Ts0P")->type(), SensorTypeTemperature) << "lower-case letters count alike";

    // Fans: named from their identity, the table's minimum, the SMC's maximum.
    const SensorStatCollectorItem* left = c.itemWithKey("F0Ac");
    EXPECT_EQ(left->name(), "Left Fan");
    EXPECT_EQ(left->type(), SensorTypeFan);
    EXPECT_FLOAT_EQ(left->value(), 2000);
    EXPECT_FLOAT_EQ(left->low(), 2000);
    EXPECT_FLOAT_EQ(left->high(), 6000);
    EXPECT_EQ(c.itemWithKey("F1Ac")->name(), "Right Fan");
    EXPECT_EQ(c.itemWithKey("F0Ac")->sampleAtIndex(0, HistoryStorageLive).sampleID, 1.0);

    // A second discovery adds nothing.
    c.loadSensors();
    EXPECT_EQ(c.items().size(), 18u);
    c.cleanup();
}

TEST_F(SensorsStatCollectorTest, AFanWhoseRowHasNoHighKeepsTheSMCsLimitsAndUnreadableIdentitiesNameByKey) {
    setKey("F1ID {fds 00000000526967687473696465202020", "F1ID {fds 0000000001028090a0ff0000");
    setKey("F0Mn fpe2 1f40 c0", "F0Mn fpe2 1770 c0");
    SensorsStatCollector c;
    c.loadSensors();
    // The table's row for the left fan sets 2000 ... 5500; the SMC's maximum 6000 wins.
    EXPECT_FLOAT_EQ(c.itemWithKey("F0Ac")->low(), 2000);
    const SensorStatCollectorItem* right = c.itemWithKey("F1Ac");
    EXPECT_EQ(right->name(), "F1Ac") << "no printable identity byte";
    EXPECT_FLOAT_EQ(right->low(), 2000);
    EXPECT_FLOAT_EQ(right->high(), 6000);
    c.cleanup();
}

TEST_F(SensorsStatCollectorTest, ReadsEverySixthTickLogsHourRowsAndARestartReloadsThem) {
    clock->setNow(kMinute + 0.5);
    SensorsStatCollector* c = SensorsStatCollector::sharedSensorCollector();
    start(c);
    EXPECT_EQ(c->items().size(), 18u);
    c->startLogging();
    for (int sequence : {-1, 1, 5, 7, 1001})
        EXPECT_FALSE(c->shouldUpdateStateForSequence(sequence)) << sequence;
    EXPECT_TRUE(c->shouldUpdateStateForSequence(0));
    EXPECT_TRUE(c->shouldUpdateStateForSequence(1002));

    const double before = c->historyNumberNow();
    setKey("TC0P sp78 3300", "TC0P sp78 3c00"); // 60 degrees from now
    SensorSMCController::cleanup();               // the key store is read as a connection opens
    for (int second = 0; second < 60; ++second)
        clock->advance(1);
    // A reading every sixth of the sixty seconds, once logging has begun.
    const double readings = c->historyNumberNow() - before;
    EXPECT_GE(readings, 9);
    EXPECT_LE(readings, 10);
    EXPECT_FLOAT_EQ(c->itemWithKey("TC0P")->value(), 60);
    SensorsStatCollector::cleanupShared();

    const auto hourRows = rows(dbPath("sensors"), "SELECT * FROM hour_sensorhistory WHERE uuid = 'TC0P' ORDER BY sample");
    ASSERT_GE(hourRows.size(), 2);
    EXPECT_DOUBLE_EQ(hourRows.last().value("value").toDouble(), 60);
    EXPECT_EQ(hourRows.last().value("type").toInt(), SensorTypeTemperature);
    const auto idRows = rows(dbPath("sensors"), "SELECT * FROM hour_sensoridhistory WHERE empty = 0");
    EXPECT_EQ(idRows.size(), hourRows.size());
    const double last = hourRows.last().value("sample").toDouble();
    EXPECT_EQ(rows(dbPath("sensors"), "SELECT * FROM hour_sensorhistory WHERE sample = ?", {last}).size(), 18);

    // Back a minute later on a machine whose CPU proximity sensor went: its hours stay in a
    // temporary item that takes no readings and writes no rows.
    setKey("TC0P sp78 3c00", "TC0P sp78 fe00");
    SensorSMCController::cleanup();
    clock->setNow(kMinute + 80.5);
    SensorsStatCollector* again = SensorsStatCollector::sharedSensorCollector();
    start(again);
    EXPECT_FALSE(again->itemWithKey("TC0P"));
    auto* gone = static_cast<SensorStatCollectorItem*>(again->itemWithKey("TC0P", true));
    EXPECT_TRUE(gone->temporary());
    EXPECT_FLOAT_EQ(gone->sampleWithIdentifier(last, HistoryStorageHour).value, 60);
    EXPECT_EQ(again->itemWithKey("F0Ac")->sampleWithIdentifier(last, HistoryStorageHour).empty, 0);
    EXPECT_GT(again->idForInterval(HistoryStorageHour), last) << "the gap since was filled";
    const QVariantList sample = again->hourSample()->value("items").toList();
    EXPECT_EQ(sample.size(), 17);
    for (const QVariant& row : sample)
        EXPECT_NE(row.toMap().value("uuid").toString(), "TC0P");
}

// A period sample's rows take the sample's number and time unless they carry their own; a row
// of an unknown key makes a temporary item.
TEST_F(SensorsStatCollectorTest, PeriodRowsTakeTheSamplesNumberAndTimeUnlessTheyNameTheirOwn) {
    SensorsStatCollector c;
    c.loadSensors();
    const auto row = [](const char* key, QVariantMap more) {
        more.insert("uuid", QString(key));
        return QVariant(more);
    };
    c.addHourSample({{"sample", 7.0},
                     {"time", 600.0},
                     {"items", QVariantList{row("TC0P", {{"value", 50.5f}}),
                                            row("TC0D", {{"value", 40.0f}, {"time", 590.0}}),
                                            row("TG0D", {{"value", 30.0f}, {"sample", 9.0}}), row("F0Ac", {}),
                                            row("XXXX", {{"value", 1.0f}})}}});
    struct Case {
        const char* key;
        double sample, time;
        float value;
    };
    for (const Case& k : {Case{"TC0P", 7, 600, 50.5f}, Case{"TC0D", 7, 590, 40}, Case{"TG0D", 9, 600, 30},
                          Case{"F0Ac", 7, 600, 0}}) {
        const sensorhistory record = c.itemWithKey(k.key)->sampleAtIndex(0, HistoryStorageHour);
        EXPECT_EQ(record.sampleID, k.sample) << k.key;
        EXPECT_EQ(record.time, k.time) << k.key;
        EXPECT_FLOAT_EQ(record.value, k.value) << k.key;
        EXPECT_EQ(record.empty, 0) << k.key;
    }
    auto* made = static_cast<SensorStatCollectorItem*>(c.itemWithKey("XXXX", false));
    EXPECT_FALSE(made);
    made = static_cast<SensorStatCollectorItem*>(c.itemWithKey("XXXX", true));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->temporary());
    EXPECT_FLOAT_EQ(made->sampleAtIndex(0, HistoryStorageHour).value, 1);
    EXPECT_EQ(c.ownStorageForType(HistoryStorageHour).recordAtIndex(0).sampleID, 7);

    // A number not above the newest is not stored again.
    c.addHourSample(
        {{"sample", 7.0}, {"time", 606.0}, {"items", QVariantList{row("TC0P", {{"value", 1.0f}})}}});
    EXPECT_FLOAT_EQ(c.itemWithKey("TC0P")->sampleAtIndex(0, HistoryStorageHour).value, 50.5f);
    c.cleanup();
}
