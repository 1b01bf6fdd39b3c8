#include "CoreMenuExtra.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace OXT_NS {

namespace {

QDBusMessage callServer(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kMenuBarServerService),
                                                       QLatin1String(kMenuBarServerPath),
                                                       QLatin1String(kMenuBarServerInterface), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
}

int statusOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return kCoreMenuExtraNoServer;
    bool ok = false;
    const int status = reply.arguments().at(0).toInt(&ok);
    return ok ? status : kCoreMenuExtraNoServer;
}

} // namespace

int CoreMenuExtraAddMenuExtra(const QUrl& bundle, qint32* result) {
    const QString path = bundle.isLocalFile() ? bundle.toLocalFile() : bundle.toString();
    const int status = statusOf(callServer(QStringLiteral("AddMenuExtra"), {path}));
    if (result)
        *result = status;
    return status;
}

int CoreMenuExtraGetMenuExtra(const QString& identifier, CoreMenuExtraRef* extra) {
    const QDBusMessage reply = callServer(QStringLiteral("GetMenuExtra"), {identifier});
    const int status = statusOf(reply);
    if (extra)
        *extra = {status == kCoreMenuExtraSuccess && reply.arguments().size() > 1
                      ? reply.arguments().at(1).toString()
                      : QString()};
    return status;
}

int CoreMenuExtraRemoveMenuExtra(const CoreMenuExtraRef& extra) {
    if (extra.isNull())
        return kCoreMenuExtraNotFound;
    return statusOf(callServer(QStringLiteral("RemoveMenuExtra"), {extra.reference}));
}

int CoreMenuExtraReloadMenuExtras() {
    return statusOf(callServer(QStringLiteral("ReloadMenuExtras"), {}));
}

} // namespace OXT_NS
