#pragma once

// The router port-mapping coordinator: learns the external IPv4 address of the network from
// the router, by NAT-PMP to the default gateway first and by UPnP (an Internet gateway device
// found by SSDP, or one at a given location) after, and announces it on the local
// notification centre whenever it changes. Each lookup runs on a thread of its own and hands
// its result to the main thread; a lookup never takes longer than its time-outs.
//
// Settings (environment):
//   OXTAL_NETWORK_LOOKUPS=off   no lookup leaves the machine: the coordinator knows no address
//                               (and the address-echo fetcher fails at once)
//   OXTAL_NATPMP_GATEWAY        "address[:port]" of the NAT-PMP gateway; default: the gateway of
//                               the default route (/proc/net/route), port 5351; "none" skips it
//   OXTAL_IGD_LOCATION          URL of the gateway device's description; default: found by
//                               SSDP discovery; "none" skips UPnP

#include "OXTNamespace.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace OXT_NS {

class ClockTimer;

// The gateway of the default IPv4 route with the lowest metric in a /proc/net/route text, as a
// dotted quad; empty when there is none.
QString parseDefaultGateway(QByteArrayView routeText);

struct PortMapperSettings {
    bool enabled = true;
    QString natpmpGateway; // empty: the default route's gateway; "none": no NAT-PMP
    quint16 natpmpPort = 5351;
    QString igdLocation;      // empty: SSDP discovery; "none": no UPnP
    double natpmpTimeout = 4; // seconds to wait for the gateway's answer
    int discoveryDelayMs = 2000;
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
    static QString lookUp(const PortMapperSettings& settings, const std::atomic<bool>& stop);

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
    std::atomic<bool> _stop{false};
    std::thread _worker;
    std::unique_ptr<ClockTimer> _next;
};

} // namespace OXT_NS
