/*
 * Builds the CPU menu with its three submenus and keeps their graphs and texts current. The
 * constructor calls loadInterface, which creates each item once; rebuildMenu later only decides
 * which of them the menu lists. New samples arrive through the three UpdatedForMode methods, which
 * read the latest values from the shared collectors, and the CPU and load-average ones skip the
 * menu's contents while it is not enabled. The graphics collector is switched on when the main
 * menu opens and off when it closes. Process lists take their own path, from gotProcesses through
 * the notifier to showProcesses.
 */
#include "StatInterfaceCPU.h"

#include "BarGraph.h"
#include "CPUGraph.h"
#include "CPUShares.h"
#include "Classes/StatCollectors/CPUStatCollector.h"
#include "Classes/StatCollectors/GPUStatCollector.h"
#include "Classes/StatCollectors/LoadAverageStatCollector.h"
#include "Classes/StatCollectors/UptimeStatCollector.h"
#include "Clock.h"
#include "LoadAverageGraph.h"
#include "NumberTexts.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "ProcessesMenuNotifier.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include "ui_StatInterfaceCPUButtons.h"
#include "ui_StatInterfaceCPUCombined.h"
#include "ui_StatInterfaceCPUGraph.h"
#include "ui_StatInterfaceCPUUptime.h"
#include "ui_StatInterfaceCPUUptimeBlock.h"
#include "ui_StatInterfaceGPUOverview.h"

#include <QActionEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

const QString kTable = QStringLiteral("cpu");
constexpr int kMenuWidth = 225;
constexpr int kWideMenuWidth = 334;
constexpr int kProcessRows = 5;
constexpr int kProcessRowTop = 2;
constexpr int kProcessRowStep = 15;
// The utilisation label and bar at the foot of the graphics block.
constexpr int kGPUProcessorHeight = 40;

QString localized(const QString& key) {
    return OXTLocalizedString(key, QString(), kTable);
}

// NaN would pass through any sum or rounding and end up as text in the menu, so it counts as
// nothing.
double orZero(double value) {
    return std::isnan(value) ? 0 : value;
}

// Rounding up keeps a small load visible: 0.2 shows as 1%, while 12.0 stays 12%. Figures of 12.3,
// 4.1 and 0.2 therefore show as 13, 5 and 1, which add up to more than their true sum.
QString roundedUpPercent(double value) {
    return formattedNumber("%.0f%%", std::ceil(orZero(value)));
}

// An item of a menu that owns it.
QWidgetAction* addOwned(QMenu* menu, std::unique_ptr<QWidgetAction> item) {
    // Ownership passes from the smart pointer to the menu as Qt parent, which deletes the item
    // with itself. This is for the submenus; the main menu's items belong to members of the class
    // and must not be added this way.
    QWidgetAction* raw = item.release();
    raw->setParent(menu);
    menu->addAction(raw);
    return raw;
}

// A view taken out of the container its layout built it in, as an item of its own.
std::unique_ptr<QWidgetAction> itemWithView(QWidget* view) {
    // Without this the old container would still own the view and delete it a second time when it
    // goes.
    view->setParent(nullptr);
    return OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::unique_ptr<QWidget>(view));
}

// The children have to exist before fonts and the wake-up step can be applied to them, hence the
// order. The Ui object only holds pointers to the children, so it may go out of scope while the
// returned view lives on.
template <typename View, typename Ui> std::unique_ptr<View> loadLayout(Ui& ui) {
    auto view = std::make_unique<View>();
    ui.setupUi(view.get());
    applyRowFonts(view.get());
    awakeFromNib(view.get());
    return view;
}

// Both limits are pinned along with the size, so that a layout can neither stretch nor squeeze the
// view afterwards.
void setHeight(QWidget* view, int height) {
    view->setMinimumHeight(height);
    view->setMaximumHeight(height);
    view->resize(view->width(), height);
}

} // namespace

QString StatInterfaceCPU::processesSelector() {
    return QStringLiteral("cpuProcesses");
}

QString StatInterfaceCPU::processesStopNotification() {
    return QStringLiteral("OxtalMenusProcessesStopCPU");
}

