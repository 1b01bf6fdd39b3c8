/*
 * Builds the memory menu once, in the constructor, then refills its rows as samples arrive.
 * loadInterface loads the layouts, keeps raw pointers to their controls, wraps the menu's views in
 * items and ends in rebuildMenu, which puts the items in order. Collector updates enter through
 * memoryCollectorUpdatedForMode, which turns the newest live entry into a bar share and texts, or
 * redraws a graph, depending on the mode. Process lists take another path: gotProcesses hands them
 * to the notifier, which calls back into showProcesses. Sizes on both paths are formatted by
 * convertBytes, which expects kilobytes.
 */
#include "StatInterfaceMemory.h"

#include "BarGraph.h"
#include "Classes/StatCollectors/MemoryStatCollector.h"
#include "MemoryGraph.h"
#include "NumberTexts.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "ProcessesMenuNotifier.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include "ui_StatInterfaceMemoryAdditional.h"
#include "ui_StatInterfaceMemoryButtons.h"
#include "ui_StatInterfaceMemoryCombined.h"
#include "ui_StatInterfaceMemoryGraph.h"

#include <QLocale>
#include <QMenu>
#include <QWidgetAction>

#include <cmath>
#include <limits>

namespace OXT_NS {

namespace {

// Default table of localized, and the one the constructor localizes the text and graph views with;
// the HISTORY title comes from "general" instead.
const QString kTable = QStringLiteral("memory");
constexpr int kMenuWidth = 225;
// Fits the graphs of loadHistoryMenu with equal margins: 15 + 304 + 15 = 334.
constexpr int kHistoryWidth = 334;
constexpr int kProcessRows = 5;
constexpr int kProcessRowTop = 2;
constexpr int kProcessRowStep = 15;

QString localized(const QString& key, const QString& table = kTable) {
    return OXTLocalizedString(key, QString(), table);
}

// A counter with grouped thousands and no decimals ("#,##0"), in the user's locale.
QString groupedCount(double count) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // Floors first, since 'f' with no decimals would round: 1234.9 gives 1,234 in an English
    // locale, not 1,235. Negative, NaN and infinite counts give 0.
    return locale.toString(std::isfinite(count) && count > 0 ? std::floor(count) : 0.0, 'f', 0);
}

// An item of a menu that owns it.
void addOwned(QMenu* menu, std::unique_ptr<QWidgetAction> item) {
    // QMenu::addAction takes no ownership, so the item becomes a child of the menu and is deleted
    // with it. The unique_ptr must let go, or it would delete the item on return.
    QWidgetAction* raw = item.release();
    raw->setParent(menu);
    menu->addAction(raw);
}

// Sets up one generated layout in a new view. The controls are children of that view, so pointers
// copied out of `ui` stay valid after the `ui` struct is gone, for as long as the view lives.
template <typename Ui> std::unique_ptr<StatInterfaceView> loadLayout(Ui& ui) {
    auto view = std::make_unique<StatInterfaceView>();
    ui.setupUi(view.get());
    applyRowFonts(view.get());
    awakeFromNib(view.get());
    return view;
}

// The newest live entry; zeros while there is no collector (a module already unloaded).
memoryhistory newestEntry() {
    if (!SharedCollector<MemoryStatCollector>::exists())
        return memoryhistory{};
    return MemoryStatCollector::sharedMemoryCollector()->sampleAtIndex(0, HistoryStorageLive);
}

} // namespace

QString StatInterfaceMemory::processesSelector() {
    return QStringLiteral("memoryProcesses");
}

QString StatInterfaceMemory::processesStopNotification() {
    return QStringLiteral("OxtalMenusProcessesStopMemory");
}

StatInterfaceMemory::StatInterfaceMemory(bool combined)
    : StatInterfaceDropdown(combined), _historyMenu(std::make_unique<QMenu>()) {
    setProcessesNotifier(
        std::make_unique<ProcessesMenuNotifier>(processesSelector(), processesStopNotification(),
                                                [this](const QVariantList& list) { showProcesses(list); }));
    // Has to run before the lines below, which use the _graph, _textView and _graphView pointers
    // it sets.
    loadInterface();

    _graph->setStorageMode(HistoryStorageLive);
    _graph->setCollector(MemoryStatCollector::sharedMemoryCollector());
    _textView->localizeWithBundle(kTable);
    _graphView->localizeWithBundle(kTable);
}

// Connections are cut by hand because ~QObject would do so only after this class's rows and items
// are destroyed, too late for a menu signal sent in between.
StatInterfaceMemory::~StatInterfaceMemory() {
    // A menu still open closes as it goes; this object is no longer there to hear of it.
    QObject::disconnect(menu(), nullptr, this, nullptr);
    QObject::disconnect(_historyMenu.get(), nullptr, this, nullptr);
    detachFromPoller();
}

