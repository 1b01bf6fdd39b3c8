/*
 * Ties the battery collector to what the user sees. Setup builds the warning window, then the
 * menu, then starts the shared collector with this module as its delegate; from there each
 * accepted update runs the warning check, refreshes the menu and redraws the bar. A power-source
 * notification takes an extra sample and a repeating timer rescans Bluetooth devices. Unloading
 * drops the shared collector while the menu and window stay until destruction, so the callbacks
 * ask whether the collector still exists before they touch it.
 */
#include "OXTBatteryModule.h"

#include "Clock.h"
#include "NotificationCenter.h"
#include "OXTBatteryMenuExtraView.h"
#include "OXTLocalizedString.h"
#include "OXTMenuExtra.h"
#include "OXTPowerManager.h"
#include "OXTPreferences.h"
#include "StatCollectors/BatteryStatCollector.h"
#include "StatInterfaceBattery.h"
#include "StatInterfaceView.h"

#include "ui_Warning.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace OXT_NS {

namespace {

// The text attributes the battery view keeps in the preference store's cache.
QStringList textAttributeKeys() {
    // preferencesChanged hands these keys to applyPreferenceChange. A further attribute set cached
    // by the view needs its key here too, in both the plain and the "Selected" form.
    return {QStringLiteral("BatPercentageAttributes"), QStringLiteral("BatPercentageAttributesSelected"),
            QStringLiteral("BatTimeAttributes"), QStringLiteral("BatTimeAttributesSelected")};
}

} // namespace

QString OXTBatteryModule::preferencesNotification() {
    return QStringLiteral("OxtalMenusBatteryPreferencesChanged");
}

OXTBatteryModule::OXTBatteryModule() = default;

OXTBatteryModule::~OXTBatteryModule() {
    // The combined-menu item shows the menu's summary row and has the menu as its submenu.
    _menuItem.reset();
    _interface.reset();
}

// Null until setup() has made the interface; menu() falls back to the base class's menu for the
// same reason.
QWidget* OXTBatteryModule::combinedView() {
    return _interface ? _interface->combinedView() : nullptr;
}

void OXTBatteryModule::loadViewWithExtra(OXTMenuExtra* extra) {
    _view = std::make_unique<OXTBatteryMenuExtraView>(QRect(0, 0, 20, 22), extra);
}

QString OXTBatteryModule::moduleName() {
    return OXTLocalizedString(QStringLiteral("Battery"), QString(), QStringLiteral("battery"));
}

QMenu* OXTBatteryModule::menu() {
    return _interface ? _interface->menu() : OXTModule::menu();
}

void OXTBatteryModule::setup() {
    // 1. The warning window.
    _window = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    Ui::Warning warningUi;
    warningUi.setupUi(_window.get());
    StatInterfaceView::localizeView(_window.get(), QStringLiteral("battery"));
    _window->setWindowTitle(OXTLocalizedString(_window->windowTitle(), QString(), QStringLiteral("battery")));
    // The Ui object is a local that only holds pointers; the widgets belong to the window, so this
    // pointer is good as long as _window is.
    _warningIcon = warningUi.warningIcon;
    _warningIcon->setPixmap(QPixmap::fromImage(
        OXTPreferences::sharedPrefs()->imageNamed(QStringLiteral("stats-batteryalert.tiff"))));
    connect(warningUi.closeButton, &QPushButton::clicked, this, &OXTBatteryModule::closeWarning);
    _shownWarning = false;

    // 2. The menu, then the collector and its schedule.
    const bool combined = _extra && _extra->variant() == OXTMenuExtra::Variant::Combined;
    _interface = std::make_unique<StatInterfaceBattery>(combined);
    BatteryStatCollector* collector = BatteryStatCollector::sharedBatteryCollector();
    // The delegate is set after the window and the menu exist and before the first samples, so an
    // update delivered during these calls finds everything it needs in place.
    collector->setDelegate(this);
    collector->startLogging();
    collector->updateStats();
    collector->updateBluetooth();
    OXTPowerManager::sharedPowerManager();
    _bluetoothTimer =
        Clock::sharedClock()->scheduleRepeating(kBluetoothInterval, [this] { updateBluetooth(); });
}

void OXTBatteryModule::loadNotifications() {
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, preferencesNotification(), [this](const Notification& note) { preferencesChanged(note); });
    NotificationCenter::defaultCenter()->addObserver(this, OXTPowerSourceChangedNotification, nullptr,
                                                     [this](const Notification&) { powerSourceChanged(); });
}

void OXTBatteryModule::willUnload() {
    partialUnload();
}

