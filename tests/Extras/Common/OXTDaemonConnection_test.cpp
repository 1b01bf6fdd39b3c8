// The daemon client against a stand-in daemon on the test bus: one call at a time in queue
// order, a client queued once however often it enters, an absent daemon that announces itself
// later, and a daemon that dies in the middle of a call.

#include "OXTDaemonConnection.h"

#include "FakeDaemon.h"
#include "NotificationCenter.h"

#include <gtest/gtest.h>

using namespace oxt;
using fake::FakeDaemon;

namespace {

// Logs when it is told and when its answer comes; asks for `selector` each time it is told.
class RecordingClient : public QObject, public DaemonConnectionClient {
public:
    // Keeps plain pointers to the connection and the log, so both must outlive the client; the
    // tests declare their clients after the connection, which destroys the clients first.
    RecordingClient(OXTDaemonConnection* connection, QString name, QStringList* log)
        : _connection(connection), _name(std::move(name)), _log(log) {}

    // Asks again on each telling, so a client told twice sends two calls. An invalid answer is
    // recorded like a real one, which lets the tests tell an answer of nothing from no answer.
    void deamonConnectionReady() override {
        ++told;
        _log->append(_name + " told");
        _connection->resultForSelector(QStringLiteral("cpuProcesses"), this, [this](const QVariant& result) {
            results.append(result);
            _log->append(_name + " got");
        });
    }

    // Runs ahead of the size of `results` while a call is unanswered, and stays ahead when a call
    // is lost.
    int told = 0;
    QVariantList results;

private:
    OXTDaemonConnection* _connection;
    QString _name;
    QStringList* _log;
};

// Gives 0 for an invalid result, an empty list or a row without "c", so expecting 1.0 or more also
// proves that a real answer came.
double firstRowCount(const QVariant& result) {
    return result.toList().value(0).toMap().value(QStringLiteral("c")).toDouble();
}

class OXTDaemonConnectionTest : public ::testing::Test {
protected:
    // Must be set before a test makes its connection, hence here and not in the tests.
    void SetUp() override { qputenv("OXTAL_DAEMON_BUS", "session"); }

    // A client of our own (not the shared one), started once `daemon` may be up.
    std::unique_ptr<OXTDaemonConnection> connect() {
        auto connection = std::make_unique<OXTDaemonConnection>();
        connection->start();
        return connection;
    }

    // Shared by all clients of a test, so that it shows their order relative to each other.
    QStringList log;
};

} // namespace

// With answers held back, each release() lets exactly one call finish, so the log can be checked
// between turns. A's call is under way when B and C enter, and B's second entry must neither add a
// place nor move it behind C.
TEST_F(OXTDaemonConnectionTest, ClientsQueuedBehindACallAreToldInTurnAndOnlyOnce) {
    FakeDaemon daemon(false);
    daemon.hold(true);
    auto connection = connect();
    ASSERT_TRUE(test::waitUntil([&] { return connection->isConnected(); }));

    RecordingClient a(connection.get(), "A", &log), b(connection.get(), "B", &log),
        c(connection.get(), "C", &log);
    connection->addItemToQueue(&a);
    ASSERT_TRUE(daemon.waitForHeld(1));
    connection->addItemToQueue(&b);
    connection->addItemToQueue(&c);
    connection->addItemToQueue(&b); // already queued
    // A is not counted: its call is under way, and only B and C still wait.
    EXPECT_EQ(connection->queuedCount(), 2);
    EXPECT_EQ(log, QStringList({"A told"}));

    daemon.release();
    // A's call is no longer held once released, so the one held now is B's, sent without any
    // further prompting.
    ASSERT_TRUE(daemon.waitForHeld(1));
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, QStringList({"A told", "A got", "B told"}));

    daemon.release();
    ASSERT_TRUE(daemon.waitForHeld(1));
    daemon.release();
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 6; }));
    EXPECT_EQ(log, QStringList({"A told", "A got", "B told", "B got", "C told", "C got"}));
    EXPECT_EQ(b.told, 1);
    // The daemon's count rises with each call it gets, so 1, 2 and 3 show that the calls arrived
    // in queue order.
    EXPECT_EQ(firstRowCount(a.results.value(0)), 1.0);
    EXPECT_EQ(firstRowCount(b.results.value(0)), 2.0);
    EXPECT_EQ(firstRowCount(c.results.value(0)), 3.0);
    EXPECT_EQ(daemon.calls().size(), 3);
    EXPECT_FALSE(connection->queueActive());
}

