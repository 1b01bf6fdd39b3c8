// The router lookup's UPnP step against devices of the test's own on 127.0.0.1: the bounded
// reply reader on every kind of reply (whole, in pieces, chunked, too long, cut short), the
// discovery and control parsers, a working gateway device, and hostile ones (a description of
// 2 GB, one that never ends, one without line ends, one that drips a byte every 10 s), each of
// which ends within its bounds with no address and little memory, and a coordinator that stops
// at once with a lookup in flight.

#include "BoundedHttp.h"
#include "ExternalAddressPolicy.h"
#include "NotificationCenter.h"
#include "PortMapper.h"

#include "support/RouterDevices.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>

using namespace oxt;
using test::Device;
using test::DeviceServer;
using test::SsdpResponder;

// ---- The reply reader ------------------------------------------------------------------------

namespace {

struct ReplyCase {
    const char* name;
    QByteArray reply;
    bool close; // the peer closes after the reply
    // The body is compared only for Done. A refused reply must leave it empty, and for NeedMore it
    // is not looked at.
    HttpOutcome outcome;
    QByteArray body;
};

// Fed all at once and then a byte at a time: the outcome must not depend on how it arrives.
HttpOutcome readReply(const QByteArray& reply, bool close, bool bytewise, QByteArray& body,
                      HttpLimits limits = {256, 64}) {
    // The default limits, 256 for the headers and 64 for the body, are small enough for short
    // literals to pass them.
    HttpResponseReader reader(limits);
    HttpOutcome outcome = HttpOutcome::NeedMore;
    if (bytewise) {
        // Stops at the first final outcome, so the reader gets no more bytes once it has decided.
        for (qsizetype i = 0; i < reply.size() && outcome == HttpOutcome::NeedMore; ++i)
            outcome = reader.feed(QByteArrayView(reply).sliced(i, 1));
    } else {
        outcome = reader.feed(reply);
    }
    // The close matters only while the reply is undecided: it completes a body that came without a
    // length, and makes one that is shorter than its announced length malformed.
    if (outcome == HttpOutcome::NeedMore && close)
        outcome = reader.finish();
    body = reader.body();
    return outcome;
}

} // namespace

TEST(HttpResponseReader, EveryKindOfReplyIsReadOrRefusedWithinItsLimits) {
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // 300 filler bytes put the headers past 256 although each line is well formed and the header
    // block ends properly.
    const QByteArray longHeader = ok + "X-Filler: " + QByteArray(300, 'a') + "\r\n\r\n";
    // Some rows sit right at an edge. Chunk size 40 is hexadecimal for 64, which just fills the
    // body limit, so the one byte of the next chunk is too much. The length 2147483648 is refused
    // from the header alone, with two body bytes sent. An endless chunk size line is malformed
    // without any close, so its length must be bounded too. "5;x=y" carries a chunk extension,
    // which is skipped, and the last chunk "0" ends the reply even without the blank line after
    // it.
    const ReplyCase cases[] = {
        {"sized", ok + "Content-Length: 5\r\n\r\nhello", false, HttpOutcome::Done, "hello"},
        {"sized, more after it", ok + "Content-Length: 2\r\n\r\nhello", false, HttpOutcome::Done, "he"},
        {"empty", ok + "Content-Length: 0\r\n\r\n", false, HttpOutcome::Done, ""},
        {"no reason, bare line feeds", "HTTP/1.0 200\ncontent-length: 3\n\nabc", false, HttpOutcome::Done,
         "abc"},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n1\r\n!\r\n0\r\n\r\n", false,
         HttpOutcome::Done, "hello!"},
        {"chunked wins over a length",
         ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n", false,
         HttpOutcome::Done, "hi"},
        {"to the close", ok + "\r\n<root/>", true, HttpOutcome::Done, "<root/>"},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", false, HttpOutcome::NotOK, ""},
        {"a length beyond the limit", ok + "Content-Length: 2147483648\r\n\r\nxx", false,
         HttpOutcome::TooLong, ""},
        {"headers beyond the limit", longHeader, false, HttpOutcome::TooLong, ""},
        {"no line end at all", "HTTP/1.1 200 OK" + QByteArray(400, 'x'), false, HttpOutcome::TooLong, ""},
        {"a body to the close beyond the limit", ok + "\r\n" + QByteArray(65, 'x'), false,
         HttpOutcome::TooLong, ""},
        {"chunks beyond the limit",
         ok + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + QByteArray(64, 'x') + "\r\n1\r\nx\r\n", false,
         HttpOutcome::TooLong, ""},
        {"cut short", ok + "Content-Length: 10\r\n\r\nhello", true, HttpOutcome::Malformed, ""},
        {"headers cut short", ok + "Content-Len", true, HttpOutcome::Malformed, ""},
        {"two lengths", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false,
         HttpOutcome::Malformed, ""},
        {"a signed length", ok + "Content-Length: -1\r\n\r\n", false, HttpOutcome::Malformed, ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, HttpOutcome::Malformed, ""},
        {"a status of letters", "HTTP/1.1 2OO OK\r\n\r\n", false, HttpOutcome::Malformed, ""},
        {"a chunk size of letters", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         HttpOutcome::Malformed, ""},
        {"a chunk without its line end", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhiX\r\n", false,
         HttpOutcome::Malformed, ""},
        {"a chunk size line without end", ok + "Transfer-Encoding: chunked\r\n\r\n1;" + QByteArray(1100, 'e'),
         false, HttpOutcome::Malformed, ""},
        {"chunks cut short", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", true, HttpOutcome::Malformed,
         ""},
        {"still arriving", ok + "Content-Length: 10\r\n\r\nhello", false, HttpOutcome::NeedMore, ""},
    };
    for (const ReplyCase& c : cases) {
        for (const bool bytewise : {false, true}) {
            QByteArray body;
            const HttpOutcome outcome = readReply(c.reply, c.close, bytewise, body);
            // Names are compared instead of enum values so that a failure prints readable words.
            EXPECT_STREQ(httpOutcomeName(outcome), httpOutcomeName(c.outcome))
                << c.name << (bytewise ? ", a byte at a time" : "");
            if (c.outcome == HttpOutcome::Done) {
                EXPECT_EQ(body, c.body) << c.name;
            } else if (c.outcome != HttpOutcome::NeedMore) {
                // A caller must not get part of a reply that was refused, even if some of its body
                // had already arrived.
                EXPECT_TRUE(body.isEmpty()) << c.name;
            }
        }
    }
}

