#pragma once

// What the installation flows ask of the application around them, behind small interfaces so
// that the window controller gives its own and tests give recorders.

#include "OXTNamespace.h"

#include "installer/SetupBundleInterface.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace OXT_NS {

// The installer's view: five tabs, a progress indicator and the reason of a failure.
class InstallerView {
public:
    enum Tab {
        InstallTab = 0,
        ProgressTab = 1,
        InstallErrorTab = 2,
        UninstallTab = 3,
        UninstallFailedTab = 4
    };
    virtual ~InstallerView() = default;
    virtual void showTab(int tab) = 0;
    virtual int currentTab() const = 0;
    virtual void setProgressAnimating(bool animating) = 0;
    // Said on the error tabs: why the last attempt failed.
    virtual void setFailureReason(const QString& reason) = 0;
    virtual void setUpgrade(bool upgrade) = 0;
    virtual QWidget* widget() = 0;
};

// The window controller, told how an installation ended.
class InstallerDelegate {
public:
    virtual ~InstallerDelegate() = default;
    virtual void installSuceeded() = 0;
    virtual void installFailed() = 0;
};

class InstallationHost {
public:
    virtual ~InstallationHost() = default;

    // The running application's bundle ("…/Oxtal Menus.app") and its setup bundle.
    virtual QString applicationBundlePath() = 0;
    virtual QString setupBundlePath() = 0;
    // Gives the loaded setup bundle what it should run with (tests: a stand-in pkexec).
    virtual void prepareSetupBundle(SetupBundlePrincipal* setup) = 0;

    // The default menu extras (loaded only when the menu-bar server lists no installed one):
    // false when it lists some already.
    virtual bool loadDefaultExtras() = 0;
    // The menu-bar server reads its list again and loads its extras anew.
    virtual void restartMenuBarServer() = 0;
    // The user's login agent: asked to quit, or started, from its job file (a system name).
    virtual void stopAgent(const QString& jobFile) = 0;
    virtual void startAgent(const QString& jobFile) = 0;

    virtual void postDistributedNotification(const QString& name) = 0;
    // Starts a program that runs on after the application ends.
    virtual void startDetached(const QString& program, const QStringList& arguments) = 0;
    virtual void terminateApplication() = 0;
    virtual void openHelp() = 0;
};

} // namespace OXT_NS
