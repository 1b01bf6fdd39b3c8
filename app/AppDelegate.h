#pragma once

// The application's delegate: it dresses the main window (the title bar's buttons with their
// pressed and hover images, the about window's version line), asks the daemon for its version,
// re-reads the shared preference store when told to, and carries the application's actions
// (about, logs, the maker's pages). The running version is 4.0, build 403.

#include "OXTNamespace.h"

#include "OXTDaemonConnection.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace OXT_NS {

class Controller;
class OXTImageButton;
class OXTWindowControlsView;
struct Notification;

inline constexpr double kApplicationVersion = 4.0;
inline constexpr int kApplicationBuild = 403;

class Oxtal_MenusAppDelegate : public QObject, public DaemonConnectionClient {
    Q_OBJECT
public:
    Oxtal_MenusAppDelegate();
    ~Oxtal_MenusAppDelegate() override;

    // The start-up of the window, in the order the application takes it.
    void launch();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();

    Controller* controller() const { return _controller.get(); }
    QWidget* window() const;
    QWidget* aboutWindow() const { return _aboutWindow.get(); }
    QLabel* appVersion() const { return _appVersion; }
    QLabel* daemonVersion() const { return _daemonVersion; }
    OXTWindowControlsView* controls() const { return _controls; }
    OXTImageButton* closeBtn() const { return _closeBtn; }
    OXTImageButton* minimiseButton() const { return _minimiseButton; }

    void about();
    void sendLogs();
    void help();
    void homepage();
    void ios();
    void twitter();
    void adn();
    void daemonAvailable();
    void deamonConnectionReady() override;
    void daemonCallback(const QString& version);
    void externalPreferenceChange(const Notification& note);

private:
    void buildAboutWindow();
    void dressTitleBar();

    std::unique_ptr<Controller> _controller;
    std::unique_ptr<QWidget> _aboutWindow;
    QLabel* _appVersion = nullptr;
    QLabel* _daemonVersion = nullptr;
    OXTWindowControlsView* _controls = nullptr;
    OXTImageButton* _closeBtn = nullptr;
    OXTImageButton* _minimiseButton = nullptr;
};

} // namespace OXT_NS