StatInterfaceCPU::StatInterfaceCPU(bool combined)
    : StatInterfaceDropdown(combined), _historyMenu(std::make_unique<QMenu>()),
      _coresMenu(std::make_unique<QMenu>()), _uptimeMenu(std::make_unique<QMenu>()) {
    // The callback captures a bare this, so the notifier must not call it once this object is
    // gone.
    setProcessesNotifier(
        std::make_unique<ProcessesMenuNotifier>(processesSelector(), processesStopNotification(),
                                                [this](const QVariantList& list) { showProcesses(list); }));
    loadInterface();

    CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
    _graph->setCollector(cpu);
    _graph->setStorageMode(HistoryStorageLive);
    // There is a combined graph only when the menu was made for the combined extra; otherwise the
    // pointer stays null.
    if (_combinedGraph) {
        _combinedGraph->setCollector(cpu);
        _combinedGraph->setStorageMode(HistoryStorageLive);
    }
    _textView->localizeWithBundle(kTable);
    _uptimeView->localizeWithBundle(kTable);
    _graphTextView->localizeWithBundle(kTable);
    _loadView->localizeWithBundle(kTable);
    _gpuOverviewView->localizeWithBundle(kTable);
}

StatInterfaceCPU::~StatInterfaceCPU() {
    // A menu still open closes as it goes; this object is no longer there to hear of it.
    for (QMenu* each : {menu(), _historyMenu.get(), _coresMenu.get(), _uptimeMenu.get()})
        QObject::disconnect(each, nullptr, this, nullptr);
    detachFromPoller();
}

