/*
 * Finds the network's external IPv4 address by asking the router, and tells observers when it
 * changes. A lookup runs on a worker thread as static functions given a copy of the settings and a
 * stop signal; it tries NAT-PMP first and goes on to UPnP only when that gave no usable address.
 * The worker queues its result to the coordinator, so the address, the busy flag and the timer are
 * never touched by the worker and need no lock. The next lookup is scheduled once a result has
 * arrived, so two never overlap.
 */
#include "PortMapper.h"

#include "Clock.h"
#include "IPv4Address.h"
#include "NotificationCenter.h"
#include "Paths.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <natpmp.h>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpreplyparse.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace OXT_NS {

const QString PortMapper::externalAddressChangedNotification =
    QStringLiteral("OXTPortMapperExternalAddressChanged");

namespace {

std::unique_ptr<PortMapper>& sharedPortMapperSlot() {
    static std::unique_ptr<PortMapper> slot;
    return slot;
}

using SteadyClock = std::chrono::steady_clock;

bool skipped(const QString& setting) {
    return setting == QLatin1String("none");
}

// The cast is needed because seconds held in a double do not convert implicitly to the clock's
// whole ticks; 0.25 becomes 250 ms from now.
SteadyTime after(double seconds) {
    return SteadyClock::now() +
           std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// NAT-PMP's public-address request to the gateway, waiting no longer than `timeout` seconds
// (libnatpmp's own retries would go on for a minute). Its answer is one datagram of 12 bytes,
// read by the library into a buffer of its own size. Empty when the gateway gave none.
QString natpmpAddress(const QString& gateway, quint16 port, double timeout, const StopSignal& stop) {
    in_addr gatewayAddress{};
    if (inet_pton(AF_INET, gateway.toLatin1().constData(), &gatewayAddress) != 1)
        return {};
    natpmp_t natpmp;
    if (initnatpmp(&natpmp, 1, gatewayAddress.s_addr) < 0)
        return {};
    QString result;
    bool ok = true;
    if (port != NATPMP_PORT) {
        // libnatpmp always speaks to port 5351; a gateway elsewhere (a test's responder) gets
        // the library's socket connected to its own port instead.
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr = gatewayAddress;
        // Connecting a datagram socket only sets its peer, so nothing is sent yet. A failure is
        // kept in `ok`, not returned, so that the socket is still closed below.
        ok = ::connect(natpmp.s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    if (ok && sendpublicaddressrequest(&natpmp) >= 0) {
        const SteadyTime deadline = after(timeout);
        // Each pass waits for an answer or the next retry, whichever comes first, then lets the
        // library act; `timeout` bounds all the passes together.
        while (!stop.raised() && SteadyClock::now() < deadline) {
            // Until the library's next retry is due, or the deadline.
            timeval wait{};
            getnatpmprequesttimeout(&natpmp, &wait);
            const auto retry = SteadyClock::now() + std::chrono::seconds(std::max<time_t>(wait.tv_sec, 0)) +
                               std::chrono::microseconds(std::max<suseconds_t>(wait.tv_usec, 0));
            // Ready and timed out are treated alike, because the read below also sends the
            // library's next request when one is due. Leaving it out after a timeout would leave a
            // lost request unrepeated.
            if (waitForDescriptor(natpmp.s, POLLIN, std::min(deadline, retry), stop) == WaitResult::Stopped)
                break;
            natpmpresp_t response;
            const int r = readnatpmpresponseorretry(&natpmp, &response);
            if (r == NATPMP_TRYAGAIN)
                continue;
            if (r == 0 && response.type == NATPMP_RESPTYPE_PUBLICADDRESS && response.resultcode == 0) {
                char text[INET_ADDRSTRLEN] = {};
                if (inet_ntop(AF_INET, &response.pnu.publicaddress.addr, text, sizeof text))
                    result = QString::fromLatin1(text);
            }
            break;
        }
    }
    closenatpmp(&natpmp);
    return result;
}

// The device types searched for: a gateway device of either version.
const char* const kSearchTargets[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
};

// A service type as a description gives it, written into a header and an XML attribute: only
// the characters of a URN.
bool isPlainServiceType(const char* type) {
    // A quote or line break let through here would end the attribute or the SOAPAction header
    // early.
    const QByteArrayView text(type);
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
               c == '.' || c == '-' || c == '_';
    });
}

QByteArray userAgent() {
    return QByteArrayLiteral("User-Agent: Linux, UPnP/1.1, OxtalMenus\r\n");
}

QByteArray descriptionRequest(const HttpUrl& url) {
    return "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host + "\r\n" + userAgent() +
           "Connection: close\r\n\r\n";
}

// The service type goes unescaped into both the body's namespace and SOAPAction, so it must have
// passed isPlainServiceType, and both places must name the same type. The body is built first
// because Content-Length needs its size in bytes.
QByteArray externalAddressRequest(const HttpUrl& url, const QByteArray& serviceType) {
    const QByteArray body = "<?xml version=\"1.0\"?>\r\n"
                            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                            "<s:Body><u:GetExternalIPAddress xmlns:u=\"" +
                            serviceType + "\"></u:GetExternalIPAddress></s:Body></s:Envelope>\r\n";
    return "POST " + url.path + " HTTP/1.1\r\nHost: " + url.host + "\r\n" + userAgent() +
           "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nContent-Type: text/xml\r\nSOAPAction: \"" + serviceType +
           "#GetExternalIPAddress\"\r\nConnection: close\r\n\r\n" + body;
}

// What a description names: the control URL of the gateway's connection service and its type.
struct GatewayService {
    QByteArray controlUrl;
    QByteArray serviceType;
};

std::optional<GatewayService> gatewayServiceOf(const QByteArray& description, const QByteArray& location) {
    IGDdatas data{};
    parserootdesc(description.constData(), static_cast<int>(description.size()), &data);
    // Only a WANIPConnection or WANPPPConnection service lands in `first`.
    if (!data.first.servicetype[0] || !isPlainServiceType(data.first.servicetype))
        return std::nullopt;
    UPNPUrls urls{};
    GetUPNPUrls(&urls, &data, location.constData(), 0);
    std::optional<GatewayService> service;
    // Both strings are copied here, before FreeUPNPUrls releases the URL and `data` goes out of
    // scope.
    if (urls.controlURL)
        service = GatewayService{QByteArray(urls.controlURL), QByteArray(data.first.servicetype)};
    FreeUPNPUrls(&urls);
    return service;
}

void note(QStringList* steps, const char* step, QByteArrayView url, HttpOutcome outcome) {
    if (steps)
        *steps << QStringLiteral("%1 %2: %3")
                      .arg(QLatin1String(step), QString::fromLatin1(url),
                           QLatin1String(httpOutcomeName(outcome)));
}

// A router without a connection upstream answers 0.0.0.0; that is no address.
QString usable(const QString& address) {
    return isDottedQuad(address) && address != QLatin1String("0.0.0.0") ? address : QString();
}

} // namespace

// Goes through the lines and keeps the best route so far. The heading line drops out by itself, as
// its second column is not 00000000. On equal metrics the earlier line stays, since only a lower
// one replaces it.
QString parseDefaultGateway(QByteArrayView routeText) {
    QString best;
    qulonglong bestMetric = ~0ULL;
    for (const QByteArray& line : routeText.toByteArray().split('\n')) {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hexadecimal, host order)
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 8 || f[1] != "00000000" || f[7] != "00000000")
            continue;
        bool ok = false, flagsOk = false, metricOk = false;
        const quint32 gateway = f[2].toUInt(&ok, 16);
        const uint flags = f[3].toUInt(&flagsOk, 16);
        const qulonglong metric = f[6].toULongLong(&metricOk);
        constexpr uint up = 0x1, viaGateway = 0x2; // RTF_UP, RTF_GATEWAY
        // Both flags are required: 0003 passes, while 0001 is a route that is up but leads
        // straight onto a link, with no gateway to ask.
        if (!ok || !flagsOk || !metricOk || (flags & (up | viaGateway)) != (up | viaGateway) || gateway == 0)
            continue;
        if (metric < bestMetric) {
            bestMetric = metric;
            in_addr address{};
            // No htonl here: stored unchanged, the number regains the kernel's byte order. On a
            // little-endian machine the text 0100000A becomes the bytes 0A 00 00 01.
            address.s_addr = gateway; // the file shows it as the kernel holds it
            char text[INET_ADDRSTRLEN] = {};
            best = inet_ntop(AF_INET, &address, text, sizeof text) ? QString::fromLatin1(text) : QString();
        }
    }
    return best;
}

