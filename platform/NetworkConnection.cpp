/*
 * Queries and controls one NetworkManager service through blocking D-Bus calls. The form of the
 * key picks the route: a UUID is looked up as a connection profile, other text as a network
 * interface. Nothing is cached, so each operation goes from key to object path anew and sees the
 * service as it is now. The helpers turn a failed call into an empty path or value, which the
 * methods read as an unknown or inactive service.
 */
#include "NetworkConnection.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUuid>

namespace OXT_NS {

namespace {

const QString kNMService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNMPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNMManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNMSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kNMSettings = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kNMActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kNMDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kNMProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Holds for one call. status() on a profile makes several in a row, so its whole wait can be
// longer.
constexpr int kNMTimeoutMs = 2000;

// The variable is read at each call; a value other than exactly "session" means the system bus.
QDBusConnection nmBus() {
    return qgetenv("OXTAL_NETWORKMANAGER_BUS") == "session" ? QDBusConnection::sessionBus()
                                                            : QDBusConnection::systemBus();
}

QDBusMessage nmCall(const QString& path, const QString& interface, const QString& member,
                  const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kNMService, path, interface, member);
    message.setArguments(arguments);
    return nmBus().call(message, QDBus::Block, kNMTimeoutMs);
}

// "Get" wraps its result in a D-Bus variant, which is unwrapped here. On failure the result is an
// invalid QVariant, so toUInt() gives 0 and toString() an empty string.
QVariant nmProperty(const QString& path, const QString& interface, const QString& name) {
    const QDBusMessage reply = nmCall(path, kNMProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString nmObjectPath(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusObjectPath>().path();
}

QStringList nmObjectPaths(const QVariant& value) {
    QStringList paths;
    QList<QDBusObjectPath> list;
    // The list may come still packed as a QDBusArgument or already converted, so both forms are
    // read. An invalid value takes the second branch and gives an empty list.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        value.value<QDBusArgument>() >> list;
    else
        list = value.value<QList<QDBusObjectPath>>();
    for (const QDBusObjectPath& path : std::as_const(list))
        paths.append(path.path());
    return paths;
}

// The two kinds of key can't be confused: Linux interface names have at most 15 characters, far
// fewer than a UUID's text.
bool nmIsProfileKey(const QString& key) {
    return !QUuid::fromString(key).isNull();
}

QString nmProfilePath(const QString& uuid) {
    return nmObjectPath(nmCall(kNMSettingsPath, kNMSettings, QStringLiteral("GetConnectionByUuid"), {uuid}));
}

QString nmDevicePath(const QString& interface) {
    return nmObjectPath(nmCall(kNMPath, kNMManager, QStringLiteral("GetDeviceByIpIface"), {interface}));
}

// The active connection of a profile, empty when it is not active.
QString nmActiveConnectionOf(const QString& uuid) {
    // Costs one more call for each active connection until one matches. The UUIDs are compared as
    // text, so the key must be spelled as NetworkManager spells it. A connection that vanishes
    // meanwhile yields an empty UUID and is passed over.
    for (const QString& active : nmObjectPaths(nmProperty(kNMPath, kNMManager, QStringLiteral("ActiveConnections"))))
        if (nmProperty(active, kNMActive, QStringLiteral("Uuid")).toString() == uuid)
            return active;
    return {};
}

// A state that could not be read arrives as 0 and counts as disconnected, like the other values
// not listed.
NetworkConnection::State nmStateOfActive(uint state) {
    switch (state) {
    case 1:
        return NetworkConnection::State::Connecting;
    case 2:
        return NetworkConnection::State::Connected;
    case 3:
        return NetworkConnection::State::Disconnecting;
    default:
        return NetworkConnection::State::Disconnected;
    }
}

// State 30 or 120 falls through to disconnected: the device is known but has no link. A failed
// read gives 0 and so ends as invalid.
NetworkConnection::State nmStateOfDevice(uint state) {
    if (state == 100)
        return NetworkConnection::State::Connected;
    if (state >= 40 && state < 100)
        return NetworkConnection::State::Connecting;
    if (state == 110)
        return NetworkConnection::State::Disconnecting;
    if (state == 0 || state == 10)
        return NetworkConnection::State::Invalid; // unknown or unmanaged
    return NetworkConnection::State::Disconnected;
}

// Tells only that NetworkManager accepted the request; the link may still fail to come up, which
// status() shows later.
bool nmSucceeded(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

NetworkConnection::NetworkConnection(QString serviceKey) : _key(std::move(serviceKey)) {}

NetworkConnection::State NetworkConnection::status() const {
    if (_key.isEmpty())
        return State::Invalid;
    if (nmIsProfileKey(_key)) {
        // Looked up before the active connection, since a profile that does not exist has none
        // either and would otherwise pass for a disconnected one.
        if (nmProfilePath(_key).isEmpty())
            return State::Invalid;
        const QString active = nmActiveConnectionOf(_key);
        if (active.isEmpty())
            return State::Disconnected;
        return nmStateOfActive(nmProperty(active, kNMActive, QStringLiteral("State")).toUInt());
    }
    const QString device = nmDevicePath(_key);
    if (device.isEmpty())
        return State::Invalid;
    return nmStateOfDevice(nmProperty(device, kNMDevice, QStringLiteral("State")).toUInt());
}

bool NetworkConnection::start(const QVariantMap&, bool) {
    // NetworkManager keeps a link up until it is told otherwise: every link lingers.
    const QDBusObjectPath none(QStringLiteral("/"));
    if (nmIsProfileKey(_key)) {
        const QString profile = nmProfilePath(_key);
        if (profile.isEmpty())
            return false;
        // The path "/" stands for "none given": NetworkManager picks the device for the profile
        // here, and the profile for the device in the call further down.
        return nmSucceeded(nmCall(kNMPath, kNMManager, QStringLiteral("ActivateConnection"),
                              {QVariant::fromValue(QDBusObjectPath(profile)), QVariant::fromValue(none),
                               QVariant::fromValue(none)}));
    }
    const QString device = nmDevicePath(_key);
    if (device.isEmpty())
        return false;
    return nmSucceeded(nmCall(kNMPath, kNMManager, QStringLiteral("ActivateConnection"),
                          {QVariant::fromValue(none), QVariant::fromValue(QDBusObjectPath(device)),
                           QVariant::fromValue(none)}));
}

bool NetworkConnection::stop(bool) {
    if (nmIsProfileKey(_key)) {
        const QString active = nmActiveConnectionOf(_key);
        // Stopping a profile that is not active returns false, the same as a failed call.
        if (active.isEmpty())
            return false;
        return nmSucceeded(nmCall(kNMPath, kNMManager, QStringLiteral("DeactivateConnection"),
                              {QVariant::fromValue(QDBusObjectPath(active))}));
    }
    const QString device = nmDevicePath(_key);
    if (device.isEmpty())
        return false;
    return nmSucceeded(nmCall(device, kNMDevice, QStringLiteral("Disconnect")));
}

} // namespace OXT_NS
