#include "OXTCPUModule.h"

#include "Classes/StatCollectors/CPUStatCollector.h"
#include "Classes/StatCollectors/GPUStatCollector.h"
#include "Classes/StatCollectors/LoadAverageStatCollector.h"
#include "Classes/StatCollectors/UptimeStatCollector.h"
#include "HistoryDatabaseController.h"
#include "NotificationCenter.h"
#include "OXTDaemonConnection.h"
#include "OXTLocalizedString.h"
#include "OXTMenuExtra.h"
#include "OXTProcesses.h"
#include "OxtalCPUMenuExtraView.h"
#include "OxtalMenusCPU.h"
#include "ReloadedHistory.h"
#include "StatInterfaceCPU.h"

#include <QPointer>

namespace OXT_NS {

namespace {

const QString kCPUDatabase = QStringLiteral("cpu");
const QString kLoadDatabase = QStringLiteral("load");

} // namespace

// The history as the set-up reloads it, in collectors of its own that nothing else reads.
struct OXTCPUModule::ReloadedHistories {
    ReloadedHistory<CPUStatCollector> cpu;
    ReloadedHistory<LoadStatCollector> load;
};

QString OXTCPUModule::preferencesNotification() {
    return QStringLiteral("OxtalMenusCPUPreferencesChanged");
}

OXTCPUModule::OXTCPUModule() = default;

OXTCPUModule::~OXTCPUModule() {
    // The combined-menu item shows the menu's summary row and has the menu as its submenu.
    _menuItem.reset();
    _interface.reset();
}

void OXTCPUModule::loadViewWithExtra(OXTMenuExtra* extra) {
    _view = std::make_unique<OxtalCPUMenuExtraView>(QRect(0, 0, 20, 22), extra);
    // The module drops what the view keeps on every change of the preferences.
    _view->setKeepsPreferences(true);
}

void OXTCPUModule::setup() {
    // 1. The menu, now or after the bar's first frame (buildInterface).
    setupInterface();

    // 2. The history, reloaded on the thread pool; 3. the rest, back on the main thread.
    CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
    LoadStatCollector* load = LoadStatCollector::sharedLoadCollector();
    auto history = std::make_shared<ReloadedHistories>();
    ReloadedHistories* reloading = history.get(); // kept alive by `then` until the work is done
    QPointer<OXTCPUModule> self(this);
    StatCollector::prepareInBackground(
        {cpu, load},
        [reloading] {
            reloading->cpu.prepare(kCPUDatabase);
            reloading->load.prepare(kLoadDatabase);
            HistoryDatabaseController* controller =
                HistoryDatabaseController::sharedHistoryDatabaseController();
            controller->removeDatabase(kCPUDatabase);
            controller->removeDatabase(kLoadDatabase);
        },
        [self, history] {
            if (self)
                self->finishSetup(*history);
        });
}

void OXTCPUModule::buildInterface() {
    // It asks for the CPU and load-average collectors.
    const bool combined = _extra && _extra->variant() == OXTMenuExtra::Variant::Combined;
    _interface = std::make_unique<StatInterfaceCPU>(combined);
    if (auto* single = qobject_cast<OxtalMenusCPU*>(_extra))
        single->takeLaunchers(_interface->launcherButtons());
    if (!_running)
        return;
    // Built after the set-up finished: the reloaded history and what the collectors told since,
    // as a menu built first would have them, then the poller.
    _interface->historyReloaded();
    _interface->cpuCollectorUpdatedForMode(HistoryStorageLive);
    _interface->loadCollectorUpdatedForMode(HistoryStorageLive);
    _interface->gpuCollectorUpdatedForMode(HistoryStorageLive);
    _interface->attachToPoller();
}

StatInterfaceCPU* OXTCPUModule::interface() {
    ensureInterface();
    return _interface.get();
}

void OXTCPUModule::finishSetup(const ReloadedHistories& history) {
    CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
    LoadStatCollector* load = LoadStatCollector::sharedLoadCollector();

    // The reloaded histories replace the empty ones in one step of the main thread, so a graph
    // sees either none or all of them; the numbers to go on from are read with them.
    history.cpu.handOver(*cpu, kCPUDatabase, [](const cpuhistory& r) {
        return HistorySample{{QStringLiteral("user"), r.user},
                             {QStringLiteral("system"), r.system},
                             {QStringLiteral("nice"), r.nice}};
    });
    history.load.handOver(*load, kLoadDatabase, [](const loadhistory& r) {
        return HistorySample{{QStringLiteral("one"), r.one},
                             {QStringLiteral("five"), r.five},
                             {QStringLiteral("fifteen"), r.fifteen}};
    });
    if (_interface)
        _interface->historyReloaded();

    UptimeStatCollector::sharedUptimeCollector()->loadUptime();
    GPUStatCollector* gpu = GPUStatCollector::sharedGPUCollector();
    _collectors = {cpu, load, gpu};
    cpu->setDelegate(this);
    load->setDelegate(this);
    gpu->setDelegate(this);
    cpu->startLogging();
    load->startLogging();
    gpu->startLogging();
    // One sample now, so the graphics block has figures before the menu first opens.
    gpu->setEnabled(true);
    gpu->updateStats();
    gpu->setEnabled(false);

    OXTDaemonConnection::sharedServerConnection();
    if (_interface)
        _interface->attachToPoller();
    _running = true;
}

void OXTCPUModule::loadNotifications() {
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, preferencesNotification(), [this](const Notification& note) { preferencesChange(note); });
}