// Runs once, from the constructor. Local smart pointers own the loaded views until these are moved
// into menu items, while the members keep plain pointers to the same views; the pointers stay good
// because the items live as long as this object. The layouts come first since the later steps take
// their views.
void StatInterfaceCPU::loadInterface() {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
    LoadStatCollector* load = LoadStatCollector::sharedLoadCollector();

    // 1. The layouts.
    Ui::StatInterfaceCPUGraph graphUi;
    // This form owns the graph row and the text row until step 5 takes them out, so it has to stay
    // alive up to that point.
    auto graphForm = loadLayout<QWidget>(graphUi);
    _graphView = graphUi.graphView;
    _graph = graphUi.graph;
    _graphTextView = graphUi.graphTextView;
    _userValue = graphUi.userValue;
    _systemValue = graphUi.systemValue;
    _niceValue = graphUi.niceValue;
    _idleValue = graphUi.idleValue;

    Ui::StatInterfaceCPUUptimeBlock blockUi;
    auto uptimeView = loadLayout<StatInterfaceView>(blockUi);
    _uptimeView = uptimeView.get();
    _uptimeBootValue = blockUi.uptimeBootValue;
    _uptimeWakeValue = blockUi.uptimeWakeValue;
    _uptimeSleepValue = blockUi.uptimeSleepValue;

    Ui::StatInterfaceGPUOverview gpuUi;
    auto gpuView = loadLayout<StatInterfaceView>(gpuUi);
    _gpuOverviewView = gpuView.get();
    _gpuFpsValue = gpuUi.gpuFpsValue;
    _gpuMemoryGraph = gpuUi.gpuMemoryGraph;
    _gpuProcessorGraph = gpuUi.gpuProcessorGraph;
    _gpuProcessorLabel = gpuUi.gpuProcessorLabel;
    // Noted before any sample can shorten the view. gpuCollectorUpdatedForMode always reckons from
    // this height, not from the current one, so repeated updates do not shrink the block further.
    _gpuFullHeight = _gpuOverviewView->height();

    Ui::StatInterfaceCPUButtons buttonsUi;
    auto buttonsView = loadLayout<StatInterfaceView>(buttonsUi);
    _buttonsView = buttonsView.get();
    _launcherButtons = {buttonsUi.activityMonitorButton, buttonsUi.consoleButton,
                        buttonsUi.preferencesButton};

    Ui::StatInterfaceCPUUptime uptimeUi;
    auto textView = loadLayout<StatInterfaceView>(uptimeUi);
    _textView = textView.get();
    _uptimeValue = uptimeUi.uptimeValue;
    _tasksValue = uptimeUi.tasksValue;
    _loadValue = uptimeUi.loadValue;

    if (combined()) {
        Ui::StatInterfaceCPUCombined combinedUi;
        std::unique_ptr<StatInterfaceView> summary = loadLayout<StatInterfaceView>(combinedUi);
        _combinedGraph = combinedUi.combinedGraph;
        setCombinedView(std::move(summary));
    }

    // 2. The cores submenu: one graph per processor.
    addOwned(_coresMenu.get(), utilities->headerWithTitle(localized(QStringLiteral("CORES"))));
    // Taken once, so the submenu keeps this number of graphs for its lifetime. Each takes 59
    // points, 50 of graph and 9 of gap: 8 processors give a view 478 high, the last graph running
    // from 423 to 473. With none, an empty strip of 6 remains.
    const int processors = std::max(0, int(cpu->processors()));
    auto coreView = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, kMenuWidth, 59 * processors + 6));
    _cpuCoreView = coreView.get();
    for (int i = 0; i < processors; ++i) {
        auto* graph = new CPUGraph(QRect(15, 10 + 59 * i, 195, 50), coreView.get()); // owned by the view
        graph->setCollector(cpu);
        graph->setProcessor(i);
        graph->setStorageMode(HistoryStorageLive);
        _cpuCoreItems.append(graph);
    }
    addOwned(_coresMenu.get(), utilities->menuitemWithView(std::move(coreView)));

    // 3. The uptime submenu: boot, awake and sleep times, then the four load-average graphs.
    addOwned(_uptimeMenu.get(), utilities->menuitemWithView(std::move(uptimeView)));
    addOwned(_uptimeMenu.get(), utilities->spacer());
    // The height follows from the loop below: the fourth graph starts at 5 + 79 * 3 = 242 and ends
    // at 312, which leaves 5 points beneath it.
    auto loadView = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, kWideMenuWidth, 317));
    _loadView = loadView.get();
    for (int i = 0; i < 4; ++i) {
        auto* graph =
            new LoadAverageGraph(QRect(15, 5 + 79 * i, 304, 70), loadView.get()); // owned by the view
        graph->setCollector(load);
        // A graph's index in the list is also its storage mode, and loadCollectorUpdatedForMode
        // looks it up that way, so the order of creation must not change.
        graph->setStorageMode(i);
        graph->setUseAllSamples(i > 0);
        graph->setForceLabel(true);
        _loadGraphs.append(graph);
    }
    addOwned(_uptimeMenu.get(), utilities->menuitemWithView(std::move(loadView)));

    // 4. The history submenu: the hour, day and week graphs.
    addOwned(_historyMenu.get(),
             utilities->headerWithTitle(localized(QStringLiteral("HISTORY")), kWideMenuWidth));
    auto historyView = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, kWideMenuWidth, 243));
    // The tops are 79 apart; the last graph ends at 238, leaving 5 points of the view's 243.
    const int tops[] = {10, 89, 168};
    for (int i = 0; i < 3; ++i) {
        auto* graph = new CPUGraph(QRect(15, tops[i], 304, 70), historyView.get()); // owned by the view
        graph->setCollector(cpu);
        // The live history has its graph in the main menu, so this list starts at mode 1.
        // cpuCollectorUpdatedForMode undoes the shift with mode - 1, and the two have to change
        // together.
        graph->setStorageMode(i + 1);
        graph->setUseAllSamples(true);
        _cpuGraphs.append(graph);
    }
    addOwned(_historyMenu.get(), utilities->menuitemWithView(std::move(historyView)));

    // 5. The items of the menu.
    _cpuHeader = utilities->headerWithTitle(localized(QStringLiteral("CPU")));
    _graphView->setHighlightable(true);
    _graphItem = itemWithView(_graphView);
    // The submenus belong to members of this class; the items merely refer to them.
    _graphItem->setMenu(_historyMenu.get());
    _graphTextView->setHighlightable(true);
    _graphTextItem = itemWithView(_graphTextView);
    _graphTextItem->setMenu(_coresMenu.get());
    _processSpacer = utilities->spacer();
    auto processView = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, kMenuWidth, 84));
    _processView = processView.get();
    // Left without a title until a connected graphics processor is found and its model name can be
    // shown.
    _gpuHeader = utilities->headerWithTitle(QString());
    _gpuMenuItem = utilities->menuitemWithView(std::move(gpuView));
    _uptimeHeader = utilities->headerWithTitle(localized(QStringLiteral("UPTIME")));
    _textView->setHighlightable(true);
    _textMenuItem = utilities->menuitemWithView(std::move(textView));
    _textMenuItem->setMenu(_uptimeMenu.get());
    _buttonsSpacer = utilities->spacer();
    _buttonsMenuItem = utilities->menuitemWithView(std::move(buttonsView));

    // 6. The process rows.
    for (int i = 0; i < kProcessRows; ++i) {
        // The rows are not menu items of their own: their views sit inside one shared view, at
        // tops 2, 17, 32, 47 and 62, and only that view becomes an item. The row objects are kept
        // in _processItems for showProcesses to fill.
        auto row = std::make_unique<StatInterfaceProcessItem>(StatInterfaceProcessItem::cpuLayout());
        if (StatInterfaceView* rowView = row->view()) {
            rowView->setParent(_processView);
            rowView->move(rowView->x(), kProcessRowTop + kProcessRowStep * i);
        }
        _processItems.push_back(std::move(row));
    }
    _processMenuItem = utilities->menuitemWithView(std::move(processView));

    // The graph layout's container held its two rows only until they had items of their own.
    graphForm.reset();

    // 7.
    rebuildMenu();
}

