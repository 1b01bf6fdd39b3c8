#include "DaemonService.h"

#include "DLog.h"
#include "DaemonBus.h"
#include "OxtalLocalDaemon.h"

#include <QDBusConnectionInterface>
#include <QDBusError>

#include <exception>

namespace OXT_NS {

DaemonService::DaemonService(OxtalLocalDaemon* daemon)
    : _daemon(daemon), _bus(QStringLiteral("not vended")) {}

DaemonService::~DaemonService() {
    if (_registered) {
        _bus.unregisterService(daemonServiceName());
        _bus.unregisterObject(daemonObjectPath());
    }
}

bool DaemonService::vend(QDBusConnection bus) {
    _bus = bus;
    if (!bus.isConnected()) {
        DLog("cannot reach the bus: %1", bus.lastError().message());
        return false;
    }
    if (!bus.registerObject(daemonObjectPath(), this, QDBusConnection::ExportAllSlots)) {
        DLog("cannot register %1: %2", daemonObjectPath(), bus.lastError().message());
        return false;
    }
    // Queueing behind another owner would leave callers talking to it; fail instead.
    const auto owned =
        bus.interface()->registerService(daemonServiceName(), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        DLog("cannot register %1: %2", daemonServiceName(),
             owned.isValid() ? QStringLiteral("the name is taken") : owned.error().message());
        bus.unregisterObject(daemonObjectPath());
        return false;
    }
    _registered = true;
    return true;
}

QDBusVariant DaemonService::reply(const char* operation, const std::function<QVariant()>& build) {
    try {
        return QDBusVariant(toDBusValue(build()));
    } catch (const std::exception& error) {
        DLog("%1 failed: %2", QLatin1String(operation), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        DLog("%1 failed", QLatin1String(operation));
    }
    sendErrorReply(QDBusError::Failed, QStringLiteral("The reply could not be built."));
    return {};
}

void DaemonService::change(const char* operation, const std::function<void()>& run) {
    if (!_daemon->access().mayChangeMachine(connection(), message().service(), QLatin1String(operation))) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only an administrator may do this."));
        return;
    }
    try {
        run();
    } catch (...) {
        DLog("%1 failed", QLatin1String(operation));
        sendErrorReply(QDBusError::Failed, QStringLiteral("The request failed."));
    }
}

QDBusVariant DaemonService::version() {
    return reply("version", [this] { return QVariant(_daemon->version()); });
}

QDBusVariant DaemonService::exists() {
    return reply("exists", [this] { return _daemon->exists(); });
}

QDBusVariant DaemonService::cpuProcesses() {
    return reply("cpuProcesses", [this] { return QVariant(_daemon->cpuProcesses()); });
}

QDBusVariant DaemonService::memoryProcesses() {
    return reply("memoryProcesses", [this] { return QVariant(_daemon->memoryProcesses()); });
}

QDBusVariant DaemonService::networkProcesses() {
    return reply("networkProcesses", [this] { return QVariant(_daemon->networkProcesses()); });
}

QDBusVariant DaemonService::smartSensors() {
    return reply("smartSensors", [this] { return QVariant(_daemon->smartSensors()); });
}

QDBusVariant DaemonService::smartStatus() {
    return reply("smartStatus", [this] { return QVariant(_daemon->smartStatus()); });
}

void DaemonService::setFanSet(const QDBusVariant& fans) {
    change("setFanSet:", [&] { _daemon->setFanSet(fromDBusValue(fans.variant())); });
}

void DaemonService::setNetworkSet(const QDBusVariant& identifier) {
    change("setNetworkSet:", [&] { _daemon->setNetworkSet(fromDBusValue(identifier.variant())); });
}

} // namespace OXT_NS