TEST(HttpUrl, OnlyPlainURLsOfAnIPv4HostAreTaken) {
    const auto url = parseHttpUrl("http://192.168.1.1:5000/rootDesc.xml");
    // Asserted, because the lines below dereference the optional.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->port, 5000);
    EXPECT_EQ(url->host, "192.168.1.1:5000");
    EXPECT_EQ(url->path, "/rootDesc.xml");
    // The address is held in network byte order. Converted, 0xC0A80101 reads byte by byte as 192,
    // 168, 1, 1.
    EXPECT_EQ(ntohl(url->address), 0xC0A80101u);
    // The scheme is matched without regard to case; a missing port becomes 80 and a missing path
    // "/".
    const auto bare = parseHttpUrl("HTTP://10.0.0.1");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port, 80);
    EXPECT_EQ(bare->path, "/");
    // The refused forms would be ambiguous or would break the request built from them: 010 can be
    // read as octal 8, a space or line break in the path would end the request line early, 65536
    // is one past the largest port, and a host name would need a lookup.
    for (const char* bad :
         {"https://10.0.0.1/", "http://router.local/desc.xml", "http://10.0.0.1:0/", "http://10.0.0.1:65536/",
          "http://10.0.0.1:80x/", "http://10.0.0.1/a b", "http://10.0.0.1/a\r\nHost: evil", "http://[::1]/",
          "http://010.0.0.1/", "http://", "ftp://10.0.0.1/", ""})
        EXPECT_FALSE(parseHttpUrl(bad)) << bad;
    // The characters are all valid here; the length alone gets this one refused.
    EXPECT_FALSE(parseHttpUrl("http://10.0.0.1/" + QByteArray(600, 'a')));
}

