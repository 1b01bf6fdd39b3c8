/*
 * Ties the sensors collector, the drive temperature reader, the fan controller, the dropdown and
 * the menu bar view together for one module. setup starts the discovery, and its callback brings
 * up the rest once the sensors are known. From then on collector updates, drive updates and
 * preference notifications arrive here and are passed to the dropdown, if it is built, and to the
 * menu bar. partialUnload takes everything down in a fixed order, beginning with the fans' reset.
 */
#include "OXTSensorsModule.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "NotificationCenter.h"
#include "OXTFanController.h"
#include "OXTLocalizedString.h"
#include "OXTMenuExtra.h"
#include "OXTPowerManager.h"
#include "OXTPreferences.h"
#include "OXTSensorsMenuExtraView.h"
#include "OXTSensorsSMART.h"
#include "Sensors/SensorSMCController.h"
#include "StatInterfaceSensors.h"

namespace OXT_NS {

namespace {

// Posted within this process, unlike the two names below, which arrive through the distributed
// center.
const QString kSmartUpdated = QStringLiteral("OXTSensorsSmartUpdated");
const QString kSMARTPreferences = QStringLiteral("OxtalMenusSMARTPreferencesChanged");
const QString kDisksPreferences = QStringLiteral("OxtalMenusDisksPreferencesChanged");

// The names under which OXTSensorsMenuExtraView caches its text attributes. They must match the
// names used there, or a preference change would leave the bar with old fonts and colours.
QStringList textAttributeKeys() {
    return {QStringLiteral("SensorsTextAttributes"), QStringLiteral("SensorsTextAttributesSelected"),
            QStringLiteral("SensorsStackedTextAttributes"),
            QStringLiteral("SensorsStackedTextAttributesSelected")};
}

} // namespace

QString OXTSensorsModule::preferencesNotification() {
    return QStringLiteral("OxtalMenusSensorsPreferencesChanged");
}

OXTSensorsModule::OXTSensorsModule() = default;

OXTSensorsModule::~OXTSensorsModule() {
    // The explicit resets fix the order, menu item before dropdown, whatever order the members are
    // declared in.
    _menuItem.reset();
    _interface.reset();
}

QWidget* OXTSensorsModule::combinedView() {
    auto* dropdown = interface();
    return dropdown ? dropdown->combinedView() : nullptr;
}

void OXTSensorsModule::loadViewWithExtra(OXTMenuExtra* extra) {
    _view = std::make_unique<OXTSensorsMenuExtraView>(QRect(0, 0, 20, 22), extra);
}

QString OXTSensorsModule::moduleName() {
    return OXTLocalizedString(QStringLiteral("Sensors"), QString(), QStringLiteral("sensors"));
}

QMenu* OXTSensorsModule::menu() {
    auto* dropdown = interface();
    // Without a dropdown the base class supplies the menu.
    return dropdown ? dropdown->menu() : OXTModule::menu();
}

void OXTSensorsModule::setup() {
    // The menu now or after the bar's first frame (buildInterface).
    setupInterface();
    // Discovery and the history off the main thread; nothing starts when the module was
    // unloaded meanwhile (the collector is then cleaned up).
    SensorsStatCollector* collector = SensorsStatCollector::sharedSensorCollector();
    collector->startHistory(QStringLiteral("sensors"), [this, collector] {
        // The delegate is set before the first updateStats, so updates announced from that call on
        // can reach collector().
        collector->setDelegate(this);
        collector->updateStats();
        collector->startLogging();
        // This call and the next one are made for their side effect: they create the shared
        // objects, so the results are not used.
        OXTSensorsSMART::sharedSMART();
        OXTPowerManager::sharedPowerManager();
        // Has to wait for the discovery: the default speeds are read from the fans the collector
        // has found, and before that there would be none to send.
        OXTFanController::sharedFanController()->loadActiveSet();
        _started = true;
    });
}

void OXTSensorsModule::buildInterface() {
    // Without an extra, as after partialUnload, the dropdown is built in its separate form.
    const bool combined = _extra && _extra->variant() == OXTMenuExtra::Variant::Combined;
    _interface = std::make_unique<StatInterfaceSensors>(combined);
    // Built after the sensors were found: the latest readings, as a menu built first would have
    // them (its fan sliders and sets among them).
    if (_started)
        _interface->sensorsCollectorUpdatedForMode(HistoryStorageLive);
}

// Builds the dropdown if it is still missing. The update handlers below use _interface directly
// instead, so a new reading never forces the dropdown to be built.
StatInterfaceSensors* OXTSensorsModule::interface() {
    ensureInterface();
    return _interface.get();
}

void OXTSensorsModule::loadNotifications() {
    NotificationCenter::defaultCenter()->addObserver(this, kSmartUpdated, nullptr,
                                                     [this](const Notification&) { smartUpdated(); });
    DistributedNotificationCenter* distributed = DistributedNotificationCenter::defaultCenter();
    distributed->addObserver(this, preferencesNotification(),
                             [this](const Notification& note) { preferencesChanged(note); });
    distributed->addObserver(this, kSMARTPreferences,
                             [this](const Notification& note) { smartPreferencesChanged(note); });
    // The disks pane announces its SMART switch with its own notification, naming this one.
    distributed->addObserver(this, kDisksPreferences, [this](const Notification& note) {
        // The disks pane's other changes carry a different resetKey and are ignored here.
        if (note.userInfo.value(QStringLiteral("resetKey")).toString() == kSMARTPreferences)
            smartPreferencesChanged(note);
    });
}

void OXTSensorsModule::willUnload() {
    partialUnload();
}

void OXTSensorsModule::partialUnload() {
    // Drops a dropdown build that is still waiting, so it cannot run after the objects it reads
    // are gone.
    dropPendingInterface();
    // First, while the fans are still known: back to their own minimums.
    if (SensorsStatCollector::exists())
        OXTFanController::sendResetNotification();
    // The collector first: its release waits for a discovery still reading the SMC client.
    SensorsStatCollector::cleanupShared();
    SensorSMCController::cleanup();
    OXTSensorsSMART::cleanupShared();
    // Comes after the reset notification, which is static and is posted directly, so it does not
    // depend on this controller or its queue.
    OXTFanController::cleanupShared();
    NotificationCenter::defaultCenter()->removeObserver(this, kSmartUpdated);
    DistributedNotificationCenter* distributed = DistributedNotificationCenter::defaultCenter();
    distributed->removeObserver(this, preferencesNotification());
    distributed->removeObserver(this, kSMARTPreferences);
    distributed->removeObserver(this, kDisksPreferences);
    // A dropdown built from here on is not filled from the collector until a new setup has
    // finished.
    _started = false;
    _extra = nullptr;
}

void OXTSensorsModule::rebuildMenu() {
    if (auto* dropdown = interface())
        dropdown->rebuildMenu();
}

void OXTSensorsModule::collector(StatCollector* collector, int mode) {
    // The exists check comes before the comparison because sharedSensorCollector would otherwise
    // create a new collector during a late callback.
    if (!collector || !SensorsStatCollector::exists() ||
        collector != SensorsStatCollector::sharedSensorCollector())
        return;
    if (_interface)
        _interface->sensorsCollectorUpdatedForMode(mode);
    // The dropdown is told of every mode, but the bar shows current values, so history updates in
    // other modes do not redraw it.
    if (mode == HistoryStorageLive)
        redrawMenubar();
}

void OXTSensorsModule::smartUpdated() {
    if (_interface)
        _interface->sensorsCollectorUpdatedForMode(HistoryStorageLive);
    redrawMenubar();
}

void OXTSensorsModule::preferencesChanged(const Notification& notification) {
    const QString resetKey = notification.userInfo.value(QStringLiteral("resetKey")).toString();
    if (resetKey == QLatin1String("fans")) {
        // The cached preferences must be dropped first, or updateFanSets and loadActiveSet would
        // work with the old sets. Example: the speeds of the active set were edited; loadActiveSet
        // then reads the new ones, sees that they differ from those last sent and sends them.
        OXTPreferences::sharedPrefs()->resetPrefs();
        if (_interface)
            _interface->updateFanSets();
        if (OXTFanController::exists())
            OXTFanController::sharedFanController()->loadActiveSet();
    }
    // Runs for a "fans" change too, after the fan handling.
    applyPreferenceChange(notification, textAttributeKeys());
}

void OXTSensorsModule::smartPreferencesChanged(const Notification& notification) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    prefs->resetPrefs();
    // The notification's "key" names the changed value. It is reset before the drive reader is
    // told, so that preferenceChanged can read the new setting.
    prefs->resetValueForKey(notification.userInfo.value(QStringLiteral("key")).toString());
    if (OXTSensorsSMART::exists())
        OXTSensorsSMART::sharedSMART()->preferenceChanged();
}

} // namespace OXT_NS
