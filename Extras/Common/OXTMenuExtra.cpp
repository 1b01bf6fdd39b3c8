/*
 * Runs the life of a menu extra, from its delayed load to its unloading. initWithBundle schedules
 * run, which creates the view, loads the modules, starts observing, lays out the bar and announces
 * the extra. Building the menus is put off: the first paint seen by eventFilter posts an event
 * whose handler calls loadInterfaces, unless menu() or displayChange got there first. The
 * `_interfaces` flag lets that happen once per load. An exception caught at either stage goes to
 * failLoading, which reports it and unloads the extra.
 */
#include "OXTMenuExtra.h"

#include "PreferenceLists.h"

#include "Exception.h"
#include "NotificationCenter.h"
#include "NumberTexts.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTModule.h"
#include "OXTPreferences.h"
#include "OxtalCombinedIconView.h"
#include "Paths.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QWidgetAction>

namespace OXT_NS {

namespace {

const QString kGlobalDisplayChange = QStringLiteral("OxtalMenusGlobalDisplayChange");
const QString kCombinedDisplayChange = QStringLiteral("OxtalMenusCombinedDisplayChange");
const QString kLoadedExtra = QStringLiteral("OxtalMenusLoadedExtra");
const QString kUnloadedExtra = QStringLiteral("OxtalMenusUnloadedExtra");
const QString kBarList = QStringLiteral("CombinedMenubarDisplayMode");
const QString kMenuList = QStringLiteral("CombinedDropdownDisplayMode");
const QString kCrashFolder = QStringLiteral("~/Library/Logs/Oxtal Menus/");

// Posted to the extra once its first frame is painted: the turn that builds the menus.
const QEvent::Type kLoadInterfacesEvent = QEvent::Type(QEvent::registerEventType());

constexpr int kBarHeight = 22;
constexpr double kModuleGap = 4;
constexpr double kIconWidth = 17;

// The date as the platform describes it: local date, time and offset from UTC.
QString dateDescription(const QDateTime& now) {
    // In whole minutes, with the sign printed apart from the digits: an offset of -12600 seconds
    // gives -210 and prints as "-0330".
    const int offset = now.offsetFromUtc() / 60;
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
           QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                             std::abs(offset) % 60);
}

} // namespace

// Must stay the exact opposite of the condition in paintEvent: a content view that paints straight
// into the window's buffer relies on it to know that the backdrop is all there is beneath it.
bool OXTMenuExtraView::drawsOnlyBackdrop() const {
    return !(_menuExtra && _menuExtra->isMenuDown());
}

void OXTMenuExtraView::paintEvent(QPaintEvent* event) {
    // The selection band is all the extra's own view draws, and only while its menu is open:
    // the bar under it shows through otherwise, with no painter set up for nothing.
    if (_menuExtra && _menuExtra->isMenuDown()) {
        QPainter painter(this);
        _menuExtra->drawMenuBackground(painter, _menuExtra->isMenuDown());
    }
    NSMenuExtraView::paintEvent(event);
}

OXTMenuExtra::OXTMenuExtra(QString word, QString axDescription, Variant variant)
    : _word(std::move(word)), _axDescription(std::move(axDescription)), _variant(variant) {}

OXTMenuExtra::~OXTMenuExtra() {
    // Modules first: their items sit in the menu and their views in the extra's view.
    _modules.clear();
    // Done by hand because the members would otherwise be destroyed in reverse order of
    // declaration, icon view and menu before the modules.
    _menu.reset();
    _iconView.reset();
}

bool OXTMenuExtra::initWithBundle(const MenuExtraBundle& bundle) {
    if (!NSMenuExtra::initWithBundle(bundle))
        return false;
    view()->resize(20, kBarHeight);
    setLength(20);
    // With `this` as the timer's context, the call is dropped when the extra is destroyed before
    // the next turn.
    QTimer::singleShot(0, this, &OXTMenuExtra::run);
    return true;
}

QMenu* OXTMenuExtra::menu() {
    // This can fail the extra, which clears the modules and the menu; the result is then null.
    loadInterfaces();
    if (_variant == Variant::SingleModule && _modules.size() == 1)
        return _modules.begin()->second->menu();
    return _menu.get();
}