// The items outlive their removal, because members own them, so emptying and refilling the menu
// keeps each view with its current contents. The launcher preference is read on every call, and a
// change to it shows only after the next rebuild.
void StatInterfaceCPU::rebuildMenu() {
    removeAllItems();
    for (QWidgetAction* item : {_cpuHeader.get(), _graphItem.get(), _graphTextItem.get(),
                                _processSpacer.get(), _processMenuItem.get(), _gpuHeader.get(),
                                _gpuMenuItem.get(), _uptimeHeader.get(), _textMenuItem.get()})
        menu()->addAction(item);
    if (OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher"))) {
        menu()->addAction(_buttonsSpacer.get());
        menu()->addAction(_buttonsMenuItem.get());
    }
}

void StatInterfaceCPU::menuWillOpen(QMenu* opened) {
    StatInterfaceDropdown::menuWillOpen(opened);
    // Submenus report here too; their opening must not start the graphics collector again.
    if (opened != menu())
        return;
    GPUStatCollector* gpu = GPUStatCollector::sharedGPUCollector();
    gpu->setEnabled(true);
    // Asks for figures at once, so that the block is not left showing those of the last time the
    // menu was open.
    gpu->updateStats();
}

// A closing submenu leaves the graphics collector running, as the main menu may still be open.
void StatInterfaceCPU::menuDidClose(QMenu* closed) {
    StatInterfaceDropdown::menuDidClose(closed);
    // Closing after the module let its collectors go must not bring them back.
    if (closed == menu() && SharedCollector<GPUStatCollector>::exists())
        GPUStatCollector::sharedGPUCollector()->setEnabled(false);
}

void StatInterfaceCPU::redrawCombinedGraph() {
    if (_combinedGraph)
        _combinedGraph->draw();
}

// The combined graph sits outside the menu and is redrawn for every live sample, even while the
// menu is not enabled. All the rest waits for enabled(). An hour, day or week update touches only
// its own graph; a live one refreshes the live graph, the texts and the per-processor graphs.
void StatInterfaceCPU::cpuCollectorUpdatedForMode(int mode) {
    if (mode == HistoryStorageLive)
        redrawCombinedGraph();
    if (!enabled())
        return;
    if (mode >= HistoryStorageHour && mode <= HistoryStorageWeek) {
        _cpuGraphs[mode - 1]->draw();
        return;
    }
    if (mode != HistoryStorageLive)
        return;

    _graph->draw();
    CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
    const cpuhistory latest = cpu->sampleAtIndex(0, HistoryStorageLive);
    _userValue->setStringValue(roundedUpPercent(latest.user));
    _systemValue->setStringValue(roundedUpPercent(latest.system));
    _niceValue->setStringValue(roundedUpPercent(latest.nice));
    // Each share is cleared of NaN before the idle share is worked out, so that one missing field
    // does not spoil the result.
    _idleValue->setStringValue(formattedNumber(
        "%.0f%%", cpuIdlePercent(orZero(latest.user), orZero(latest.system), orZero(latest.nice))));
    _tasksValue->setStringValue(cpu->processInfo());
    _uptimeValue->setStringValue(uptime());
    _uptimeBootValue->setStringValue(bootTime());
    _uptimeWakeValue->setStringValue(awakeTime());
    _uptimeSleepValue->setStringValue(sleepTime());
    for (CPUGraph* graph : std::as_const(_cpuCoreItems))
        graph->draw();
}

