/*
 * Fixes the D-Bus name, object path and interface of the daemon, and picks its bus from the
 * environment: daemonBus() and daemonNotificationCenter() both branch on daemonUsesSessionBus(),
 * so calls and notifications share one bus as long as OXTAL_DAEMON_BUS does not change between
 * them.
 */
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

} // namespace OXT_NS
