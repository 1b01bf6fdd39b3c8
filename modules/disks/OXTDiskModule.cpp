#include "OXTDiskModule.h"

#include "NotificationCenter.h"
#include "OXTDisksMenuExtraView.h"
#include "OXTLocalizedString.h"
#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "OXTSmartStatusFetcher.h"
#include "StatCollectors/DiskActivityStatCollector.h"
#include "StatCollectors/DiskCollectors.h"
#include "StatCollectors/DiskInfoStatCollector.h"
#include "StatCollectors/DisksStatCollector.h"
#include "StatCollectors/RaidStatCollector.h"
#include "StatInterfaceDiskItem.h"
#include "StatInterfaceDisks.h"

namespace OXT_NS {

namespace {

const QString kSmartUpdated = QStringLiteral("OXTSmartStatusUpdated");

// The text attributes the disk view keeps in the preference store's cache.
QStringList textAttributeKeys() {
    return {QStringLiteral("DisksUsedLabelAttributesSelected"),
            QStringLiteral("DisksUsedLabelAttributes"),
            QStringLiteral("DisksFreeAttributesSelected"),
            QStringLiteral("DisksUsedAttributesSelected"),
            QStringLiteral("DisksFreeAttributes"),
            QStringLiteral("DisksUsedAttributes"),
            QStringLiteral("DisksPercentageAttributesSelected"),
            QStringLiteral("DisksPercentageAttributes")};
}

template <typename T> bool isShared(StatCollector* collector, T* (*shared)()) {
    return SharedCollector<T>::exists() && collector == shared();
}

} // namespace

QString OXTDiskModule::preferencesNotification() {
    return QStringLiteral("OxtalMenusDisksPreferencesChanged");
}

QString OXTDiskModule::smartPreferencesNotification() {
    return QStringLiteral("OxtalMenusSMARTPreferencesChanged");
}

OXTDiskModule::OXTDiskModule() = default;

OXTDiskModule::~OXTDiskModule() {
    if (!_unloaded)
        partialUnload();
    // The combined-menu item shows the menu's summary row and has the menu as its submenu.
    _menuItem.reset();
    _interface.reset();
}

QWidget* OXTDiskModule::combinedView() {
    auto* dropdown = interface();
    return dropdown ? dropdown->combinedView() : nullptr;
}

void OXTDiskModule::loadViewWithExtra(OXTMenuExtra* extra) {
    _view = std::make_unique<OXTDisksMenuExtraView>(QRect(0, 0, 20, 22), extra);
    _view->update();
}

QString OXTDiskModule::moduleName() {
    return OXTLocalizedString(QStringLiteral("Disk Usage"), QString(), QStringLiteral("disks"));
}

QMenu* OXTDiskModule::menu() {
    auto* dropdown = interface();
    return dropdown ? dropdown->menu() : OXTModule::menu();
}

void OXTDiskModule::setup() {
    // The menu now or after the bar's first frame (buildInterface).
    setupInterface();
    _unloaded = false;
    setDiskActionsActive(true);
    QPointer<OXTDiskModule> self(this);
    DiskCollectors::start(this, [self] {
        if (!self || self->_unloaded)
            return;
        OXTSmartStatusFetcher::sharedSMARTStatus();
        self->_started = true;
    });
}

void OXTDiskModule::buildInterface() {
    const bool combined = _extra && _extra->variant() == OXTMenuExtra::Variant::Combined;
    _interface = std::make_unique<StatInterfaceDisks>(combined);
    // Built after the collectors told of the volumes: the latest pass, as a menu built first
    // would have it (nothing while there are no collectors yet).
    _interface->diskCollectorUpdatedForMode(0);
}

StatInterfaceDisks* OXTDiskModule::interface() {
    ensureInterface();
    return _interface.get();
}

void OXTDiskModule::loadNotifications() {
    NotificationCenter::defaultCenter()->addObserver(this, kSmartUpdated, nullptr,
                                                     [this](const Notification&) { smartStatusUpdated(); });
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, preferencesNotification(), [this](const Notification& note) { preferencesChanged(note); });
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, smartPreferencesNotification(),
        [this](const Notification& note) { smartPreferencesChanged(note); });
}

void OXTDiskModule::willUnload() {
    partialUnload();
    // The bundle's code runs on the action workers: they end before it goes.
    waitForDiskActions();
}

void OXTDiskModule::partialUnload() {
    dropPendingInterface();
    // Outcomes of actions still running are dropped from here on.
    setDiskActionsActive(false);
    DiskCollectors::stop();
    OXTSmartStatusFetcher::cleanupShared();
    NotificationCenter::defaultCenter()->removeObserver(this, kSmartUpdated);
    DistributedNotificationCenter::defaultCenter()->removeObserver(this, preferencesNotification());
    DistributedNotificationCenter::defaultCenter()->removeObserver(this, smartPreferencesNotification());
    _extra = nullptr;
    _started = false;
    _unloaded = true;
}

void OXTDiskModule::rebuildMenu() {
    if (auto* dropdown = interface())
        dropdown->rebuildMenu();
}

void OXTDiskModule::collector(StatCollector* collector, int mode) {
    if (!collector || _unloaded)
        return;
    if (isShared(collector, &DisksStatCollector::sharedDiskCollector) ||
        isShared(collector, &DiskInfoStatCollector::sharedDiskInfoCollector)) {
        if (_interface)
            _interface->diskCollectorUpdatedForMode(mode);
        // A pass that leaves every figure of the bar as it shows draws nothing.
        if (mode == 0)
            redrawMenubarForSample();
        return;
    }
    if (isShared(collector, &DiskActivityStatCollector::sharedDiskActivityCollector)) {
        // Only the activity items change with a drive sample, and idle drives change nothing.
        auto* view = qobject_cast<OXTDisksMenuExtraView*>(_view.get());
        if (mode == 0 && view && view->activityChangesPicture())
            view->updateActivity(_extra ? _extra->view() : nullptr);
        if (_interface)
            _interface->activityCollectorUpdatedForMode(mode);
    }
    // The RAID collector's updates change nothing shown.
}

void OXTDiskModule::smartStatusUpdated() {
    if (_interface)
        _interface->smartCollectorUpdated();
}

void OXTDiskModule::preferencesChanged(const Notification& notification) {
    applyPreferenceChange(notification, textAttributeKeys());
}

void OXTDiskModule::smartPreferencesChanged(const Notification& notification) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    prefs->resetPrefs();
    const QVariant key = notification.userInfo.value(QStringLiteral("key"));
    if (key.isValid())
        prefs->resetValueForKey(key.toString());
    if (OXTSmartStatusFetcher::sharedExists())
        OXTSmartStatusFetcher::sharedSMARTStatus()->preferenceChanged();
    if (_interface) {
        _interface->smartCollectorUpdated();
        _interface->rebuildMenu();
    }
}

} // namespace OXT_NS
