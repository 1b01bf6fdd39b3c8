// OxtalMenusAgent: the per-user login agent. No arguments, no windows; runs until the session
// ends or an uninstall tells it to go.

#include "AgentControl.h"
#include "OxtalLocal.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OxtalMenusAgent"));
    OXT_NS::OxtalLocal::sharedController()->start();
    // Found by its bus name: the application and root tell it to quit there.
    OXT_NS::AgentControl control([] { QCoreApplication::quit(); });
    control.attach(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    const int result = app.exec();
    OXT_NS::OxtalLocal::setSharedController(nullptr);
    return result;
}
