/*
 * Builds the network dropdown and keeps it in step with the collector. Fixed rows are made once in
 * loadInterface; each live update runs refreshRows, which matches one row group to each listed
 * service, and rebuildMenu lays the menu out again when the set of rows has changed. The menu
 * actions belong to this object's members and the menus merely refer to them, so they are taken
 * out of a menu before their owner goes. One set of history graphs serves all services and moves
 * to the submenu of the highlighted row. A choice of location is stored first and sent once the
 * daemon connection is ready.
 */
#include "StatInterfaceNetwork.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "Clock.h"
#include "DLog.h"
#include "NetworkGraph.h"
#include "NetworkSets.h"
#include "NetworkTexts.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "ProcessesMenuNotifier.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceNetworkItem.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include "ui_StatInterfaceNetworkButtons.h"
#include "ui_StatInterfaceNetworkCombined.h"

#include <QMenu>
#include <QWidgetAction>

#include <algorithm>

namespace OXT_NS {

namespace {

const QString kMenuTable = QStringLiteral("network");
constexpr int kNetworkMenuWidth = 225;
constexpr int kNetworkHistoryWidth = 334;
constexpr int kNetworkProcessRows = 5;

QString menuText(const QString& key) {
    return OXTLocalizedString(key, QString(), kMenuTable);
}

// setupUi creates the children, so the fonts and awakeFromNib have to follow it. The pointers in
// `ui` lead to children of the returned view and are good for as long as that view lives.
template <typename Ui> std::unique_ptr<StatInterfaceView> loadNetworkLayout(Ui& ui) {
    auto view = std::make_unique<StatInterfaceView>();
    ui.setupUi(view.get());
    applyRowFonts(view.get());
    awakeFromNib(view.get());
    return view;
}

// A row of a label and a bold value on the right.
std::unique_ptr<StatInterfaceView> labelledRow(const QString& label, StatInterfaceTextField** value) {
    auto view = std::make_unique<StatInterfaceView>(QRect(0, 0, kNetworkMenuWidth, 17));
    auto* name = new StatInterfaceTextField(view.get());
    name->setGeometry(15, 1, 100, 15);
    name->setStringValue(label);
    // The field belongs to the view, and the caller's pointer is valid as long as the view is. Its
    // box, 80 to 211, begins inside the label's, 15 to 115, to give long values room; right
    // alignment keeps short ones clear of the label.
    auto* field = new StatInterfaceTextField(view.get());
    field->setGeometry(80, 1, 131, 15);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = field->font();
    bold.setBold(true);
    field->setFont(bold);
    *value = field;
    applyRowFonts(view.get());
    return view;
}

int dataFormatSetting() {
    return int(OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("NetworkDataFormat")));
}

int decimalLevelSetting() {
    return int(OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("NetworkDecimalLevel")));
}

} // namespace

QString StatInterfaceNetwork::processesSelector() {
    return QStringLiteral("networkProcesses");
}

QString StatInterfaceNetwork::processesStopNotification() {
    return QStringLiteral("OxtalMenusProcessesStopNetwork");
}

// This and the two formatters below read the settings on each call, so a changed format shows with
// the next refresh and needs no rebuild.
QString StatInterfaceNetwork::formattedBandwidth(double bytesPerSecond) {
    return networkMenuRate(bytesPerSecond, dataFormatSetting(), decimalLevelSetting());
}

QString StatInterfaceNetwork::formattedBandwidthTotal(double bytes) {
    return networkMenuTotal(bytes, dataFormatSetting(), decimalLevelSetting());
}

QString StatInterfaceNetwork::formattedProcessBandwidth(double bytesPerSecond) {
    return networkProcessRate(bytesPerSecond, dataFormatSetting(), decimalLevelSetting());
}