QString OXTCPUModule::moduleName() {
    return OXTLocalizedString(QStringLiteral("CPU"), QString(), QStringLiteral("cpu"));
}

QMenu* OXTCPUModule::menu() {
    auto* dropdown = interface();
    return dropdown ? dropdown->menu() : OXTModule::menu();
}

void OXTCPUModule::rebuildMenu() {
    if (auto* dropdown = interface())
        dropdown->rebuildMenu();
}

QWidget* OXTCPUModule::combinedView() {
    auto* dropdown = interface();
    return dropdown ? dropdown->combinedView() : nullptr;
}

void OXTCPUModule::partialUnload() {
    dropPendingInterface();
    // Off the shared poller first: another module of the extra may keep it polling.
    if (_interface)
        _interface->detachFromPoller();
    _collectors = {};
    CPUStatCollector::cleanupShared();
    LoadStatCollector::cleanupShared();
    UptimeStatCollector::cleanupShared();
    GPUStatCollector::cleanupShared();
    DistributedNotificationCenter::defaultCenter()->removeObserver(this, preferencesNotification());
    _running = false;
    _extra = nullptr;
}

void OXTCPUModule::willUnload() {
    partialUnload();
    OXTProcesses::cleanupShared();
}

void OXTCPUModule::collector(StatCollector* collector, int mode) {
    // Only the collectors set up with this module tell it (identity, not a type test per call).
    // The bar's item redraws whether or not the menu is built yet.
    if (collector == _collectors.cpu) {
        if (_interface)
            _interface->cpuCollectorUpdatedForMode(mode);
        if (mode == HistoryStorageLive)
            redrawMenubarNow();
    } else if (!_interface) {
        return;
    } else if (collector == _collectors.load) {
        _interface->loadCollectorUpdatedForMode(mode);
    } else if (collector == _collectors.gpu) {
        _interface->gpuCollectorUpdatedForMode(mode);
    }
}

void OXTCPUModule::preferencesChange(const Notification& notification) {
    applyPreferenceChange(notification,
                          {QStringLiteral("CPUPercentageColor"), QStringLiteral("CPUShadowColor"),
                           QStringLiteral("CPUPercentageAttributes"),
                           QStringLiteral("CPUPercentageAttributesSelected")});
}

} // namespace OXT_NS
