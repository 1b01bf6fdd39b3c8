/*
 * Runs the agent's background work: a chain of timed update checks and the handling of two session
 * notifications. start() sets up the checker and arms the timer; the timer leads to
 * scheduledCheckForUpdates(), and the checker's report comes back through the delegate methods,
 * which arm the timer again with a delay that depends on the outcome. An uninstall notification
 * passes a check of its sender's uid before removeUserTraces() and the quit service run. The bus
 * object's uninstall call uses removeUserTraces() too, without that check, as it makes its own.
 */
#include "OxtalLocal.h"

#include "CoreMenuExtra.h"
#include "DLog.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "Paths.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace OXT_NS {

namespace {

const QString kExtrasPreferences =
    QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist");
const QString kApplicationDefaults = QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.plist");
const QString kSupportFolder = QStringLiteral("~/Library/Application Support/Oxtal Menus/");
const QString kMenuBarDomain = QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist");
// Kept in lower case because removeUserTraces() compares it with lower-cased entries; a capital
// letter here would match nothing.
const QString kInstalledExtrasPrefix = QStringLiteral("/library/application support/oxtal menus 4/extras/");

// Holds the one shared controller. After setSharedController(nullptr) the slot is empty, and the
// next sharedController() builds a new controller on which start() has not been called.
std::unique_ptr<OxtalLocal>& sharedSlot() {
    static std::unique_ptr<OxtalLocal> controller;
    return controller;
}

// Asks the bus itself which user owns the sender's connection, so the answer does not depend on
// anything the message claims. It is empty when the bus is not reachable or no longer knows the
// sender, for instance because it has disconnected.
std::optional<uid_t> senderUid(bool systemBus, const QString& sender) {
    if (sender.isEmpty())
        return std::nullopt;
    QDBusConnection bus = systemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QDBusReply<uint> reply = bus.interface()->serviceUid(sender);
    if (!reply.isValid())
        return std::nullopt;
    return uid_t(reply.value());
}

} // namespace

// For an agent of uid 1000, a session-bus sender with uid 1000 passes and one with uid 0 does not;
// on the system bus it is the other way round.
bool isAllowedUninstallSender(bool systemBus, std::optional<uid_t> senderUid, uid_t ownUid) {
    if (!senderUid)
        return false;
    return systemBus ? *senderUid == 0 : *senderUid == ownUid;
}

OxtalLocal::Services OxtalLocal::defaultServices() {
    Services services;
    services.migrator = makeSettingsMigrator();
    services.launcher = std::make_unique<BusApplicationLauncher>();
    services.reloadMenuBar = [] {
        if (CoreMenuExtraReloadMenuExtras() != kCoreMenuExtraSuccess)
            DLog("The menu bar could not be asked to reload its extras");
    };
    services.quit = [] { QCoreApplication::quit(); };
    // A plain pointer: the controller uses the centre but does not own it.
    services.sessionCenter = DistributedNotificationCenter::defaultCenter();
    return services;
}

// The launcher is moved on into the checker, so _services.launcher is null from here on. This
// relies on _services being declared before _checker, as members are initialised in the order of
// declaration.
OxtalLocal::OxtalLocal(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)),
      _checker(std::make_unique<HeadlessUpdateChecker>(std::move(_services.launcher))) {}

OxtalLocal::~OxtalLocal() = default;

OxtalLocal* OxtalLocal::sharedController() {
    if (!sharedSlot())
        sharedSlot() = std::make_unique<OxtalLocal>(defaultServices());
    return sharedSlot().get();
}

void OxtalLocal::setSharedController(std::unique_ptr<OxtalLocal> controller) {
    sharedSlot() = std::move(controller);
}

void OxtalLocal::start() {
    DLog("Loading oxtal menus agent");
    // The menu bar is asked to reload only when the migration reports a change; otherwise its list
    // is still the one it has loaded.
    if (_services.migrator && _services.migrator->migrate() && _services.reloadMenuBar)
        _services.reloadMenuBar();
    DLog("Oxtal Menus Agent version %1 (%2)", QString::asprintf("%.2f", double(kUpdateCurrentVersion)),
         kUpdateCurrentBuild);
    _checker->userInitiated = false;
    _checker->currentVersion = kUpdateCurrentVersion;
    _checker->currentVersionBuild = kUpdateCurrentBuild;
    // Set before the first check is scheduled, because the next check is scheduled from the
    // delegate methods: without a delegate the chain would end after one check.
    _checker->delegate = this;
    _checker->watchLaunches();
    scheduleCheck(60.0);
    if (_services.sessionCenter) {
        _services.sessionCenter->addObserver(this, QStringLiteral("OxtalMenusUpdateCheckerChange"),
                                             [this](const Notification& note) { updateChange(note); });
        _services.sessionCenter->addObserver(this, QStringLiteral("OxtalMenusUninstall"),
                                             [this](const Notification& note) { uninstall(note, false); });
    }
}

