/*
 * Loads menu extras from bundles, shows them in the bar and keeps the stored list of their paths
 * in step with requests from the session bus. The bus object only forwards to the server, where
 * _loaded owns the extras, at most one per identifier, while the bar holds plain pointers to them.
 * An extra therefore leaves in a fixed order: out of _loaded, out of the bar, told that it
 * unloads, then destroyed. start() loads what the list names without writing it; only adding with
 * `remember` and removing change the file. writeSnapshots drives the same bar and menus to save
 * pictures.
 */
#include "MenuBarServer.h"

#include "CoreMenuExtra.h"
#include "MenuBarServerBus.h"
#include "MenuExtraBundleReader.h"
#include "NSMenuExtra.h"
#include "NSMenuExtraView.h"
#include "Paths.h"
#include "PropertyList.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

namespace OXT_NS {

namespace {
const QString kDomain = QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist");
const QString kListKey = QStringLiteral("menuExtras");
} // namespace

int MenuBarServerBus::AddMenuExtra(const QString& path) {
    return _server->addMenuExtra(path);
}

int MenuBarServerBus::GetMenuExtra(const QString& identifier, QString& reference) {
    reference = _server->menuExtraReference(identifier);
    return reference.isEmpty() ? kCoreMenuExtraNotFound : kCoreMenuExtraSuccess;
}

int MenuBarServerBus::RemoveMenuExtra(const QString& reference) {
    return _server->removeMenuExtra(reference);
}

// Success here means only that the reload was queued; extras that then fail to load show up in the
// log alone.
int MenuBarServerBus::ReloadMenuExtras() {
    // After the reply: the extras are not unloaded from inside a bus call.
    QTimer::singleShot(0, _server, [server = _server] { server->reload(); });
    return kCoreMenuExtraSuccess;
}

MenuBarServer::MenuBarServer(bool onScreen) : _bar(std::make_unique<MenuBar>(onScreen)) {}

MenuBarServer::~MenuBarServer() {
    // The object and the name leave the bus first, so that no call arrives for a server that is
    // unloading. _busObject is set only when both were registered.
    if (_busObject) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(kMenuBarServerPath));
        bus.unregisterService(QLatin1String(kMenuBarServerService));
    }
    unloadAll();
}

QString MenuBarServer::domainPath() {
    return resolvePath(kDomain);
}

// Each read sets _keepDomain anew, so storing becomes possible again once the file can be read or
// set aside. The log line appears at most once per server.
QVariantMap MenuBarServer::readDomain() const {
    const StoredDictionary file = readStoredDictionary(domainPath());
    _keepDomain = file.mustNotReplace();
    if (_keepDomain && !_toldKeptDomain) {
        _toldKeptDomain = true;
        NSLog(QStringLiteral("menubar-server: %1 cannot be read and could not be set aside; the list is "
                             "not stored while it is there")
                  .arg(domainPath()));
    }
    return file.values;
}

QStringList MenuBarServer::menuExtras() const {
    return readDomain().value(kListKey).toStringList();
}

bool MenuBarServer::storeList(const QStringList& list) {
    // The whole dictionary is read again so that its other keys survive the write, and so that
    // _keepDomain is current for the test below.
    QVariantMap domain = readDomain();
    if (_keepDomain)
        return false; // said once by readDomain
    domain.insert(kListKey, list);
    if (writePropertyList(domainPath(), domain))
        return true;
    NSLog(QStringLiteral("menubar-server: could not write %1").arg(domainPath()));
    return false;
}

void MenuBarServer::start(const QStringList& forThisRun, bool onlyWhenNoneInstalled) {
    const QStringList listed = menuExtras();
    for (const QString& path : listed)
        addMenuExtra(path, false);
    // This asks what is listed, not what loaded: an installed extra that is listed but failed to
    // load still keeps the ones for this run out.
    const bool installedListed = std::any_of(listed.begin(), listed.end(), [](const QString& path) {
        return menuExtraBundlePath(path).startsWith(QLatin1String(kExtrasFolder));
    });
    if (onlyWhenNoneInstalled && installedListed)
        return;
    // Not remembered, so these extras stay out of the stored list.
    for (const QString& path : forThisRun)
        addMenuExtra(path, false);
}