StatInterfaceNetwork::StatInterfaceNetwork(bool combined)
    : StatInterfaceDropdown(combined), _locationSubmenu(std::make_unique<QMenu>()) {
    setMenuDelegate(_locationSubmenu.get(), this, this);
    setProcessesNotifier(
        std::make_unique<ProcessesMenuNotifier>(processesSelector(), processesStopNotification(),
                                                [this](const QVariantList& list) { showProcesses(list); }));
    // The order matters: updateLocations writes into the value field that loadInterface creates.
    // It does not rebuild a menu that is still empty, so the first layout is made by the explicit
    // call after it.
    loadInterface();
    updateLocations();
    // A machine without services still has its menu.
    rebuildMenu();
}

StatInterfaceNetwork::~StatInterfaceNetwork() {
    // Signals are cut first, so that emptying the menus below cannot call back into an object that
    // is being taken apart.
    QObject::disconnect(menu(), nullptr, this, nullptr);
    QObject::disconnect(_locationSubmenu.get(), nullptr, this, nullptr);
    detachFromPoller();
    // The rows leave the menu before they go.
    removeAllItems();
    // The shared history rows may still sit in the submenu of a service row. They leave it before
    // _items.clear() destroys the groups. associatedObjects() returns a list of its own, so
    // removing actions inside the loop does not disturb the iteration.
    if (_historyItem)
        for (QObject* holder : _historyItem->associatedObjects())
            if (auto* submenu = qobject_cast<QMenu*>(holder)) {
                submenu->removeAction(_headerHistory.get());
                submenu->removeAction(_historyItem.get());
            }
    _items.clear();
}

void StatInterfaceNetwork::loadInterface() {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    _header = utilities->headerWithTitle(menuText(QStringLiteral("NETWORK")));
    _headerHistory = utilities->headerWithTitle(menuText(QStringLiteral("HISTORY")), 330);

    auto location = labelledRow(menuText(QStringLiteral("Location:")), &_locationValue);
    location->setHighlightable(true);
    // The view moves into the menu item, but _locationValue stays valid, because it points to a
    // child widget that moves along with it.
    _locationItem = utilities->menuitemWithView(std::move(location));
    // The submenu is attached once for good; whether the row itself appears is decided by
    // rebuildMenu from the number of sets.
    _locationItem->setMenu(_locationSubmenu.get());

    auto ip = labelledRow(menuText(QStringLiteral("Public IP:")), &_ipValue);
    ip->setHighlightable(true);
    _ipItem = utilities->menuitemWithView(std::move(ip));
    _ipValue->setStringValue(QString());
    _locationValue->setStringValue(QString());

    Ui::StatInterfaceNetworkButtons buttonsUi;
    auto buttons = loadNetworkLayout(buttonsUi);
    // The generated ui struct is local to this method, so the buttons needed later are copied out
    // of it; the widgets themselves live on in the view.
    _launcherButtons = {buttonsUi.networkUtilityButton, buttonsUi.networkPreferencesButton,
                        buttonsUi.preferencesButton};
    _buttonsItem = utilities->menuitemWithView(std::move(buttons));

    // The summary fields are filled in for the combined form. networkCollectorUpdatedForMode tests
    // both pointers before it writes to them.
    if (combined()) {
        Ui::StatInterfaceNetworkCombined combinedUi;
        setCombinedView(loadNetworkLayout(combinedUi));
        _combinedDownload = combinedUi.combinedDownload;
        _combinedUpload = combinedUi.combinedUpload;
    }

    // The five process rows, 15 points apart.
    auto processView = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, kNetworkMenuWidth, 81));
    for (int i = 0; i < kNetworkProcessRows; ++i) {
        auto row = std::make_unique<StatInterfaceProcessItem>(StatInterfaceProcessItem::networkLayout());
        if (StatInterfaceView* rowView = row->view()) {
            rowView->setParent(processView.get());
            // The rows start at 3, 18, 33, 48 and 63. The last 15-point slot ends at 78, which
            // leaves the same 3 points at the bottom of the 81-point view as at the top.
            rowView->move(rowView->x(), 3 + 15 * i);
        }
        _processItems.push_back(std::move(row));
    }
    _processItem = utilities->menuitemWithView(std::move(processView));

    loadHistoryMenu();
}

