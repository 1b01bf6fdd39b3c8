#pragma once

// The router port-mapping coordinator: learns the external IPv4 address of the network from
// the router, by NAT-PMP to the default gateway first and by UPnP (an Internet gateway device
// found by SSDP, or one at a given location) after, and announces it on the local
// notification centre whenever it changes. Each lookup runs on a thread of its own and hands
// its result to the main thread. Any host on the local network can answer the discovery, so
// every step is bounded in bytes and in time (the replies are read by our own bounded client,
// BoundedHttp.h, and miniupnpc only parses what it read), and a lookup in flight gives up at
// once when the coordinator stops.
//
// Settings (environment):
//   OXTAL_NETWORK_LOOKUPS=off   no lookup leaves the machine: the coordinator knows no address
//                               (and the address-echo fetcher fails at once)
//   OXTAL_NATPMP_GATEWAY        "address[:port]" of the NAT-PMP gateway; default: the gateway of
//                               the default route (/proc/net/route), port 5351; "none" skips it
//   OXTAL_SSDP_ADDRESS          "address[:port]" the discovery is sent to; default
//                               239.255.255.250:1900 (the SSDP multicast group); "none" skips it
//   OXTAL_IGD_LOCATION          URL of the gateway device's description (an IPv4 literal host);
//                               default: found by SSDP discovery; "none" skips UPnP

#include "OXTNamespace.h"

#include "BoundedHttp.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>

namespace OXT_NS {

class ClockTimer;

// The gateway of the default IPv4 route with the lowest metric in a /proc/net/route text, as a
// dotted quad; empty when there is none.
QString parseDefaultGateway(QByteArrayView routeText);

// The LOCATION of an SSDP search reply ("HTTP/1.x 200", then headers); empty when it is none.
QByteArray parseSsdpLocation(QByteArrayView datagram);

// The external address in a control reply to GetExternalIPAddress (a SOAP envelope); empty
// when it holds none or reports an error.
QString parseExternalAddressReply(QByteArrayView body);

struct PortMapperSettings {
    bool enabled = true;
    QString natpmpGateway; // empty: the default route's gateway; "none": no NAT-PMP
    quint16 natpmpPort = 5351;
    QString ssdpAddress = QStringLiteral("239.255.255.250"); // "none": no discovery
    quint16 ssdpPort = 1900;
    QString igdLocation;      // empty: SSDP discovery; "none": no UPnP
    double natpmpTimeout = 4; // seconds to wait for the gateway's answer
    int discoveryDelayMs = 2000;
    int discoveryGraceMs = 250; // how long others may take to answer once one device has
    double httpTimeout = 5;     // seconds for one exchange with a device (connect, ask, read)
    double upnpTimeout = 12;    // seconds for the whole UPnP step, discovery included
    HttpLimits descriptionLimits{8 * 1024, 64 * 1024};
    HttpLimits controlLimits{8 * 1024, 16 * 1024};
    int maxDevices = 8;           // discovery replies kept
    double refreshInterval = 600; // seconds between lookups
    QString routeFile = QStringLiteral("/proc/net/route");

    static PortMapperSettings fromEnvironment();
};

class PortMapper : public QObject {
    Q_OBJECT
public:
    // Posted on the local centre (object: the coordinator) when the external address changes,
    // and after the first lookup; `externalIPAddress` then holds the new one.
    static const QString externalAddressChangedNotification;

    // The process's coordinator, made on first use with the settings of the environment.
    static PortMapper* sharedPortMapper();
    static void setSharedPortMapper(std::unique_ptr<PortMapper> mapper);
    // Stops the coordinator (waiting for a lookup in flight to give up) and forgets it.
    static void cleanup();

    explicit PortMapper(PortMapperSettings settings = PortMapperSettings::fromEnvironment());
    ~PortMapper() override;

    // Starts looking (at once, then every refreshInterval); further calls do nothing.
    virtual void start();
    // Looks again now, unless a lookup is under way.
    void refresh();
    // The external address, empty while none is known.
    virtual QString externalIPAddress() const { return _address; }

    // One lookup as the worker runs it: NAT-PMP, then UPnP. Empty when neither answered.
    static QString lookUp(const PortMapperSettings& settings, const StopSignal& stop);
    // The UPnP step alone: the description's locations (found by discovery unless the settings
    // name one), each asked in turn until one gives an address. `steps`, when given, receives a
    // line per exchange ("description <url>: <outcome>", "control <url>: <outcome>").
    static QString upnpLookUp(const PortMapperSettings& settings, const StopSignal& stop,
                              QStringList* steps = nullptr);
    // SSDP discovery: the distinct locations of the replies, at most `maxDevices`.
    static QList<QByteArray> discoverLocations(const PortMapperSettings& settings, SteadyTime deadline,
                                               const StopSignal& stop);

protected:
    // Takes a lookup's result on the main thread: announces it when it differs, or when it is
    // the first.
    void takeResult(const QString& address);

private:
    void lookUpInBackground();
    void scheduleNext();

    PortMapperSettings _settings;
    QString _address;
    bool _started = false;
    bool _announced = false;
    bool _busy = false;
    StopSignal _stop;
    std::thread _worker;
    std::unique_ptr<ClockTimer> _next;
};

} // namespace OXT_NS
