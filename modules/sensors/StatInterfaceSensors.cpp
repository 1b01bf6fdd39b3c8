/*
 * Builds the sensors menu and keeps it in step with the collector and the drive reader. Collector
 * updates arrive by mode: mode 0 refreshes the rows, and a higher mode redraws the matching
 * history graph. Rows are kept between refreshes and matched by key, and the menu is put together
 * again when the set of rows changes. One history block serves all sensor rows and moves to the
 * submenu of the highlighted one. Menu items belong to this object, not to the menus, so they have
 * to leave a menu before they are destroyed. Fan sets and sliders pass their choices to the fan
 * controller.
 */
#include "StatInterfaceSensors.h"
#include "PreferenceLists.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "NumberTexts.h"
#include "OXTFanController.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "OXTSensorsSMART.h"
#include "SensorGraph.h"
#include "SensorsTexts.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceSensorItem.h"
#include "StatInterfaceTextField.h"
#include "platforms/PlatformController.h"

#include "ui_StatInterfaceSensorsButtons.h"

#include <QMenu>
#include <QWidgetAction>

#include <algorithm>

namespace OXT_NS {

namespace {

const QString kTable = QStringLiteral("sensors");

QString word(const char* key) {
    return OXTLocalizedString(QLatin1String(key), QString(), kTable);
}

// The parent owns the field, so callers may drop the returned pointer when the text does not
// change later.
StatInterfaceTextField* textField(QWidget* parent, const QRect& frame, Qt::Alignment alignment) {
    auto* text = new StatInterfaceTextField(parent);
    text->setGeometry(frame);
    text->setAlignment(alignment | Qt::AlignVCenter);
    return text;
}

} // namespace

// The items made here are created once and added again at each rebuild. Separators are different:
// each rebuild makes new ones.
StatInterfaceSensors::StatInterfaceSensors(bool combined) : StatInterfaceDropdown(combined) {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    _header = utilities->headerWithTitle(word("SENSORS"));
    _headerHistory = utilities->headerWithTitle(word("HISTORY"), 330);
    loadHistoryMenu();

    // The fan speed sets row.
    auto activeSetView = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 17));
    activeSetView->setHighlightable(true);
    textField(activeSetView.get(), QRect(18, 1, 120, 15), Qt::AlignLeft)->setStringValue(word("Fan Speed"));
    // Kept because the text changes later, when speeds set with the sliders turn "Default" into
    // "Custom".
    _activeSetValue = textField(activeSetView.get(), QRect(120, 1, 93, 15), Qt::AlignRight);
    _activeSetValue->setStringValue(word("Default"));
    applyRowFonts(activeSetView.get());
    _fanSetsMenu = std::make_unique<QMenu>();
    setMenuDelegate(_fanSetsMenu.get(), this, this);
    _fanSetsMenuitem = utilities->menuitemWithView(std::move(activeSetView));
    _fanSetsMenuitem->setMenu(_fanSetsMenu.get());

    auto noSensors = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 17));
    auto* text = textField(noSensors.get(), QRect(18, 1, 195, 15), Qt::AlignLeft);
    text->setStringValue(word("No sensors found"));
    text->setDefaultColor(QColor(128, 128, 128));
    applyRowFonts(noSensors.get());
    _noSensorsItem = utilities->menuitemWithView(std::move(noSensors));

    Ui::StatInterfaceSensorsButtons buttonsUi;
    _buttonsMenuItem = utilities->menuitemWithView(loadRowLayout(buttonsUi));

    // Without the combined view both pointers stay unset, and updateSummary() returns at once.
    if (combined) {
        auto view = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 17));
        _combinedName = textField(view.get(), QRect(18, 1, 130, 15), Qt::AlignLeft);
        _combinedValue = textField(view.get(), QRect(148, 1, 65, 15), Qt::AlignRight);
        applyRowFonts(view.get());
        setCombinedView(std::move(view));
    }
    // Comes last because it adds the header, the fan row, the empty notice and the buttons created
    // above.
    rebuildMenu();
}

// The actions are taken out of the menus first, since the members that own them are destroyed
// after this body.
StatInterfaceSensors::~StatInterfaceSensors() {
    removeAllItems();
    for (const auto& row : _items)
        row->menu()->clear();
    _fanSetsMenu->clear();
}

void StatInterfaceSensors::loadHistoryMenu() {
    auto history = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 334, 243));
    for (int mode = HistoryStorageHour; mode <= HistoryStorageWeek; ++mode) {
        // Mode 1 sits at y 10, mode 2 at 89 and mode 3 at 168: each graph is 70 high with 9
        // between them, so the third ends at 238, inside the height of 243.
        auto* graph = new SensorGraph(QRect(15, 10 + 79 * (mode - 1), 304, 70), history.get());
        graph->setStorageMode(mode);
        graph->setUseAllSamples(true);
        _graphs.append(graph);
    }
    _historyItem = OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(history));
}