// Runs once. Each raw view pointer is stored before its unique_ptr is moved into a menu item, and
// rebuildMenu comes last because it needs every item to exist.
void StatInterfaceMemory::loadInterface() {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();

    // 1. The layouts.
    Ui::StatInterfaceMemoryGraph graphUi;
    auto graphView = loadLayout(graphUi);
    _graphView = graphView.get();
    _graph = graphUi.graph;

    Ui::StatInterfaceMemoryAdditional textUi;
    auto textView = loadLayout(textUi);
    _textView = textView.get();
    _activeValue = textUi.activeValue;
    _inactiveValue = textUi.inactiveValue;
    _wiredValue = textUi.wiredValue;
    _freeValue = textUi.freeValue;
    _swapValue = textUi.swapValue;
    _pageInsValue = textUi.pageInsValue;
    _pageOutsValue = textUi.pageOutsValue;

    Ui::StatInterfaceMemoryButtons buttonsUi;
    auto buttonsView = loadLayout(buttonsUi);
    _buttonsView = buttonsView.get();
    _launcherButtons = {buttonsUi.activityMonitorButton, buttonsUi.consoleButton,
                        buttonsUi.preferencesButton};

    if (combined()) {
        Ui::StatInterfaceMemoryCombined combinedUi;
        setCombinedView(loadLayout(combinedUi));
        // A QPointer, so it turns null if the bar is destroyed. It also stays null when the
        // dropdown is not the combined one, which is why the update method tests it.
        _combinedGraph = combinedUi.combinedGraph;
    }

    // 2. The history submenu.
    loadHistoryMenu();

    // 3. The live graph, with the history submenu.
    _memoryHeader = utilities->headerWithTitle(localized(QStringLiteral("MEMORY")));
    _graphView->setHighlightable(true);
    _graphItem = utilities->menuitemWithView(std::move(graphView));
    // QAction::setMenu does not take ownership. _historyMenu is declared before the items, so it
    // is destroyed after _graphItem, which points to it.
    _graphItem->setMenu(_historyMenu.get());
    _graphSpacer = utilities->spacer();

    // 4. The five process rows.
    auto processView = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, kMenuWidth, 79));
    _processView = processView.get();
    // Rows start at 2, 17, 32, 47 and 62; the last step ends at 77, which leaves 2 below it in the
    // view's height of 79.
    for (int i = 0; i < kProcessRows; ++i) {
        auto row = std::make_unique<StatInterfaceProcessItem>(StatInterfaceProcessItem::memoryLayout());
        if (StatInterfaceView* rowView = row->view()) {
            rowView->setParent(_processView);
            rowView->move(rowView->x(), kProcessRowTop + kProcessRowStep * i);
        }
        _processItems.push_back(std::move(row));
    }
    _processMenuItem = utilities->menuitemWithView(std::move(processView));
    _processSpacer = utilities->spacer();

    // 5. The figures and the launcher row.
    _textItem = utilities->menuitemWithView(std::move(textView));
    _buttonsSpacer = utilities->spacer();
    _buttonsItem = utilities->menuitemWithView(std::move(buttonsView));

    // 6.
    rebuildMenu();
}

void StatInterfaceMemory::loadHistoryMenu() {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    MemoryStatCollector* memory = MemoryStatCollector::sharedMemoryCollector();
    addOwned(_historyMenu.get(), utilities->headerWithTitle(
                                     localized(QStringLiteral("HISTORY"), QStringLiteral("general")), 330));
    auto historyView = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, kHistoryWidth, 243));
    // Steps of 79 for graphs 70 high leave gaps of 9; the last graph ends at 238 of 243.
    const int tops[] = {10, 89, 168};
    for (int i = 0; i < 3; ++i) {
        auto* graph = new MemoryGraph(QRect(15, tops[i], 304, 70), historyView.get()); // owned by the view
        // The graph at index i shows mode i + 1. memoryCollectorUpdatedForMode relies on this when
        // it picks the graph at mode - 1, so the order of this list must not change.
        graph->setStorageMode(i + 1);
        graph->setUseAllSamples(true);
        graph->setCollector(memory);
        _memoryGraphs.append(graph);
    }
    addOwned(_historyMenu.get(), utilities->menuitemWithView(std::move(historyView)));
}

void StatInterfaceMemory::rebuildMenu() {
    // A copy of the list, since removeAction changes the menu's own. Removing does not delete: the
    // items belong to this object's unique_ptrs and are added again below.
    const auto items = menu()->actions();
    for (QAction* item : items)
        menu()->removeAction(item);
    for (QWidgetAction* item : {_memoryHeader.get(), _graphItem.get(), _graphSpacer.get(),
                                _processMenuItem.get(), _processSpacer.get(), _textItem.get()})
        menu()->addAction(item);
    if (OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher"))) {
        menu()->addAction(_buttonsSpacer.get());
        menu()->addAction(_buttonsItem.get());
    }
}

