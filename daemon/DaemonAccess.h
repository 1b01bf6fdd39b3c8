#pragma once

// Who may ask the daemon what. Reading process lists, SMART status and drive temperatures is
// open to every local user; what changes the machine (fan minimum speeds, the network
// location) is served only to root and to members of the administrators' group. The caller is
// the uid the bus reports for the sending connection.
//
// The administrators' group is "sudo" unless OXTAL_ADMIN_GROUP names another one (set it in
// the service's environment).
//
// Callers are looked up without waiting for the bus, and refusals are logged at a bounded rate,
// so a caller that floods the daemon neither stops it answering others nor fills root's log.

#include "OXTNamespace.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace OXT_NS {

QString administratorsGroup();

// Root, or a user whose primary or supplementary groups include `group`. False for an
// unknown uid or group.
bool isAdministratorUid(uid_t uid, const QString& group);

class BoundedLog;
class CallerCredentials;

class DaemonAccess {
public:
    using Verdict = std::function<bool(uid_t)>;

    // The default verdict is isAdministratorUid with administratorsGroup().
    DaemonAccess();
    ~DaemonAccess();
    // Tests stand in for the system's user and group database.
    void setVerdict(Verdict verdict) { _verdict = std::move(verdict); }

    // Tells callers on `bus` apart from now on (CallerCredentials.h); refusals go to `log`, which
    // outlives this object. Until then every caller is unknown.
    void serve(QDBusConnection bus, BoundedLog* log);

    // Calls `then` with the uid of the sender `peer`, at once or once the bus has told; nothing
    // when it cannot be told.
    void callerUid(const QString& peer, std::function<void(std::optional<uid_t>)> then);
    // Calls `then` with whether `peer` may run the machine-changing `operation`; a refusal
    // (including a peer whose uid the bus cannot tell) is logged.
    void mayChangeMachine(const QString& peer, const QString& operation, std::function<void(bool)> then);

private:
    Verdict _verdict;
    std::unique_ptr<CallerCredentials> _callers;
    BoundedLog* _log = nullptr;
};

} // namespace OXT_NS
