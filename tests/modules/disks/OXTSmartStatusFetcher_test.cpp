// The SMART status fetcher against a stand-in daemon, its timers on a manual clock: the first
// request 2 seconds after a connection (also when the client was connected before the fetcher
// came), the 900-second cycle, the SMART setting, a failed call and lookups by device name.

#include "OXTSmartStatusFetcher.h"

#include "Extras/Common/FakeDaemon.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"

#include <gtest/gtest.h>

using namespace oxt;
using fake::FakeDaemon;

namespace {

class OXTSmartStatusFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        OXTPreferences::resetSharedPrefs();
        connection = std::make_unique<OXTDaemonConnection>();
        NotificationCenter::defaultCenter()->addObserver(&observer, "OXTSmartStatusUpdated", nullptr,
                                                         [this](const Notification&) { ++updates; });
    }
    void TearDown() override { OXTPreferences::resetSharedPrefs(); }

    void setSMART(bool on) { OXTPreferences::sharedPrefs()->setBool(on, "DisksMonitorSMART"); }
    bool connect() {
        connection->start();
        return test::waitUntil([&] { return connection->isConnected(); });
    }
    // The "c" of the fetcher's row of sda: the stand-in's count of calls when it answered.
    static QString answerNumber(const OXTSmartStatusFetcher& fetcher) {
        const auto row = fetcher.itemWithKey("sda");
        return row ? row->value("attributes").toList().value(0).toMap().value("c").toString() : QString();
    }

    test::ScopedHome home;
    ManualClock clock{1000};
    std::unique_ptr<OXTDaemonConnection> connection;
    QObject observer;
    int updates = 0;
};

} // namespace

TEST_F(OXTSmartStatusFetcherTest, AsksSoonAfterCreationWhenTheClientWasConnectedAlready) {
    FakeDaemon daemon(false);
    ASSERT_TRUE(connect());
    OXTSmartStatusFetcher fetcher(connection.get(), &clock);
    EXPECT_FALSE(fetcher.disks());
    EXPECT_TRUE(fetcher.updatePending());

    clock.advance(1.9);
    EXPECT_TRUE(daemon.calls().isEmpty());
    clock.advance(0.1);
    ASSERT_TRUE(test::waitUntil([&] { return updates == 1; }));
    EXPECT_EQ(daemon.calls(), QStringList({"smartStatus"}));
    ASSERT_TRUE(fetcher.disks());
    EXPECT_EQ(fetcher.disks()->size(), 1);
    EXPECT_EQ(answerNumber(fetcher), "1");
    EXPECT_EQ(fetcher.itemWithKey("sda")->value("status"), QVariant(false));
    EXPECT_FALSE(fetcher.itemWithKey("sdb")); // not in the daemon's list
    EXPECT_FALSE(fetcher.itemWithKey("sd"));

    // The next request 900 seconds after the answer, and so on.
    EXPECT_TRUE(fetcher.timerPending());
    clock.advance(899);
    EXPECT_EQ(daemon.calls().size(), 1);
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return updates == 2; }));
    EXPECT_EQ(answerNumber(fetcher), "2");
    EXPECT_TRUE(fetcher.timerPending());

    // A new announcement (the daemon restarted) asks again after 2 seconds instead.
    NotificationCenter::defaultCenter()->postNotification("OXTDaemonConnectionConnected", connection.get());
    EXPECT_FALSE(fetcher.timerPending());
    clock.advance(2);
    ASSERT_TRUE(test::waitUntil([&] { return updates == 3; }));
    EXPECT_EQ(daemon.calls().size(), 3);

    // Another client's announcement is not ours.
    OXTDaemonConnection other;
    NotificationCenter::defaultCenter()->postNotification("OXTDaemonConnectionConnected", &other);
    EXPECT_FALSE(fetcher.updatePending());
    EXPECT_TRUE(fetcher.timerPending());
}

TEST_F(OXTSmartStatusFetcherTest, TheSMARTSettingHidesTheListAndStartsOrStopsTheCycle) {
    setSMART(false);
    FakeDaemon daemon(false);
    OXTSmartStatusFetcher fetcher(connection.get(), &clock);
    ASSERT_TRUE(connect()); // the announcement, with SMART off: nothing is asked
    EXPECT_FALSE(fetcher.updatePending());
    clock.advance(1000);
    EXPECT_TRUE(daemon.calls().isEmpty());
    EXPECT_FALSE(fetcher.disks());
    EXPECT_FALSE(fetcher.itemWithKey("sda"));

    // Switched on: asked at once.
    setSMART(true);
    fetcher.preferenceChanged();
    ASSERT_TRUE(test::waitUntil([&] { return updates == 1; }));
    EXPECT_EQ(answerNumber(fetcher), "1");

    // Switched off: lookups answer nothing at once, the cycle runs on until told.
    setSMART(false);
    EXPECT_FALSE(fetcher.disks());
    EXPECT_FALSE(fetcher.itemWithKey("sda"));
    clock.advance(900);
    ASSERT_TRUE(test::waitUntil([&] { return updates == 2; }));
    fetcher.preferenceChanged();
    EXPECT_FALSE(fetcher.timerPending());
    clock.advance(2000);
    EXPECT_EQ(daemon.calls().size(), 2);

    // On again: the kept list shows.
    setSMART(true);
    EXPECT_EQ(answerNumber(fetcher), "2");
}

TEST_F(OXTSmartStatusFetcherTest, AFailedCallLeavesNoListAndTheCycleGoesOn) {
    FakeDaemon daemon(false);
    ASSERT_TRUE(connect());
    OXTSmartStatusFetcher fetcher(connection.get(), &clock);
    clock.advance(2);
    ASSERT_TRUE(test::waitUntil([&] { return updates == 1; }));
    ASSERT_TRUE(fetcher.disks());

    daemon.kill();
    fetcher.preferenceChanged(); // asks at once, of a daemon that is gone
    ASSERT_TRUE(test::waitUntil([&] { return updates == 2; }));
    EXPECT_FALSE(fetcher.disks());
    EXPECT_FALSE(fetcher.itemWithKey("sda"));
    EXPECT_TRUE(fetcher.timerPending());

    // Cleaned up: nothing more is asked.
    fetcher.cleanup();
    EXPECT_FALSE(fetcher.timerPending());
    NotificationCenter::defaultCenter()->postNotification("OXTDaemonConnectionConnected", connection.get());
    EXPECT_FALSE(fetcher.updatePending());
}
