// The process poller against a stand-in daemon, its one-second timer on a manual clock: one
// request in flight, the next one a second after the answer, start/stop/start, an absent
// daemon that appears later, and a failed call.

#include "OXTProcesses.h"

#include "FakeDaemon.h"

#include <gtest/gtest.h>

using namespace oxt;
using fake::FakeDaemon;

namespace {

// Keeps each delivery in order of arrival, empty optionals included, so a test can count the
// answers and tell a failed call from a list.
struct RecordingNotifier : ProcessesNotifier {
    void gotProcesses(const std::optional<QVariantList>& processes) override { lists.push_back(processes); }
    std::vector<std::optional<QVariantList>> lists;
};

class OXTProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the connection is constructed on the next line, so the choice of bus is
        // already in the environment when the connection comes into being.
        qputenv("OXTAL_DAEMON_BUS", "session");
        connection = std::make_unique<OXTDaemonConnection>();
    }

    std::unique_ptr<OXTProcesses> makePoller() {
        connection->start();
        // The poller gets bare pointers to the connection, the clock and the notifier. All three
        // are fixture members, so they outlive a poller held in the test body.
        auto poller = std::make_unique<OXTProcesses>(connection.get(), &clock);
        poller->setSelector(QStringLiteral("cpuProcesses"));
        poller->addNotifier(&notifier);
        return poller;
    }

    ManualClock clock{1000};
    std::unique_ptr<OXTDaemonConnection> connection;
    RecordingNotifier notifier;
};

} // namespace

TEST_F(OXTProcessesTest, OneRequestAtATimeAndTheNextOneSecondAfterTheAnswer) {
    FakeDaemon daemon(false);
    // Held answers keep the first request open for as long as the test needs, which makes the
    // start and stop calls below certain to fall inside it.
    daemon.hold(true);
    auto poller = makePoller();
    ASSERT_TRUE(test::waitUntil([&] { return connection->isConnected(); }));

    poller->start();
    ASSERT_TRUE(daemon.waitForHeld(1));
    poller->start();
    poller->stop();
    poller->start(); // start, stop, start while the first request waits: no second request
    EXPECT_TRUE(poller->waiting());
    EXPECT_EQ(daemon.calls(), QStringList({"cpuProcesses"}));

    daemon.release();
    ASSERT_TRUE(test::waitUntil([&] { return notifier.lists.size() == 1; }));
    ASSERT_TRUE(notifier.lists[0]);
    EXPECT_EQ(notifier.lists[0]->size(), 1);
    EXPECT_FALSE(poller->waiting());
    EXPECT_TRUE(poller->timerPending());

    // The wait is checked from both sides: 0.999 s after the answer nothing is asked, and the last
    // 0.001 s completes the second and sends the request.
    clock.advance(0.999);
    EXPECT_FALSE(poller->waiting());
    clock.advance(0.001);
    EXPECT_TRUE(poller->waiting());
    ASSERT_TRUE(daemon.waitForHeld(1));
    EXPECT_EQ(daemon.calls().size(), 2);

    // Stopped during a request: that answer still comes, and nothing follows.
    poller->stop();
    daemon.release();
    ASSERT_TRUE(test::waitUntil([&] { return notifier.lists.size() == 2; }));
    EXPECT_FALSE(poller->timerPending());
    clock.advance(10);
    EXPECT_FALSE(poller->waiting());
    EXPECT_EQ(daemon.calls().size(), 2);
}

TEST_F(OXTProcessesTest, WithTheDaemonAbsentTheRequestWaitsUntilItAnnouncesItself) {
    // A daemon already on the bus would answer at once and the waiting below would prove nothing.
    ASSERT_FALSE(FakeDaemon::nameOwned());
    auto poller = makePoller();
    poller->start();
    EXPECT_TRUE(poller->waiting());
    // Five intervals pass without a timer or a list, because the timer is set by an answer and
    // none has come.
    clock.advance(5);
    EXPECT_TRUE(notifier.lists.empty());
    EXPECT_FALSE(poller->timerPending());

    FakeDaemon daemon(true);
    ASSERT_TRUE(test::waitUntil([&] { return notifier.lists.size() == 1; }));
    EXPECT_TRUE(notifier.lists[0]);
    ASSERT_TRUE(poller->timerPending());
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return notifier.lists.size() == 2; }));
    // Two calls for two lists: the request that waited for the daemon reached it once, not once
    // per elapsed second.
    EXPECT_EQ(daemon.calls().size(), 2);
}

TEST_F(OXTProcessesTest, AFailedCallDeliversNothingAndPollingGoesOn) {
    auto daemon = std::make_unique<FakeDaemon>(false);
    daemon->hold(true);
    auto poller = makePoller();
    ASSERT_TRUE(test::waitUntil([&] { return connection->isConnected(); }));
    RecordingNotifier second;
    poller->addNotifier(&second);

    poller->start();
    ASSERT_TRUE(daemon->waitForHeld(1));
    // Destroying the daemon while it holds the call is what makes the call fail.
    daemon.reset();
    ASSERT_TRUE(test::waitUntil([&] { return notifier.lists.size() == 1; }));
    // The failure does reach the notifiers, as an empty optional rather than an empty list.
    EXPECT_FALSE(notifier.lists[0]);
    ASSERT_EQ(second.lists.size(), 1u); // every notifier, in order
    EXPECT_FALSE(second.lists[0]);
    EXPECT_TRUE(poller->timerPending());
}
