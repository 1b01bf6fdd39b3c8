/*
 * Finds the Unix user behind a bus peer by asking the bus daemon, without blocking. uidOf()
 * answers at once from _known, or queues the callback in _waiting, where one lookup serves the
 * whole queue through finish(). A failed lookup answers nullopt and is not kept, so the next call
 * asks again.
 */
#include "CallerCredentials.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace OXT_NS {

namespace {
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");
} // namespace

CallerCredentials::CallerCredentials(QDBusConnection bus, QObject* parent) : QObject(parent), _bus(bus) {
    _bus.connect(kBusService, kBusPath, kBusInterface, QStringLiteral("NameOwnerChanged"), this,
                 SLOT(nameOwnerChanged(QString, QString, QString)));
}

CallerCredentials::~CallerCredentials() {
    _bus.disconnect(kBusService, kBusPath, kBusInterface, QStringLiteral("NameOwnerChanged"), this,
                    SLOT(nameOwnerChanged(QString, QString, QString)));
}

void CallerCredentials::uidOf(const QString& peer, Answer answer) {
    // Only unique names such as ":1.42" are looked up: the bus does not reuse them, while a
    // well-known name can pass to another owner and leave a kept uid wrong.
    if (!peer.startsWith(QLatin1Char(':')) || !_bus.isConnected()) {
        answer(std::nullopt);
        return;
    }
    if (const auto known = _known.constFind(peer); known != _known.constEnd()) {
        answer(*known);
        return;
    }
    const auto waiting = _waiting.find(peer);
    if (waiting != _waiting.end()) {
        if (waiting->size() >= size_t(kMaxWaiting)) {
            answer(std::nullopt);
            return;
        }
        waiting->push_back(std::move(answer));
        return;
    }
    // Creating the entry also marks the lookup as under way, so later calls for this peer join the
    // queue above.
    _waiting[peer].push_back(std::move(answer));
    QDBusMessage lookup = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                         QStringLiteral("GetConnectionUnixUser"));
    lookup << peer;
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(lookup, kLookupTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, peer](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<uint> reply = *call;
        call->deleteLater();
        finish(peer, reply.isValid() ? std::optional<uid_t>(uid_t(reply.value())) : std::nullopt);
    });
}

void CallerCredentials::finish(const QString& peer, std::optional<uid_t> uid) {
    // The bus sends its answer before it tells of the name going, so a name kept here is
    // dropped again when it goes.
    if (uid)
        _known.insert(peer, *uid);
    // The queue is taken out before any callback runs, so one that calls uidOf() again cannot
    // change the list being walked.
    const std::vector<Answer> answers = _waiting.take(peer);
    for (const Answer& answer : answers)
        answer(uid);
}

void CallerCredentials::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    // An empty new owner means the name has left the bus.
    if (newOwner.isEmpty())
        _known.remove(name);
}

} // namespace OXT_NS
