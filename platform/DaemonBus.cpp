#include "DaemonBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantList>
#include <QVariantMap>

namespace OXT_NS {

QString daemonServiceName() {
    return QStringLiteral("com.tolvane.OxtalMenusDaemon2");
}
QString daemonObjectPath() {
    return QStringLiteral("/OxtalMenusDaemon2");
}
QString daemonInterfaceName() {
    return QStringLiteral("com.tolvane.OxtalMenusDaemon2");
}

bool daemonUsesSessionBus() {
    return qEnvironmentVariable("OXTAL_DAEMON_BUS") == QLatin1String("session");
}

QDBusConnection daemonBus() {
    return daemonUsesSessionBus() ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
}

DistributedNotificationCenter* daemonNotificationCenter() {
    return daemonUsesSessionBus() ? DistributedNotificationCenter::defaultCenter()
                                  : DistributedNotificationCenter::systemCenter();
}

std::optional<uid_t> peerUid(const QDBusConnection& bus, const QString& peer) {
    if (peer.isEmpty() || !bus.interface())
        return std::nullopt;
    const QDBusReply<uint> reply = bus.interface()->serviceUid(peer);
    if (!reply.isValid())
        return std::nullopt;
    return static_cast<uid_t>(reply.value());
}

} // namespace OXT_NS