void OXTMenuExtra::menuWillOpen(QMenu*) {}

void OXTMenuExtra::menuDidClose(QMenu* menu) {
    // A null item stands for no highlight, so the item last highlighted does not stay so after the
    // menu has closed.
    menuWillHighlightItem(menu, nullptr);
}

void OXTMenuExtra::menuWillHighlightItem(QMenu* menu, QAction* item) {
    highlightMenuItem(menu, item);
}

void OXTMenuExtra::run() {
    _modules.clear();
    _menu = std::make_unique<QMenu>();
    _menu->setTitle(QString());
    setMenuDelegate(_menu.get(), this, this);
    NSLog(QStringLiteral("Oxtal Menus loading extra - %1").arg(_word));
    // The menus wait for the bar's first frame with the extra in it (watchFirstFrame).
    _interfaces = Interfaces::Deferred;

    // Set before each step, so that the handler below can report which step raised.
    QString stage = QStringLiteral("initial load");
    try {
        stage = QStringLiteral("loading base view");
        // The new view takes over the geometry of the one it replaces.
        const QRect frame = view() ? view()->geometry() : QRect();
        setView(std::make_unique<OXTMenuExtraView>(frame, this));
        view()->setAccessibleName(_axDescription);

        stage = QStringLiteral("loading modules");
        loadModules();

        if (_variant == Variant::Combined) {
            stage = QStringLiteral("modules loaded");
            // The combined menu is built with the modules' items (loadInterfaces).
            _iconView =
                std::make_unique<OxtalCombinedIconView>(QRect(0, 0, int(kIconWidth), kBarHeight), this);
        } else {
            loadModulesOfSingleExtra(stage);
        }
    } catch (...) {
        // Nothing is observed yet and the loaded announcement was not sent, but unloading still
        // posts its own notification.
        failLoading(stage);
        return;
    }

    auto* center = DistributedNotificationCenter::defaultCenter();
    center->addObserver(this, kGlobalDisplayChange,
                        [this](const Notification& note) { displayChange(note); });
    if (_variant == Variant::Combined)
        center->addObserver(this, kCombinedDisplayChange,
                            [this](const Notification& note) { reloadModules(note); });
    updateSize();
    _state = State::Loaded;
    // Comes after updateSize, which may have just put the placeholder icon into the view: only the
    // children present now are watched.
    watchFirstFrame(true);
    center->postNotification(kLoadedExtra, {{QStringLiteral("extra"), _word}});
}

void OXTMenuExtra::failLoading(const QString& stage) {
    // Has to run while the exception is still being handled, since it describes the current one.
    const CaughtException caught = describeCurrentException();
    writeCrashReport(caught.reason, stage, caught.callStackSymbols);
    if (view())
        view()->resize(0, kBarHeight);
    setLength(0);
    willUnload();
    // Set last, because willUnload has just put the state to Unloaded. Once it is Failed, a later
    // willUnload leaves it so.
    _state = State::Failed;
}

void OXTMenuExtra::watchFirstFrame(bool watch) {
    if (!view())
        return;
    // The modules' views may paint over the extra's view without it: any of them tells.
    QList<QWidget*> views = view()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    views << view();
    for (QWidget* each : std::as_const(views)) {
        if (watch)
            each->installEventFilter(this);
        else
            each->removeEventFilter(this);
    }
}

bool OXTMenuExtra::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && defersInterfaces()) {
        // Once: no view is watched from here on.
        watchFirstFrame(false);
        // Painting and flushing this frame finish before the event loop takes its next posted
        // event; a low priority lets what is already waiting go first.
        QCoreApplication::postEvent(this, new QEvent(kLoadInterfacesEvent), Qt::LowEventPriority);
    }
    // The paint event is passed on, so the frame that triggers the building is still drawn.
    return NSMenuExtra::eventFilter(watched, event);
}

bool OXTMenuExtra::event(QEvent* event) {
    if (event->type() == kLoadInterfacesEvent) {
        // Does nothing when the menus were built, or the extra unloaded, between the posting of
        // the event and its arrival.
        loadInterfaces();
        return true;
    }
    return NSMenuExtra::event(event);
}