// A keeps its place at the head although its first call is lost. When the daemon announces itself
// A is told a second time, and B has its turn only after A's answer.
TEST_F(OXTDaemonConnectionTest, AnAbsentDaemonKeepsTheQueueUntilItAnnouncesItself) {
    // A daemon left on the bus would answer A's first call, and the test would prove nothing.
    ASSERT_FALSE(FakeDaemon::nameOwned());
    QObject observer;
    int connectedPosts = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer, "OXTDaemonConnectionConnected", nullptr,
                                                     [&](const Notification&) { ++connectedPosts; });
    auto connection = connect();
    RecordingClient a(connection.get(), "A", &log), b(connection.get(), "B", &log);
    connection->addItemToQueue(&a);
    connection->addItemToQueue(&b);
    EXPECT_EQ(a.told, 1); // told at once; its call goes nowhere
    EXPECT_TRUE(a.results.isEmpty());
    EXPECT_TRUE(connection->queueActive());

    FakeDaemon daemon(true);
    // B is last in the queue, so its answer means that A's has come too.
    ASSERT_TRUE(test::waitUntil([&] { return b.results.size() == 1; }));
    EXPECT_EQ(log, QStringList({"A told", "A told", "A got", "B told", "B got"}));
    EXPECT_EQ(firstRowCount(a.results.value(0)), 1.0);
    EXPECT_EQ(connectedPosts, 1);
    // Three tellings but two calls: the one made while no daemon was there never reached it.
    EXPECT_EQ(daemon.calls().size(), 2);
}

// Unlike a call made with no daemon there, one cut off midway does end: its callback runs with an
// invalid value, and the queue goes on to B, whose call fails the same way.
TEST_F(OXTDaemonConnectionTest, ADaemonKilledMidCallYieldsNothingAndTheQueueMovesOn) {
    auto daemon = std::make_unique<FakeDaemon>(false);
    daemon->hold(true);
    auto connection = connect();
    ASSERT_TRUE(test::waitUntil([&] { return connection->isConnected(); }));

    RecordingClient a(connection.get(), "A", &log), b(connection.get(), "B", &log);
    connection->addItemToQueue(&a);
    ASSERT_TRUE(daemon->waitForHeld(1));
    connection->addItemToQueue(&b);
    daemon.reset(); // killed with A's answer held

    ASSERT_TRUE(test::waitUntil([&] { return b.results.size() == 1; }));
    EXPECT_EQ(log, QStringList({"A told", "A got", "B told", "B got"}));
    // value(0) of an empty list would be invalid too; the "A got" in the log is what shows that
    // the callback ran.
    EXPECT_FALSE(a.results.value(0).isValid());
    EXPECT_FALSE(b.results.value(0).isValid());
    EXPECT_FALSE(connection->queueActive());

    // The daemon comes back and announces itself: calls go through again.
    FakeDaemon restarted(true);
    ASSERT_TRUE(test::waitUntil([&] { return connection->isConnected(); }));
    RecordingClient c(connection.get(), "C", &log);
    connection->addItemToQueue(&c);
    ASSERT_TRUE(test::waitUntil([&] { return c.results.size() == 1; }));
    // A new daemon counts from 1 again, so this answer comes from the restarted one.
    EXPECT_EQ(firstRowCount(c.results.value(0)), 1.0);
}

TEST_F(OXTDaemonConnectionTest, AClientThatGoesBeforeItsTurnLeavesTheQueue) {
    FakeDaemon daemon(false);
    daemon.hold(true);
    auto connection = connect();
    ASSERT_TRUE(test::waitUntil([&] { return connection->isConnected(); }));

    RecordingClient a(connection.get(), "A", &log), c(connection.get(), "C", &log);
    connection->addItemToQueue(&a);
    ASSERT_TRUE(daemon.waitForHeld(1));
    {
        RecordingClient b(connection.get(), "B", &log);
        connection->addItemToQueue(&b);
        connection->addItemToQueue(&c);
    }
    // B was destroyed at the end of the block above while still waiting, which leaves only C.
    EXPECT_EQ(connection->queuedCount(), 1);
    // Holding ends before A's answer is released, so that C's call, which follows at once, is
    // answered without a release of its own.
    daemon.hold(false);
    daemon.release();
    ASSERT_TRUE(test::waitUntil([&] { return c.results.size() == 1; }));
    EXPECT_EQ(log, QStringList({"A told", "A got", "C told", "C got"}));
}
