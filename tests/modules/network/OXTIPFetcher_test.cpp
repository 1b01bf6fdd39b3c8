/*
 * Runs the public address lookup against a local server whose answer the tests script: what it
 * replies, whether it closes afterwards and whether it drips the bytes out. The fetcher announces
 * each outcome, the recorder keeps it as a text, either "failed" or "fetched" with the address,
 * and the tests wait for that text. Delays and the exchange timeout run on a manual clock and so
 * fire when a test advances it, while the socket traffic needs real waiting. Results have to be
 * cleared between two lookups of one test, or the older one is taken for the answer.
 */
#include "OXTIPFetcher.h"

#include "ExternalAddressTestSupport.h"
#include "IPv4Address.h"
#include "support/TestEnvironment.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

// GoogleTest finds this printer by the namespace of its argument. QString lives in the global one,
// so the function has to stay outside the unnamed namespace below to be used in failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

class FetcherTest : public ::testing::Test {
protected:
    ScopedManualClock clock;
    EchoServer server;
    LookupRecorder recorder;
    // Declared last because it needs the server's port. It is also destroyed first, while the
    // clock, the server and the recorder are still there.
    std::unique_ptr<OXTIPFetcher> fetcher = std::make_unique<OXTIPFetcher>(loopback(server.port()));

    // Starts a lookup and waits for its one result.
    QString lookUp() {
        // Expects recorder.results to be empty; a leftover entry would end the wait at once. If
        // nothing arrives in time, value(0) yields an empty string instead of reading past the
        // end.
        fetcher->fetch();
        EXPECT_TRUE(waitUntil([&] { return !recorder.results.isEmpty(); }));
        return recorder.results.value(0);
    }
};

TEST_F(FetcherTest, AGoodReplyIsFetchedWithTheRequestInItsOrder) {
    server.reply = okReply("203.0.113.7");
    EXPECT_EQ(lookUp(), "fetched 203.0.113.7");
    // Compared as a whole, so the order of the headers and the closing blank line count too.
    EXPECT_EQ(QString::fromLatin1(server.lastRequest),
              QString::fromLatin1("GET / HTTP/1.1\r\n"
                                  "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR "
                                  "1.1.4322)\r\n"
                                  "Host: 127.0.0.1:%1\r\n"
                                  "Accept-Language: en\r\n"
                                  "Cache-Control: no-cache\r\n"
                                  "Connection: close\r\n"
                                  "\r\n")
                  .arg(server.port()));
    EXPECT_FALSE(fetcher->isActive());
    // The timer that limits the exchange must go with its result, or it would fire later for a
    // lookup that is over.
    EXPECT_EQ(clock->pendingTimers(), 0);
    EXPECT_EQ(recorder.results.size(), 1);
    // Port 80 is left out of the Host header, while the server's own port is written in the
    // request above.
    EXPECT_TRUE(OXTIPFetcher::request("echo.example", 80).contains("\r\nHost: echo.example\r\n"));
}

TEST_F(FetcherTest, TheBodyIsTrimmedAndOnlyItsContentLengthIsRead) {
    server.reply = okReply(" 198.51.100.23\r\n");
    EXPECT_EQ(lookUp(), "fetched 198.51.100.23");

    // Bytes past the Content-Length (and a peer that keeps the connection) change nothing.
    recorder.results.clear();
    server.lastRequest.clear();
    server.closeAfter = false;
    server.reply = "HTTP/1.0 200 OK\r\ncontent-length: 8\r\n\r\n10.0.0.1 and more";
    EXPECT_EQ(lookUp(), "fetched 10.0.0.1");
}

