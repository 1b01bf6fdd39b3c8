/*
 * Runs the preferences window: it builds the menu and the list of sections, and connects them to
 * the installer, the update checker and the menu extras' notifications. awakeFromNib must come
 * first, as it creates the sections and their rows; finishedLaunching then selects the first row
 * and either starts normal running or shows the installer, whose success leads to run as well.
 * Rows, tab pages and sections share one index, which selection relies on. Messages about loaded
 * or unloaded extras come back through extraStateChange, which refreshes the sections and, for the
 * combined item, decides which modules it has taken over.
 */
#include "Controller.h"
#include "PreferenceLists.h"

#include "AppDefaults.h"
#include "AppImages.h"
#include "ApplicationBundle.h"
#include "BatteryController.h"
#include "CPUController.h"
#include "Chrome.h"
#include "CombinedController.h"
#include "DLog.h"
#include "Diagnostics.h"
#include "DisksController.h"
#include "GeneralController.h"
#include "InstallationCheck.h"
#include "Installer.h"
#include "MachineFacts.h"
#include "MemoryController.h"
#include "NetworkController.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "OverlayController.h"
#include "Paths.h"
#include "PreferenceControls.h"
#include "PropertyList.h"
#include "Sections.h"
#include "SensorsController.h"
#include "Switch.h"
#include "SystemLog.h"
#include "TimeController.h"
#include "WindowedUpdateChecker.h"
#include "installer/Common/InstalledLayout.h"

#include <QAction>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QWindow>

namespace OXT_NS {

namespace {

// Both names lead to the same handler, extraStateChange, which does not need to know which of the
// two arrived.
const QString kLoadedExtra = QStringLiteral("OxtalMenusLoadedExtra");
const QString kUnloadedExtra = QStringLiteral("OxtalMenusUnloadedExtra");
const QString kUpdateAvailable = QStringLiteral("OxtalMenusUpdaterNewVersionAvailable");

// The title bar: its image, and a drag on it moves the window (the background does not).
class TitleBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QPointF(0, 0), AppImages::named(QStringLiteral("prefs-window-titlebar")));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // windowHandle is null until the window has a native counterpart. From here the window
        // system carries out the move, so no mouse-move handling is needed.
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
};

// Joins the entries of the menu-bar list and the dropdown list, since a module counts as combined
// when it appears in either. Duplicates stay in; checkCombinedItems stops at its first match.
QStringList combinedEntries() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    QStringList entries;
    for (const char* key : {"CombinedMenubarDisplayMode", "CombinedDropdownDisplayMode"}) {
        const QString list = prefs->objectForKey(QLatin1String(key)).toString();
        entries += boundedCommaList(list, kMostStripItems, key);
    }
    return entries;
}

// A plain function, so that its address can be handed to the installer functions as their way of
// showing a view.
void showInOverlay(QWidget* view) {
    OverlayController::sharedOverlayController()->showWithView(view);
}

// The update checker puts a verified application in place through the installer, which has
// the rights for the applications folder.
class InstallerApplicationReplacer final : public ApplicationReplacer {
public:
    bool replaceApplication(const QString& newBundle, const QString&) override {
        return replaceInstalledApplication(newBundle);
    }
};

} // namespace

// A model identifier that cannot be read counts as not a laptop, which leaves the battery extra
// out of the default set.
bool isLaptop() {
    const std::optional<QString> model = readModelIdentifier();
    return model && model->contains(QLatin1String("MacBook"));
}

// Loads the standard set only when the menu bar lists no extra from this application's folder. A
// single listed entry is enough to return false, so a user's reduced choice is not filled up
// again. A missing list reads as empty and leads to loading.
bool loadDefaultExtras() {
    const QString extras = QLatin1String(kExtrasFolder);
    const QVariantList listed =
        readStoredDictionary(menuBarDomainPath()).values.value(QStringLiteral("menuExtras")).toList();
    for (const QVariant& entry : listed)
        if (entry.toString().startsWith(extras))
            return false;
    NSLog(QStringLiteral("Loading default extras"));
    QStringList names{QStringLiteral("MenuCracker.menu")};
    if (isLaptop())
        names << QStringLiteral("OxtalMenusBattery.menu");
    names << QStringLiteral("OxtalMenusCPU.menu") << QStringLiteral("OxtalMenusDrives.menu")
          << QStringLiteral("OxtalMenusMemory.menu") << QStringLiteral("OxtalMenusNetwork.menu")
          << QStringLiteral("OxtalMenusTemps.menu");
    // Folder and name are joined without a separator, so the folder constant has to end in one.
    // Loading follows the order of the list.
    for (const QString& name : names)
        SectionController::loadPath(extras + name);
    // True means that the loads were requested, not that each of them succeeded.
    return true;
}