// The list keeps the order of the modes, and an entry may be null if its graph is gone.
QList<SensorGraph*> StatInterfaceSensors::historyGraphs() const {
    QList<SensorGraph*> graphs;
    for (const auto& graph : _graphs)
        graphs << graph.data();
    return graphs;
}

StatInterfaceSensorItem* StatInterfaceSensors::itemWithKey(const QString& key) const {
    for (const auto& row : _items)
        if (row->key() == key)
            return row.get();
    return nullptr;
}

// Runs the same path as live updates, with mode 0 first so that rows and sliders are handled
// before the graphs. A mode without a graph is passed over by the bounds check.
void StatInterfaceSensors::forceUpdate() {
    for (int mode = 0; mode <= 4; ++mode)
        sensorsCollectorUpdatedForMode(mode);
}

void StatInterfaceSensors::updateSummary() {
    if (!_combinedName || !_combinedValue)
        return;
    // The model's default sensor as the discovery found it (the menu never reads the SMC itself).
    const SensorsStatCollector* collector =
        SensorsStatCollector::exists() ? SensorsStatCollector::sharedSensorCollector() : nullptr;
    // Of the default keys just the first is shown. With no collector, no keys or no item for that
    // key, the summary falls back to a plain "Temperature" and "-".
    const QStringList keys = collector ? collector->defaultSensorKeys() : QStringList();
    const SensorStatCollectorItem* item =
        !keys.isEmpty() ? collector->sensorItemWithKey(keys.first()) : nullptr;
    if (item) {
        _combinedName->setStringValue(item->name());
        _combinedValue->setStringValue(sensorsTemperatureText(item->value(), sensorsTemperatureType()));
    } else {
        _combinedName->setStringValue(word("Temperature"));
        _combinedValue->setStringValue(QStringLiteral("-"));
    }
}

void StatInterfaceSensors::sensorsCollectorUpdatedForMode(int mode) {
    updateSummary();
    // Done ahead of the enabled() check, so the first live update prepares the fan menu even while
    // the dropdown is disabled. The sliders come before the sets because updateFanSets() appends
    // the slider item that loadFanSliders() creates.
    if (mode == 0 && !_loadedSliders) {
        loadFanSliders();
        updateFanSets();
        _loadedSliders = true;
    }
    if (!enabled())
        return;
    if (mode != 0) {
        // Graphs are stored from index 0 while their modes start at 1, so mode 2 redraws
        // _graphs[1]. The graph fetches its samples when it paints.
        if (mode - 1 >= 0 && mode - 1 < _graphs.size() && _graphs[mode - 1])
            _graphs[mode - 1]->update();
        return;
    }
    refreshRows();
}

// Works by marking: each row is first taken as gone, rowFor() marks those still reported, and
// whatever stays unmarked is removed at the end. Matching by key keeps existing rows, with their
// views and submenus, alive across refreshes.
void StatInterfaceSensors::refreshRows() {
    const qint64 unit = sensorsTemperatureType();
    bool changed = false;
    for (const auto& row : _items)
        row->setExists(false);
    // Finds the row for a key or creates it. A new row is appended at the end and moves to its
    // sorted place in rebuildMenu(), which is why it sets `changed`.
    const auto rowFor = [&](const QString& key, int type) {
        StatInterfaceSensorItem* row = itemWithKey(key);
        if (!row) {
            _items.push_back(std::make_unique<StatInterfaceSensorItem>(key, type));
            row = _items.back().get();
            changed = true;
        }
        row->setExists(true);
        return row;
    };
    if (SensorsStatCollector::exists()) {
        for (const auto& item : SensorsStatCollector::sharedSensorCollector()->items()) {
            // Temporary items get no row, and one that had a row loses it in this pass because it
            // is not marked.
            if (item->temporary())
                continue;
            StatInterfaceSensorItem* row = rowFor(item->key(), item->type());
            row->setTexts(item->name(), sensorsMenuValueText(item->type(), item->value(), unit));
            row->updateSize();
        }
    }
    // Asking exists() first keeps a refresh from creating the drive reader. Drives join the same
    // list as the sensors, so they are sorted, kept and removed by the same rules.
    if (OXTSensorsSMART::exists()) {
        for (const QVariant& entry : OXTSensorsSMART::sharedSMART()->sensors().value_or(QVariantList())) {
            const QVariantMap drive = entry.toMap();
            StatInterfaceSensorItem* row =
                rowFor(drive.value(QStringLiteral("key")).toString(), SensorTypeDriveTemperature);
            row->setTexts(drive.value(QStringLiteral("name")).toString(),
                          sensorsTemperatureText(OXTSensorsSMART::celsiusOf(drive).value_or(0), unit));
            row->updateSize();
        }
    }
    // The menu is emptied before any row is erased, because a row owns the action the menu shows.
    // rebuildMenu() then fills it again.
    if (std::ranges::any_of(_items, [](const auto& row) { return !row->exists(); })) {
        removeAllItems();
        // The history block leaves a row before the row goes.
        if (_historyHolder) {
            _historyHolder->removeAction(_headerHistory.get());
            _historyHolder->removeAction(_historyItem.get());
            // The holder may be the submenu of a row about to be erased, and the pointer would
            // then dangle at the next highlight. It is reset even if that row stays, and the next
            // highlight attaches the block again.
            _historyHolder = nullptr;
        }
        std::erase_if(_items, [](const auto& row) { return !row->exists(); });
        changed = true;
    }
    // New values alone are written into the existing rows, so an ordinary refresh leaves the
    // menu's structure untouched.
    if (changed)
        rebuildMenu();
}