void StatInterfaceMemory::memoryCollectorUpdatedForMode(int mode) {
    const memoryhistory latest = newestEntry();

    // 1. The summary bar follows every live sample, open or not.
    if (mode == HistoryStorageLive && _combinedGraph) {
        // Wired and active memory count as used; inactive is added unless "MemoryIncludeInactive"
        // is set. With wired 2000, active 3000, inactive 1000 and total 8000 the share is 0.625
        // when it is set and 0.75 when it is not.
        double used = latest.wired + latest.active;
        if (!OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("MemoryIncludeInactive")))
            used += latest.inactive;
        // A zero total, as in the empty entry newestEntry gives without a collector, yields an
        // empty bar instead of a division by zero.
        const float share = latest.total > 0 ? float(used / latest.total) : 0.0f;
        _combinedGraph->setPercentage(std::isfinite(share) ? share : 0.0f);
        _combinedGraph->update();
    }
    // 2.
    if (!enabled())
        return;
    // 3.
    if (mode >= HistoryStorageHour && mode <= HistoryStorageWeek) {
        _memoryGraphs[mode - 1]->draw();
        return;
    }
    if (mode != HistoryStorageLive)
        return;

    // 4. The free figure is the free page class alone, whatever counts as free in the bar.
    _activeValue->setStringValue(convertBytes(latest.active));
    _inactiveValue->setStringValue(convertBytes(latest.inactive));
    _wiredValue->setStringValue(convertBytes(latest.wired));
    _freeValue->setStringValue(convertBytes(latest.free));
    // The swap fields are divided by 1024 before convertBytes, while the page sizes above go in as
    // they are, already in kilobytes.
    _swapValue->setStringValue(
        OXTFormattedString(localized(QStringLiteral("%@ of %@")),
                           {convertBytes(latest.swapused / 1024), convertBytes(latest.swaptotal / 1024)}));
    _pageInsValue->setStringValue(groupedCount(latest.pageins));
    _pageOutsValue->setStringValue(groupedCount(latest.pageouts));
    _graph->draw();
}

void StatInterfaceMemory::forceUpdate() {
    // Goes through the same checks as a collector update, so while enabled() is false this can
    // change the summary bar but no row or graph of the menu.
    for (int mode = 0; mode <= 4; ++mode)
        memoryCollectorUpdatedForMode(mode);
}

void StatInterfaceMemory::historyReloaded() {
    // The cache is cleared first so that the redraw cannot reuse points of the replaced history.
    // The live graph is not in this list and keeps its points.
    for (MemoryGraph* graph : std::as_const(_memoryGraphs)) {
        graph->clearCache();
        graph->draw();
    }
}

// Passes the answer on unopened, a failed call (nullopt) included. The notifier decides whether to
// show it and then calls showProcesses through the lambda set in the constructor.
void StatInterfaceMemory::gotProcesses(const std::optional<QVariantList>& processes) {
    if (ProcessesMenuNotifier* notifier = processesNotifier())
        notifier->gotProcesses(processes);
}

void StatInterfaceMemory::showProcesses(const QVariantList& processes) {
    // A process without an "m" value reads as 0 and shows 0 KB; 157286400 gives 153600 kilobytes,
    // shown as 150 MB.
    showProcessRows(_processItems, processes, [](const QVariantMap& process) {
        // Resident bytes to kilobytes.
        return convertBytes(process.value(QStringLiteral("m")).toDouble() / 1024);
    });
}

int StatInterfaceMemory::processListsShown() const {
    return processesNotifier() ? processesNotifier()->listsShown() : 0;
}

QString StatInterfaceMemory::convertBytes(double kilobytes) {
    // A negative or unreadable size is no size (it would wrap to a huge one); one past the
    // unsigned range is the largest.
    quint64 k = 0;
    double value = 0;
    // Tested before the cast, because converting a double of 2^64 or more to quint64 is undefined.
    // NaN fails both comparisons and leaves the zeros.
    if (kilobytes >= 0x1p64) {
        k = std::numeric_limits<quint64>::max();
        value = kilobytes;
    } else if (kilobytes > 0) {
        k = quint64(kilobytes);
        value = kilobytes;
    }
    // The unit is chosen on the truncated count, so 999.9 is still 999 KB, while 1000 moves on to
    // megabytes and rounds from 0.98 to 1 MB.
    if (k <= 999)
        return QString::asprintf("%llu ", static_cast<unsigned long long>(k)) +
               localized(QStringLiteral("KB"));
    // The last value here, 1048575, is 1023.999 megabytes and reads 1024 MB; one kilobyte more
    // reads 1.00 GB.
    if (k <= 1048575)
        return formattedNumber("%.0f ", value / 1024) + localized(QStringLiteral("MB"));
    // Whole gigabytes plus the remainder as a fraction of 2^20: 1572864 is 1 + 524288 / 1048576,
    // shown as 1.50 GB.
    const float gigabytes = float(k / 1048576) + float(k % 1048576) * 0x1p-20f;
    return QString::asprintf("%.2f ", double(gigabytes)) + localized(QStringLiteral("GB"));
}

} // namespace OXT_NS
