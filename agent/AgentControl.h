#pragma once

// How the agent is told to quit: the method Quit of "com.tolvane.oxtalmenus.AgentControl" at
// "/Agent" under its session-bus name "com.tolvane.oxtalmenus.Agent" (the user's own application
// asks it before an installation or an uninstallation), and the signal of that name that root
// posts on the system bus for the agents of every session. A request from anyone but this user
// on the session bus or root on the system bus is logged and ignored.

#include "OXTNamespace.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

namespace OXT_NS {

class AgentControl : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvane.oxtalmenus.AgentControl")
public:
    // `ownUid`: the user this agent runs for.
    explicit AgentControl(std::function<void()> quit, uid_t ownUid = ::getuid(), QObject* parent = nullptr);
    ~AgentControl() override;

    // Takes the name and the object on `sessionBus` and listens for root's signal on
    // `systemBus` (when it is there). False when the name or the object could not be had.
    bool attach(const QDBusConnection& sessionBus, const std::optional<QDBusConnection>& systemBus);

public slots:
    void Quit();

private slots:
    void systemQuit(const QDBusMessage& message);

private:
    void obey(bool systemBus, const QDBusConnection& bus, const QString& sender);

    std::function<void()> _quit;
    uid_t _ownUid;
    std::optional<QDBusConnection> _session;
    std::optional<QDBusConnection> _system;
};

} // namespace OXT_NS