void StatInterfaceSensors::rebuildMenu() {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    // Sorting by type first puts rows of one type next to each other, which the separator loop
    // below relies on. Rows with equal type and name keep their order.
    std::stable_sort(_items.begin(), _items.end(),
                     [](const auto& a, const auto& b) { return a->sort(*b) < 0; });
    QMenu* m = menu();
    removeAllItems();
    // New separators are collected here and replace the old ones at the end, after
    // removeAllItems() has taken the old ones out of the menu.
    std::vector<std::unique_ptr<QWidgetAction>> separators;
    const auto addSeparator = [&](std::unique_ptr<QWidgetAction> item) {
        m->addAction(item.get());
        separators.push_back(std::move(item));
    };
    m->addAction(_header.get());
    addSeparator(utilities->fillerItemWithHeight(7));
    // Fan speeds can be set only on a real SMC, and only when it has fans.
    const bool fans = SensorsStatCollector::exists() &&
                      !SensorsStatCollector::sharedSensorCollector()->itemsOfType(SensorTypeFan).empty();
    if (fans && !PlatformController::isFauxMac()) {
        m->addAction(_fanSetsMenuitem.get());
        addSeparator(utilities->spacer());
    }
    if (_items.empty())
        m->addAction(_noSensorsItem.get());
    // -1 stands for "no row yet", so no separator precedes the first row. Rows of types 0, 0 and 2
    // get one separator, before the third.
    int previousType = -1;
    for (const auto& row : _items) {
        if (previousType != -1 && row->type() != previousType)
            addSeparator(utilities->spacerWithWidth(225, 16));
        previousType = row->type();
        m->addAction(row->menuItem());
    }
    if (OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher"))) {
        addSeparator(utilities->spacer());
        m->addAction(_buttonsMenuItem.get());
    } else {
        addSeparator(utilities->fillerItemWithHeight(3));
    }
    // The menu does not own the separators, so they are held here until the next rebuild. The
    // assignment destroys the previous ones.
    _separators = std::move(separators);
}

// Rebuilds the fan submenu from top to bottom: the default entry, the stored sets, then the
// sliders. The menu is cleared first, so the old entries and separators are out of it when the
// assignments at the end destroy them.
void StatInterfaceSensors::updateFanSets() {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    _fanSetsMenu->clear();
    std::vector<std::unique_ptr<QWidgetAction>> separators, entries;
    const auto addSeparator = [&](std::unique_ptr<QWidgetAction> item) {
        _fanSetsMenu->addAction(item.get());
        separators.push_back(std::move(item));
    };
    addSeparator(utilities->fillerItemWithHeight(3));
    // The default entry is made here, not read from the preferences, so the submenu offers it even
    // when no sets are stored.
    QVariantList sets{
        QVariantMap{{QStringLiteral("uuid"), QString()}, {QStringLiteral("name"), word("Default")}}};
    sets += boundedList(OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("FanSpeedSets")),
                        kMostChosenItems, "FanSpeedSets");
    for (const QVariant& value : sets) {
        const QVariantMap set = value.toMap();
        const QString identifier = set.value(QStringLiteral("uuid")).toString();
        auto view = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 225, 15));
        view->setHighlightable(true);
        auto* button = new StatInterfaceMenuButton(QRect(0, 0, 225, 15),
                                                   set.value(QStringLiteral("name")).toString(), view.get());
        // The identifier is captured by value because the click comes long after this loop
        // variable is gone.
        button->setAction(this, [this, identifier] { changeFanSet(identifier); });
        auto entry = utilities->menuitemWithView(std::move(view));
        _fanSetsMenu->addAction(entry.get());
        entries.push_back(std::move(entry));
    }
    addSeparator(utilities->spacer());
    addSeparator(utilities->fillerItemWithHeight(2));
    // Empty until loadFanSliders() has run. The same item is added again at each call, so the
    // slider positions survive a rebuild of the sets.
    if (_fanSliderItem)
        _fanSetsMenu->addAction(_fanSliderItem.get());
    _setSeparators = std::move(separators);
    _setEntries = std::move(entries);
}