void StatInterfaceNetwork::loadHistoryMenu() {
    auto historyView = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, kNetworkHistoryWidth, 243));
    // Each graph is 70 high, so they end at 80, 159 and 238, with 9 points between them and 5 left
    // at the bottom of the 243-point view.
    const int tops[] = {10, 89, 168};
    for (int i = 0; i < 3; ++i) {
        auto* graph = new NetworkGraph(QRect(15, tops[i], 304, 70), historyView.get()); // owned by the view
        // Graph 0 gets mode 1, graph 1 mode 2 and graph 2 mode 3. networkCollectorUpdatedForMode
        // turns this round with mode - 1, so the order of creation must match the order of the
        // storage modes.
        graph->setStorageMode(i + 1);
        graph->setUseAllSamples(true);
        graph->setPreconverted(true);
        _historyGraphs.append(graph);
    }
    _historyItem = OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(historyView));
}

QStringList StatInterfaceNetwork::locationNames() const {
    return _locationNames;
}

void StatInterfaceNetwork::updateLocations() {
    // Noted before the submenu is emptied and compared after it is refilled. Going from 1 set to 2
    // rebuilds the menu because the location row appears; going from 2 to 3 changes the submenu
    // alone.
    const bool shown = _locationSubmenu->actions().size() >= 2;
    const auto actions = _locationSubmenu->actions();
    // The actions leave the submenu before _locationRows.clear() destroys them.
    for (QAction* action : actions)
        _locationSubmenu->removeAction(action);
    _locationRows.clear();
    _locationNames.clear();
    const std::vector<NetworkSet> sets = networkSets();
    const QString current = currentNetworkSet();
    for (const NetworkSet& set : sets) {
        // The callback outlives the local `sets`, so it captures its own copy of the identifier.
        const QString identifier = set.identifier;
        _locationRows.push_back(OXTMenuItemUtilities::sharedUtilities()->buttonItemWithTitle(
            set.name, this, [this, identifier] { changeSet(identifier); }, 150));
        _locationSubmenu->addAction(_locationRows.back().get());
        _locationNames.append(set.name);
        // If no set matches the current one, the field keeps the text it had.
        if (identifier == current)
            _locationValue->setStringValue(set.name);
    }
    // The row comes and goes with the second set.
    if (shown != (_locationSubmenu->actions().size() >= 2) && !menu()->actions().isEmpty())
        rebuildMenu();
}

void StatInterfaceNetwork::changeSet(const QString& identifier) {
    // The identifier waits here until the connection reports ready and deamonConnectionReady sends
    // it. A second choice made before that replaces the first, so the later one is sent. The shown
    // location is not touched here; updateLocations reads it back.
    _newLocation = identifier;
    OXTDaemonConnection::sharedServerConnection()->addItemToQueue(this);
}

void StatInterfaceNetwork::deamonConnectionReady() {
    OXTDaemonConnection::sharedServerConnection()->performSelector(QStringLiteral("setNetworkSet:"),
                                                                   _newLocation);
}

void StatInterfaceNetwork::updatePublicIP(const QString& address) {
    _ipValue->setStringValue(address);
}

// Returns a pointer into _items, which is good until the row is removed there, or null for a
// service that has no row yet.
StatInterfaceNetworkItem* StatInterfaceNetwork::itemWithKey(const QString& key) const {
    for (const auto& item : _items)
        if (item->key == key)
            return item.get();
    return nullptr;
}

