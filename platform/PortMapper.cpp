#include "PortMapper.h"

#include "Clock.h"
#include "IPv4Address.h"
#include "NotificationCenter.h"
#include "Paths.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <natpmp.h>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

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

// NAT-PMP's public-address request to the gateway, waiting no longer than `timeout` seconds
// (libnatpmp's own retries would go on for a minute). Empty when the gateway gave none.
QString natpmpAddress(const QString& gateway, quint16 port, double timeout, const std::atomic<bool>& stop) {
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
        ok = ::connect(natpmp.s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    if (ok && sendpublicaddressrequest(&natpmp) >= 0) {
        const auto deadline = SteadyClock::now() + std::chrono::duration<double>(timeout);
        while (!stop && SteadyClock::now() < deadline) {
            timeval wait{};
            getnatpmprequesttimeout(&natpmp, &wait);
            // Wake often enough to notice a stop or the deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
            const long long cap = std::clamp<long long>(left.count(), 0, 100'000);
            const long long asked = wait.tv_sec * 1'000'000LL + wait.tv_usec;
            const long long micros = std::clamp<long long>(asked, 0, cap);
            wait.tv_sec = micros / 1'000'000;
            wait.tv_usec = micros % 1'000'000;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(natpmp.s, &readable);
            if (select(natpmp.s + 1, &readable, nullptr, nullptr, &wait) < 0)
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

// The external address of an Internet gateway device, found at `location` or by SSDP.
QString upnpAddress(const QString& location, int discoveryDelayMs) {
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    int found = 0;
    if (!location.isEmpty()) {
        found =
            UPNP_GetIGDFromUrl(location.toUtf8().constData(), &urls, &data, lanAddress, sizeof lanAddress);
    } else {
        int error = 0;
        UPNPDev* devices =
            upnpDiscover(discoveryDelayMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
        if (devices) {
            found = UPNP_GetValidIGD(devices, &urls, &data, lanAddress, sizeof lanAddress);
            freeUPNPDevlist(devices);
        }
    }
    QString result;
    if (found) {
        char external[40] = {};
        if (urls.controlURL && UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, external) ==
                                   UPNPCOMMAND_SUCCESS)
            result = QString::fromLatin1(external, qsizetype(strnlen(external, sizeof external)));
        FreeUPNPUrls(&urls);
    }
    return result;
}

// A router without a connection upstream answers 0.0.0.0; that is no address.
QString usable(const QString& address) {
    return isDottedQuad(address) && address != QLatin1String("0.0.0.0") ? address : QString();
}

} // namespace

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
        if (!ok || !flagsOk || !metricOk || (flags & (up | viaGateway)) != (up | viaGateway) || gateway == 0)
            continue;
        if (metric < bestMetric) {
            bestMetric = metric;
            in_addr address{};
            address.s_addr = gateway; // the file shows it as the kernel holds it
            char text[INET_ADDRSTRLEN] = {};
            best = inet_ntop(AF_INET, &address, text, sizeof text) ? QString::fromLatin1(text) : QString();
        }
    }
    return best;
}

PortMapperSettings PortMapperSettings::fromEnvironment() {
    PortMapperSettings settings;
    settings.enabled = qEnvironmentVariable("OXTAL_NETWORK_LOOKUPS") != QLatin1String("off");
    const QString gateway = qEnvironmentVariable("OXTAL_NATPMP_GATEWAY");
    const qsizetype colon = gateway.indexOf(u':');
    settings.natpmpGateway = colon < 0 ? gateway : gateway.left(colon);
    if (colon >= 0) {
        bool ok = false;
        settings.natpmpPort = gateway.mid(colon + 1).toUShort(&ok);
        if (!ok || settings.natpmpPort == 0)
            settings.natpmpGateway = QStringLiteral("none");
    }
    settings.igdLocation = qEnvironmentVariable("OXTAL_IGD_LOCATION");
    // The routing table of the machine the run shows (a fixture machine under OXTAL_SYSROOT).
    const QString sysroot = qEnvironmentVariable("OXTAL_SYSROOT");
    if (!sysroot.isEmpty())
        settings.routeFile = sysroot + QStringLiteral("/proc/net/route");
    return settings;
}

QString PortMapper::lookUp(const PortMapperSettings& settings, const std::atomic<bool>& stop) {
    if (!settings.enabled)
        return {};
    QString address;
    if (!skipped(settings.natpmpGateway)) {
        QString gateway = settings.natpmpGateway;
        if (gateway.isEmpty()) {
            QFile routes(settings.routeFile);
            if (routes.open(QIODevice::ReadOnly))
                gateway = parseDefaultGateway(routes.read(1 << 20));
        }
        if (!gateway.isEmpty())
            address = usable(natpmpAddress(gateway, settings.natpmpPort, settings.natpmpTimeout, stop));
    }
    if (address.isEmpty() && !stop && !skipped(settings.igdLocation))
        address = usable(upnpAddress(settings.igdLocation, settings.discoveryDelayMs));
    return address;
}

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
    _next.reset();
    _stop = true;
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
    if (_busy || !_started)
        return;
    _next.reset();
    if (!_settings.enabled) {
        // Nothing to ask: say so once, on the next turn, as a lookup would.
        QMetaObject::invokeMethod(
            this, [this] { takeResult({}); }, Qt::QueuedConnection);
        return;
    }
    lookUpInBackground();
}

void PortMapper::lookUpInBackground() {
    if (_worker.joinable())
        _worker.join(); // the last one has handed over its result already
    _busy = true;
    _worker = std::thread([this, settings = _settings] {
        const QString address = lookUp(settings, _stop);
        if (_stop)
            return;
        // Queued to the coordinator: dropped unread when it is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, address] {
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
    if (_announced && address == _address)
        return;
    _announced = true;
    _address = address;
    NotificationCenter::defaultCenter()->postNotification(externalAddressChangedNotification, this);
}

} // namespace OXT_NS