// Appends to _sliders without clearing it, so it must run once; _loadedSliders sees to that.
// Without fans the container has height 0, but the item is still created.
void StatInterfaceSensors::loadFanSliders() {
    std::vector<SensorStatCollectorItem*> fans;
    if (SensorsStatCollector::exists())
        fans = SensorsStatCollector::sharedSensorCollector()->itemsOfType(SensorTypeFan);
    // The last row needs no gap below it: three fans give 39 * 3 - 1 = 116, which is the third
    // row's start at 78 plus its height of 38.
    const int height = fans.empty() ? 0 : StatInterfaceFanSliderItem::kRowSpacing * int(fans.size()) - 1;
    auto container = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 225, height));
    for (size_t i = 0; i < fans.size(); ++i) {
        auto slider =
            std::make_unique<StatInterfaceFanSliderItem>(fans[i]->key(), [this] { loadFanSetFromSliders(); });
        slider->setName(fans[i]->name());
        slider->setRange(fans[i]->low(), fans[i]->high());
        // Ownership passes from the slider object to the container through setParent(). The slider
        // object stays in _sliders, because the view's signal calls back into it.
        StatInterfaceView* view = slider->takeView().release();
        view->setParent(container.get());
        view->move(view->x(), StatInterfaceFanSliderItem::kRowSpacing * int(i));
        _sliders.push_back(std::move(slider));
    }
    _fanSliderItem = OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(container));
}

// Runs after the delay of whichever slider moved, but sends the speeds of all the fans. A fan
// whose slider was left alone is therefore sent its slider's current position, at first its low
// speed.
void StatInterfaceSensors::loadFanSetFromSliders() {
    QVariantList speeds;
    for (const auto& slider : _sliders)
        speeds.append(QVariantMap{{QStringLiteral("fan"), slider->key()},
                                  {QStringLiteral("speed"), wholeNumberText(double(slider->speed()))}});
    OXTFanController::sharedFanController()->loadFromArray(speeds);
    _activeSetValue->setStringValue(word("Custom"));
}

void StatInterfaceSensors::changeFanSet(const QString& identifier) {
    menu()->hide();
    OXTFanController::sharedFanController()->setActiveSet(identifier);
}

// Samples cached for the previous sensor must not be drawn under the new key, so the cache and the
// latest sample are reset before the repaint is asked for.
void StatInterfaceSensors::resetGraphs(const QString& key) {
    for (const auto& graph : _graphs) {
        if (!graph)
            continue;
        graph->setSensorKey(key);
        graph->setLatestSampleID(0);
        graph->clearCache();
        graph->update();
    }
}

// Moves the shared history block to the highlighted row. Highlights inside submenus, and items
// without a title, return early and leave the block where it is, so it stays in place while the
// pointer is over the graphs.
void StatInterfaceSensors::menuWillHighlightItem(QMenu* m, QAction* item) {
    StatInterfaceDropdown::menuWillHighlightItem(m, item);
    if (m != menu() || !item || item->text().isEmpty())
        return;
    // The block leaves its old submenu before it joins another, so it is in one submenu at a time.
    if (_historyHolder) {
        _historyHolder->removeAction(_headerHistory.get());
        _historyHolder->removeAction(_historyItem.get());
        _historyHolder = nullptr;
    }
    // The action's title is the row's key, not the name on screen. A titled item that matches no
    // row gets no history block.
    StatInterfaceSensorItem* row = itemWithKey(item->text());
    // Drive rows have no attached submenu to show the block in, so it stays detached until a
    // sensor row is highlighted.
    if (row && row->type() != SensorTypeDriveTemperature) {
        row->menu()->addAction(_headerHistory.get());
        row->menu()->addAction(_historyItem.get());
        _historyHolder = row->menu();
    }
    resetGraphs(item->text());
}

} // namespace OXT_NS
