/*
 * Drives the external-address policy from both ends, with the router's announcements on one side
 * and a loopback HTTP server standing in for the lookup service on the other. One fixture scripts
 * the router by hand; the other runs the real coordinator against a local UDP gateway. Time is a
 * manual clock, while sockets run in real time, so a test moves the clock first and then waits for
 * the network to catch up. The port mapper, IP fetcher and clock are shared objects, so each
 * fixture installs its own before the policy is set up, and unloads the policy before the mapper
 * goes. The last test checks route-table parsing and a disabled coordinator without the policy.
 */
#include "ExternalAddressPolicy.h"

#include "ExternalAddressTestSupport.h"
#include "PortMapper.h"
#include "support/TestEnvironment.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

// Sits in the global namespace because googletest finds PrintTo through the argument's own
// namespace, and that is where QString lives. Failed comparisons then show the text itself.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr double kTen = 36000; // 10:00 of the manual clock's day, in seconds

// A coordinator whose address and announcements the test sets.
class FakePortMapper : public PortMapper {
public:
    FakePortMapper() : PortMapper(disabled()) {}
    void start() override { ++starts; }
    QString externalIPAddress() const override { return address; }
    // The address is stored before the post, so an observer that reads externalIPAddress() in its
    // handler gets the new one. It posts even when the address is unchanged, and the tests use
    // announce("") this way to trigger the policy again.
    void announce(const QString& newAddress) {
        address = newAddress;
        NotificationCenter::defaultCenter()->postNotification(externalAddressChangedNotification, this);
    }
    QString address;
    int starts = 0;

private:
    static PortMapperSettings disabled() {
        PortMapperSettings settings;
        settings.enabled = false;
        return settings;
    }
};

class PolicyTest : public ::testing::Test {
protected:
    // The shared slot takes ownership of the mapper, so a raw pointer is kept for the test; it is
    // valid until cleanup(). The mapper and the fetcher's loopback settings must be in place
    // before setup(), which may start using them.
    PolicyTest() {
        auto mapper = std::make_unique<FakePortMapper>();
        router = mapper.get();
        PortMapper::setSharedPortMapper(std::move(mapper));
        server.reply = okReply("203.0.113.7");
        OXTIPFetcher::sharedFetcher()->setSettings(loopback(server.port()));
        policy.setup();
        policy.loadNotifications();
    }
    ~PolicyTest() override {
        policy.partialUnload();
        PortMapper::cleanup();
    }

    // On an empty list the index is -1, for which value() returns an empty string instead of
    // asserting.
    QString shown() const { return display.value(display.size() - 1); }
    // Moves the manual clock to `time` and waits for the lookups that started on the way.
    void advanceTo(double time) {
        // Clock timers fire during the advance, but the lookups they start still need real socket
        // time. Without the wait, a check of server.connections could run before the connection
        // arrives.
        clock->advanceTo(time);
        EXPECT_TRUE(waitUntil([&] { return !OXTIPFetcher::sharedFetcher()->isActive(); }));
    }

    // Declared first, so the manual clock is installed before the other members are built and
    // removed after they are destroyed. The policy comes last because its callback writes to
    // display.
    ScopedManualClock clock{kTen};
    EchoServer server;
    FakePortMapper* router = nullptr;
    QStringList display;
    ExternalAddressPolicy policy{[this](const QString& text) { display << text; }};
};

