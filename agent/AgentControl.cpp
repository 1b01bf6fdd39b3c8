/*
 * Puts the agent on the session bus, and on the system bus when there is one, and answers the
 * calls made to it there. attach() has to succeed before calls can arrive; it stores the
 * connections it took, and callerAllowed() compares a call's connection with the stored system one
 * to choose the rule for its sender. Both slots ask callerAllowed() first and leave the quit
 * callback to a zero timer, which fires from the event loop once the slot has returned. The
 * destructor gives back the object and the name on the connections still stored.
 */
#include "AgentControl.h"

#include "DLog.h"
#include "LaunchJobs.h"
#include "OxtalLocal.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTimer>

namespace OXT_NS {

AgentControl::AgentControl(std::function<void()> quit, uid_t ownUid, QObject* parent)
    : QObject(parent), _quit(std::move(quit)), _ownUid(ownUid) {}

AgentControl::~AgentControl() {
    // A connection that attach() gave up or never took is empty here and is skipped, so a second
    // agent that lost the name has nothing to release.
    for (std::optional<QDBusConnection>* bus : {&_session, &_system}) {
        if (!*bus)
            continue;
        (*bus)->unregisterObject(QLatin1String(kAgentObjectPath));
        (*bus)->unregisterService(QLatin1String(kAgentBusName));
    }
}

bool AgentControl::attach(const QDBusConnection& sessionBus,
                          const std::optional<QDBusConnection>& systemBus) {
    bool ok = false;
    if (sessionBus.isConnected()) {
        _session = sessionBus;
        // The object goes up before the name: whoever sees the name on the bus can already reach
        // the slots behind it.
        ok = _session->registerObject(QLatin1String(kAgentObjectPath), this, QDBusConnection::ExportAllSlots);
        // Not queued: a second agent of the session is told the name is taken.
        ok = ok && _session->interface()
                           ->registerService(QLatin1String(kAgentBusName),
                                             QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement)
                           .value() == QDBusConnectionInterface::ServiceRegistered;
        if (!ok) {
            DLog("The agent's bus name %1 or object %2 could not be had: %3", QLatin1String(kAgentBusName),
                 QLatin1String(kAgentObjectPath), _session->lastError().message());
            // The object may have been registered although the name was refused, so it is
            // withdrawn here. Clearing _session then keeps the destructor away from this
            // connection.
            _session->unregisterObject(QLatin1String(kAgentObjectPath));
            _session.reset();
        }
    }
    // Tried only once the session side holds. Trouble on the system bus is logged and leaves the
    // result true, since the agent can do its work without it.
    if (ok && systemBus && systemBus->isConnected()) {
        _system = systemBus;
        // Queued behind the other sessions' agents: root lists them all as the name's queued owners.
        if (!_system->registerObject(QLatin1String(kAgentObjectPath), this,
                                     QDBusConnection::ExportAllSlots) ||
            !_system->interface()
                 ->registerService(QLatin1String(kAgentBusName), QDBusConnectionInterface::QueueService,
                                   QDBusConnectionInterface::DontAllowReplacement)
                 .isValid())
            DLog("The agent cannot be found on the system bus: %1", _system->lastError().message());
    }
    return ok;
}

// Works only inside a slot called over D-Bus, because connection() and message() come from
// QDBusContext and describe the call being handled. On refusal the error reply has already been
// sent, so the slot just returns.
bool AgentControl::callerAllowed(const char* what) {
    const QDBusConnection bus = connection();
    const bool systemBus = _system && bus.name() == _system->name();
    const QString sender = message().service();
    // The caller waits for this call's answer, so it is still there to be asked for.
    std::optional<uid_t> uid;
    if (!sender.isEmpty() && bus.interface()) {
        const QDBusReply<uint> reply = bus.interface()->serviceUid(sender);
        if (reply.isValid())
            uid = uid_t(reply.value());
    }
    // A uid that could not be had stays empty and is refused on either bus.
    if (isAllowedUninstallSender(systemBus, uid, _ownUid))
        return true;
    DLog("Ignored %1 from %2 (uid %3) on the %4 bus", QLatin1String(what), sender,
         uid ? QString::number(*uid) : QStringLiteral("unknown"),
         systemBus ? QStringLiteral("system") : QStringLiteral("session"));
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed"));
    return false;
}

void AgentControl::Quit() {
    if (!callerAllowed("a request to quit"))
        return;
    DLog("Quitting as asked on the %1 bus", _system && connection().name() == _system->name()
                                                ? QStringLiteral("system")
                                                : QStringLiteral("session"));
    // After the answer has gone out.
    if (_quit)
        QTimer::singleShot(0, this, [this] { _quit(); });
}

void AgentControl::Uninstall() {
    if (!callerAllowed("an uninstall notice"))
        return;
    // Answered once the traces are gone: the uninstaller waits for it.
    if (_uninstall)
        _uninstall();
    // The removal above ran to its end inside this slot, so the caller's answer means it is over;
    // quitting waits for the next turn of the event loop so that this answer can be sent first.
    if (_quit)
        QTimer::singleShot(0, this, [this] { _quit(); });
}

} // namespace OXT_NS