TEST_F(FetcherTest, BadRepliesFail) {
    // 10 * 1024 * 1024 is 10485760, the length that the "10 MB of body" case announces, so that
    // reply is refused although header and body agree.
    const QByteArray tenMegabytes(10 * 1024 * 1024, '7');
    const struct {
        const char* what;
        QByteArray reply;
    } cases[] = {
        {"status 404", "HTTP/1.1 404 Not Found\r\nContent-Length: 11\r\n\r\n203.0.113.7"},
        {"no Content-Length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n203.0.113.7"},
        {"junk text", okReply("<html>you are here</html>")},
        {"letters for parts", okReply("a.b.c.d")},
        {"an IPv6 address", okReply("2001:db8::1")},
        {"three parts", okReply("203.0.113")},
        {"five parts", okReply("1.2.3.4.5")},
        {"a part over 255", okReply("203.0.113.256")},
        {"10 MB of body", "HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n" + tenMegabytes},
        {"a huge Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n1.2.3.4"},
        {"two Content-Lengths", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Length: 9\r\n\r\n1.2.3.4"},
        {"no CRLF at all", "HTTP/1.1 200 OK\nContent-Length: 7\n\n1.2.3.4"},
        {"a header past 8 KiB", "HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(9000, 'x') + "\r\n\r\n1.2.3.4"},
        {"no header end, endless", "HTTP/1.1 200 OK\r\n" + tenMegabytes},
        {"an empty reply", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.results.clear();
        server.lastRequest.clear();
        server.reply = c.reply;
        EXPECT_EQ(lookUp(), "failed");
        // The same fetcher serves all the cases. One still active would drop the next fetch(), and
        // the wait would end without a result.
        EXPECT_FALSE(fetcher->isActive());
    }
    // The 10 MB were never taken in: the fetcher hung up long before the last of them.
    EXPECT_LT(server.bytesSent, 2 * tenMegabytes.size());
}

TEST_F(FetcherTest, AReplyThatNeverEndsFailsWhenTheExchangeTimesOut) {
    for (const bool drip : {true, false}) {
        SCOPED_TRACE(drip ? "a slow drip" : "no CRLF and no close");
        recorder.results.clear();
        server.lastRequest.clear();
        server.drip = drip;
        server.closeAfter = false;
        // Bare line feeds don't end the header. With the connection held open as well, nothing but
        // the timeout can finish this lookup.
        server.reply =
            drip ? okReply("203.0.113.7") : QByteArray("HTTP/1.1 200 OK\nContent-Length: 7\n\n1.2.3.4");
        fetcher->fetch();
        // Makes sure the exchange is under way before time moves: three bytes of the drip, or the
        // whole unfinished reply.
        ASSERT_TRUE(waitUntil([&] { return server.bytesSent >= (drip ? 3 : server.reply.size()); }));
        EXPECT_TRUE(recorder.results.isEmpty());
        EXPECT_TRUE(fetcher->isActive());
        // The result is checked without waiting, so the timeout has to expire within these 20
        // seconds and report from inside advance().
        clock->advance(20);
        EXPECT_EQ(recorder.results, QStringList{"failed"});
        EXPECT_FALSE(fetcher->isActive());
        EXPECT_TRUE(waitUntil([&] { return server.peerGone(); }));
    }
}

TEST_F(FetcherTest, ARefusedConnectionFails) {
    quint16 closedPort;
    {
        // Borrows a free port from the system and gives it back at the end of the block, which
        // leaves a port where nobody listens.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    fetcher->setSettings(loopback(closedPort));
    EXPECT_EQ(lookUp(), "failed");
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(FetcherTest, LookupsOffFailWithoutAConnection) {
    IPFetcherSettings off = loopback(server.port());
    off.enabled = false;
    fetcher->setSettings(off);
    server.reply = okReply("203.0.113.7");
    EXPECT_EQ(lookUp(), "failed");
    // The failure is still announced, so a listener isn't left waiting, but the server never saw a
    // connection.
    EXPECT_EQ(server.connections, 0);

    // A host setting that would write into the request is refused the same way.
    fetcher->setSettings(loopback(server.port()));
    IPFetcherSettings injected = loopback(server.port());
    // Copied into the request as it stands, this host would end its line early and turn "X-Evil:
    // 1" into a header of its own.
    injected.host = QStringLiteral("127.0.0.1\r\nX-Evil: 1");
    fetcher->setSettings(injected);
    recorder.results.clear();
    EXPECT_EQ(lookUp(), "failed");
    EXPECT_EQ(server.connections, 0);
}

TEST_F(FetcherTest, ADelayedFetchReplacesTheOneScheduledBeforeAndRequestsWhileActiveAreDropped) {
    server.reply = okReply("203.0.113.7");
    server.closeAfter = false;
    server.drip = true; // keeps the lookup active for a while
    // Due at second 5, but the call at second 4 moves it to second 9. Hence there is no connection
    // at second 8 and one at second 9.
    fetcher->fetchAfterDelay(5);
    clock->advance(4);
    fetcher->fetchAfterDelay(5);
    clock->advance(4);
    EXPECT_EQ(server.connections, 0);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return server.connections == 1 && fetcher->isActive(); }));
    // Both calls come during the running lookup. The delayed one would be due within the next two
    // seconds, yet the server still counts a single connection at the end.
    fetcher->fetch();
    fetcher->fetchAfterDelay(1);
    clock->advance(2);
    ASSERT_TRUE(waitUntil([&] { return !recorder.results.isEmpty(); }));
    EXPECT_EQ(recorder.results, QStringList{"fetched 203.0.113.7"});
    EXPECT_EQ(server.connections, 1);
}

TEST_F(FetcherTest, ALookupInFlightAtCleanupLeavesNothingRunningAndPostsNothing) {
    server.closeAfter = false; // reads the request and never answers
    OXTIPFetcher::sharedFetcher()->setSettings(loopback(server.port()));
    OXTIPFetcher::sharedFetcher()->fetch();
    // A request that has been read proves that the connection is open and the exchange running
    // when cleanup comes.
    ASSERT_TRUE(waitUntil([&] { return !server.lastRequest.isEmpty(); }));
    OXTIPFetcher::sharedFetcher()->fetchAfterDelay(5);
    OXTIPFetcher::cleanup();

    EXPECT_EQ(clock->pendingTimers(), 0);
    EXPECT_TRUE(waitUntil([&] { return server.peerGone(); }));
    // An hour is far beyond the timeout and the delay, so a timer that outlived the fetcher would
    // show itself here.
    clock->advance(3600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.results.isEmpty());

    // A fetch queued but not yet started when the fetcher goes never starts either.
    OXTIPFetcher::sharedFetcher()->setSettings(loopback(server.port()));
    // fetch() only queues its start. Cleanup follows before events are processed, so the count of
    // connections stays at the one from the first half.
    OXTIPFetcher::sharedFetcher()->fetch();
    OXTIPFetcher::cleanup();
    QCoreApplication::processEvents();
    clock->advance(3600);
    EXPECT_EQ(server.connections, 1);
    EXPECT_TRUE(recorder.results.isEmpty());
}

// Four parts from 0 to 255, with no sign, no leading zero and nothing around them. A lone 0 is
// fine but "01" is not, and even a trailing space or line feed is refused, so a reply's body has
// to be trimmed before this check.
TEST(IPv4Address, OnlyDottedQuadsCount) {
    for (const char* good : {"0.0.0.0", "203.0.113.7", "255.255.255.255", "10.0.0.1"})
        EXPECT_TRUE(isDottedQuad(QString::fromLatin1(good))) << good;
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "1.2.3.4.", ".1.2.3", "256.0.0.1", "1.2.3.4 ", "a.b.c.d", "01.2.3.4",
          "1..3.4", "1.2.3.1000", "+1.2.3.4", "2001:db8::1", "1.2.3.4\n"})
        EXPECT_FALSE(isDottedQuad(QString::fromLatin1(bad))) << bad;
}

} // namespace