void OxtalLocal::scheduleCheck(double seconds) {
    // One chain of one-shots: each check reports exactly once and schedules the next.
    if (_schedule)
        _schedule->restart(seconds);
    else
        _schedule = Clock::sharedClock()->scheduleOnce(seconds, [this] { scheduledCheckForUpdates(); });
}

void OxtalLocal::scheduledCheckForUpdates() {
    // Straight from the file: the store's cache may be older than the user's last change.
    const QVariantMap extras = readPropertyListDictionary(resolvePath(kExtrasPreferences));
    // A missing key gives an invalid QVariant, which reads as false, so no check starts unless the
    // setting is stored as on.
    if (extras.value(QStringLiteral("updateCheckerEnabled")).toBool())
        checkForUpdates();
}

void OxtalLocal::checkForUpdates() {
    _checker->checkForUpdates();
}

void OxtalLocal::updateCheckerSucceded() {
    scheduleCheck(86400.0);
}

void OxtalLocal::updateCheckerFailed() {
    scheduleCheck(3600.0);
}

void OxtalLocal::updateChange(const Notification& note) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    prefs->resetPrefs();
    prefs->resetValueForKey(note.userInfo.value(QStringLiteral("key")).toString());
}

// `systemBus` must name the bus the notification really came over: it selects both the bus that is
// asked about the sender and the uid that is accepted, and a sender's name means something only on
// its own bus.
void OxtalLocal::uninstall(const Notification& note, bool systemBus) {
    const std::optional<uid_t> uid = senderUid(systemBus, note.sender);
    if (!isAllowedUninstallSender(systemBus, uid, ::getuid())) {
        DLog("Ignored an uninstall notice from %1 (uid %2) on the %3 bus", note.sender,
             uid ? QString::number(*uid) : QStringLiteral("unknown"),
             systemBus ? QStringLiteral("system") : QStringLiteral("session"));
        return;
    }
    removeUserTraces();
    if (_services.quit)
        _services.quit();
}

// Takes the installed extras out of the menu bar's list first, then deletes the support folder and
// the two preference files. The steps are independent: a list that cannot be read or written does
// not stop the deletions.
void OxtalLocal::removeUserTraces() {
    const QString domainPath = resolvePath(kMenuBarDomain);
    const StoredDictionary domain = readStoredDictionary(domainPath);
    // A list that was not read properly is left alone, since writing it back would replace the
    // user's other menu-bar settings with whatever little was read.
    if (domain.state == StoredDictionary::State::Read &&
        domain.values.contains(QStringLiteral("menuExtras"))) {
        const QVariantList extras = domain.values.value(QStringLiteral("menuExtras")).toList();
        QVariantList kept;
        for (const QVariant& entry : extras) {
            // "/Library/Application Support/Oxtal Menus 4/Extras/A.menu" matches once lower-cased
            // and is dropped, while "/System/Library/A.menu" is kept. The prefix ends in a slash,
            // so a sibling folder whose name merely begins with "Extras" does not match.
            if (!entry.toString().toLower().startsWith(kInstalledExtrasPrefix))
                kept.append(entry);
        }
        // The sizes differ exactly when an entry was dropped. With nothing dropped the file is not
        // rewritten and the menu bar is not disturbed.
        if (kept.size() != extras.size()) {
            // Starts from a copy of the whole domain because the file is written as a whole: keys
            // other than "menuExtras" have to be carried over.
            QVariantMap changed = domain.values;
            changed.insert(QStringLiteral("menuExtras"), kept);
            // Reloads only after a successful write; before it, the menu bar would load the old
            // list again.
            if (writePropertyList(domainPath, changed) && _services.reloadMenuBar)
                _services.reloadMenuBar();
        }
    }
    // Failures to delete are ignored: there is nobody to tell.
    QDir(resolvePath(kSupportFolder)).removeRecursively();
    QFile::remove(resolvePath(kExtrasPreferences));
    QFile::remove(resolvePath(kApplicationDefaults));
}

} // namespace OXT_NS