// Checks the path, then reads the bundle, then creates and initialises the extra; a failure at any
// of these is logged and leaves the bar and the list as they were. An identifier that is already
// loaded skips the creation but can still be remembered, so adding the same bundle twice succeeds
// with one instance.
int MenuBarServer::addMenuExtra(const QString& given, bool remember) {
    QString error;
    const QString path = menuExtraBundlePath(given, &error);
    if (path.isEmpty()) {
        NSLog(QStringLiteral("menubar-server: refused %1: %2").arg(given, error));
        return kCoreMenuExtraLoadFailed;
    }
    const std::optional<MenuExtraBundle> bundle = readMenuExtraBundle(resolvePath(path), &error);
    if (!bundle) {
        NSLog(QStringLiteral("menubar-server: cannot load %1: %2").arg(path, error));
        return kCoreMenuExtraLoadFailed;
    }
    if (!extraWithIdentifier(bundle->identifier)) {
        std::unique_ptr<NSMenuExtra> extra = createPrincipal(*bundle, &error);
        if (!extra) {
            NSLog(QStringLiteral("menubar-server: cannot load %1: %2").arg(path, error));
            return kCoreMenuExtraLoadFailed;
        }
        if (!extra->initWithBundle(*bundle)) {
            NSLog(QStringLiteral("menubar-server: %1 refused to load").arg(path));
            return kCoreMenuExtraLoadFailed;
        }
        // The plain pointer is taken before the unique_ptr is moved into _loaded. Only an extra
        // that accepted its bundle gets this far, so one that refused is dropped without
        // willUnload.
        NSMenuExtra* shown = extra.get();
        _loaded.push_back({path, *bundle, std::move(extra)});
        _bar->addExtra(shown);
    }
    if (remember) {
        QStringList list = menuExtras();
        // Entries are compared by their resolved bundle path, so another spelling of the same
        // bundle is not added a second time.
        const bool listed = std::any_of(list.begin(), list.end(), [&](const QString& entry) {
            return menuExtraBundlePath(entry) == path;
        });
        if (!listed) {
            list << path;
            // The extra stays loaded and shown; the code tells the caller only that it will not be
            // remembered.
            if (!storeList(list))
                return kCoreMenuExtraListNotWritten;
        }
    }
    return kCoreMenuExtraSuccess;
}

QString MenuBarServer::menuExtraReference(const QString& identifier) const {
    // The identifier itself names a loaded extra: at most one extra per identifier is loaded.
    return extraWithIdentifier(identifier) ? identifier : QString();
}

NSMenuExtra* MenuBarServer::extraWithIdentifier(const QString& identifier) const {
    for (const Loaded& loaded : _loaded) {
        if (loaded.bundle.identifier == identifier)
            return loaded.extra.get();
    }
    return nullptr;
}

std::vector<NSMenuExtra*> MenuBarServer::extras() const {
    std::vector<NSMenuExtra*> result;
    for (const Loaded& loaded : _loaded)
        result.push_back(loaded.extra.get());
    return result;
}

int MenuBarServer::removeMenuExtra(const QString& reference) {
    auto found = std::find_if(_loaded.begin(), _loaded.end(),
                              [&](const Loaded& loaded) { return loaded.bundle.identifier == reference; });
    if (found == _loaded.end())
        return kCoreMenuExtraNotFound;
    // Moved out of _loaded first, so that a lookup made while the extra unloads no longer finds
    // it. The bar has to let go of the view before the extra is destroyed.
    Loaded loaded = std::move(*found);
    _loaded.erase(found);
    _bar->removeExtra(loaded.extra.get());
    loaded.extra->willUnload();
    loaded.extra.reset();

    QStringList list = menuExtras();
    const qsizetype before = list.size();
    // Every entry for this bundle goes, duplicates and other spellings included.
    list.removeIf(
        [&](const QString& path) { return path == loaded.path || menuExtraBundlePath(path) == loaded.path; });
    // An extra loaded only for this run is not in the list; the file is then left untouched. A
    // failed write is reported although the extra is already gone from the bar.
    if (list.size() != before && !storeList(list))
        return kCoreMenuExtraListNotWritten;
    return kCoreMenuExtraSuccess;
}

void MenuBarServer::reload() {
    unloadAll();
    start();
}

// Unloads from the last loaded to the first and leaves the stored list alone, which is what lets
// reload() start from it again. Each extra is destroyed at the end of its turn, after willUnload.
void MenuBarServer::unloadAll() {
    while (!_loaded.empty()) {
        Loaded loaded = std::move(_loaded.back());
        _loaded.pop_back();
        _bar->removeExtra(loaded.extra.get());
        loaded.extra->willUnload();
    }
}