// Lays the menu out from nothing out of rows that already exist; just the separators are made
// anew.
void StatInterfaceNetwork::rebuildMenu() {
    ++_rebuilds;
    // The old separators are still in the menu and belong to _separators, so the menu is emptied
    // before that list is cleared.
    removeAllItems();
    _separators.clear();
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    // Each divider is stored before it is added, because _separators is what keeps the action
    // alive while the menu shows it.
    const auto divider = [&] {
        _separators.push_back(utilities->spacerWithWidth(kNetworkMenuWidth, 6));
        menu()->addAction(_separators.back().get());
    };
    QMenu* m = menu();
    m->addAction(_header.get());
    _separators.push_back(utilities->fillerItemWithHeight(2));
    m->addAction(_separators.back().get());

    // The sort is stable, so rows that sortsBefore ranks equally keep their order and do not trade
    // places from one rebuild to the next.
    std::stable_sort(_items.begin(), _items.end(), [](const auto& a, const auto& b) {
        return StatInterfaceNetworkItem::sortsBefore(*a, *b);
    });
    if (_locationSubmenu->actions().size() >= 2) {
        m->addAction(_locationItem.get());
        divider();
    }
    m->addAction(_ipItem.get());
    divider();
    for (const auto& item : _items) {
        m->addAction(item->nameItem());
        // A service that is not connected shows its name and a divider. Since this is decided
        // here, refreshRows has to ask for a rebuild whenever a status changes.
        if (item->isConnected()) {
            if (item->ppp) {
                // A connect time that is not known shows no row.
                if (!item->timeValue()->text().isEmpty())
                    m->addAction(item->timeItem());
                if (item->speed > 0)
                    m->addAction(item->speedItem());
            }
            for (QWidgetAction* ip : item->ipItems())
                m->addAction(ip);
            m->addAction(item->bandwidthItem());
            m->addAction(item->graphItem());
        }
        divider();
    }
    m->addAction(_processItem.get());
    // The preference is read at each rebuild, so a change to it shows once something else rebuilds
    // the menu.
    if (OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher"))) {
        divider();
        m->addAction(_buttonsItem.get());
    }
}

void StatInterfaceNetwork::networkCollectorUpdatedForMode(int mode) {
    // Without a collector the summary is written with zero rates, while the service rows are left
    // as they are.
    const bool present = SharedCollector<NetworkStatCollector>::exists();
    // 1. The summary row follows every live sample, open or not.
    if (mode == HistoryStorageLive && _combinedDownload && _combinedUpload) {
        double download = 0, upload = 0;
        if (present)
            for (const auto& item : NetworkStatCollector::sharedNetworkCollector()->items()) {
                const networkhistory record = item->sampleAtIndex(0, HistoryStorageLive);
                download += record.download;
                upload += record.upload;
            }
        _combinedDownload->setStringValue(formattedBandwidth(download));
        _combinedUpload->setStringValue(formattedBandwidth(upload));
    }
    // 2.
    if (!enabled())
        return;
    // 3.
    if (mode >= HistoryStorageHour && mode <= HistoryStorageWeek) {
        // The graphs were created for modes 1 to 3 in this order, so mode 1 draws graph 0.
        _historyGraphs[mode - 1]->draw();
        return;
    }
    if (mode != HistoryStorageLive || !present)
        return;
    refreshRows();
}

