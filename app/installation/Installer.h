#pragma once

// The application's installation, upgrade and uninstallation through the setup bundle, shown in
// the overlay window: install (tab 0) → progress (1) → done, or the error tab (2); uninstall (3)
// → done, or the uninstall-failed tab (4). An uninstallation asks for the rights before it
// touches anything: refused rights leave the user's files, the menu bar and the system as they
// were, and the tab says so.

#include "OXTNamespace.h"

#include "InstallationHost.h"

#include <QObject>
#include <QPointer>

#include <functional>

#include <memory>

class QLibrary;

namespace OXT_NS {

class Installer : public QObject {
    Q_OBJECT
public:
    // The application's one installer, with the application's own host and view.
    static Installer* sharedInstaller();

    Installer(std::shared_ptr<InstallationHost> host, std::unique_ptr<InstallerView> view);
    ~Installer() override;

    QWidget* view() const;
    std::shared_ptr<InstallationHost> host() const { return _host; }
    InstallerView* installerView() const { return _view.get(); }
    bool upgrade() const { return _upgrade; }
    void setUpgrade(bool upgrade);
    InstallerDelegate* delegate() const { return _delegate; }
    void setDelegate(InstallerDelegate* delegate) { _delegate = delegate; }

    void showInstall();
    void showError();
    void showUninstall();
    void uninstallFailed();
    void hide() {}
    void help();

    // The buttons of tabs 0 and 3.
    void install();
    void uninstall();

    // The steps, public for the window controller and tests.
    void startInstall();
    void installFailed();
    void removeComponents();
    void unloadAgent();
    void loadAgent();
    bool migrate();

    // The update engine's hand-over: the installed application ("/Applications/Oxtal Menus.app")
    // replaced by `newApplication` (unpacked and verified already) with administrator rights, and
    // given to the user. True when the copy in place holds every file of the new one.
    bool replaceApplication(const QString& newApplication);

    // The loaded setup bundle and its principal; null when it cannot be loaded.
    std::unique_ptr<SetupBundlePrincipal> loadSetupBundle();

private:
    std::shared_ptr<InstallationHost> _host;
    std::unique_ptr<InstallerView> _view;
    InstallerDelegate* _delegate = nullptr;
    bool _upgrade = false;
    std::unique_ptr<QLibrary> _library;
};

// The window controller's entries: whether an installation is needed, and the installer shown
// through `showInOverlay` for the start-up, a forced reinstallation and an uninstallation.
void showInstaller(InstallerDelegate* delegate, const std::function<void(QWidget*)>& showInOverlay);
void forceInstall(const std::function<void(QWidget*)>& showInOverlay);
void uninstall(InstallerDelegate* delegate, const std::function<void(QWidget*)>& showInOverlay);

// What loads the default menu extras after an installation (the menu-extra switches give it):
// false when the menu-bar server lists installed extras already. Unset, the server is asked to
// read its list again.
void setDefaultExtrasLoader(std::function<bool()> loader);

// Installer::sharedInstaller()->replaceApplication(newApplication).
bool replaceInstalledApplication(const QString& newApplication);

// The arguments of "/bin/sh" that move `bundle` into the user's trash as "Oxtal Menus_<pid>.app"
// 5 seconds later, after the application has ended. The paths are the shell's parameters, never
// part of its command text.
QStringList moveToTrashLaterArguments(const QString& bundle);

// Texts the error tabs show.
QString rightsRefusedText();
QString installationFailedText();

} // namespace OXT_NS
