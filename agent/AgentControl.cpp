#include "AgentControl.h"

#include "DLog.h"
#include "LaunchJobs.h"
#include "OxtalLocal.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace OXT_NS {

AgentControl::AgentControl(std::function<void()> quit, uid_t ownUid, QObject* parent)
    : QObject(parent), _quit(std::move(quit)), _ownUid(ownUid) {}

AgentControl::~AgentControl() {
    if (_session) {
        _session->unregisterObject(QLatin1String(kAgentObjectPath));
        _session->unregisterService(QLatin1String(kAgentBusName));
    }
    if (_system)
        _system->disconnect(QString(), QString(), QLatin1String(kAgentControlInterface),
                            QLatin1String(kAgentQuitSignal), this, SLOT(systemQuit(QDBusMessage)));
}

bool AgentControl::attach(const QDBusConnection& sessionBus,
                          const std::optional<QDBusConnection>& systemBus) {
    bool ok = false;
    if (sessionBus.isConnected()) {
        _session = sessionBus;
        ok = _session->registerObject(QLatin1String(kAgentObjectPath), this, QDBusConnection::ExportAllSlots);
        ok = _session->registerService(QLatin1String(kAgentBusName)) && ok;
        if (!ok)
            DLog("The agent's bus name %1 or object %2 could not be had: %3", QLatin1String(kAgentBusName),
                 QLatin1String(kAgentObjectPath), _session->lastError().message());
    }
    if (systemBus && systemBus->isConnected()) {
        _system = systemBus;
        _system->connect(QString(), QString(), QLatin1String(kAgentControlInterface),
                         QLatin1String(kAgentQuitSignal), this, SLOT(systemQuit(QDBusMessage)));
    }
    return ok;
}

void AgentControl::Quit() {
    obey(false, connection(), message().service());
}

void AgentControl::systemQuit(const QDBusMessage& message) {
    if (_system)
        obey(true, *_system, message.service());
}

void AgentControl::obey(bool systemBus, const QDBusConnection& bus, const QString& sender) {
    std::optional<uid_t> uid;
    if (!sender.isEmpty() && bus.interface()) {
        const QDBusReply<uint> reply = bus.interface()->serviceUid(sender);
        if (reply.isValid())
            uid = uid_t(reply.value());
    }
    if (!isAllowedUninstallSender(systemBus, uid, _ownUid)) {
        DLog("Ignored a request to quit from %1 (uid %2) on the %3 bus", sender,
             uid ? QString::number(*uid) : QStringLiteral("unknown"),
             systemBus ? QStringLiteral("system") : QStringLiteral("session"));
        return;
    }
    DLog("Quitting as asked on the %1 bus", systemBus ? QStringLiteral("system") : QStringLiteral("session"));
    if (_quit)
        _quit();
}

} // namespace OXT_NS