// Works by mark and sweep: all rows are marked as missing, the listed services mark theirs as
// present, and what is still unmarked at the end is removed. New texts are set in place; `changed`
// is for differences in which rows the menu shows.
void StatInterfaceNetwork::refreshRows() {
    NetworkStatCollector* collector = NetworkStatCollector::sharedNetworkCollector();
    bool changed = false;
    for (const auto& item : _items)
        item->exists = false;
    // Read once, so all connect times of this pass are measured against the same moment.
    const double now = Clock::sharedClock()->now();
    // The first services in the menu's order (connected first, then by index), no more than a
    // menu has room for: thousands of interfaces would otherwise make a menu too tall to open.
    std::vector<const NetworkStatCollectorItem*> shown;
    for (const auto& source : collector->items())
        if (!source->name.isEmpty() && source->exists)
            shown.push_back(source.get());
    // A service cut off here is not marked below, so a row it already had is removed like that of
    // a service that has gone. Up to the limit no sorting is needed, because rebuildMenu orders
    // the rows itself.
    if (shown.size() > kMostServiceRows) {
        const auto before = [](const NetworkStatCollectorItem* a, const NetworkStatCollectorItem* b) {
            const int left = networkBasicStatus(a->connectionstatus),
                      right = networkBasicStatus(b->connectionstatus);
            // The higher basic status comes first: a connected service with index 9 goes before an
            // unconnected one with index 2. The index decides between equals.
            return left != right ? left > right : a->index < b->index;
        };
        // Sorting the leading kMostServiceRows entries is enough, since the rest is dropped right
        // after.
        std::partial_sort(shown.begin(), shown.begin() + kMostServiceRows, shown.end(), before);
        // Static, so the message is logged once per run and not with every sample.
        static bool told = false;
        if (!told) {
            told = true;
            DLog("The network menu lists %1 of the %2 services; the others are left out", kMostServiceRows,
                 shown.size());
        }
        shown.resize(kMostServiceRows);
    }
    for (const NetworkStatCollectorItem* source : shown) {
        StatInterfaceNetworkItem* row = itemWithKey(source->key());
        if (!row) {
            auto created = std::make_unique<StatInterfaceNetworkItem>();
            row = created.get();
            row->key = source->key();
            // These are starting marks. A service whose status or update stamp differs from them
            // gets its status, addresses and PPP rows set by the comparisons further down, in this
            // same pass.
            row->status = -3;
            row->lastuodate = 0;
            row->ppp = source->ppp;
            row->speed = source->speed;
            if (row->ppp)
                row->loadPPPMenuWithHardware(source->hardware);
            row->loadIconWithHardware(source->hardware, source->name);
            // The text carries the service key: menuWillHighlightItem reads it back to tell which
            // service the history graphs should show.
            row->graphItem()->setText(source->key());
            row->graph()->setServiceKey(source->key());
            // Done here as well because a service whose stamp is still 0 equals the starting mark
            // and would be skipped by the comparison below.
            row->updateIPs(source->ipv4, source->ipv6);
            _items.push_back(std::move(created));
            changed = true;
        }
        row->index = source->index;
        row->exists = true;
        row->speed = source->speed;
        if (row->status != source->connectionstatus) {
            row->status = source->connectionstatus;
            row->updateStatus();
            changed = true;
        }
        // New addresses can mean a different number of address rows, so a fresh stamp calls for a
        // rebuild even when the status is the same.
        if (row->lastuodate != source->lastuodate) {
            row->lastuodate = source->lastuodate;
            row->updateIPs(source->ipv4, source->ipv6);
            row->updatePPPMenu();
            changed = true;
        }
        const networkhistory live = source->sampleAtIndex(0, HistoryStorageLive);
        row->downloadValue()->setStringValue(formattedBandwidth(live.download));
        row->uploadValue()->setStringValue(formattedBandwidth(live.upload));
        row->totalDownloadValue()->setStringValue(formattedBandwidthTotal(source->totalDownload()));
        row->totalUploadValue()->setStringValue(formattedBandwidthTotal(source->totalUpload()));
        row->peakDownloadValue()->setStringValue(formattedBandwidth(source->peakDownload()));
        row->peakUploadValue()->setStringValue(formattedBandwidth(source->peakUpload()));
        row->speedValue()->setStringValue(formattedBandwidth(source->speed));
        // An unknown connect time (0, or one after now) leaves the row out.
        const bool hadTime = !row->timeValue()->text().isEmpty();
        // An empty result becomes an empty text, which is what rebuildMenu tests to leave the time
        // row out.
        const std::optional<QString> connected = networkConnectedTime(source->connectiontime, now);
        row->timeValue()->setStringValue(connected.value_or(QString()));
        // A running time changes just the text. A rebuild is needed when the time becomes known or
        // unknown, and only for a PPP service, as no other shows the row. `hadTime` was therefore
        // taken before the new text was set.
        if (row->ppp && hadTime != connected.has_value())
            changed = true;
        row->nameValue()->setStringValue(source->name);
        row->graph()->draw();
    }
    // A partition keeps the missing rows whole at the end of the list, where their keys are still
    // read below; remove_if could leave emptied pointers there. The rows that stay keep their
    // order.
    const auto gone =
        std::stable_partition(_items.begin(), _items.end(), [](const auto& item) { return item->exists; });
    if (gone != _items.end()) {
        // Out of the menu first: the rows go with their group.
        removeAllItems();
        // The shared history rows sit in the submenu of the service they were last shown for. If
        // that service goes, they have to leave its submenu first, and the stored key is cleared
        // with them.
        if (_historyItem &&
            std::any_of(gone, _items.end(), [&](const auto& item) { return item->key == _historyService; })) {
            for (QObject* holder : _historyItem->associatedObjects())
                if (auto* submenu = qobject_cast<QMenu*>(holder)) {
                    submenu->removeAction(_headerHistory.get());
                    submenu->removeAction(_historyItem.get());
                }
            _historyService.clear();
        }
        _items.erase(gone, _items.end());
        // The menu was emptied above, so the rebuild is required here even if nothing else has
        // changed.
        changed = true;
    }
    if (changed)
        rebuildMenu();
}

