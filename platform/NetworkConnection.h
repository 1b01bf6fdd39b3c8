#pragma once

// A dial-up or VPN service's connection, controlled through NetworkManager (where it runs on
// the system bus, or on the session bus with OXTAL_NETWORKMANAGER_BUS=session). The service key
// is the one the configuration store gives it: a connection profile's UUID for VPN and
// WireGuard services, the interface name for a modem device.
//
//   status       a VPN profile: its active connection's state (none: disconnected); a device:
//                its state (30 disconnected, 40-90 connecting, 100 connected, 110 deactivating);
//                invalid when NetworkManager does not know the service or does not answer
//   start        ActivateConnection of the profile (or of the device with its best profile)
//   stop         DeactivateConnection of the profile's active connection, Disconnect of a device
//
// Calls wait at most 2 s for NetworkManager; starting and stopping do not wait for the link.

#include "OXTNamespace.h"

#include <QString>
#include <QVariantMap>

namespace OXT_NS {

class NetworkConnection {
public:
    enum class State { Invalid, Disconnected, Connecting, Connected, Disconnecting };

    explicit NetworkConnection(QString serviceKey);

    State status() const;
    // `options`: the dial-up configuration chosen for the service (unused by NetworkManager,
    // which dials with the profile's own settings); `linger` keeps the link up after we let go.
    bool start(const QVariantMap& options, bool linger);
    bool stop(bool force);

    const QString& serviceKey() const { return _key; }

private:
    QString _key;
};

} // namespace OXT_NS
