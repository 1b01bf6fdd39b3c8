#include "OXTMemoryModule.h"

#include "Classes/StatCollectors/MemoryStatCollector.h"
#include "HistoryDatabaseController.h"
#include "NotificationCenter.h"
#include "OXTDaemonConnection.h"
#include "OXTLocalizedString.h"
#include "OXTMenuExtra.h"
#include "OXTProcesses.h"
#include "OxtalMemoryMenuExtraView.h"
#include "ReloadedHistory.h"
#include "StatInterfaceMemory.h"

#include <QPointer>

namespace OXT_NS {

namespace {

// The text attributes the memory view keeps in the preference store's cache.
QStringList textAttributeKeys() {
    return {
        QStringLiteral("MemoryPercentageAttributes"), QStringLiteral("MemoryPercentageAttributesSelected"),
        QStringLiteral("MemoryFreeLabelAttributes"),  QStringLiteral("MemoryFreeLabelAttributesSelected"),
        QStringLiteral("MemoryUsedLabelAttributes"),  QStringLiteral("MemoryUsedLabelAttributesSelected"),
        QStringLiteral("MemoryFreeAttributes"),       QStringLiteral("MemoryFreeAttributesSelected"),
        QStringLiteral("MemoryUsedAttributes"),       QStringLiteral("MemoryUsedAttributesSelected"),
    };
}

HistorySample sampleOf(const memoryhistory& r) {
    return HistorySample{
        {QStringLiteral("wired"), r.wired},       {QStringLiteral("active"), r.active},
        {QStringLiteral("inactive"), r.inactive}, {QStringLiteral("free"), r.free},
        {QStringLiteral("pageins"), r.pageins},   {QStringLiteral("pageouts"), r.pageouts},
        {QStringLiteral("swapused"), r.swapused}, {QStringLiteral("swaptotal"), r.swaptotal},
        {QStringLiteral("total"), r.total},
    };
}

} // namespace

QString OXTMemoryModule::preferencesNotification() {
    return QStringLiteral("OxtalMenusMeoryPreferencesChanged");
}

QString OXTMemoryModule::databaseIdentifier() {
    return QStringLiteral("memory");
}

OXTMemoryModule::OXTMemoryModule() = default;

OXTMemoryModule::~OXTMemoryModule() {
    // The combined-menu item shows the menu's summary row and has the menu as its submenu.
    _menuItem.reset();
    _interface.reset();
}

void OXTMemoryModule::loadViewWithExtra(OXTMenuExtra* extra) {
    _view = std::make_unique<OxtalMemoryMenuExtraView>(QRect(0, 0, 20, 22), extra);
    // The module drops what the view keeps on every change of the preferences.
    _view->setKeepsPreferences(true);
}

void OXTMemoryModule::setup() {
    // 1. The menu, now or after the bar's first frame (buildInterface).
    setupInterface();

    // 2. The history, reloaded on the thread pool; 3. the rest, back on the main thread.
    MemoryStatCollector* memory = MemoryStatCollector::sharedMemoryCollector();
    auto history = std::make_shared<ReloadedHistory<MemoryStatCollector>>();
    ReloadedHistory<MemoryStatCollector>* reloading = history.get(); // kept alive by `then`
    QPointer<OXTMemoryModule> self(this);
    StatCollector::prepareInBackground(
        {memory},
        [reloading] {
            reloading->prepare(databaseIdentifier());
            HistoryDatabaseController::sharedHistoryDatabaseController()->removeDatabase(
                databaseIdentifier());
        },
        [self, history] {
            if (self)
                self->finishSetup(*history);
        });
}

void OXTMemoryModule::buildInterface() {
    // It creates the shared collector when set-up has not yet.
    const bool combined = _extra && _extra->variant() == OXTMenuExtra::Variant::Combined;
    _interface = std::make_unique<StatInterfaceMemory>(combined);
    if (!_running)
        return;
    // Built after the set-up finished: the reloaded history and the latest sample, as a menu
    // built first would have them, then the poller.
    _interface->historyReloaded();
    _interface->memoryCollectorUpdatedForMode(HistoryStorageLive);
    _interface->attachToPoller();
}

StatInterfaceMemory* OXTMemoryModule::interface() {
    ensureInterface();
    return _interface.get();
}

void OXTMemoryModule::finishSetup(const ReloadedHistory<MemoryStatCollector>& history) {
    MemoryStatCollector* memory = MemoryStatCollector::sharedMemoryCollector();
    // In one step of the main thread, so a graph sees either none or all of the history.
    history.handOver(*memory, databaseIdentifier(), sampleOf);
    if (_interface)
        _interface->historyReloaded();

    memory->setDelegate(this);
    memory->startLogging();

    OXTDaemonConnection::sharedServerConnection();
    if (_interface)
        _interface->attachToPoller();
    _running = true;
}

void OXTMemoryModule::loadNotifications() {
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, preferencesNotification(), [this](const Notification& note) { preferencesChanged(note); });
}

QString OXTMemoryModule::moduleName() {
    return OXTLocalizedString(QStringLiteral("Memory"), QString(), QStringLiteral("memory"));
}

QMenu* OXTMemoryModule::menu() {
    auto* dropdown = interface();
    return dropdown ? dropdown->menu() : OXTModule::menu();
}

void OXTMemoryModule::rebuildMenu() {
    if (auto* dropdown = interface())
        dropdown->rebuildMenu();
}

QWidget* OXTMemoryModule::combinedView() {
    auto* dropdown = interface();
    return dropdown ? dropdown->combinedView() : nullptr;
}

void OXTMemoryModule::partialUnload() {
    dropPendingInterface();
    // Off the shared poller first: another module of the extra may keep it polling.
    if (_interface)
        _interface->detachFromPoller();
    MemoryStatCollector::cleanupShared();
    DistributedNotificationCenter::defaultCenter()->removeObserver(this, preferencesNotification());
    _running = false;
    _extra = nullptr;
}

void OXTMemoryModule::willUnload() {
    partialUnload();
    OXTProcesses::cleanupShared();
}

void OXTMemoryModule::collector(StatCollector* collector, int mode) {
    // Only the shared collector's updates; asking for it must not bring one back after unloading.
    // The bar's item redraws whether or not the menu is built yet.
    if (!collector || !SharedCollector<MemoryStatCollector>::exists() ||
        collector != MemoryStatCollector::sharedMemoryCollector())
        return;
    if (_interface)
        _interface->memoryCollectorUpdatedForMode(mode);
    // A sample that leaves the item's picture as it is (memory moving by less than the bar's
    // smallest visible step) draws nothing.
    if (mode == HistoryStorageLive)
        redrawMenubarForSample();
}

void OXTMemoryModule::preferencesChanged(const Notification& notification) {
    applyPreferenceChange(notification, textAttributeKeys());
}

} // namespace OXT_NS