// ---- Window ----

PreferencesWindow::PreferencesWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Oxtal Menus"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    // Created first so that it lies beneath the later children; Qt stacks siblings in the order of
    // their creation.
    auto* background = new Background(this);
    background->setGeometry(0, 0, kWidth, kHeight);
    _titleBar = new TitleBar(this);
    _titleBar->setGeometry(0, 0, kWidth, kTitleBarHeight);
    _menuButton = new OXTImageButton(_titleBar);
    _menuButton->setImage(AppImages::named(QStringLiteral("prefs-titlebar-menu")));
    _menuButton->setAlternateImage(AppImages::named(QStringLiteral("prefs-titlebar-menu-down")));
    // The button is a child of the title bar, so these coordinates are relative to it: 22 wide at
    // 36 from the right edge leaves a margin of 14.
    _menuButton->setGeometry(kWidth - 36, 11, 22, 22);
    _menuButton->setToolTip(QStringLiteral("Oxtal Menus"));
    _sourceList = new SourceList(this);
    _sourceList->setGeometry(0, kTitleBarHeight, kSourceListWidth, kHeight - kTitleBarHeight);
    _contentTabs = new QStackedWidget(this);
    // Starts one pixel after the source list, which leaves a column of the background showing
    // between them.
    _contentTabs->setGeometry(kSourceListWidth + 1, kTitleBarHeight, SectionController::kViewWidth,
                              SectionController::kViewHeight);
}

void PreferencesWindow::closeEvent(QCloseEvent* event) {
    // Emitted before the base class handles the event, so directly connected receivers still find
    // the window open.
    emit closing();
    QWidget::closeEvent(event);
}

// ---- Controller ----

Controller::Controller() : _window(std::make_unique<PreferencesWindow>()) {
    // Needs the window from the initializer list: the Quit action, the shortcuts and the menu
    // button all attach to it.
    buildMenu();
}

Controller::~Controller() {
    // The name is given back only if this controller obtained it; otherwise it belongs to another
    // owner.
    if (_ownsBusName)
        QDBusConnection::sessionBus().unregisterService(QLatin1String(kApplicationBundleIdentifier));
    // Without awakeFromNib no delegate was set, so there is nothing to take back. The comparisons
    // with this leave alone a delegate that someone else has set since.
    if (_awake) {
        // The shared installer and update checker outlive this controller.
        if (Installer::sharedInstaller()->delegate() == this)
            Installer::sharedInstaller()->setDelegate(nullptr);
        if (_updateChecker && _updateChecker->delegate == this)
            _updateChecker->delegate = nullptr;
    }
    // The registered callbacks hold this, so they must go before the object does.
    NotificationCenter::defaultCenter()->removeObserver(this);
    DistributedNotificationCenter::defaultCenter()->removeObserver(this);
    // A panel with a parent is deleted by that parent; deleting it here too would free it twice.
    if (_tipsPanel && !_tipsPanel->parent())
        delete _tipsPanel.data();
    // Cleared by hand so that the sections go while the window, which holds their rows and pages,
    // still exists.
    _sections.clear();
}

