// The drive-temperature reader against a stand-in daemon, its timers on a manual clock: the
// first request 2 seconds after a connection (also when the client was connected before the
// reader came, as in the combined extra), one request for two announcements, the 300-second
// cycle, the SMART setting and a failed call.

#include "OXTSensorsSMART.h"

#include "Extras/Common/FakeDaemon.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"

#include <gtest/gtest.h>

using namespace oxt;
using fake::FakeDaemon;

namespace {

class OXTSensorsSMARTTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        OXTPreferences::resetSharedPrefs();
        connection = std::make_unique<OXTDaemonConnection>();
        NotificationCenter::defaultCenter()->addObserver(&observer, "OXTSensorsSmartUpdated", nullptr,
                                                         [this](const Notification&) { ++updates; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        OXTPreferences::resetSharedPrefs();
    }

    void setSMART(bool on) { OXTPreferences::sharedPrefs()->setBool(on, "DisksMonitorSMART"); }
    bool connect() {
        connection->start();
        return test::waitUntil([&] { return connection->isConnected(); });
    }
    void announce() {
        NotificationCenter::defaultCenter()->postNotification("OXTDaemonConnectionConnected", connection.get());
    }

    test::ScopedHome home;
    ManualClock clock{1000};
    std::unique_ptr<OXTDaemonConnection> connection;
    QObject observer;
    int updates = 0;
};

} // namespace

TEST_F(OXTSensorsSMARTTest, AsksTwoSecondsAfterCreationOnAClientConnectedAlreadyThenEvery300Seconds) {
    FakeDaemon daemon(false);
    ASSERT_TRUE(connect());
    OXTSensorsSMART reader(connection.get(), &clock);
    EXPECT_FALSE(reader.sensors());
    clock.advance(1);
    announce(); // a second announcement within the 2 seconds: still one request
    clock.advance(1.9);
    EXPECT_TRUE(daemon.calls().isEmpty());
    clock.advance(0.1);
    ASSERT_TRUE(test::waitUntil([&] { return updates == 1; }));
    EXPECT_EQ(daemon.calls(), QStringList({"smartSensors"}));
    ASSERT_TRUE(reader.sensors());
    EXPECT_EQ(reader.sensors()->size(), 1);

    clock.advance(299);
    EXPECT_EQ(daemon.calls().size(), 1);
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return updates == 2; }));
    EXPECT_EQ(daemon.calls().size(), 2);

    // A failed call leaves no list, and the cycle goes on.
    daemon.kill();
    clock.advance(300);
    ASSERT_TRUE(test::waitUntil([&] { return updates == 3; }));
    EXPECT_FALSE(reader.sensors());
    EXPECT_TRUE(reader.timerPending());
}

TEST_F(OXTSensorsSMARTTest, WithSMARTOffNothingIsAskedOrAnsweredUntilItIsSwitchedOn) {
    FakeDaemon daemon(false);
    setSMART(false);
    ASSERT_TRUE(connect());
    OXTSensorsSMART reader(connection.get(), &clock);
    announce();
    clock.advance(10);
    EXPECT_FALSE(reader.updatePending());
    reader.processesCallback(QVariantList{QVariantMap{{"key", "M-S"}, {"temperature", "36"}}});
    EXPECT_FALSE(reader.sensors());
    EXPECT_FALSE(reader.sensorWithKey("M-S"));

    setSMART(true);
    EXPECT_TRUE(reader.sensorWithKey("M-S"));
    reader.preferenceChanged(); // at once
    ASSERT_TRUE(test::waitUntil([&] { return updates == 2; }));
    EXPECT_EQ(daemon.calls(), QStringList({"smartSensors"}));
}

TEST(OXTSensorsSMARTRows, TheTemperatureIsTheNumberBeforeTheFirstBlank) {
    EXPECT_EQ(OXTSensorsSMART::celsiusOf({{"temperature", "36 (Min 20 Max 50)"}}), 36.0);
    EXPECT_EQ(OXTSensorsSMART::celsiusOf({{"temperature", "41"}}), 41.0);
    EXPECT_FALSE(OXTSensorsSMART::celsiusOf({{"temperature", "hot"}}));
    EXPECT_FALSE(OXTSensorsSMART::celsiusOf({}));
}
