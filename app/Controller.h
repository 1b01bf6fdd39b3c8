#pragma once

// The preferences window and its controller. The window (836 by 555 points) draws its own
// chrome: a 44-point title bar with the close and minimise buttons, the section list on the
// left and one tab per section on the right. The controller builds the sections, moves the
// selection, shows the installer when the components are missing or older than the application,
// starts the running phase once they are installed (observing the menu extras' loaded and
// unloaded notifications, asking the diagnostics question once per user), keeps the row switches
// in step with the combined extra, hands update offers to the update checker, and carries the
// menu items that flip settings. Main thread only.

#include "OXTNamespace.h"

#include "InstallationHost.h"
#include "SectionController.h"
#include "UpdateChecker.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QMenu;
#include <QMessageBox>
class QStackedWidget;

namespace OXT_NS {

struct Notification;
class OXTImageButton;
class OXTWindowControlsView;
class SourceList;
class WindowedUpdateChecker;

class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 836;
    static constexpr int kHeight = 555;
    static constexpr int kTitleBarHeight = 44;
    static constexpr int kSourceListWidth = 263;

    explicit PreferencesWindow(QWidget* parent = nullptr);

    QWidget* titleBar() const { return _titleBar; }
    SourceList* sourceList() const { return _sourceList; }
    QStackedWidget* contentTabs() const { return _contentTabs; }
    OXTImageButton* menuButton() const { return _menuButton; }

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* _titleBar;
    SourceList* _sourceList;
    QStackedWidget* _contentTabs;
    OXTImageButton* _menuButton;
};

// The default menu extras, added after an installation through the switches' own add call:
// false, adding nothing, when the menu-bar server's list names an installed extra already.
bool loadDefaultExtras();
// A portable machine: its model identifier names a MacBook.
bool isLaptop();

class Controller : public QObject,
                   public SourceListTarget,
                   public InstallerDelegate,
                   public UpdateCheckerDelegate {
    Q_OBJECT
public:
    Controller();
    ~Controller() override;

    PreferencesWindow* window() const { return _window.get(); }

    // Once the window exists: first-run defaults, the overlay's parent and the installer's
    // delegate, the update hand-over (after which the application owns its session-bus name),
    // the section list, the menu items, the update checker.
    void awakeFromNib();
    void setup();
    void loadSections();
    // Launching has finished: the first section is selected; the running phase follows when
    // the components are installed.
    void finishedLaunching();
    void run();
    bool running() const { return _running; }
    void setRunning(bool running) { _running = running; }

    // ---- Source list ----
    void selectItem(SourceListItem* row) override;
    void previousSection(SourceListItem* row) override;
    void nextSection(SourceListItem* row) override;
    void resetFirstResponder() override;
    const std::vector<std::unique_ptr<SectionController>>& sections() const { return _sections; }
    SectionController* section(const QString& name) const;
    const std::vector<SourceListItem*>& sourceListeItems() const { return _sourceListeItems; }
    int selectedIndex() const;

    // ---- Menu extras ----
    void extraStateChange(const Notification& note);
    void checkCombinedItems();

    // ---- Menu items ----
    QMenu* applicationMenu() const { return _menu.get(); }
    QAction* launcherItem() const { return _launcherItem; }
    QAction* updateCheckerItem() const { return _updateCheckerItem; }
    QAction* diagnosticsMenuItem() const { return _diagnosticsMenuItem; }
    void updateMenuItems();
    void toggleLauncher();
    void toggleUpdateChecker();
    void toggleDiagnostics();
    void checkForUpdates();
    void updateAvailable(const Notification& note);
    void updateCheckerSucceded() override {}
    void updateCheckerFailed() override {}
    // Whether the application holds its session-bus name ("com.tolvane.oxtalmenus").
    bool ownsBusName() const { return _ownsBusName; }

    // ---- Installation ----
    bool isInstalledAndValid() const;
    void showInstaller();
    void forceInstall();
    void uninstall();
    void installSuceeded() override;
    void installFailed() override {}
    // The diagnostics question while it is up.
    QMessageBox* diagnosticsSheet() const { return _diagnosticsSheet; }
    void diagnosticsSheetEnded(bool send);

    // The tips, shown in the overlay.
    void showTips();

signals:
    void aboutRequested();
    void sendLogsRequested();

private:
    void buildMenu();
    void askDiagnosticsQuestion();
    void setUpUpdateChecker();

    std::unique_ptr<PreferencesWindow> _window;
    std::vector<std::unique_ptr<SectionController>> _sections;
    std::vector<SourceListItem*> _sourceListeItems;
    std::unique_ptr<QMenu> _menu;
    QAction* _launcherItem = nullptr;
    QAction* _updateCheckerItem = nullptr;
    QAction* _diagnosticsMenuItem = nullptr;
    QPointer<QMessageBox> _diagnosticsSheet;
    std::unique_ptr<QObject> _tips;
    QPointer<QWidget> _tipsPanel;
    bool _running = false;
    bool _ownsBusName = false;
    bool _awake = false;
    QPointer<WindowedUpdateChecker> _updateChecker; // the shared checker this controller set up
};

} // namespace OXT_NS