void Controller::buildMenu() {
    _menu = std::make_unique<QMenu>();
    _menu->addAction(QStringLiteral("About Oxtal Menus"), this, [this] { emit aboutRequested(); });
    _menu->addAction(QStringLiteral("Check for Updates..."), this, [this] { checkForUpdates(); });
    _menu->addSeparator();
    _launcherItem =
        _menu->addAction(QStringLiteral("Show Launcher in Menus"), this, [this] { toggleLauncher(); });
    _updateCheckerItem = _menu->addAction(QStringLiteral("Check for Updates Automatically"), this,
                                          [this] { toggleUpdateChecker(); });
    _diagnosticsMenuItem = _menu->addAction(QStringLiteral("Send Diagnostic and Usage Data"), this,
                                            [this] { toggleDiagnostics(); });
    // Checkable actions flip their mark before triggered is sent. The toggle methods depend on
    // this, as they store the state they find.
    for (QAction* item : {_launcherItem, _updateCheckerItem, _diagnosticsMenuItem})
        item->setCheckable(true);
    _menu->addAction(QStringLiteral("Send Logs..."), this, [this] { emit sendLogsRequested(); });
    _menu->addSeparator();
    _menu->addAction(QStringLiteral("Tips"), this, [this] { showTips(); });
    _menu->addSeparator();
    _menu->addAction(QStringLiteral("Reinstall Oxtal Menus..."), this, [this] { forceInstall(); });
    _menu->addAction(QStringLiteral("Uninstall Oxtal Menus..."), this, [this] { uninstall(); });
    _menu->addSeparator();
    // Quit closes the window and so passes through closeEvent, which announces closing.
    _menu->addAction(QStringLiteral("Quit Oxtal Menus"), QKeySequence::Quit, _window.get(), &QWidget::close);
    // The window gets the actions as well, so that the Quit shortcut works while the menu is not
    // open.
    _window->addActions(_menu->actions());
    connect(_window->menuButton(), &QAbstractButton::clicked, this, [this] {
        _menu->popup(_window->menuButton()->mapToGlobal(QPoint(0, _window->menuButton()->height() + 4)));
    });
}

void Controller::awakeFromNib() {
    AppDefaults* defaults = AppDefaults::standardUserDefaults();
    // Updates are switched on only when no "firstrun" value exists. Later starts skip this, so a
    // user who turns the check off keeps it off.
    if (!defaults->objectForKey(QStringLiteral("firstrun")).isValid()) {
        defaults->setBool(true, QStringLiteral("firstrun"));
        defaults->setBool(true, QStringLiteral("updateCheckerEnabled"));
        defaults->synchronize();
    }
    OverlayController::sharedOverlayController()->setParentWindow(_window.get());
    _awake = true;
    Installer::sharedInstaller()->setDelegate(this);
    setDefaultExtrasLoader(&loadDefaultExtras);
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, kUpdateAvailable, [this](const Notification& note) { updateAvailable(note); });
    // Observing first: the login agent takes the name's appearance as the moment to hand an
    // offer over.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Neither a missing session bus nor a taken name stops the start; a taken name is just logged
    // and _ownsBusName stays false.
    if (bus.isConnected()) {
        _ownsBusName = bus.registerService(QLatin1String(kApplicationBundleIdentifier));
        if (!_ownsBusName)
            DLog(QStringLiteral("The session-bus name %1 is taken: %2"),
                 QLatin1String(kApplicationBundleIdentifier), bus.lastError().message());
    }
    setup();
    updateMenuItems();
    setUpUpdateChecker();
}

void Controller::setUpUpdateChecker() {
    WindowedUpdateChecker* checker = WindowedUpdateChecker::sharedUpdateChecker();
    // Kept so that the destructor can detach the delegate without asking for the shared checker
    // again.
    _updateChecker = checker;
    checker->delegate = this;
    checker->userInitiated = true;
    checker->currentVersion = kUpdateCurrentVersion;
    checker->currentVersionBuild = kUpdateCurrentBuild;
    // The checker takes ownership of the replacer, which holds no reference to this controller.
    checker->setApplicationReplacer(std::make_unique<InstallerApplicationReplacer>());
}

void Controller::setup() {
    loadSections();
    for (size_t i = 0; i < _sections.size(); ++i) {
        SectionController* section = _sections[i].get();
        SourceListItem* row = section->sourceItem();
        row->setParent(_window->sourceList());
        // Rows are 42 apart from a top offset of 9: row 0 is at 9, row 3 at 135.
        row->move(2, 9 + 42 * int(i));
        row->show();
        _sourceListeItems.push_back(row);
        row->setAction(this);
        row->setSelected(false);
        // A section without a view still gets an empty page. Skipping it would shift every later
        // page away from its row's index.
        if (QWidget* view = section->view())
            _window->contentTabs()->addWidget(view);
        else
            _window->contentTabs()->addWidget(new QWidget);
        // The key equals the list position: 1 is CPU, 2 memory, 3 disks, 4 network, 5 sensors, 6
        // battery and 7 time. Reordering loadSections would therefore change what the stored
        // combined entries mean. General at 0 and Combined at 8 receive no key.
        if (i >= 1 && i <= 7)
            section->setCombinedKey(qint32(i));
    }
    _window->contentTabs()->setCurrentIndex(0);
    // Comes last because it compares the keys assigned in the loop above.
    checkCombinedItems();
}