// Undoes loadNotifications and the schedule. The observers and the timer capture this object, so
// whatever is registered there must be removed here as well.
void OXTBatteryModule::partialUnload() {
    BatteryStatCollector::cleanupShared();
    _bluetoothTimer.reset();
    DistributedNotificationCenter::defaultCenter()->removeObserver(this, preferencesNotification());
    NotificationCenter::defaultCenter()->removeObserver(this, OXTPowerSourceChangedNotification);
    _extra = nullptr;
}

void OXTBatteryModule::rebuildMenu() {
    if (_interface)
        _interface->rebuildMenu();
}

void OXTBatteryModule::collector(StatCollector* collector, int mode) {
    // Only the shared collector's updates; asking for it must not bring one back after unloading.
    if (!collector || !BatteryStatCollector::sharedExists() ||
        collector != BatteryStatCollector::sharedBatteryCollector())
        return;
    // The warnings and the bar follow updates of every mode; the menu itself ignores modes other
    // than 0.
    checkWarnings();
    if (_interface)
        _interface->batteryCollectorUpdatedForMode(mode);
    redrawMenubar();
}

// The first internal battery found draining decides alone: each path past the type and state test
// returns, so later batteries are not looked at.
void OXTBatteryModule::checkWarnings() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const double first = prefs->floatForKey(QStringLiteral("BatteryFirstWarningPercentage"));
    const double second = prefs->floatForKey(QStringLiteral("BatterySecondWarningPercentage"));
    const bool secondEnabled = prefs->boolForKey(QStringLiteral("BatterySecondWarningEnabled"));
    for (const auto& battery : BatteryStatCollector::sharedBatteryCollector()->items()) {
        if (battery->type() != BatteryItemSmart || battery->state() != BatteryStateDraining)
            continue;
        // A level that is not known is no reason to warn.
        if (!std::isfinite(battery->percentage()) || battery->percentage() < 0)
            return;
        // Rounded first and compared strictly: with a threshold of 20, a level of 19.6 becomes 20
        // and gives no warning, while 19.4 becomes 19 and does.
        const double p = std::round(double(battery->percentage()));
        // The lower threshold is tried first. With thresholds of 20 and 10, a level of 8 is below
        // both and must count as the second warning; were the order reversed, the second could not
        // be reached. With the second disabled, 8 gives the first.
        if (secondEnabled && second > p)
            showSecondWarning();
        else if (first > p)
            showWarning();
        return;
    }
}

void OXTBatteryModule::preferencesChanged(const Notification& notification) {
    applyPreferenceChange(notification, textAttributeKeys());
}

void OXTBatteryModule::powerSourceChanged() {
    if (!BatteryStatCollector::sharedExists())
        return;
    BatteryStatCollector* collector = BatteryStatCollector::sharedBatteryCollector();
    // Sampled before the loop, so that the source tested below is the one after the change.
    collector->updateStats();
    for (const auto& battery : collector->items()) {
        if (battery->type() == BatteryItemSmart && battery->source() == BatterySourceExternal)
            resetWarnings();
    }
}

void OXTBatteryModule::updateBluetooth() {
    if (BatteryStatCollector::sharedExists())
        BatteryStatCollector::sharedBatteryCollector()->updateBluetooth();
}

// The caller's flag is passed by reference, so each warning is limited to one showing on its own:
// going from 15 to 8 can bring the same window up twice. Closing the window leaves the flag set;
// only resetWarnings clears it.
void OXTBatteryModule::presentWarning(bool& shown) {
    if (shown)
        return;
    shown = true;
    if (!_window)
        return;
    // Centred, above the menus, in front.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = _window->frameGeometry();
        // Only the top left corner of the centred rectangle is used, as move() places the window
        // by its frame's corner.
        frame.moveCenter(screen->availableGeometry().center());
        _window->move(frame.topLeft());
    }
    _window->show();
    _window->raise();
    _window->activateWindow();
}

void OXTBatteryModule::showWarning() {
    presentWarning(_shownWarning);
}

void OXTBatteryModule::showSecondWarning() {
    presentWarning(_shownSecondWarning);
}

void OXTBatteryModule::closeWarning() {
    // The menu bar is no application of its own to hide: closing the window is all.
    if (_window)
        _window->close();
}

// Takes down a warning still on screen and clears both flags, so the next discharge can warn at
// both thresholds again.
void OXTBatteryModule::resetWarnings() {
    if (_window && _window->isVisible())
        closeWarning();
    _shownWarning = false;
    _shownSecondWarning = false;
}

} // namespace OXT_NS
