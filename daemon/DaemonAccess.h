#pragma once

// Who may ask the daemon what. Reading process lists, SMART status and drive temperatures is
// open to every local user; what changes the machine (fan minimum speeds, the network
// location) is served only to root and to members of the administrators' group. The caller is
// the uid the bus reports for the sending connection.
//
// The administrators' group is "sudo" unless OXTAL_ADMIN_GROUP names another one (set it in
// the service's environment).

#include "OXTNamespace.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace OXT_NS {

QString administratorsGroup();

// Root, or a user whose primary or supplementary groups include `group`. False for an
// unknown uid or group.
bool isAdministratorUid(uid_t uid, const QString& group);

class DaemonAccess {
public:
    using Verdict = std::function<bool(uid_t)>;

    // The default verdict is isAdministratorUid with administratorsGroup().
    DaemonAccess();
    // Tests stand in for the system's user and group database.
    void setVerdict(Verdict verdict) { _verdict = std::move(verdict); }

    // Whether the sender `peer` of `bus` may run the machine-changing `operation`; a refusal
    // (including a peer whose uid the bus cannot tell) is logged.
    bool mayChangeMachine(const QDBusConnection& bus, const QString& peer, const QString& operation) const;

private:
    Verdict _verdict;
};

} // namespace OXT_NS