QByteArray parseSsdpLocation(QByteArrayView datagram) {
    const QList<QByteArray> lines = datagram.toByteArray().replace("\r\n", "\n").split('\n');
    const QByteArray& status = lines.value(0);
    // "HTTP/1.1 200" is 12 characters long with " 200" at offset 8, so the minor version is one
    // character and the code must follow it directly.
    if (!status.startsWith("HTTP/1.") || status.size() < 12 || status.mid(8, 4) != " 200")
        return {};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare("LOCATION", Qt::CaseInsensitive) == 0) {
            const QByteArray location = line.sliced(colon + 1).trimmed();
            // The first LOCATION decides: when its URL cannot be parsed the whole reply counts as
            // none, and later headers are not tried.
            return parseHttpUrl(location) ? location : QByteArray();
        }
    }
    return {};
}

QString parseExternalAddressReply(QByteArrayView body) {
    NameValueParserData data{};
    ParseNameValue(body.data(), static_cast<int>(body.size()), &data);
    QString address;
    if (!GetValueFromNameValueList(&data, "errorCode")) {
        // The value points into the list, so it is copied before the list is cleared. At most 64
        // characters are taken, where a dotted quad needs 15.
        if (const char* value = GetValueFromNameValueList(&data, "NewExternalIPAddress"))
            address = QString::fromLatin1(value, qsizetype(strnlen(value, 64)));
    }
    ClearNameValueList(&data);
    return address;
}