void Controller::loadSections() {
    std::vector<std::unique_ptr<SectionController>> made;
    made.push_back(SectionController::create<CPUController>());
    made.push_back(SectionController::create<MemoryController>());
    made.push_back(SectionController::create<DisksController>());
    made.push_back(SectionController::create<NetworkController>());
    made.push_back(SectionController::create<SensorsController>());
    made.push_back(SectionController::create<BatteryController>());
    made.push_back(SectionController::create<TimeController>());
    // Creation order and list order differ: General is made after the seven modules and before
    // Combined, yet goes to the front of the list.
    auto general = SectionController::create<GeneralController>();
    made.push_back(SectionController::create<CombinedController>());
    // List order: General first, then the modules, Combined last.
    _sections.push_back(std::move(general));
    for (auto& section : made)
        _sections.push_back(std::move(section));
    // Delegates are set once the list is complete, so a callback into this controller finds all
    // the sections.
    for (auto& section : _sections)
        section->setDelegate(this);
    // This leaves a row without a switch, which is why checkCombinedItems tests toggle for null.
    _sections.front()->sourceItem()->removeSwitch();
}

// Returns the first section with this name, or null when there is none. The controller keeps
// ownership.
SectionController* Controller::section(const QString& name) const {
    for (const auto& section : _sections)
        if (section->sectionName() == name)
            return section.get();
    return nullptr;
}

void Controller::finishedLaunching() {
    if (!_sourceListeItems.empty())
        selectItem(_sourceListeItems.front());
    if (isInstalledAndValid())
        run();
    else
        showInstaller();
}

bool Controller::isInstalledAndValid() const {
    // The namespace qualification is needed: a bare name would find this member and call itself
    // without end. The same goes for the three installer wrappers that follow.
    return ::OXT_NS::isInstalledAndValid();
}

void Controller::showInstaller() {
    ::OXT_NS::showInstaller(this, &showInOverlay);
}

void Controller::forceInstall() {
    ::OXT_NS::forceInstall(&showInOverlay);
}

void Controller::uninstall() {
    ::OXT_NS::uninstall(this, &showInOverlay);
}

// Also reached when the application is already running; run's own guard then keeps the observers
// from being added twice.
void Controller::installSuceeded() {
    OverlayController::sharedOverlayController()->remove();
    run();
}

void Controller::run() {
    if (_running)
        return;
    _running = true;
    DistributedNotificationCenter* center = DistributedNotificationCenter::defaultCenter();
    center->addObserver(this, kLoadedExtra, [this](const Notification& note) { extraStateChange(note); });
    center->addObserver(this, kUnloadedExtra, [this](const Notification& note) { extraStateChange(note); });
    AppDefaults* defaults = AppDefaults::standardUserDefaults();
    // The question is put once per user. When it has been shown before, only the menu's check mark
    // is brought up to date.
    if (defaults->boolForKey(QStringLiteral("sendDiagnosticsShown"))) {
        _diagnosticsMenuItem->setChecked(defaults->integerForKey(QStringLiteral("sentDiagnostics")) != 0);
        return;
    }
    // Stored before the sheet opens, so quitting without an answer still counts as having been
    // asked.
    defaults->setBool(true, QStringLiteral("sendDiagnosticsShown"));
    defaults->synchronize();
    askDiagnosticsQuestion();
}

