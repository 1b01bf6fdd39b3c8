#pragma once

// Who is calling the daemon: the uid of a connection on its bus. The bus is asked without
// waiting for it, so that a caller flooding the daemon with calls or signals never holds up the
// answers to anyone else; an answer is kept per unique connection name (":1.42", never given
// to another connection) and dropped when the bus says the name has gone.

#include "OXTNamespace.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace OXT_NS {

class CallerCredentials : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(std::optional<uid_t>)>;

    // Most answers waiting for one connection's lookup; callers past it are answered "unknown"
    // at once.
    static constexpr int kMaxWaiting = 64;
    // How long the bus may take to answer a lookup.
    static constexpr int kLookupTimeoutMs = 10000;

    explicit CallerCredentials(QDBusConnection bus, QObject* parent = nullptr);
    ~CallerCredentials() override;

    // Calls `answer` with the uid of `peer`, its unique name: at once when it is known, else once
    // the bus has answered. Nothing for a name that is not a unique one, that the bus does not
    // know, or when too many answers already wait for it.
    void uidOf(const QString& peer, Answer answer);

    // The connections whose uid is kept (for tests).
    qsizetype knownCount() const { return _known.size(); }

private Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void finish(const QString& peer, std::optional<uid_t> uid);

    QDBusConnection _bus;
    QHash<QString, uid_t> _known;
    QHash<QString, std::vector<Answer>> _waiting;
};

} // namespace OXT_NS