TEST_F(PolicyTest, TheRoutersAddressIsShownAndNoLookupRuns) {
    EXPECT_EQ(router->starts, 1);
    router->announce("198.51.100.1");
    EXPECT_EQ(shown(), "198.51.100.1");
    advanceTo(kTen + 7200);
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(PolicyTest, WithoutARouterAddressOneLookupRunsAnHourAtMost) {
    router->announce("");
    EXPECT_EQ(shown(), "N/A");
    advanceTo(kTen + 60);
    // The attempt is stamped when the 60 s wait ends, at 36060, yet no connection has been made;
    // that follows within the next 5 s.
    EXPECT_EQ(policy.externalIPRefreshTime(), kTen + 60);
    EXPECT_EQ(server.connections, 0);
    advanceTo(kTen + 65);
    ASSERT_TRUE(waitUntil([&] { return shown() == "203.0.113.7"; }));
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(policy.fallbackIP(), "203.0.113.7");

    // 10:30: the fetched address stays shown, and nothing is scheduled after 10:31.
    advanceTo(kTen + 1800);
    router->announce("");
    EXPECT_EQ(shown(), "203.0.113.7");
    advanceTo(kTen + 3600 + 60);
    EXPECT_EQ(server.connections, 1);

    // Past the hour since 10:01 the next change looks again; a change within the 60 s wait
    // starts the wait again.
    router->announce("");
    advanceTo(kTen + 3600 + 110);
    router->announce("");
    advanceTo(kTen + 3600 + 160);
    // The change at 11:01:00 would end its wait at 11:02:00, but the one at 11:01:50 moves the end
    // to 11:02:50. At 11:02:40 the stamp therefore still reads 10:01:00.
    EXPECT_EQ(policy.externalIPRefreshTime(), 0 + kTen + 60); // not yet
    advanceTo(kTen + 3600 + 170);
    EXPECT_EQ(policy.externalIPRefreshTime(), kTen + 3600 + 170);
    advanceTo(kTen + 3600 + 175);
    ASSERT_TRUE(waitUntil([&] { return server.connections == 2; }));
}

TEST_F(PolicyTest, AFailedLookupClearsTheFallbackAndHoldsTheNextForAnHour) {
    server.reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    // Calls the handler directly to plant a fallback address without a lookup, so the failure
    // below has something to clear.
    policy.externalIPFetchedFallback({"OxtalMenusExternalIPFetched", nullptr, {{"ip", "192.0.2.9"}}, {}});
    router->announce("");
    EXPECT_EQ(shown(), "192.0.2.9");
    advanceTo(kTen + 65);
    ASSERT_TRUE(waitUntil([&] { return shown() == "N/A"; }));
    EXPECT_TRUE(policy.fallbackIP().isEmpty());
    // Announces at 10:10, 10:20 and so on up to 10:50. The hour counts from the attempt at 10:01,
    // not from a success, so none of these leads to a second connection.
    for (double t = kTen + 600; t < kTen + 3600; t += 600) {
        advanceTo(t);
        router->announce("");
        EXPECT_EQ(shown(), "N/A");
    }
    advanceTo(kTen + 3600 + 60);
    EXPECT_EQ(server.connections, 1);
    router->announce("");
    advanceTo(kTen + 3600 + 130);
    ASSERT_TRUE(waitUntil([&] { return server.connections == 2; }));
}

TEST_F(PolicyTest, TheLatestOfRouterAndFetchedAddressIsShown) {
    router->announce("");
    advanceTo(kTen + 65);
    ASSERT_TRUE(waitUntil([&] { return shown() == "203.0.113.7"; }));
    router->announce("198.51.100.1");
    EXPECT_EQ(shown(), "198.51.100.1");
    policy.externalIPFetchedFallback({"OxtalMenusExternalIPFetched", nullptr, {{"ip", "192.0.2.9"}}, {}});
    EXPECT_EQ(shown(), "192.0.2.9");
    // A failure while the router knows the address leaves what is shown.
    const qsizetype before = display.size();
    policy.externalIPFailedFallback(Notification{});
    // Counting entries also catches the same text being shown again, which comparing shown() would
    // miss.
    EXPECT_EQ(display.size(), before);
    EXPECT_TRUE(policy.fallbackIP().isEmpty());
}

TEST_F(PolicyTest, AfterUnloadALookupInFlightPostsAndShowsNothing) {
    server.closeAfter = false;
    server.reply.clear(); // never answers
    router->announce("");
    // Uses the clock directly because the fixture's advanceTo() waits for the fetcher to go idle,
    // and this lookup stays open.
    clock->advanceTo(kTen + 65);
    // The request must have arrived before the unload; with no peers yet, peerGone() would be true
    // at once and prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !server.lastRequest.isEmpty(); }));
    LookupRecorder results;
    const QStringList before = display;
    policy.partialUnload();
    EXPECT_TRUE(waitUntil([&] { return server.peerGone(); }));
    router->announce("");
    // Two hours cover both the 60 s wait and the hourly limit, so a timer left behind would have
    // fired.
    clock->advance(7200);
    QCoreApplication::processEvents();
    EXPECT_EQ(display, before);
    EXPECT_TRUE(results.results.isEmpty());
    EXPECT_EQ(clock->pendingTimers(), 0);
    EXPECT_EQ(server.connections, 1);
}

// A NAT-PMP gateway on 127.0.0.1: answers the public-address request with `address`, or never
// when it is empty.
class NatPmpResponder : public QObject {
public:
    explicit NatPmpResponder(QByteArray address) : _address(std::move(address)) {
        EXPECT_TRUE(_socket.bind(QHostAddress::LocalHost, 0));
        connect(&_socket, &QUdpSocket::readyRead, this, [this] {
            // Drains the queue, since one readyRead may stand for several datagrams.
            while (_socket.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                QByteArray request(int(_socket.pendingDatagramSize()), '\0');
                _socket.readDatagram(request.data(), request.size(), &from, &port);
                // Counted before the filter, so a silent gateway still shows that it was asked.
                ++requests;
                // The explicit length 2 matters: read as a C string, "\0\0" would be empty.
                if (_address.isEmpty() || request != QByteArray("\0\0", 2))
                    continue;
                // version 0, opcode 128, result 0, seconds since start, the address
                const QByteArray reply = QByteArray("\0\x80\0\0\0\0\0\x2a", 8) + _address;
                _socket.writeDatagram(reply, from, port);
            }
        });
    }
    quint16 port() const { return _socket.localPort(); }
    int requests = 0;

private:
    QByteArray _address;
    QUdpSocket _socket;
};

PortMapperSettings natpmpAt(quint16 port, double timeout = 0.5) {
    PortMapperSettings settings;
    settings.natpmpGateway = QStringLiteral("127.0.0.1");
    settings.natpmpPort = port;
    settings.igdLocation = QStringLiteral("none");
    settings.natpmpTimeout = timeout;
    settings.refreshInterval = 600;
    return settings;
}

class RouterTest : public ::testing::Test {
protected:
    void startWith(const QByteArray& routerAddress) {
        responder = std::make_unique<NatPmpResponder>(routerAddress);
        // The gateway answers from this thread's event loop, which a busy machine may hold up for
        // a while: one that answers is waited for patiently (the wait ends with its answer), one
        // that never does only as long as its test needs.
        const double timeout = routerAddress.isEmpty() ? 0.5 : kPatientWaitMs / 1000.0;
        PortMapper::setSharedPortMapper(std::make_unique<PortMapper>(natpmpAt(responder->port(), timeout)));
        server.reply = okReply("203.0.113.7");
        OXTIPFetcher::sharedFetcher()->setSettings(loopback(server.port()));
        // Registered before setup() so that the first announcement cannot be missed; the null
        // sender accepts any mapper.
        NotificationCenter::defaultCenter()->addObserver(&changes,
                                                         PortMapper::externalAddressChangedNotification,
                                                         nullptr, [this](const Notification&) { ++changed; });
        policy.setup();
        policy.loadNotifications();
        ASSERT_TRUE(waitUntil([&] { return changed == 1; }));
    }
    ~RouterTest() override {
        policy.partialUnload();
        PortMapper::cleanup();
    }

    ScopedManualClock clock{kTen};
    EchoServer server;
    std::unique_ptr<NatPmpResponder> responder;
    QObject changes;
    int changed = 0;
    QStringList display;
    ExternalAddressPolicy policy{[this](const QString& text) { display << text; }};
};

TEST_F(RouterTest, TheGatewaysAnswerIsShown) {
    startWith(QByteArray("\xc6\x33\x64\x05", 4)); // 198.51.100.5
    EXPECT_EQ(PortMapper::sharedPortMapper()->externalIPAddress(), "198.51.100.5");
    // Comparing the whole list also proves that nothing, such as "N/A", was shown before the
    // answer.
    EXPECT_EQ(display, QStringList{"198.51.100.5"});
    clock->advance(3600);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(RouterTest, AGatewayThatNeverAnswersFallsBackOnceAnHourAtMost) {
    startWith({});
    EXPECT_GE(responder->requests, 1);
    EXPECT_EQ(display, QStringList{"N/A"});
    clock->advance(65);
    ASSERT_TRUE(waitUntil([&] { return display.last() == "203.0.113.7"; }));
    // Refreshes every 600 s find no address again: no change, no further lookup.
    for (int i = 0; i < 3; ++i) {
        // One pending timer means the previous round has ended and the next refresh is scheduled.
        // Advancing sooner would move time past nothing, and the wait for a new request would
        // fail.
        ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() == 1; })); // the next refresh
        const int asked = responder->requests;
        clock->advance(600);
        ASSERT_TRUE(waitUntil([&] { return responder->requests > asked; }));
    }
    // Lets the third round finish, so that a change it announced would be counted below.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() == 1; }));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(server.connections, 1);
}

} // namespace

TEST(PortMapper, TheDefaultGatewayComesFromTheRouteWithTheLowestMetric) {
    const QByteArray routes =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n";
    // Addresses are hex with the lowest byte first: 0100000A reads backwards as 0A.00.00.01, or
    // 10.0.0.1. It wins with metric 100 against 600; tun0 has metric 50 but a zero gateway, so it
    // is passed over.
    EXPECT_EQ(parseDefaultGateway(routes), "10.0.0.1");
    EXPECT_EQ(parseDefaultGateway("Iface\tDestination\tGateway\n"), "");

    // Lookups off: the coordinator asks nobody and says once that it knows no address.
    PortMapperSettings off = natpmpAt(1);
    off.enabled = false;
    PortMapper mapper(off);
    QObject observer;
    int changes = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer,
                                                     PortMapper::externalAddressChangedNotification, &mapper,
                                                     [&](const Notification&) { ++changes; });
    // The second start() must not add another announcement.
    mapper.start();
    mapper.start();
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_TRUE(mapper.externalIPAddress().isEmpty());
}
