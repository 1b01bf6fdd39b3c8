/*
 * Lets clients take turns calling the daemon over D-Bus, one call at a time. A client queues
 * itself, is told through deamonConnectionReady when it is at the head, and then makes its call,
 * which takes it off the queue. The blocking bus work runs in the background, and its outcome
 * returns to the main thread, where the queue and flags change and the next client is told.
 * Whether the daemon is there is asked at the start and again whenever it announces itself.
 */
#include "OXTDaemonConnection.h"

#include "DaemonBus.h"
#include "NotificationCenter.h"
#include "Queues.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <exception>

namespace OXT_NS {

namespace {

std::unique_ptr<OXTDaemonConnection>& sharedSlot() {
    static std::unique_ptr<OXTDaemonConnection> shared;
    return shared;
}

// Whether the daemon's name has an owner on its bus: true, false, or nothing when the bus
// itself cannot be asked.
std::optional<bool> daemonIsRegistered() {
    QDBusConnection bus = daemonBus();
    if (!bus.isConnected())
        return std::nullopt;
    // The question goes to the bus, not to the daemon, so asking does not start a service that is
    // not running.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << daemonServiceName();
    const QDBusMessage reply = bus.call(ask);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().toBool();
}

// One blocking call of the daemon's operation; an invalid QVariant for no result.
QVariant callDaemon(const QString& selector, const QVariant& arg) {
    // Selector colons cannot appear in a D-Bus method name: "a:b:" is called as "ab".
    QString method = selector;
    method.remove(QLatin1Char(':'));
    QDBusMessage call = QDBusMessage::createMethodCall(daemonServiceName(), daemonObjectPath(),
                                                       daemonInterfaceName(), method);
    if (arg.isValid())
        call << QVariant::fromValue(QDBusVariant(toDBusValue(arg)));
    const QDBusMessage reply = daemonBus().call(call, QDBus::Block);
    // An error and a reply without arguments look the same to the caller.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return fromDBusValue(reply.arguments().first());
}

} // namespace

// The queue holds plain pointers, so a client has to leave it before it is gone.
DaemonConnectionClient::~DaemonConnectionClient() {
    if (_queuedOn)
        _queuedOn->removeFromQueue(this);
}

OXTDaemonConnection* OXTDaemonConnection::sharedServerConnection() {
    auto& shared = sharedSlot();
    if (!shared) {
        // Only a connection made here is started; one installed through setSharedServerConnection
        // is returned as it is.
        shared = std::make_unique<OXTDaemonConnection>();
        shared->start();
    }
    return shared.get();
}

void OXTDaemonConnection::setSharedServerConnection(std::unique_ptr<OXTDaemonConnection> connection) {
    sharedSlot() = std::move(connection);
}

void OXTDaemonConnection::resetSharedServerConnection() {
    sharedSlot().reset();
}

OXTDaemonConnection::OXTDaemonConnection() = default;

OXTDaemonConnection::~OXTDaemonConnection() {
    // Clients may outlive the connection; without this their destructors would call into a deleted
    // object.
    for (DaemonConnectionClient* client : std::as_const(_queue))
        client->_queuedOn = nullptr;
}

void OXTDaemonConnection::start() {
    if (_started)
        return;
    _started = true;
    // Observing comes before asking, so a daemon that appears just after the answer is still
    // noticed.
    daemonNotificationCenter()->addObserver(this, QStringLiteral("OxtalMenusDaemonReady"),
                                            [this](const Notification&) { backendAvailable(); });
    connectToDaemon();
}

void OXTDaemonConnection::connectToDaemon() {
    QPointer<OXTDaemonConnection> self(this);
    runInBackground([self] {
        std::optional<bool> registered;
        try {
            // An exception leaves registered empty, which counts as disconnected below.
            registered = daemonIsRegistered();
        } catch (...) {
        }
        runOnMainThread([self, registered] {
            if (!self)
                return;
            if (!registered)
                self->disconnected();
            else if (*registered)
                self->connected();
            // No daemon yet: stay as we are until it announces itself.
        });
    });
}

void OXTDaemonConnection::connected() {
    // Set before the queue runs, because the head may call at once and resultForSelector ignores
    // calls while this is false.
    _isConnected = true;
    // A reconnection while a call is in flight leaves the queue to that call's end, so that
    // two calls never run at once.
    if (!_callInFlight)
        runQueue();
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("OXTDaemonConnectionConnected"),
                                                          this);
}

void OXTDaemonConnection::disconnected() {
    _isConnected = false;
    _queueActive = false;
}

void OXTDaemonConnection::backendAvailable() {
    // Nothing is held per connection on the bus: asking anew is all a reconnection takes.
    connectToDaemon();
}

void OXTDaemonConnection::addItemToQueue(DaemonConnectionClient* client) {
    if (!client || _queue.contains(client))
        return;
    _queue.append(client);
    client->_queuedOn = this;
    if (!_queueActive)
        runQueue();
}

void OXTDaemonConnection::removeFromQueue(DaemonConnectionClient* client) {
    // Must be read before the removal, which changes the head.
    const bool wasHead = !_queue.isEmpty() && _queue.first() == client;
    _queue.removeAll(client);
    client->_queuedOn = nullptr;
    // A head that went before making its call would stall everyone behind it.
    if (wasHead && !_callInFlight && _queueActive)
        runQueue();
}

void OXTDaemonConnection::runQueue() {
    if (_queue.isEmpty()) {
        _queueActive = false;
        return;
    }
    _queueActive = true;
    // The head stays queued until it makes a call or is removed; a client that does neither holds
    // up those behind it.
    _queue.first()->deamonConnectionReady();
}

void OXTDaemonConnection::performSelector(const QString& selector, const QVariant& arg) {
    resultForSelector(selector, arg, nullptr, nullptr);
}

void OXTDaemonConnection::resultForSelector(const QString& selector, QObject* owner, Callback callback) {
    resultForSelector(selector, QVariant(), owner, std::move(callback));
}

void OXTDaemonConnection::resultForSelector(const QString& selector, const QVariant& arg, QObject* owner,
                                            Callback callback) {
    if (!_isConnected)
        return; // the head stays and is told again once connected
    // The caller is taken to be the head, so calls belong in deamonConnectionReady. Taking it off
    // now, not at the end, lets it queue again while its call is still running.
    if (!_queue.isEmpty()) {
        _queue.first()->_queuedOn = nullptr;
        _queue.removeFirst();
    }
    _callInFlight = true;

    QPointer<OXTDaemonConnection> self(this);
    // Noted now because trackedOwner turns null if the owner dies meanwhile; the callback is then
    // dropped, but callFinished still moves the queue on.
    const bool wantsResult = owner != nullptr;
    QPointer<QObject> trackedOwner(owner);
    runInBackground([=] {
        QVariant result;
        try {
            result = callDaemon(selector, arg);
        } catch (...) {
            result = QVariant();
        }
        runOnMainThread([=] {
            if (self)
                self->callFinished(trackedOwner, wantsResult, callback, result);
        });
    });
}

void OXTDaemonConnection::callFinished(const QPointer<QObject>& owner, bool wantsResult,
                                       const Callback& callback, const QVariant& result) {
    _callInFlight = false;
    // The callback runs before the next client is told. While _queueActive is still set, a client
    // it queues only waits, and the code below starts the head once.
    if (wantsResult && owner && callback)
        callback(result);
    if (_queue.isEmpty())
        _queueActive = false;
    else if (_isConnected)
        runQueue();
    // Otherwise the queue waits for the connection.
}

} // namespace OXT_NS