void StatInterfaceNetwork::forceUpdate() {
    // Nothing tells of a set the daemon switched to (it is a file of ours): read them again.
    updateLocations();
    // Runs through the storage modes as if each had just been updated. A mode without a branch
    // does nothing, and while the menu is not enabled just the summary row is refreshed.
    for (int mode = 0; mode <= 4; ++mode)
        networkCollectorUpdatedForMode(mode);
}

// Also records which service the graphs stand for, which refreshRows needs when that service
// disappears. Drawing comes last, after the sample mark and the cache of the previous service are
// gone; otherwise its picture could be shown again.
void StatInterfaceNetwork::resetGraphs(const QString& serviceKey) {
    _historyService = serviceKey;
    for (NetworkGraph* graph : std::as_const(_historyGraphs)) {
        graph->setServiceKey(serviceKey);
        graph->setLatestSampleID(0);
        graph->clearCache();
        graph->draw();
    }
}

void StatInterfaceNetwork::menuWillHighlightItem(QMenu* m, QAction* item) {
    StatInterfaceDropdown::menuWillHighlightItem(m, item);
    if (m != menu() || !item || item->text().isEmpty() || !item->menu())
        return;
    // The shared history graphs move into the submenu of the graph row under the pointer.
    for (QObject* holder : _historyItem->associatedObjects())
        if (auto* submenu = qobject_cast<QMenu*>(holder)) {
            // An action can be in several menus at once, so it is taken out of the former submenu
            // before it joins the new one.
            submenu->removeAction(_headerHistory.get());
            submenu->removeAction(_historyItem.get());
        }
    item->menu()->addAction(_headerHistory.get());
    item->menu()->addAction(_historyItem.get());
    // The text is the service key that refreshRows gave the graph row. The graphs are switched on
    // each such highlight, even when the service is the same as before.
    resetGraphs(item->text());
}

// Passes the list to the notifier, which hands it to showProcesses through the callback given in
// the constructor. Without a notifier the list is dropped.
void StatInterfaceNetwork::gotProcesses(const std::optional<QVariantList>& processes) {
    if (ProcessesMenuNotifier* notifier = processesNotifier())
        notifier->gotProcesses(processes);
}

void StatInterfaceNetwork::showProcesses(const QVariantList& processes) {
    // A process without a "d" value is shown with a rate of 0, because a missing entry converts to
    // 0.
    showProcessRows(_processItems, processes, [](const QVariantMap& process) {
        return formattedProcessBandwidth(process.value(QStringLiteral("d")).toDouble());
    });
}

int StatInterfaceNetwork::processListsShown() const {
    return processesNotifier() ? processesNotifier()->listsShown() : 0;
}

} // namespace OXT_NS