void Controller::askDiagnosticsQuestion() {
    auto* sheet = new QMessageBox(_window.get());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowFlag(Qt::Sheet);
    sheet->setText(QStringLiteral("Send diagnostic and usage data?"));
    sheet->setInformativeText(QStringLiteral("Sending anonymous diagnostic and usage data to Tolvane helps "
                                             "us improve future versions of Oxtal Menus. "
                                             "This can be turned off at any time via the General tab."));
    QPushButton* send = sheet->addButton(QStringLiteral("Send"), QMessageBox::AcceptRole);
    sheet->addButton(QStringLiteral("Don't Send"), QMessageBox::RejectRole);
    sheet->setDefaultButton(send);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet deletes itself on closing, so the clicked button is read here while it still
    // exists. Any result other than the Send button counts as a refusal.
    connect(sheet, &QMessageBox::finished, this, [this, sheet, send] {
        diagnosticsSheetEnded(sheet->clickedButton() == static_cast<QAbstractButton*>(send));
    });
    _diagnosticsSheet = sheet;
    // Returns at once; the answer arrives later through finished.
    sheet->open();
}

// Agreement is recorded in both stores before the upload starts, whereas a refusal writes only to
// the preferences. Both answers end in the same internal notification, so listeners hear of
// either.
void Controller::diagnosticsSheetEnded(bool send) {
    AppDefaults* defaults = AppDefaults::standardUserDefaults();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    if (send) {
        prefs->setBool(true, QStringLiteral("sendDiagnostics"));
        defaults->setBool(true, QStringLiteral("sentDiagnostics"));
        defaults->synchronize();
        StatUploader::sharedStatUploader()->fetchAndUpload();
    } else {
        prefs->setBool(false, QStringLiteral("sendDiagnostics"));
    }
    _diagnosticsMenuItem->setChecked(defaults->integerForKey(QStringLiteral("sentDiagnostics")) != 0);
    NotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusSendDiagnosticsInternal"));
}

// ---- Source list ----

void Controller::selectItem(SourceListItem* row) {
    // An open options popup belongs to the section being left, so it is closed before the page
    // changes.
    OptionsPopupController::sharedOptions()->close();
    for (size_t i = 0; i < _sourceListeItems.size(); ++i) {
        SourceListItem* item = _sourceListeItems[i];
        // The position of the row picks the page. Every other row is deselected, so that
        // selectedIndex finds a single one.
        if (item == row) {
            _window->contentTabs()->setCurrentIndex(int(i));
        } else {
            item->setSelected(false);
            item->update();
        }
    }
    row->update();
    row->setSelected(true);
    row->setFocus();
}

// Gives the first selected row, or -1 while none is selected, as before finishedLaunching.
int Controller::selectedIndex() const {
    for (size_t i = 0; i < _sourceListeItems.size(); ++i)
        if (_sourceListeItems[i]->selected())
            return int(i);
    return -1;
}

// Stops at the first row instead of wrapping round; a row that is not in the list is ignored.
void Controller::previousSection(SourceListItem* row) {
    const auto it = std::find(_sourceListeItems.begin(), _sourceListeItems.end(), row);
    if (it != _sourceListeItems.end() && it != _sourceListeItems.begin())
        selectItem(*(it - 1));
}

void Controller::nextSection(SourceListItem* row) {
    const auto it = std::find(_sourceListeItems.begin(), _sourceListeItems.end(), row);
    // The test for end comes first, because it + 1 is not valid on an end iterator.
    if (it != _sourceListeItems.end() && it + 1 != _sourceListeItems.end())
        selectItem(*(it + 1));
}

// Gives the keyboard focus back to the selected row and changes nothing when no row is selected.
void Controller::resetFirstResponder() {
    for (SourceListItem* row : _sourceListeItems)
        if (row->selected()) {
            row->setFocus();
            return;
        }
}

// ---- Menu extras ----

void Controller::extraStateChange(const Notification& note) {
    const QString word = note.userInfo.value(QStringLiteral("extra")).toString();
    // An empty word would match a section whose own key is empty, so it is dropped here.
    if (word.isEmpty())
        return;
    for (const auto& section : _sections)
        if (section->stateNotificationKey() == word)
            section->loadedStateChange();
    // Loading or unloading the combined item changes the standing of all the modules, not just of
    // its own section.
    if (word == QLatin1String("combined"))
        checkCombinedItems();
}