MenuBarServer::BusRegistration MenuBarServer::registerOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return BusRegistration::NoBus;
    // The object is registered before the name, so a client that sees the service finds its object
    // there. If the name cannot be had, the object is withdrawn before it is destroyed on return.
    // Either failure is reported as NameTaken.
    auto object = std::make_unique<MenuBarServerBus>(this);
    if (!bus.registerObject(QLatin1String(kMenuBarServerPath), object.get(),
                            QDBusConnection::ExportScriptableSlots))
        return BusRegistration::NameTaken;
    if (!bus.registerService(QLatin1String(kMenuBarServerService))) {
        bus.unregisterObject(QLatin1String(kMenuBarServerPath));
        return BusRegistration::NameTaken;
    }
    _busObject = std::move(object);
    return BusRegistration::Registered;
}

// The word starts the extra's picture names. Without one of its own, a bundle path ending in
// "Disk.menu" gives "disk".
QString MenuBarServer::wordOf(const Loaded& loaded) const {
    const QString word = loaded.extra->word();
    if (!word.isEmpty())
        return word;
    return QFileInfo(loaded.bundle.bundlePath).completeBaseName().toLower();
}

namespace {

// Waits for a menu that was asked to open to show, then keeps it open `openMs`: an open menu asks
// for what it shows (the daemon's processes among it), and the answers come before its picture.
bool holdOpen(QMenu* menu, int openMs) {
    // Gives up after two seconds, so a menu that never shows cannot hang the caller.
    QDeadlineTimer shown(2000);
    while (!menu->isVisible() && !shown.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (openMs > 0 && menu->isVisible()) {
        // A nested event loop keeps timers and replies running while the menu is open; a plain
        // sleep would hold them back.
        QEventLoop open;
        QTimer::singleShot(openMs, &open, &QEventLoop::quit);
        open.exec();
    }
    QCoreApplication::processEvents();
    // Asked again at the end because the menu may have closed while events were handled.
    return menu->isVisible();
}

} // namespace

// Returns the paths that were saved. *ok turns false when the folder cannot be made or a picture
// cannot be written; a picture that is null is skipped and counts as no failure. `ok` may be null.
QStringList MenuBarServer::writeSnapshots(const QString& folder, bool* ok, int menuOpenMs) {
    QStringList written;
    bool allWritten = QDir().mkpath(folder);
    auto save = [&](const QPixmap& picture, const QString& name) {
        const QString path = QDir(folder).filePath(name);
        if (!picture.isNull() && picture.save(path, "PNG"))
            written << path;
        else if (!picture.isNull())
            allWritten = false;
    };
    // Lengths may have changed since the last layout, and the geometry used to cut out each view
    // has to match the picture.
    _bar->layoutExtras();
    save(_bar->grab(), QStringLiteral("bar.png"));
    for (const Loaded& loaded : _loaded) {
        const QString word = wordOf(loaded);
        NSMenuExtra* extra = loaded.extra.get();
        // The view as it shows in the bar, on the bar's background.
        if (NSMenuExtraView* view = extra->view();
            view && view->width() > 0 && view->parentWidget() == _bar.get())
            save(_bar->grab(view->geometry()), word + QStringLiteral(".png"));
        QMenu* menu = extra->menu();
        if (!menu)
            continue;
        extra->popUpMenu(menu);
        // The result is not used: the menu is pictured even if it did not show, whereas a submenu
        // is saved only when it is open.
        holdOpen(menu, menuOpenMs);
        save(menu->grab(), word + QStringLiteral("-menu.png"));
        // The first titled row with a submenu (a disk's "History") opens it, as the pointer would:
        // what it shows comes only while it is open.
        const QList<QAction*> actions = menu->actions();
        const auto titled = std::find_if(actions.begin(), actions.end(), [](const QAction* a) {
            return a->isVisible() && a->menu() && !a->text().isEmpty();
        });
        if (titled != actions.end() && menu->isVisible()) {
            menu->setActiveAction(*titled);
            QMenu* submenu = (*titled)->menu();
            if (holdOpen(submenu, menuOpenMs))
                save(submenu->grab(), word + QStringLiteral("-submenu.png"));
            submenu->hide();
        }
        // Closed, and the closing handled, before the next extra opens its menu.
        menu->hide();
        QCoreApplication::processEvents();
    }
    if (ok)
        *ok = allWritten;
    return written;
}

} // namespace OXT_NS
