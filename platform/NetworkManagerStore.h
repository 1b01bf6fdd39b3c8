#pragma once

// The configuration store built from NetworkManager, where it runs. Its devices are the
// services of the machine (keyed by interface name, as without NetworkManager, so history and
// the chosen service survive NetworkManager coming and going); the name a user gave the
// active connection becomes the service's name. Every VPN and WireGuard connection profile is
// a PPP/VPN service of its own (keyed by the profile's UUID), configured even while it is not
// connected, with NetworkManager's states mapped onto the PPP status values:
//
//   VPN state (NMVpnConnectionState)           PPP status
//   1 prepare                                  1 initialising
//   2 need auth                                5 authenticating
//   3 connect                                  2 connecting the link
//   4 getting IP configuration                 7 negotiating the network
//   5 activated                                8 connected
//   0 unknown, 6 failed, 7 disconnected        0 disconnected
//   active connection (WireGuard): 1 activating -> 2, 2 activated -> 8, 3 deactivating -> 9,
//   anything else -> 0
//
// Connect speed and connect time are not known (0): NetworkManager reports neither.

#include "OXTNamespace.h"

#include "NetworkStats.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace OXT_NS {

struct NetworkManagerDevice {
    QString interface;      // "Interface"
    QString ipInterface;    // "IpInterface": the link IP runs on (ppp0 of a modem), else empty
    uint type = 0;          // "DeviceType"
    uint state = 0;         // "State": 100 activated
    bool port = false;      // a bridge, bond or team port (its controller is the service)
    QString connectionName; // "Id" of the active connection, empty when none
    QStringList ipv4, ipv6;
};

struct NetworkManagerVPN {
    QString uuid;
    QString name;
    QString serviceType; // "vpn.service-type", such as org.freedesktop.NetworkManager.l2tp
    bool wireGuard = false;
    int pppStatus = 0; // mapped as above; 0 when not active
    QString ipInterface;
    QStringList ipv4, ipv6;
};

int pppStatusForVpnState(uint state);
int pppStatusForActiveState(uint state);

// `primaryInterface` goes first; the devices keep NetworkManager's order after it, then the
// VPN services follow.
NetworkStore storeFromNetworkManager(const std::vector<NetworkManagerDevice>& devices,
                                     const std::vector<NetworkManagerVPN>& vpns,
                                     const QString& primaryInterface);

// Watches NetworkManager's name and signals on a bus and reads its state on request.
class NetworkManagerWatch : public QObject {
    Q_OBJECT
public:
    NetworkManagerWatch(QDBusConnection bus, std::function<void()> changed);

    bool isRunning() const { return _running; }
    // Nothing when NetworkManager does not answer.
    std::optional<NetworkStore> store();

private slots:
    void somethingChanged();

private:
    void setRunning(bool running);

    QDBusConnection _bus;
    std::function<void()> _changed;
    bool _running = false;
};

} // namespace OXT_NS
