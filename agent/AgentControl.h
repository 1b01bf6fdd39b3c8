#pragma once

// How the agent is told to quit or of an uninstallation: the methods Quit and Uninstall of
// "com.tolvane.oxtalmenus.AgentControl" at "/Agent". On its session bus the agent owns
// "com.tolvane.oxtalmenus.Agent" (the user's own application asks it to quit there; a second
// agent of the session finds the name taken and does not run); on the system bus it queues for
// that name, so root's tools find every session's agent and call it, waiting for the answer.
// The caller is asked for while its call waits, so the bus can always tell who it is; a request
// from anyone but this user on the session bus or root on the system bus is logged and ignored
// (and answered with an error).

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
    // `ownUid`: the user this agent runs for. `uninstall` removes the user's traces (the agent
    // quits after it).
    explicit AgentControl(std::function<void()> quit, uid_t ownUid = ::getuid(), QObject* parent = nullptr);
    ~AgentControl() override;

    void setUninstall(std::function<void()> uninstall) { _uninstall = std::move(uninstall); }

    // Takes the name and the object on `sessionBus` and queues for the name with the object on
    // `systemBus` (when it is there). False when the session's name or object could not be had:
    // another agent runs in this session.
    bool attach(const QDBusConnection& sessionBus, const std::optional<QDBusConnection>& systemBus);

public slots:
    void Quit();
    void Uninstall();

private:
    bool callerAllowed(const char* what);

    std::function<void()> _quit;
    std::function<void()> _uninstall;
    uid_t _ownUid;
    std::optional<QDBusConnection> _session;
    std::optional<QDBusConnection> _system;
};

} // namespace OXT_NS
