// OxtalMenusAgent: the per-user login agent. No arguments, no windows; runs until the session
// ends or an uninstall tells it to go. One runs per session: a second finds the agent's bus name
// taken and exits.

#include "AgentControl.h"
#include "LaunchJobs.h"
#include "OxtalLocal.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <cstdio>

namespace {

// A round trip to the bus: every answer sent before it has left once the bus replies.
void flush(QDBusConnection bus) {
    if (bus.isConnected())
        bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OxtalMenusAgent"));
    // Found by its bus name: the application and root tell it to quit there.
    OXT_NS::AgentControl control([] { QCoreApplication::quit(); });
    control.setUninstall([] { OXT_NS::OxtalLocal::sharedController()->removeUserTraces(); });
    if (!control.attach(QDBusConnection::sessionBus(), QDBusConnection::systemBus())) {
        std::fprintf(stderr,
                     "OxtalMenusAgent: %s is taken on the session bus (another agent runs in this session, "
                     "or there is no session bus); exiting\n",
                     OXT_NS::kAgentBusName);
        return 1;
    }
    OXT_NS::OxtalLocal::sharedController()->start();
    const int result = app.exec();
    flush(QDBusConnection::systemBus());
    flush(QDBusConnection::sessionBus());
    OXT_NS::OxtalLocal::setSharedController(nullptr);
    return result;
}