namespace {

// An "address[:port]" setting, when set: a port that is not one turns the step off ("none").
void readAddressSetting(const char* name, QString& address, quint16& port) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        return;
    const qsizetype colon = value.indexOf(u':');
    // Without a colon the port keeps its default. In ":6000" the address comes out empty, which
    // for NAT-PMP still means the default route's gateway, now asked at port 6000.
    address = colon < 0 ? value : value.left(colon);
    if (colon < 0)
        return;
    bool ok = false;
    port = value.mid(colon + 1).toUShort(&ok);
    if (!ok || port == 0)
        address = QStringLiteral("none");
}

} // namespace

PortMapperSettings PortMapperSettings::fromEnvironment() {
    PortMapperSettings settings;
    settings.enabled = qEnvironmentVariable("OXTAL_NETWORK_LOOKUPS") != QLatin1String("off");
    readAddressSetting("OXTAL_NATPMP_GATEWAY", settings.natpmpGateway, settings.natpmpPort);
    readAddressSetting("OXTAL_SSDP_ADDRESS", settings.ssdpAddress, settings.ssdpPort);
    settings.igdLocation = qEnvironmentVariable("OXTAL_IGD_LOCATION");
    // The routing table of the machine the run shows (a fixture machine under OXTAL_SYSROOT).
    const QString sysroot = qEnvironmentVariable("OXTAL_SYSROOT");
    if (!sysroot.isEmpty())
        settings.routeFile = sysroot + QStringLiteral("/proc/net/route");
    return settings;
}

QString PortMapper::lookUp(const PortMapperSettings& settings, const StopSignal& stop) {
    if (!settings.enabled)
        return {};
    QString address;
    if (!skipped(settings.natpmpGateway)) {
        QString gateway = settings.natpmpGateway;
        // If the route file cannot be opened or holds no default route, the gateway stays empty
        // and only the NAT-PMP step is left out; UPnP still gets its turn.
        if (gateway.isEmpty()) {
            QFile routes(settings.routeFile);
            if (routes.open(QIODevice::ReadOnly))
                gateway = parseDefaultGateway(routes.read(1 << 20));
        }
        if (!gateway.isEmpty())
            address = usable(natpmpAddress(gateway, settings.natpmpPort, settings.natpmpTimeout, stop));
    }
    if (address.isEmpty() && !stop.raised() && !skipped(settings.igdLocation))
        address = usable(upnpLookUp(settings, stop));
    return address;
}