// A live update changes both the text and the first graph, the other modes only their graph. The
// bounds check drops modes without a graph, such as the 4 that forceUpdate passes.
void StatInterfaceCPU::loadCollectorUpdatedForMode(int mode) {
    if (!enabled())
        return;
    if (mode == HistoryStorageLive) {
        const loadhistory latest =
            LoadStatCollector::sharedLoadCollector()->sampleAtIndex(0, HistoryStorageLive);
        _loadValue->setStringValue(
            QString::asprintf("%.2f, %.2f, %.2f", latest.one, latest.five, latest.fifteen));
    }
    if (mode >= 0 && mode < _loadGraphs.size())
        _loadGraphs[mode]->draw();
}

// Only live updates matter, as the block shows no history. Unlike its two neighbours this method
// does not ask enabled(). The frame rate is set first and by itself; if no graphics processor is
// connected, title, bars and height stay as they were.
void StatInterfaceCPU::gpuCollectorUpdatedForMode(int mode) {
    if (mode != HistoryStorageLive)
        return;
    GPUStatCollector* gpu = GPUStatCollector::sharedGPUCollector();
    // The frame rate has no source on every machine; unknown shows as nothing rather than 0.
    const std::optional<float> fps = gpu->fps();
    _gpuFpsValue->setStringValue(fps ? QString::asprintf("%.1f", double(*fps)) : QString());

    const GPUStatCollectorItem* item = nullptr;
    // The block has room for one processor, so the first connected one is shown and any others are
    // passed over.
    for (const auto& each : gpu->items()) {
        if (each->connected()) {
            item = each.get();
            break;
        }
    }
    if (!item)
        return;

    // Works out whichever figure is missing from the other two. A total of 0 with 1536 free and
    // 512 used becomes 2048, a share of 0.25. A total of 2048 with 1536 free and nothing reported
    // as used gives 512, again 0.25. Should free exceed the total, the negative result is raised
    // to 0.
    double total = item->totalyMemory();
    if (total == 0 && item->freeMemory() > 0 && item->usedMemory() > 0)
        total = item->freeMemory() + item->usedMemory();
    double used = item->usedMemory();
    if (used <= 0)
        used = total - item->freeMemory();
    // Without a known total there is nothing to take a share of.
    _gpuMemoryGraph->setPercentage(total > 0 ? float(std::max(used, 0.0) / total) : 0.0f);
    _gpuMemoryGraph->update();

    if (auto* header = qobject_cast<HeaderView*>(_gpuHeader->defaultWidget()))
        header->setTitle(gpuModelName(item->model()).toUpper());

    // A negative load means there is no reading, and the block then gives up the 40 points of its
    // utilisation part. Otherwise the percentage becomes a fraction for the bar, 35 turning into
    // 0.35.
    const int height = item->processor() < 0 ? _gpuFullHeight - kGPUProcessorHeight : _gpuFullHeight;
    if (item->processor() < 0) {
        _gpuProcessorLabel->hide();
    } else {
        _gpuProcessorGraph->setPercentage(float(item->processor() / 100.0));
        _gpuProcessorGraph->update();
        _gpuProcessorLabel->show();
    }
    // Only a real change of height makes the menu lay itself out again, not every sample.
    if (_gpuOverviewView->height() != height) {
        setHeight(_gpuOverviewView, height);
        // The menu lays its items out again.
        QActionEvent changed(QEvent::ActionChanged, _gpuMenuItem.get());
        QCoreApplication::sendEvent(menu(), &changed);
    }
}

// Hands each mode to all three methods and lets them drop those they have no use for. The CPU and
// load-average parts still obey enabled(), so calling this for a menu that is not enabled leaves
// most of it unchanged.
void StatInterfaceCPU::forceUpdate() {
    for (int mode = 0; mode <= 4; ++mode) {
        cpuCollectorUpdatedForMode(mode);
        loadCollectorUpdatedForMode(mode);
        gpuCollectorUpdatedForMode(mode);
    }
}

// Clearing has to come before drawing, or a graph could show what it cached before the histories
// were replaced. This does not depend on enabled(), so the graphs are right when the menu next
// opens.
void StatInterfaceCPU::historyReloaded() {
    for (CPUGraph* graph : std::as_const(_cpuGraphs)) {
        graph->clearCache();
        graph->draw();
    }
    for (LoadAverageGraph* graph : std::as_const(_loadGraphs)) {
        graph->clearCache();
        graph->draw();
    }
}

