#include "OXTTimeModule.h"

#include "CalendarStatCollector.h"
#include "Clock.h"
#include "MoonPhaseView.h"
#include "NotificationCenter.h"
#include "OXTDateAndTimeUtilities.h"
#include "OXTLocalizedString.h"
#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "OxtalTimeMenuExtraView.h"
#include "StatInterfaceTime.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <cmath>

namespace OXT_NS {

namespace {

// Where the system keeps its zone; a change of the link is a change of the system's zone.
const QString kLocalTime = QStringLiteral("/etc/localtime");
const QString kTimezoneFile = QStringLiteral("/etc/timezone");

QStringList textAttributeKeys() {
    return {QStringLiteral("TimeMenubarTextSelected"), QStringLiteral("TimeMenubarText")};
}

} // namespace

QString OXTTimeModule::preferencesNotification() {
    return QStringLiteral("OxtalMenusTimePreferencesChanged");
}

OXTTimeModule::OXTTimeModule() = default;

OXTTimeModule::~OXTTimeModule() {
    teardown();
    _menuItem.reset();
    _interface.reset();
}

QString OXTTimeModule::moduleName() {
    return OXTLocalizedString(QStringLiteral("Time"), QString(), QStringLiteral("time"));
}

QMenu* OXTTimeModule::menu() {
    return _interface ? _interface->menu() : OXTModule::menu();
}

QWidget* OXTTimeModule::combinedView() {
    return _interface ? _interface->combinedView() : nullptr;
}

void OXTTimeModule::loadViewWithExtra(OXTMenuExtra* extra) {
    _view = std::make_unique<OxtalTimeMenuExtraView>(QRect(0, 0, 20, 22), extra, this);
}

OxtalTimeMenuExtraView* OXTTimeModule::clockView() const {
    return static_cast<OxtalTimeMenuExtraView*>(_view.get());
}

bool OXTTimeModule::isTicking() const {
    return _clockTimer && _clockTimer->isValid();
}

void OXTTimeModule::setup() {
    const bool combined = _extra && _extra->variant() == OXTMenuExtra::Variant::Combined;
    _interface = std::make_unique<StatInterfaceTime>(combined);
    _interface->loadClocks();
    MoonStatCollector* moon = MoonStatCollector::sharedMoonCollector();
    moon->setDelegate(this);
    moon->updateCurrentPhase();
    updateClocks();
}

void OXTTimeModule::loadNotifications() {
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, preferencesNotification(), [this](const Notification& note) { preferencesChanged(note); });
    // The system's zone: its files, and timedated's announcements where it runs.
    _zoneWatcher = std::make_unique<QFileSystemWatcher>();
    for (const QString& path : {kLocalTime, kTimezoneFile, QStringLiteral("/etc")})
        if (QFileInfo::exists(path))
            _zoneWatcher->addPath(path);
    connect(_zoneWatcher.get(), &QFileSystemWatcher::fileChanged, this, [this] { externalChange(); });
    connect(_zoneWatcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] { externalChange(); });
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.timedate1"),
                                         QStringLiteral("/org/freedesktop/timedate1"),
                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                         QStringLiteral("PropertiesChanged"), this, SLOT(externalChange()));
}

void OXTTimeModule::updateClocks() {
    OxtalTimeMenuExtraView* view = clockView();
    // The clock's own view repaints (over the bar's background) only when it shows another face.
    if (view && view->update())
        view->QWidget::update();
    // The next whole second, or whole minute when the face changes no sooner; on the wall clock,
    // so that a change of the system's time or a sleep of the machine is seen at once.
    const double step = view && !view->changesEverySecond() ? 60.0 : 1.0;
    const double now = Clock::sharedClock()->now();
    const double wait = step - std::fmod(now, step);
    if (_clockTimer)
        _clockTimer->restart(wait);
    else
        _clockTimer = Clock::sharedClock()->scheduleAtWallTime(wait, [this] { updateClocks(); });
}

void OXTTimeModule::moonCollectorUpdated(MoonStatCollector* collector, int mode) {
    if (mode != 0 || !MoonStatCollector::exists() || collector != MoonStatCollector::sharedMoonCollector())
        return;
    if (OxtalTimeMenuExtraView* view = clockView()) {
        view->moon()->setAge(collector->age());
        view->moon()->setIllumination(collector->illumination());
        view->moon()->setImage(QImage());
        view->QWidget::update();
    }
}

void OXTTimeModule::rebuildMenu() {
    if (_interface)
        _interface->rebuildMenu();
}

void OXTTimeModule::preferencesChanged(const Notification& notification) {
    applyPreferenceChange(notification, textAttributeKeys());
    // A face that now shows seconds ticks from this second on.
    if (_clockTimer)
        updateClocks();
    if (!_interface)
        return;
    const QString resetKey = notification.userInfo.value(QStringLiteral("resetKey")).toString();
    if (resetKey == QLatin1String("calendar"))
        _interface->updateCalendar();
    else if (resetKey == QLatin1String("cities"))
        _interface->loadClocks();
    else if (resetKey == QLatin1String("moon"))
        _interface->rebuildMenu();
}

void OXTTimeModule::externalChange() {
    OXTDateAndTimeUtilities::sharedUtilities()->resetSystemTimeZone();
    // The bar shows the new zone's time now, not when the minute turns.
    if (_clockTimer)
        updateClocks();
    if (_interface)
        _interface->updateCalendar();
}

void OXTTimeModule::teardown() {
    _clockTimer.reset();
    if (MoonStatCollector::exists()) {
        MoonStatCollector::sharedMoonCollector()->setDelegate(nullptr);
        MoonStatCollector::cleanupShared();
    }
    if (_interface) {
        _interface->stopTimers();
        _interface->removeNotifications();
    }
    if (DistributedNotificationCenter* center = DistributedNotificationCenter::defaultCenter())
        center->removeObserver(this, preferencesNotification());
    _zoneWatcher.reset();
    QDBusConnection::systemBus().disconnect(
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
        SLOT(externalChange()));
    CalendarStatCollector::cleanupShared();
    _extra = nullptr;
}

void OXTTimeModule::partialUnload() {
    // Dropped from the combined extra: nothing of the module keeps running.
    teardown();
}

void OXTTimeModule::willUnload() {
    teardown();
}

} // namespace OXT_NS
