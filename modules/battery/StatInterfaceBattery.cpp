/*
 * Keeps one row object per collector item, matched by key, and fills the menu from them. An update
 * first refreshes the summary row, then, while the menu is open, updates the rows, creates those
 * that are new and drops those that have gone; the menu is refilled only if that set changed. The
 * menu actions are owned here and not by the menu, so they are taken out of it before they are
 * destroyed.
 */
#include "StatInterfaceBattery.h"

#include "BarGraph.h"
#include "BatteryTexts.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "StatCollectors/BatteryStatCollector.h"
#include "StatInterfaceBatteryItem.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"

#include "ui_StatInterfaceBatteryButtons.h"
#include "ui_StatInterfaceBatteryCombined.h"

#include <QMenu>
#include <QWidgetAction>

#include <cmath>

namespace OXT_NS {

namespace {

const QString kTable = QStringLiteral("battery");

} // namespace

StatInterfaceBattery::StatInterfaceBattery(bool combined) : StatInterfaceDropdown(combined) {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    _header = utilities->headerWithTitle(OXTLocalizedString(QStringLiteral("BATTERY"), QString(), kTable));

    Ui::StatInterfaceBatteryButtons buttonsUi;
    auto buttonsView = loadRowLayout(buttonsUi);
    // The buttons belong to the row's view, which moves into the menu item below; this list only
    // points at them.
    _launcherButtons = {buttonsUi.energySaverButton, buttonsUi.systemInformationButton,
                        buttonsUi.preferencesButton};
    _buttonsMenuItem = utilities->menuitemWithView(std::move(buttonsView));

    if (combined) {
        Ui::StatInterfaceBatteryCombined combinedUi;
        auto view = loadRowLayout(combinedUi);
        applyRowFonts(view.get());
        _combinedText = combinedUi.combinedText;
        _combinedGraph = combinedUi.combinedGraph;
        setCombinedView(std::move(view));
    }
    // No rows exist yet, so this first fill gives the header, the filler and perhaps the launcher
    // row.
    rebuildMenu();
}

// The members holding the actions are destroyed after this body, so the menu must let go of them
// first.
StatInterfaceBattery::~StatInterfaceBattery() {
    removeAllItems();
}

QString StatInterfaceBattery::timeForBattery(const BatteryStatCollectorItem& battery) {
    return batterySummaryTimeText(battery);
}

// Mode 0 is the one mode that the update accepts.
void StatInterfaceBattery::forceUpdate() {
    batteryCollectorUpdatedForMode(0);
}

void StatInterfaceBattery::batteryCollectorUpdatedForMode(int mode) {
    if (mode != 0 || !BatteryStatCollector::sharedExists())
        return;
    BatteryStatCollector* collector = BatteryStatCollector::sharedBatteryCollector();

    // 1. The summary row, open or not.
    if (_combinedGraph && _combinedText) {
        if (BatteryStatCollectorItem* primary = collector->primaryBattery()) {
            // The bar takes a fraction: a level of 73 gives 0.73. A level that is negative or not
            // finite gives an empty bar.
            const float fraction = primary->percentage() / 100.0f;
            _combinedGraph->setPercentage(std::isfinite(fraction) && fraction > 0 ? fraction : 0.0f);
            _combinedText->setStringValue(batteryPercentageText(primary->percentage()) +
                                          QStringLiteral(" - ") + timeForBattery(*primary));
        } else {
            _combinedGraph->setPercentage(0);
            _combinedText->setStringValue(
                OXTLocalizedString(QStringLiteral("No batteries found"), QString(), kTable));
        }
        _combinedGraph->update();
    }

    // 2. The rows, only while the menu is open.
    if (!enabled())
        return;
    // Mark and sweep: each row is marked as gone, the rows found in the collector are marked as
    // present again, and the rest are removed. With rows A and B and a collector listing B and C,
    // B is updated, C is created and A is dropped.
    bool changed = false;
    for (const auto& row : _items)
        row->setExists(false);
    for (const auto& battery : collector->items()) {
        StatInterfaceBatteryItem* row = itemWithKey(battery->key());
        if (!row) {
            auto created = std::make_unique<StatInterfaceBatteryItem>(battery->type());
            created->setKey(battery->key());
            row = created.get();
            _items.push_back(std::move(created));
            changed = true;
        }
        row->setExists(true);
        // New rows are filled before the rebuild below, which reads their condition and health
        // flags.
        row->updateWithCollector(*battery);
    }
    // Out of the menu before they go.
    const auto gone = std::ranges::count_if(_items, [](const auto& row) { return !row->exists(); });
    // Counted before anything is erased, so an update that loses no row leaves the open menu
    // untouched.
    if (gone > 0) {
        removeAllItems();
        std::erase_if(_items, [](const auto& row) { return !row->exists(); });
        changed = true;
    }
    if (changed)
        rebuildMenu();
}

void StatInterfaceBattery::rebuildMenu() {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    QMenu* m = menu();
    removeAllItems();
    // The new separators gather in a local list; the old ones, already out of the menu, live until
    // the list is swapped in at the end.
    std::vector<std::unique_ptr<QWidgetAction>> separators;
    const auto addSeparator = [&](std::unique_ptr<QWidgetAction> item) {
        m->addAction(item.get());
        separators.push_back(std::move(item));
    };
    m->addAction(_header.get());
    addSeparator(utilities->fillerItemWithHeight(2));
    for (const auto& row : _items) {
        // The header and the filler make two actions, so the first row gets no spacer and each
        // later row does.
        if (m->actions().size() >= 3)
            addSeparator(utilities->spacer());
        if (row->type() == BatteryItemBluetooth) {
            m->addAction(row->nameItem());
            m->addAction(row->graphItem());
            continue;
        }
        // The internal battery shows no name row. The capacity and power items are not added here
        // because they sit in the submenus of the health and status rows.
        if (row->type() != BatteryItemSmart)
            m->addAction(row->nameItem());
        m->addAction(row->statusItem());
        if (row->hasCondition())
            m->addAction(row->conditionItem());
        if (row->hasHealth())
            m->addAction(row->healthItem());
        m->addAction(row->graphItem());
    }
    if (OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher"))) {
        addSeparator(utilities->spacer());
        m->addAction(_buttonsMenuItem.get());
    }
    _separators = std::move(separators);
}

// Null when no row has the key. The pointer survives growth of the list, since the rows are held
// by pointer, but not the removal of its row.
StatInterfaceBatteryItem* StatInterfaceBattery::itemWithKey(const QString& key) const {
    for (const auto& row : _items) {
        if (row->key() == key)
            return row.get();
    }
    return nullptr;
}

} // namespace OXT_NS