void OXTMenuExtra::loadInterfaces() {
    if (!defersInterfaces())
        return;
    // Changed before anything is built: a module that asks for the extra's menu meanwhile does not
    // start a second round, and one that checks defersInterfaces() no longer puts its menu off.
    _interfaces = Interfaces::Built;
    watchFirstFrame(false);
    QString stage;
    try {
        for (auto& [key, module] : _modules) {
            stage = QStringLiteral("setup module at index - %1").arg(module->description());
            module->ensureInterface();
        }
        stage = QStringLiteral("modules loaded");
        if (_variant == Variant::Combined)
            rebuildCombinedMenu();
    } catch (...) {
        failLoading(stage);
    }
}

// Takes `stage` by reference, so the handler in run() sees the last step begun here when a module
// raises.
void OXTMenuExtra::loadModulesOfSingleExtra(QString& stage) {
    for (auto& [key, module] : _modules) {
        stage = QStringLiteral("setup module at index - %1").arg(module->description());
        module->setup();
        stage = QStringLiteral("notifictions module at index - %1").arg(module->description());
        module->loadNotifications();
        if (auto* extraView = static_cast<NSMenuExtraView*>(view()))
            extraView->addSubview(module->view());
        // updateSize skips modules without this flag, so the module would get neither a place nor
        // a width in the bar.
        module->setMenubar(true);
    }
}

void OXTMenuExtra::writeCrashReport(const QString& reason, const QString& stage,
                                    const QStringList& callStack) {
    const QDateTime now = QDateTime::currentDateTime();
    // Filled by the arg() overloads that take several values, which replace in one pass: a "%1" or
    // "%2" inside the exception's reason stays as it is.
    const QString line = QStringLiteral("Oxtal Menus exception in %1 - %2");
    const QString text = QStringLiteral("%1\n\n%2\n%3\n\n%4")
                             .arg(dateDescription(now), line.arg(_word, reason), line.arg(_word, stage),
                                  callStack.join(QLatin1Char('\n')));
    NSLog(text);
    const QString folder = resolvePath(kCrashFolder);
    QDir().mkpath(folder);
    const QString path = resolvePath(
        kCrashFolder +
        QStringLiteral("%1_%2.log").arg(_word, wholeNumberText(double(now.toMSecsSinceEpoch()) / 1000.0)));
    // Writes to a temporary file that takes the final name only at commit(), so a failed write
    // leaves no half report under that name, and `_crashReportPath` keeps its earlier value.
    QSaveFile file(path);
    bool written = false;
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        written = file.commit();
    }
    if (written)
        _crashReportPath = path;
    else
        NSLog(QStringLiteral("Oxtal Menus could not write the crash report %1").arg(path));
}

void OXTMenuExtra::cleanup() {}

void OXTMenuExtra::willUnload() {
    // Nothing is built for modules on their way out.
    _interfaces = Interfaces::Built;
    watchFirstFrame(false);
    try {
        for (auto& [key, module] : _modules)
            module->willUnload();
    } catch (...) {
        // A module that fails to unload ends the loop; the extra goes on unloading.
    }
    // The modules go before the menu, in the same order as in the destructor.
    _modules.clear();
    cleanup();
    _menu.reset();
    DistributedNotificationCenter::defaultCenter()->postNotification(kUnloadedExtra,
                                                                     {{QStringLiteral("extra"), _word}});
    stopObserving();
    if (_state != State::Failed)
        _state = State::Unloaded;
    NSMenuExtra::willUnload();
}

// Mirrors the registrations in run(); the combined list's change is observed by the combined
// variant alone.
void OXTMenuExtra::stopObserving() {
    auto* center = DistributedNotificationCenter::defaultCenter();
    center->removeObserver(this, kGlobalDisplayChange);
    if (_variant == Variant::Combined)
        center->removeObserver(this, kCombinedDisplayChange);
}

void OXTMenuExtra::loadModules() {}

