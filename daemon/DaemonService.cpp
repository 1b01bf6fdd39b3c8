/*
 * Puts the daemon on the bus: vend() exports the object and claims the name, and the slots forward
 * to the daemon along one of three paths. reply() answers within the call, replyForCaller()
 * answers once the lookup of the caller's uid is over, and change() checks the argument's size,
 * then the caller's rights, and only then runs the operation. Each path sends its own reply
 * message, so the empty values the slots return never reach the caller.
 */
#include "DaemonService.h"

#include "BoundedLog.h"
#include "DLog.h"
#include "DaemonBus.h"
#include "OxtalLocalDaemon.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <exception>

namespace OXT_NS {

// QDBusConnection has no default constructor, so this one is made from a mere name and is replaced
// when vend() is called.
DaemonService::DaemonService(OxtalLocalDaemon* daemon)
    : _daemon(daemon), _bus(QStringLiteral("not vended")) {}

DaemonService::~DaemonService() {
    // Set only when both the object and the name were obtained. A vend() that failed halfway has
    // already undone its part, so nothing is left to take back here.
    if (_registered) {
        _bus.unregisterObject(daemonObjectPath());
        // Released without waiting for the bus's answer: behind a flood of calls that answer
        // comes after all of them, and a blocking release would hold the exit for the bus's
        // whole time-out. The bus handles the request before anything this connection sends
        // later, and releases the name anyway when the connection closes.
        QDBusMessage release = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
        release << daemonServiceName();
        release.setAutoStartService(false);
        _bus.send(release);
    }
}

bool DaemonService::vend(QDBusConnection bus) {
    _bus = bus;
    if (!bus.isConnected()) {
        DLog("cannot reach the bus: %1", bus.lastError().message());
        return false;
    }
    // The object goes up before the name, so that whoever sees the name appear finds the object
    // behind it. ExportAllSlots makes each public slot callable from the bus, including one added
    // later.
    if (!bus.registerObject(daemonObjectPath(), this, QDBusConnection::ExportAllSlots)) {
        DLog("cannot register %1: %2", daemonObjectPath(), bus.lastError().message());
        return false;
    }
    // Queueing behind another owner would leave callers talking to it; fail instead.
    const auto owned =
        bus.interface()->registerService(daemonServiceName(), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the request itself failed; a valid one can still say that the name
    // was not obtained.
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        DLog("cannot register %1: %2", daemonServiceName(),
             owned.isValid() ? QStringLiteral("the name is taken") : owned.error().message());
        bus.unregisterObject(daemonObjectPath());
        return false;
    }
    _registered = true;
    return true;
}

namespace {

// The reply to `call`: the value `build` gives, or an error when building it fails.
QDBusMessage replyTo(const QDBusMessage& call, const char* operation,
                     const std::function<QVariant()>& build) {
    try {
        // The inner QDBusVariant keeps the reply's D-Bus type a variant whatever `build` returns,
        // as the slots' signatures promise. An exception from `build` or from the conversion ends
        // in the error reply below, so the caller is still answered.
        return call.createReply(QVariant::fromValue(QDBusVariant(toDBusValue(build()))));
    } catch (const std::exception& error) {
        DLog("%1 failed: %2", QLatin1String(operation), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        DLog("%1 failed", QLatin1String(operation));
    }
    return call.createErrorReply(QDBusError::Failed, QStringLiteral("The reply could not be built."));
}

} // namespace

QDBusVariant DaemonService::reply(const char* operation, const std::function<QVariant()>& build) {
    // Without this Qt would send the empty value returned below as a reply of its own.
    setDelayedReply(true);
    connection().send(replyTo(message(), operation, build));
    return {};
}

// `operation` is kept as a bare pointer until the uid arrives, so it must outlive the call; the
// slots pass string literals.
QDBusVariant DaemonService::replyForCaller(const char* operation, std::function<QVariant(uid_t)> build) {
    setDelayedReply(true);
    // message() and connection() are valid only while the slot runs, so both are copied for a
    // callback that may come later.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    _daemon->access().callerUid(call.service(), [=](std::optional<uid_t> uid) {
        // A caller whose uid cannot be told is still served, under kUnknownCaller, unlike in
        // change(), where it is refused.
        bus.send(
            replyTo(call, operation, [&] { return build(uid.value_or(OxtalLocalDaemon::kUnknownCaller)); }));
    });
    return {};
}

void DaemonService::change(const char* operation, const QDBusVariant& argument,
                           std::function<void(const QVariant&)> run) {
    const QString name = QLatin1String(operation);
    const std::optional<QVariant> value =
        fromDBusValue(argument.variant(), OxtalLocalDaemon::kMaxArgumentSize);
    if (!value) {
        _daemon->boundedLog().log(QStringLiteral("refused %1").arg(name),
                                  QStringLiteral("refused %1: the argument is too large").arg(name));
        // sendErrorReply() also turns off Qt's automatic reply, so setDelayedReply() is needed
        // only on the path below.
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The argument is too large."));
        return;
    }
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    _daemon->access().mayChangeMachine(call.service(), name, [=](bool allowed) {
        if (!allowed) {
            bus.send(call.createErrorReply(QDBusError::AccessDenied,
                                           QStringLiteral("Only an administrator may do this.")));
            return;
        }
        try {
            // An empty reply says only that `run` did not throw. A request the daemon ignores and
            // logs, such as a malformed network set identifier, gets the same reply.
            run(*value);
            bus.send(call.createReply());
        } catch (...) {
            DLog("%1 failed", name);
            bus.send(call.createErrorReply(QDBusError::Failed, QStringLiteral("The request failed.")));
        }
    });
}

QDBusVariant DaemonService::version() {
    return reply("version", [this] { return QVariant(_daemon->version()); });
}

QDBusVariant DaemonService::exists() {
    return reply("exists", [this] { return _daemon->exists(); });
}

QDBusVariant DaemonService::cpuProcesses() {
    // The uid is needed because the daemon keeps a separate stop time for each user who asks for a
    // list.
    return replyForCaller("cpuProcesses",
                          [this](uid_t caller) { return QVariant(_daemon->cpuProcesses(caller)); });
}

QDBusVariant DaemonService::memoryProcesses() {
    return replyForCaller("memoryProcesses",
                          [this](uid_t caller) { return QVariant(_daemon->memoryProcesses(caller)); });
}

QDBusVariant DaemonService::networkProcesses() {
    return replyForCaller("networkProcesses",
                          [this](uid_t caller) { return QVariant(_daemon->networkProcesses(caller)); });
}

QDBusVariant DaemonService::smartSensors() {
    return reply("smartSensors", [this] { return QVariant(_daemon->smartSensors()); });
}

QDBusVariant DaemonService::smartStatus() {
    return reply("smartStatus", [this] { return QVariant(_daemon->smartStatus()); });
}

void DaemonService::setFanSet(const QDBusVariant& fans) {
    change("setFanSet:", fans, [this](const QVariant& value) { _daemon->setFanSet(value); });
}

void DaemonService::setNetworkSet(const QDBusVariant& identifier) {
    change("setNetworkSet:", identifier, [this](const QVariant& value) { _daemon->setNetworkSet(value); });
}

} // namespace OXT_NS
