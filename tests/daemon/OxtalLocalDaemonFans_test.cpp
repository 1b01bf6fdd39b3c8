// The daemon's fan sets reaching the SMC through its client: a copy of the laptop fixture's key
// store takes the minimums, in each key's own data type, and only for fans the SMC has.

#include "OxtalLocalDaemon.h"

#include "DLog.h"
#include "SMCKeyStore.h"
#include "Sensors/SensorSMCController.h"

#include "support/SMCTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace oxt;

namespace {

class OxtalLocalDaemonFansTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile original(test::fixturePath("machines/laptop/smc-keys"));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        QByteArray keys = original.readAll();
        // The second fan's minimum as a plain 16-bit count of revolutions.
        keys.replace("F1Mn fpe2 1f40 c0", "F1Mn ui16 07d0 c0");
        writeStore(keys);
        root.emplace(machine.path());
        SensorSMCController::cleanup();
        log = std::tmpfile();
        setDLogStream(log);
        OxtalLocalDaemon::Machinery machinery;
        machinery.clock = &clock;
        daemon = std::make_unique<OxtalLocalDaemon>(std::move(machinery));
    }
    void TearDown() override {
        daemon.reset();
        setDLogStream(nullptr);
        std::fclose(log);
        SensorSMCController::cleanup();
    }

    void writeStore(const QByteArray& keys) {
        QFile file(machine.filePath("smc-keys"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(keys);
    }
    QByteArray value(const char* key) {
        const auto store = FixtureSMCKeyStore::open(machine.filePath("smc-keys"));
        return store ? store->value(smcCode(key)).value_or("none").toHex() : QByteArray("no store");
    }
    static QVariantMap fan(const char* key, const QVariant& speed) {
        return {{"fan", key}, {"speed", speed}};
    }

    QTemporaryDir machine;
    std::optional<test::ScopedSysRoot> root;
    ManualClock clock{1'700'000'000};
    std::FILE* log = nullptr;
    std::unique_ptr<OxtalLocalDaemon> daemon;
};

} // namespace

TEST_F(OxtalLocalDaemonFansTest, FanMinimumsAreWrittenInEachKeysOwnType) {
    daemon->setFanSet(QVariantList{fan("F0Ac", 1500), fan("F1Ac", "2500")});
    EXPECT_EQ(value("F0Mn"), "1770"); // fpe2: 4 × 1500
    EXPECT_EQ(value("F1Mn"), "09c4"); // ui16: 2500
}

TEST_F(OxtalLocalDaemonFansTest, FansTheSMCDoesNotHaveAreRefused) {
    daemon->setFanSet(QVariantList{fan("F2Ac", 1500), fan("FZAc", 1500)});
    daemon->setFanSpeedsNotification({{"fans", QVariantList{fan("F5Ac", 1000)}}});
    EXPECT_EQ(value("F0Mn"), "1f40");
    EXPECT_EQ(value("F1Mn"), "07d0");
    std::fflush(log);
    std::rewind(log);
    char buffer[4096] = {};
    const QByteArray text(buffer, qsizetype(std::fread(buffer, 1, sizeof buffer - 1, log)));
    EXPECT_EQ(text.count("refused to write"), 3) << text.constData();
}