void Controller::checkCombinedItems() {
    // Guards the call to back below, which is undefined on an empty vector.
    if (_sections.empty())
        return;
    const QStringList entries = combinedEntries();
    // Relies on loadSections placing Combined last.
    const bool combinedLoaded = SectionController::isLoaded(_sections.back()->bundleName());
    for (const auto& section : _sections) {
        SourceListItem* row = section->sourceItem();
        if (!row)
            continue;
        // Only the modules have keys (1 to 7); an empty or unreadable entry matches nothing.
        bool shown = false;
        if (combinedLoaded && section->combinedKey() > 0)
            for (const QString& entry : entries) {
                bool ok = false;
                // toInt fills ok before ok is tested. The entry " 3 " matches the section with key
                // 3, while "x" gives 0 with ok false and matches nothing.
                if (!entry.trimmed().isEmpty() && entry.trimmed().toInt(&ok) == section->combinedKey() &&
                    ok) {
                    shown = true;
                    break;
                }
            }
        // Switch and combined icon take turns: a module inside the combined item cannot be
        // switched by itself and shows the icon instead.
        if (row->toggle())
            row->toggle()->setVisible(!shown);
        if (row->combinedIcon())
            row->combinedIcon()->setVisible(shown);
        // Removes the module's separate extra, so that it does not appear a second time beside the
        // combined item.
        if (shown)
            section->unload();
    }
}

// ---- Menu items ----

void Controller::updateMenuItems() {
    // setChecked does not send triggered, so bringing the marks up to date does not run the toggle
    // methods or write anything back.
    _updateCheckerItem->setChecked(
        AppDefaults::standardUserDefaults()->boolForKey(QStringLiteral("updateCheckerEnabled")));
    _launcherItem->setChecked(OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher")));
}

void Controller::toggleLauncher() {
    // The action has flipped its check mark already: it now says what to store.
    const bool show = _launcherItem->isChecked();
    OXTPreferences::sharedPrefs()->setBool(show, QStringLiteral("ShowLauncher"));
    // Sent after the value is stored, so a receiver that reads the preference on this message
    // finds the new one.
    DistributedNotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusGlobalDisplayChange"),
        {{QStringLiteral("key"), QStringLiteral("ShowLauncher")},
         {QStringLiteral("resetKey"), QStringLiteral("launcher")}});
}

void Controller::toggleUpdateChecker() {
    AppDefaults* defaults = AppDefaults::standardUserDefaults();
    defaults->setBool(_updateCheckerItem->isChecked(), QStringLiteral("updateCheckerEnabled"));
    defaults->synchronize();
}

void Controller::toggleDiagnostics() {
    OXTPreferences::sharedPrefs()->setBool(_diagnosticsMenuItem->isChecked(),
                                           QStringLiteral("sendDiagnostics"));
    // The preference is written first, so listeners within this process read the new choice.
    NotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusSendDiagnosticsInternal"));
}

void Controller::checkForUpdates() {
    WindowedUpdateChecker::sharedUpdateChecker()->checkForUpdates();
}

void Controller::updateAvailable(const Notification& note) {
    WindowedUpdateChecker* checker = WindowedUpdateChecker::sharedUpdateChecker();
    // Set again because this observer is registered in awakeFromNib before setUpUpdateChecker
    // runs.
    checker->delegate = this;
    checker->updateAvailable(note.userInfo);
}

void Controller::showTips() {
    // The panel is built on first use and shown again later; it is rebuilt only if the pointer has
    // become null.
    if (!_tipsPanel) {
        auto* panel = new OverlayBackground;
        panel->setFixedSize(620, 420);
        auto* title = new SectionName(QStringLiteral("Tips"), panel);
        title->setGeometry(32, 20, 300, 24);
        auto* tips = new TipsController(panel);
        tips->view()->move(32, 54);
        auto* done = new OXTButton(OXTButton::Style::Button23, QStringLiteral("Done"), panel);
        // Measured from the lower right corner: x is 620 - 32 - 90 = 498 and y is 420 - 23 - 22 =
        // 375.
        done->setGeometry(620 - 32 - 90, 420 - 23 - 22, 90, 23);
        connect(done, &QAbstractButton::clicked, this,
                [] { OverlayController::sharedOverlayController()->remove(); });
        _tipsPanel = panel;
        _tips.reset(tips);
        // The controller was created as a child of the panel but is now owned by _tips. Detaching
        // it keeps the panel from deleting it a second time.
        tips->setParent(nullptr);
    }
    OverlayController::sharedOverlayController()->showWithView(_tipsPanel);
}

} // namespace OXT_NS