TEST(PortMapperParsers, SearchRepliesAndControlRepliesGiveOnlyWhatTheyHold) {
    // The header name is matched in any case, and the spaces around its value are cut off.
    EXPECT_EQ(parseSsdpLocation("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: "
                                "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nlocation:  "
                                "http://192.168.1.1:5000/rootDesc.xml \r\n\r\n"),
              "http://192.168.1.1:5000/rootDesc.xml");
    // From here on each datagram must give an empty location: an announcement instead of a reply,
    // a status other than 200, a host name instead of an address, no location header, and bytes
    // that are no text at all.
    EXPECT_EQ(parseSsdpLocation("NOTIFY * HTTP/1.1\r\nLOCATION: http://192.168.1.1/\r\n\r\n"), "");
    EXPECT_EQ(parseSsdpLocation("HTTP/1.1 404 Not Found\r\nLOCATION: http://192.168.1.1/\r\n\r\n"), "");
    EXPECT_EQ(parseSsdpLocation("HTTP/1.1 200 OK\r\nLOCATION: http://gateway.lan/\r\n\r\n"), "");
    EXPECT_EQ(parseSsdpLocation("HTTP/1.1 200 OK\r\nST: x\r\n\r\n"), "");
    EXPECT_EQ(parseSsdpLocation(QByteArray(1400, '\0')), "");

    // %1 marks the place of the address. replace() changes its array in place, so each use below
    // works on a copy.
    const QByteArray envelope =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
        "<NewExternalIPAddress>%1</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></"
        "s:Envelope>";
    EXPECT_EQ(parseExternalAddressReply(QByteArray(envelope).replace("%1", "198.51.100.7")), "198.51.100.7");
    // 4000 digits are cut to 64, which bounds what a device can hand on as an address.
    EXPECT_EQ(parseExternalAddressReply(QByteArray(envelope).replace("%1", QByteArray(4000, '9'))).size(),
              64);
    // An address inside a fault does not count, although its element has the right name.
    EXPECT_EQ(parseExternalAddressReply(
                  "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>501</errorCode>"
                  "<NewExternalIPAddress>198.51.100.7</NewExternalIPAddress></UPnPError></detail></s:Fault>"
                  "</s:Body></s:Envelope>"),
              "");
    // Broken XML ends in an empty result, even with the wanted tag name cut off at the end.
    EXPECT_EQ(parseExternalAddressReply("<<<<>>>><NewExternalIPAddress"), "");
    EXPECT_EQ(parseExternalAddressReply(""), "");
}

TEST(PortMapperSettings, TheRoutersAddressesComeFromTheEnvironment) {
    // Read before the loop sets anything, so the defaults hold only if neither variable is set
    // when the test starts.
    const PortMapperSettings defaults = PortMapperSettings::fromEnvironment();
    EXPECT_EQ(defaults.ssdpAddress, "239.255.255.250");
    EXPECT_EQ(defaults.ssdpPort, 1900);
    EXPECT_EQ(defaults.natpmpGateway, "");
    struct Case {
        const char* value;
        const char* address;
        quint16 port;
    };
    // Without a port the default 1900 stays. A port of 0 or one that is no number turns the whole
    // setting into "none" instead of falling back to the default. A 0 in the last column means
    // that the port is not checked.
    for (const Case& c :
         {Case{"127.0.0.1:1901", "127.0.0.1", 1901}, Case{"10.0.0.1", "10.0.0.1", 1900},
          Case{"10.0.0.1:0", "none", 0}, Case{"10.0.0.1:x", "none", 0}, Case{"none", "none", 1900}}) {
        // Both variables get the same text, since the address part is read alike for both; only
        // the discovery setting has its port checked.
        qputenv("OXTAL_SSDP_ADDRESS", c.value);
        qputenv("OXTAL_NATPMP_GATEWAY", c.value);
        const PortMapperSettings settings = PortMapperSettings::fromEnvironment();
        EXPECT_EQ(settings.ssdpAddress, c.address) << c.value;
        EXPECT_EQ(settings.natpmpGateway, c.address) << c.value;
        if (c.port != 0) {
            EXPECT_EQ(settings.ssdpPort, c.port) << c.value;
        }
    }
    // The environment belongs to the whole process, so later tests would otherwise read the last
    // case's "none".
    qunsetenv("OXTAL_SSDP_ADDRESS");
    qunsetenv("OXTAL_NATPMP_GATEWAY");
}

// ---- Devices of the test's own ---------------------------------------------------------------

