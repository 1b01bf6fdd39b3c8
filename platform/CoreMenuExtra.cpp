/*
 * Sends the menu-bar server's requests as D-Bus method calls on the session bus and turns each
 * reply into a status number. The blocking functions and the asynchronous lookup build their
 * message in the same helper and read the reply through the same two, statusOf and referenceOf, so
 * both report failures alike.
 */
#include "CoreMenuExtra.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace OXT_NS {

namespace {

constexpr int kCallTimeoutMs = 30000;

QDBusMessage serverCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kMenuBarServerService),
                                                       QLatin1String(kMenuBarServerPath),
                                                       QLatin1String(kMenuBarServerInterface), method);
    call.setArguments(arguments);
    return call;
}

QDBusMessage callServer(const QString& method, const QVariantList& arguments) {
    // Holds up the calling thread until the answer or the timeout, without running its event loop.
    return QDBusConnection::sessionBus().call(serverCall(method, arguments), QDBus::Block, kCallTimeoutMs);
}

// An error reply, a timeout, an empty reply and a first argument that is no number all become
// kCoreMenuExtraNoServer. A number from the server passes through unchanged, so a reply of 2 is
// returned as 2.
int statusOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return kCoreMenuExtraNoServer;
    bool ok = false;
    const int status = reply.arguments().at(0).toInt(&ok);
    return ok ? status : kCoreMenuExtraNoServer;
}

} // namespace

int CoreMenuExtraAddMenuExtra(const QUrl& bundle, qint32* result) {
    // A local file URL is sent as a plain path; any other URL goes as its full text.
    const QString path = bundle.isLocalFile() ? bundle.toLocalFile() : bundle.toString();
    const int status = statusOf(callServer(QStringLiteral("AddMenuExtra"), {path}));
    if (result)
        *result = status;
    return status;
}

namespace {

CoreMenuExtraRef referenceOf(const QDBusMessage& reply, int status) {
    // The second argument counts only on success; otherwise the reference is empty and isNull() is
    // true.
    return {status == kCoreMenuExtraSuccess && reply.arguments().size() > 1
                ? reply.arguments().at(1).toString()
                : QString()};
}

} // namespace

int CoreMenuExtraGetMenuExtra(const QString& identifier, CoreMenuExtraRef* extra) {
    const QDBusMessage reply = callServer(QStringLiteral("GetMenuExtra"), {identifier});
    const int status = statusOf(reply);
    if (extra)
        *extra = referenceOf(reply, status);
    return status;
}

void CoreMenuExtraGetMenuExtraAsync(const QString& identifier, QObject* context,
                                    std::function<void(int status, const CoreMenuExtraRef& extra)> done) {
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(
        serverCall(QStringLiteral("GetMenuExtra"), {identifier}), kCallTimeoutMs);
    // The context is both the watcher's parent and the receiver of the connection, so destroying
    // it early drops the watcher and `done` never runs.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
        const QDBusMessage reply = watcher->reply();
        const int status = statusOf(reply);
        done(status, referenceOf(reply, status));
        watcher->deleteLater();
    });
}

int CoreMenuExtraRemoveMenuExtra(const CoreMenuExtraRef& extra) {
    // An empty reference is answered here, without a call to the server.
    if (extra.isNull())
        return kCoreMenuExtraNotFound;
    return statusOf(callServer(QStringLiteral("RemoveMenuExtra"), {extra.reference}));
}

int CoreMenuExtraReloadMenuExtras() {
    return statusOf(callServer(QStringLiteral("ReloadMenuExtras"), {}));
}

} // namespace OXT_NS
