#pragma once

// The second uninstallation flow, in the main window itself: its view goes over the window's
// content; its button stops the agent, runs the uninstaller tool with administrator rights,
// moves the application into the trash when the user may, and ends the application.

#include "OXTNamespace.h"

#include "Installer.h"

#include <QPointer>
#include <QWidget>

namespace OXT_NS {

class Uninstaller : public QObject {
    Q_OBJECT
public:
    static Uninstaller* sharedUninstaller();
    Uninstaller(std::shared_ptr<InstallationHost> host, QWidget* view = nullptr);

    void loadView();
    QWidget* view() const { return _view; }
    void setWindow(QWidget* window);
    QWidget* window() const { return _window; }
    QWidget* normalView() const { return _normalView; }
    InstallerDelegate* delegate() const { return _delegate; }
    void setDelegate(InstallerDelegate* delegate) { _delegate = delegate; }

    void uninstall();
    void doUninstall();
    void cancel();

private:
    std::shared_ptr<InstallationHost> _host;
    QPointer<QWidget> _window;
    QPointer<QWidget> _normalView;
    QPointer<QWidget> _view;
    InstallerDelegate* _delegate = nullptr;
};

} // namespace OXT_NS
