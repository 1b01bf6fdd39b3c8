#pragma once

// The server's extra-loading calls as a D-Bus object (interface and names in CoreMenuExtra.h).

#include "OXTNamespace.h"

#include <QObject>
#include <QString>

namespace OXT_NS {

class MenuBarServer;

class MenuBarServerBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvane.oxtalmenus.MenuBarServer")
public:
    explicit MenuBarServerBus(MenuBarServer* server) : _server(server) {}

public slots:
    Q_SCRIPTABLE int AddMenuExtra(const QString& path);
    Q_SCRIPTABLE int GetMenuExtra(const QString& identifier, QString& reference);
    Q_SCRIPTABLE int RemoveMenuExtra(const QString& reference);
    // Unloads every extra and loads the stored list again (after another program changed it).
    Q_SCRIPTABLE int ReloadMenuExtras();

private:
    MenuBarServer* _server;
};

} // namespace OXT_NS
