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

QVariant toDaemonWire(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            QVariant wire = toDaemonWire(it.value());
            if (wire.isValid())
                out.insert(it.key(), wire);
        }
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& item : value.toList()) {
            QVariant wire = toDaemonWire(item);
            if (wire.isValid())
                out.append(wire);
        }
        return out;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value;
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QVariant(value.toULongLong());
    case QMetaType::Float:
        return QVariant(value.toDouble());
    default:
        return {};
    }
}

namespace {

QVariant fromArgument(const QDBusArgument& argument) {
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap out;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QVariant key = fromDaemonWire(argument.asVariant());
            const QVariant item = fromDaemonWire(argument.asVariant());
            argument.endMapEntry();
            if (item.isValid())
                out.insert(key.toString(), item);
        }
        argument.endMap();
        return out;
    }
    case QDBusArgument::ArrayType:
    case QDBusArgument::StructureType: {
        const bool structure = argument.currentType() == QDBusArgument::StructureType;
        QVariantList out;
        structure ? argument.beginStructure() : argument.beginArray();
        while (!argument.atEnd()) {
            const QVariant item = fromDaemonWire(argument.asVariant());
            if (item.isValid())
                out.append(item);
        }
        structure ? argument.endStructure() : argument.endArray();
        return out;
    }
    default:
        return fromDaemonWire(argument.asVariant());
    }
}

} // namespace

QVariant fromDaemonWire(const QVariant& value) {
    const int type = value.metaType().id();
    if (type == qMetaTypeId<QDBusArgument>())
        return fromArgument(value.value<QDBusArgument>());
    if (type == qMetaTypeId<QDBusVariant>())
        return fromDaemonWire(value.value<QDBusVariant>().variant());
    switch (type) {
    case QMetaType::QStringList:
        return QVariant(value.toList());
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& item : value.toList()) {
            QVariant plain = fromDaemonWire(item);
            if (plain.isValid())
                out.append(plain);
        }
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            QVariant plain = fromDaemonWire(it.value());
            if (plain.isValid())
                out.insert(it.key(), plain);
        }
        return out;
    }
    default:
        return value;
    }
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