// An empty optional is passed on as it is, leaving the notifier to tell it from an empty list.
void StatInterfaceCPU::gotProcesses(const std::optional<QVariantList>& processes) {
    if (ProcessesMenuNotifier* notifier = processesNotifier())
        notifier->gotProcesses(processes);
}

void StatInterfaceCPU::showProcesses(const QVariantList& processes) {
    // The CPU share comes from the entry "c" with one decimal; where that is missing or not a
    // number the row shows 0.0%.
    showProcessRows(_processItems, processes, [](const QVariantMap& process) {
        return QString::asprintf("%.1f%%", double(float(process.value(QStringLiteral("c")).toDouble())));
    });
}

int StatInterfaceCPU::processListsShown() const {
    return processesNotifier() ? processesNotifier()->listsShown() : 0;
}

QList<StatInterfaceButton*> StatInterfaceCPU::launcherButtons() const {
    return _launcherButtons;
}

// Gives nothing when the boot time is unknown, and the texts built from it are then empty. With an
// uptime of 10000 seconds and 250000 ticks of running time, the machine was awake for 2500 seconds
// and asleep for 7500.
std::optional<StatInterfaceCPU::Times> StatInterfaceCPU::times() const {
    const std::optional<double> boot = UptimeStatCollector::sharedUptimeCollector()->boottime();
    if (!boot)
        return std::nullopt;
    Times result;
    result.uptime = Clock::sharedClock()->now() - *boot;
    const double running = CPUStatCollector::sharedCPUCollector()->runningTime();
    result.awake = running / 100; // kernel ticks to seconds
    // A negative running time, or one longer than the uptime, counts as awake throughout, so the
    // sleep time cannot come out below zero.
    if (running < 0 || result.awake > result.uptime)
        result.awake = result.uptime;
    return result;
}

QString StatInterfaceCPU::uptime() const {
    const auto known = times();
    return known ? formattedTime(known->uptime) : QString();
}

QString StatInterfaceCPU::bootTime() const {
    const std::optional<double> boot = UptimeStatCollector::sharedUptimeCollector()->boottime();
    if (!boot)
        return QString();
    // Fractions of a second are cut off, and the moment is shown in local time. Day and month
    // names follow the default locale, but the order of the parts is fixed by the pattern.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(*boot));
    return QLocale().toString(when, QStringLiteral("dddd d MMM, h:mm AP"));
}

QString StatInterfaceCPU::awakeTime() const {
    const auto known = times();
    return known ? formattedTime(known->awake) : QString();
}

QString StatInterfaceCPU::sleepTime() const {
    const auto known = times();
    return known ? formattedTime(known->uptime - known->awake) : QString();
}

// Takes out whole days, then hours, then minutes, and drops the seconds left over: 93784 seconds
// are 1 day, 2 hours and 3 minutes, with 4 seconds lost. The pattern that joins the parts is
// looked up in the string table like the parts themselves.
QString StatInterfaceCPU::formattedTime(double seconds) {
    const int days = int(seconds / 86400);
    const int hours = int((seconds - 86400.0 * days) / 3600);
    const int minutes = int((seconds - 86400.0 * days - 3600.0 * hours) / 60);
    const QString dayText = OXTFormattedString(
        localized(days == 1 ? QStringLiteral("%i day") : QStringLiteral("%i days")), {QString::number(days)});
    const QString hourText =
        OXTFormattedString(localized(QStringLiteral("%i hours")), {QString::number(hours)});
    const QString minuteText =
        OXTFormattedString(localized(QStringLiteral("%i minutes")), {QString::number(minutes)});
    return OXTFormattedString(localized(QStringLiteral("%@, %@, %@")), {dayText, hourText, minuteText});
}

// Two known identifiers are replaced by readable names, and two vendor prefixes are removed
// wherever they occur; any other name is returned unchanged. The matching is case-sensitive, so
// the caller has to turn the title into capitals afterwards, not before.
QString StatInterfaceCPU::gpuModelName(const QString& model) {
    QString name = model;
    name.replace(QStringLiteral("ATI,RadeonX1600"), QStringLiteral("Radeon X1600"));
    name.replace(QStringLiteral("ATI,RV370"), QStringLiteral("Radeon X600 Pro"));
    name.replace(QStringLiteral("ATI "), QString());
    name.replace(QStringLiteral("NVIDIA "), QString());
    return name;
}

} // namespace OXT_NS