QList<QByteArray> PortMapper::discoverLocations(const PortMapperSettings& settings, SteadyTime deadline,
                                                const StopSignal& stop) {
    QList<QByteArray> locations;
    in_addr group{};
    if (skipped(settings.ssdpAddress) ||
        inet_pton(AF_INET, settings.ssdpAddress.toLatin1().constData(), &group) != 1)
        return locations;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return locations;
    const unsigned char ttl = 2; // the local network, as the protocol asks
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(settings.ssdpPort);
    target.sin_addr = group;
    // Sent as MX, the seconds over which devices may spread their replies. The default 2000 ms
    // gives 2; 500 ms divides to 0 and is raised to 1.
    const int waitSeconds = std::clamp(settings.discoveryDelayMs / 1000, 1, 5);
    auto search = [&] {
        for (const char* type : kSearchTargets) {
            const QByteArray request =
                "M-SEARCH * HTTP/1.1\r\nHOST: " + settings.ssdpAddress.toLatin1() + ':' +
                QByteArray::number(settings.ssdpPort) + "\r\nST: " + QByteArray(type) +
                "\r\nMAN: \"ssdp:discover\"\r\nMX: " + QByteArray::number(waitSeconds) + "\r\n\r\n";
            ::sendto(fd, request.constData(), static_cast<size_t>(request.size()), 0,
                     reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
    };
    search();
    const SteadyTime searchEnd = std::min(deadline, after(settings.discoveryDelayMs / 1000.0));
    SteadyTime resend = SteadyClock::now() + (searchEnd - SteadyClock::now()) / 2;
    // Once a device has answered, others get a short while more, not the whole search time.
    SteadyTime end = searchEnd;
    char datagram[1536];
    while (locations.size() < settings.maxDevices) {
        const SteadyTime wake = std::min(end, resend);
        const WaitResult waited = waitForDescriptor(fd, POLLIN, wake, stop);
        if (waited == WaitResult::Stopped)
            break;
        if (waited == WaitResult::TimedOut) {
            // The wait ended either at `end` or at the half-way resend. Once the resend has
            // passed, its time is moved to the far future, so later waits run to `end`.
            if (SteadyClock::now() >= end)
                break;
            if (locations.isEmpty())
                search(); // a datagram may have been lost
            resend = SteadyTime::max();
            continue;
        }
        // One reply per datagram; one larger than any search reply is no reply.
        const ssize_t n = ::recv(fd, datagram, sizeof datagram, MSG_TRUNC);
        // With MSG_TRUNC the call returns the datagram's true length, so one that did not fit
        // shows as more than 1536 and is dropped, not parsed cut short.
        if (n <= 0 || static_cast<size_t>(n) > sizeof datagram)
            continue;
        const QByteArray location = parseSsdpLocation(QByteArrayView(datagram, n));
        if (!location.isEmpty() && !locations.contains(location)) {
            locations << location;
            // `end` can only move earlier. With the defaults a first answer at 400 ms sets it to
            // 650 ms, and a second at 500 ms leaves it there.
            end = std::min(end, after(settings.discoveryGraceMs / 1000.0));
        }
    }
    ::close(fd);
    return locations;
}

QString PortMapper::upnpLookUp(const PortMapperSettings& settings, const StopSignal& stop,
                               QStringList* steps) {
    // One deadline covers discovery and every exchange, and an exchange gets the shorter of its
    // own limit and what is left. With the defaults discovery may use 2 s of the 12, leaving room
    // for two exchanges of 5 s.
    const SteadyTime deadline = after(settings.upnpTimeout);
    const QList<QByteArray> locations = settings.igdLocation.isEmpty()
                                            ? discoverLocations(settings, deadline, stop)
                                            : QList<QByteArray>{settings.igdLocation.toUtf8()};
    for (const QByteArray& location : locations) {
        if (stop.raised() || SteadyClock::now() >= deadline)
            break;
        const std::optional<HttpUrl> descriptionUrl = parseHttpUrl(location);
        if (!descriptionUrl) {
            note(steps, "description", location, HttpOutcome::Unreachable);
            continue;
        }
        const HttpReply description =
            httpExchange(*descriptionUrl, descriptionRequest(*descriptionUrl), settings.descriptionLimits,
                         std::min(deadline, after(settings.httpTimeout)), stop);
        note(steps, "description", location, description.outcome);
        if (description.outcome != HttpOutcome::Done)
            continue;
        const std::optional<GatewayService> service = gatewayServiceOf(description.body, location);
        // No connection service and a control URL that does not parse end alike: the next location
        // is tried, and no control step is noted.
        const std::optional<HttpUrl> controlUrl = service ? parseHttpUrl(service->controlUrl) : std::nullopt;
        if (!controlUrl)
            continue;
        const HttpReply control =
            httpExchange(*controlUrl, externalAddressRequest(*controlUrl, service->serviceType),
                         settings.controlLimits, std::min(deadline, after(settings.httpTimeout)), stop);
        note(steps, "control", service->controlUrl, control.outcome);
        if (control.outcome != HttpOutcome::Done)
            continue;
        const QString address = usable(parseExternalAddressReply(control.body));
        if (!address.isEmpty())
            return address;
    }
    return {};
}

// Makes the coordinator without starting it; start() is a separate call. The pointer is good until
// setSharedPortMapper or cleanup destroys the object.
PortMapper* PortMapper::sharedPortMapper() {
    auto& slot = sharedPortMapperSlot();
    if (!slot)
        slot = std::make_unique<PortMapper>();
    return slot.get();
}

void PortMapper::setSharedPortMapper(std::unique_ptr<PortMapper> mapper) {
    sharedPortMapperSlot() = std::move(mapper);
}

void PortMapper::cleanup() {
    sharedPortMapperSlot().reset();
}

PortMapper::PortMapper(PortMapperSettings settings) : _settings(std::move(settings)) {}

PortMapper::~PortMapper() {
    // The timer goes first so that it cannot begin another lookup. The join has to come before the
    // members are destroyed, because the worker uses `_stop` and posts to `this`.
    _next.reset();
    // Every wait of the worker ends at this; what is left of a lookup is parsing what it read.
    _stop.raise();
    if (_worker.joinable())
        _worker.join();
}

void PortMapper::start() {
    if (_started)
        return;
    _started = true;
    refresh();
}

void PortMapper::refresh() {
    // A refresh asked for during a lookup is dropped, not queued; the running lookup's result
    // serves it.
    if (_busy || !_started)
        return;
    _next.reset();
    if (!_settings.enabled) {
        // Nothing to ask: say so once, on the next turn, as a lookup would.
        QMetaObject::invokeMethod(
            this, [this] { takeResult({}); }, Qt::QueuedConnection);
        // No timer is set on this path, so a disabled coordinator announces its empty address once
        // and then stays quiet.
        return;
    }
    lookUpInBackground();
}

void PortMapper::lookUpInBackground() {
    // Assigning to a thread that is still joinable would terminate the program, so the finished
    // one is joined first.
    if (_worker.joinable())
        _worker.join(); // the last one has handed over its result already
    _busy = true;
    // The worker gets its own copy of the settings and shares the stop signal with the
    // coordinator.
    _worker = std::thread([this, settings = _settings] {
        const QString address = lookUp(settings, _stop);
        if (_stop.raised())
            return;
        // Queued to the coordinator: dropped unread when it is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, address] {
                // Cleared when the queued call runs, not by the worker. The next round is timed
                // from here too, so the interval runs from the end of one lookup to the start of
                // the next.
                _busy = false;
                takeResult(address);
                scheduleNext();
            },
            Qt::QueuedConnection);
    });
}

void PortMapper::scheduleNext() {
    if (_settings.refreshInterval > 0)
        _next = Clock::sharedClock()->scheduleOnce(_settings.refreshInterval, [this] {
            _next.reset();
            refresh();
        });
}

void PortMapper::takeResult(const QString& address) {
    // `_announced` lets the first result through even when it is empty and so equal to the initial
    // `_address`; observers thus learn that a lookup has ended without finding one.
    if (_announced && address == _address)
        return;
    _announced = true;
    _address = address;
    NotificationCenter::defaultCenter()->postNotification(externalAddressChangedNotification, this);
}

} // namespace OXT_NS