QStringList OXTMenuExtra::keysOfList(const QString& preferenceKey) {
    const QString list = OXTPreferences::sharedPrefs()->objectForKey(preferenceKey).toString();
    QStringList keys;
    if (list.isEmpty())
        return keys;
    const QStringList parts = boundedCommaList(list, kMostStripItems, qPrintable(preferenceKey));
    // The first place of a repeated key counts: "3,1,3" gives "3" and "1".
    for (const QString& key : parts) {
        if (!keys.contains(key))
            keys << key;
    }
    return keys;
}

QStringList OXTMenuExtra::barKeys() const {
    if (_variant == Variant::SingleModule)
        return {QStringLiteral("0")};
    return keysOfList(kBarList);
}

void OXTMenuExtra::rebuildCombinedMenu() {
    if (!_menu)
        return;
    // Also deletes the headers of the last build, which belong to the menu. The modules' own items
    // are added anew below.
    _menu->clear();
    const QStringList keys = keysOfList(kMenuList);
    for (const QString& key : keys) {
        // A key in the list without a loaded module is passed over, so the list may name more than
        // is there.
        auto found = _modules.find(key);
        if (found == _modules.end())
            continue;
        OXTModule* module = found->second.get();
        QWidgetAction* header = OXTMenuItemUtilities::sharedUtilities()
                                    ->headerWithTitle(module->moduleName().toUpper())
                                    .release();
        header->setParent(_menu.get()); // the menu deletes it when it is cleared
        _menu->addAction(header);
        if (module->menuItem())
            _menu->addAction(module->menuItem());
    }
    if (_menu->actions().isEmpty()) {
        QAction* empty = _menu->addAction(
            OXTLocalizedString(QStringLiteral("No Items Enabled"), QString(), QStringLiteral("general")));
        // An item without an action shows disabled, as the platform draws it.
        empty->setEnabled(false);
        empty->setShortcut(QKeySequence());
    }
}

// Walks the bar's keys from left to right. Widths 30, 0 and 20 place the views at 0, 30 and 34 and
// give a total of 54: the gap of 4 comes only before the third.
void OXTMenuExtra::updateSize() {
    double x = 0;
    bool placed = false;
    const QStringList keys = barKeys();
    for (const QString& key : keys) {
        auto found = _modules.find(key);
        if (found == _modules.end() || !found->second->menubar())
            continue;
        OXTModule* module = found->second.get();
        const double width = float(module->width());
        // Gaps go between modules that show something: modules of width 0 leave none, so a bar
        // of such modules still collapses to the placeholder.
        if (placed && width > 0)
            x += kModuleGap;
        if (module->view())
            module->view()->setGeometry(qRound(x), 0, qRound(width), kBarHeight);
        x += width;
        placed = placed || width > 0;
    }
    double total = x;
    auto* extraView = static_cast<NSMenuExtraView*>(view());
    if (_iconView) {
        // Nothing has a width: the combined extra shows its placeholder icon at 17 points, so that
        // it can still be clicked. A single-module extra has no such icon and shrinks to length 0.
        if (total == 0) {
            if (extraView && _iconView->parentWidget() != extraView)
                extraView->addSubview(_iconView.get());
            total = kIconWidth;
        } else {
            NSMenuExtraView::removeFromSuperview(_iconView.get());
        }
    }
    if (extraView)
        extraView->resize(qRound(float(total)), kBarHeight);
    setLength(total);
}

void OXTMenuExtra::displayChange(const Notification& notification) {
    // The menus follow the change as they always did: they are built first.
    loadInterfaces();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // The preferences are refreshed before the modules are told, so that what they read in
    // skinChange is the new state. The key is optional in the notification.
    prefs->resetPrefs();
    const QVariant key = notification.userInfo.value(QStringLiteral("key"));
    if (key.isValid())
        prefs->resetValueForKey(key.toString());
    for (auto& [moduleKey, module] : _modules)
        module->skinChange(notification);
    // Only this reset key makes the modules rebuild their menus; any other change ends with
    // skinChange and a repaint.
    if (notification.userInfo.value(QStringLiteral("resetKey")).toString() == QLatin1String("launcher")) {
        for (auto& [moduleKey, module] : _modules)
            module->rebuildMenu();
    }
    if (view())
        view()->update();
}

void OXTMenuExtra::reloadModules(const Notification&) {}

} // namespace OXT_NS