namespace {

// The service sits three devices deep, as in a real gateway's description, so a parser that looks
// only at the outer device would not find the control URL.
QByteArray description(const QByteArray& controlUrl) {
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList><service>"
           "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>" +
           controlUrl +
           "</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service></"
           "serviceList>"
           "</device></deviceList></device></deviceList></device></root>";
}

QByteArray sized(const QByteArray& body) {
    // The length is taken from the body, so the reader can finish without waiting for the
    // connection to close.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

QByteArray chunked(const QByteArray& body) {
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Pieces of up to 100 bytes with their size in hexadecimal: a body of 250 bytes goes out as
    // chunks headed 64, 64 and 32, then the closing 0.
    for (qsizetype at = 0; at < body.size(); at += 100) {
        const QByteArray piece = body.mid(at, 100);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

QByteArray controlReply(const QByteArray& address) {
    return sized(
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<s:Body><u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
        "<NewExternalIPAddress>" +
        address + "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>");
}

// UPnP only, discovery at the responder, short bounds.
PortMapperSettings upnpAt(quint16 ssdpPort, double httpTimeout = 1, double upnpTimeout = 4) {
    // Settings not named here keep their defaults. NAT-PMP is switched off with "none", so that an
    // address can come only from the UPnP step.
    PortMapperSettings settings;
    settings.natpmpGateway = QStringLiteral("none");
    settings.ssdpAddress = QStringLiteral("127.0.0.1");
    settings.ssdpPort = ssdpPort;
    // This one is in milliseconds, while the two timeouts below are in seconds.
    settings.discoveryDelayMs = 1000;
    settings.httpTimeout = httpTimeout;
    settings.upnpTimeout = upnpTimeout;
    return settings;
}

// The most memory this process has held since the last reset, in bytes.
void resetPeakMemory() {
    // Writing 5 makes the Linux kernel reset the peak resident size, the figure that peakMemory()
    // reads back.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
qint64 peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   12345 kB" loses its six-character label, and its first word times
    // 1024 gives 12641280 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace

TEST(PortMapperUPnP, AGatewayDeviceFoundByDiscoveryGivesItsAddress) {
    // One control server serves both rounds, while each round gets a new description server and
    // responder.
    DeviceServer control(Device::Answer, controlReply("198.51.100.7"));
    // The description must be understood the same with a length and in chunks.
    for (const bool chunkedDescription : {false, true}) {
        const QByteArray body = description(control.url("/ctl/IPConn"));
        DeviceServer device(Device::Answer, chunkedDescription ? chunked(body) : sized(body));
        SsdpResponder responder({device.url("/rootDesc.xml")});
        QStringList steps;
        StopSignal stop;
        EXPECT_EQ(PortMapper::upnpLookUp(upnpAt(responder.port()), stop, &steps), "198.51.100.7");
        // The steps are compared as a whole, so an additional request or a retry would fail the
        // test as well.
        EXPECT_EQ(steps, QStringList({"description " + device.url("/rootDesc.xml") + ": done",
                                      "control " + control.url("/ctl/IPConn") + ": done"}));
        EXPECT_TRUE(device.lastRequest().startsWith("GET /rootDesc.xml HTTP/1.1\r\n"));
    }
    // Read after the loop, so this is the request of the second round.
    const QByteArray asked = control.lastRequest();
    EXPECT_TRUE(asked.startsWith("POST /ctl/IPConn HTTP/1.1\r\n")) << asked.toStdString();
    EXPECT_TRUE(asked.contains(
        "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#GetExternalIPAddress\""));
    EXPECT_TRUE(asked.contains(
        "<u:GetExternalIPAddress xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"));

    // A description given by the settings is asked without discovery.
    DeviceServer device(Device::Answer, sized(description(control.url("/ctl/IPConn"))));
    // No responder of this test listens on port 1, so the result can only come by way of
    // igdLocation.
    PortMapperSettings settings = upnpAt(1);
    settings.igdLocation = QString::fromLatin1(device.url("/rootDesc.xml"));
    StopSignal stop;
    EXPECT_EQ(PortMapper::upnpLookUp(settings, stop), "198.51.100.7");
}

TEST(PortMapperUPnP, AHostileDeviceEndsWithinItsBoundsWithNoAddressAndLittleMemory) {
    struct Case {
        Device device;
        const char* outcome;
    };
    // The reader's limits end the first three. The slow device stays below those limits and has to
    // be ended by the one-second HTTP timeout.
    for (const Case& c : {Case{Device::Huge, "too long"}, Case{Device::Endless, "too long"},
                          Case{Device::NoLineEnds, "too long"}, Case{Device::Drip, "timed out"}}) {
        DeviceServer device(c.device);
        SsdpResponder responder({device.url("/rootDesc.xml")});
        // Reset after the servers are set up, so that the peak belongs to this case's lookup and
        // not to an earlier one.
        resetPeakMemory();
        QStringList steps;
        StopSignal stop;
        EXPECT_EQ(PortMapper::upnpLookUp(upnpAt(responder.port()), stop, &steps), "") << deviceName(c.device);
        // A single step: after a failed description there is no control URL to ask.
        EXPECT_EQ(steps, QStringList{"description " + device.url("/rootDesc.xml") + ": " + c.outcome})
            << deviceName(c.device);
        const qint64 peak = peakMemory();
        // 64 << 20 is 67108864 bytes, far less than the 2 GB that one of the devices announces, so
        // a lookup that buffered the whole reply would show here.
        EXPECT_LT(peak, 64 << 20) << deviceName(c.device);
        std::printf("%s: peak memory %lld KB\n", deviceName(c.device), static_cast<long long>(peak / 1024));
    }

    // A hostile device among the replies does not keep the lookup from the next one.
    DeviceServer control(Device::Answer, controlReply("203.0.113.9"));
    DeviceServer good(Device::Answer, sized(description(control.url("/ctl"))));
    DeviceServer huge(Device::Huge);
    DeviceServer drip(Device::Drip);
    SsdpResponder responder({huge.url("/a.xml"), drip.url("/b.xml"), good.url("/c.xml")});
    // All three replies are waited for, however busy the machine.
    PortMapperSettings three = upnpAt(responder.port(), 1, 60);
    // Both waits are 30 s, inside the 60 s for the whole step. The HTTP timeout stays at one
    // second, so the dripping device uses up little of that.
    three.discoveryDelayMs = three.discoveryGraceMs = 30'000;
    // As many as the responder has locations, so the good device is not cut from the list.
    three.maxDevices = 3;
    StopSignal stop;
    EXPECT_EQ(PortMapper::upnpLookUp(three, stop), "203.0.113.9");

    // A control reply that never ends is refused like a description.
    DeviceServer endlessControl(Device::Endless);
    DeviceServer device(Device::Answer, sized(description(endlessControl.url("/ctl"))));
    // The description is valid here, so the lookup gets as far as the control request before it
    // meets the endless reply.
    PortMapperSettings settings = upnpAt(1);
    settings.igdLocation = QString::fromLatin1(device.url("/rootDesc.xml"));
    QStringList steps;
    EXPECT_EQ(PortMapper::upnpLookUp(settings, stop, &steps), "");
    // Entry 0 is the description, entry 1 the control request. value() gives an empty string if
    // the list is shorter, so a missing step fails the comparison without an out-of-range access.
    EXPECT_EQ(steps.value(1), "control " + endlessControl.url("/ctl") + ": too long");
}

TEST(PortMapperUPnP, TheMenuShowsNotAvailableAfterAHostileDevice) {
    DeviceServer device(Device::Endless);
    SsdpResponder responder({device.url("/rootDesc.xml")});
    // Installed before the policy is set up, because the policy is not handed a mapper and has to
    // use the shared one.
    PortMapper::setSharedPortMapper(std::make_unique<PortMapper>(upnpAt(responder.port())));
    QStringList display;
    ExternalAddressPolicy policy([&](const QString& text) { display << text; });
    policy.setup();
    policy.loadNotifications();
    // The lookup's result comes later, so the test waits for the first text and then compares the
    // whole list: "N/A" must be the only text shown.
    EXPECT_TRUE(test::waitUntil([&] { return !display.isEmpty(); }));
    EXPECT_EQ(display, QStringList{"N/A"});
    // One connection means that the refused description was not asked for again.
    EXPECT_EQ(device.connections(), 1);
    // The policy lets go first, while the shared mapper still exists; only then is the mapper
    // taken down.
    policy.partialUnload();
    PortMapper::cleanup();
}

TEST(PortMapperUPnP, StoppingTheCoordinatorDoesNotWaitForALookupInFlight) {
    // Bounds of five minutes: only the stop can end these lookups within the test.
    DeviceServer drip(Device::Drip);
    SsdpResponder responder({drip.url("/rootDesc.xml")});
    // The two 300s replace the short bounds of one and four seconds, so no timeout can end the
    // lookup on its own.
    auto mapper = std::make_unique<PortMapper>(upnpAt(responder.port(), 300, 300));
    mapper->start();
    // The stop must meet a request that is really under way. Without this wait the mapper could be
    // destroyed before its lookup had begun.
    ASSERT_TRUE(test::waitUntil([&] { return drip.connections() == 1; }));
    QElapsedTimer stopping;
    stopping.start();
    // The destructor is what is being timed: it has to stop the lookup and return.
    mapper.reset();
    // Far above what a loaded machine needs, far below the lookup's own bound.
    EXPECT_LT(stopping.elapsed(), 30'000);

    // In discovery, with nobody answering.
    SsdpResponder silent({});
    PortMapperSettings settings = upnpAt(silent.port(), 300, 300);
    // 300'000 ms equals the 300 s of the other bounds, so the search phase does not run out by
    // itself either.
    settings.discoveryDelayMs = 300'000;
    auto searching = std::make_unique<PortMapper>(settings);
    searching->start();
    // At least one, because a search may be sent more than once before this is checked.
    ASSERT_TRUE(test::waitUntil([&] { return silent.searches() >= 1; }));
    stopping.restart();
    // The same stop as before, but this time it has to break the wait for search replies, not a
    // transfer.
    searching.reset();
    EXPECT_LT(stopping.elapsed(), 30'000);
}
