/*
 * Builds the memory pane and its popover views, binds them to stored settings and decides which
 * view belongs to a clicked menu-bar item. loadView creates the controls, setup binds them and
 * then fills the strips from the stored display list. The graph options exist twice, with
 * breakdown colours and with one overall colour, and both sets share the keys for width, custom
 * colours and breakdown. The base class picks between them by the stored breakdown flag. A click
 * reaches _highlightLayoutItem, which maps the item's key to a view and hands it to the popover.
 */
#include "MemoryController.h"

#include "MemoryPreviews.h"
#include "OXTPreferences.h"
#include "PreferenceControls.h"
#include "SectionController.h"

#include <QLabel>

namespace OXT_NS {

namespace {

// Bound to the width sliders of both graph views and read again in setupLayoutItems, so the three
// uses have to name the same key.
const QString kMemoryGraphWidth = QStringLiteral("MemoryGraphWidth");
const QString kMemoryTextReset = QStringLiteral("text");

} // namespace

MemoryController::MemoryController() : GraphPaneController("Memory") {}

QStringList MemoryController::textAttributeKeys() const {
    return {QStringLiteral("MemoryPercentageAttributes"), QStringLiteral("MemoryFreeAttributes"),
            QStringLiteral("MemoryUsedAttributes"), QStringLiteral("MemoryFreeLabelAttributes"),
            QStringLiteral("MemoryUsedLabelAttributes")};
}

QWidget* MemoryController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();
    const int bottom = makeMenuBarGroup(content, 18);

    auto* options = new SectionContainerWithLabel(content);
    // makeMenuBarGroup returns its lower edge, here 18 + 150 = 168, so this group starts at 184
    // and moves along if the strips' group changes height.
    options->setGeometry(20, bottom + 16, 532, 80);
    auto* title = new QLabel(QStringLiteral("Memory in use"), options);
    title->setFont(controlFont(12, true));
    title->setStyleSheet(QStringLiteral("color: #3c3f44;"));
    title->setGeometry(20, 5, 300, 20);
    _includeInactive = makeCheckbox(options, QStringLiteral("Count inactive memory as free"), 40, 44);

    // The order of the titles fixes the order of the colour wells: setup binds index 0 to wired, 1
    // to active and 2 to inactive. Reordering the titles without the bindings would store a colour
    // under the wrong key.
    _breakdown =
        makeGraphOptions(QStringLiteral("Graph"),
                         {QStringLiteral("Wired:"), QStringLiteral("Active:"), QStringLiteral("Inactive:")},
                         false, false, 8, 115);
    _overall =
        makeGraphOptions(QStringLiteral("Graph"), {QStringLiteral("Graph colour:")}, false, false, 8, 115);
    // Hands the base class its copies of the control pointers. addGraphTargets, enableGraphColors
    // and graphOptionsFor work from those copies, so this has to follow both makeGraphOptions
    // calls and precede setup.
    setGraphOptions(_breakdown, _overall);

    _percentageOptions = makeOptionsView(QStringLiteral("Percentage"));
    _fontSize = _percentageOptions->addRow(QStringLiteral("Font size:"), makeFontSizePopUp(), 90);
    _percentageColor = _percentageOptions->addRow(QStringLiteral("Colour:"), new TooltipColorwell, 40);
    _shadowColor = _percentageOptions->addRow(QStringLiteral("Shadow:"), new TooltipColorwell, 40);
    _percentageOptions->finish();

    _usedFreeOptions = makeOptionsView(QStringLiteral("Used and free"));
    _usedColor = _usedFreeOptions->addRow(QStringLiteral("Used colour:"), new TooltipColorwell, 40);
    _freeColor = _usedFreeOptions->addRow(QStringLiteral("Free colour:"), new TooltipColorwell, 40);
    _showLabels = _usedFreeOptions->addCheckbox(QStringLiteral("Show the U: and F: labels"));
    _usedFreeOptions->finish();
    return view;
}

void MemoryController::setup() {
    SectionController::setup();
    // Has to happen while the views still have the full height from finish, because
    // graphOptionsFor later shortens them and starts from the frames remembered here.
    rememberGraphOptionFrames();
    // Gives the items their point sizes as data before the pop-up is bound to its key below, so
    // "12 pt" carries 12 rather than its position 4.
    numberFontSizes(_fontSize);

    const auto options = [this] { updateOptions(); };
    addPrefKey(kMemoryGraphWidth, {}, _breakdown.width, false, true);
    addPrefKey(QStringLiteral("MemoryWiredGraphColor"), {}, _breakdown.colors.value(0), false, true);
    addPrefKey(QStringLiteral("MemoryActiveGraphColor"), {}, _breakdown.colors.value(1), false, true);
    addPrefKey(QStringLiteral("MemoryInactiveGraphColor"), {}, _breakdown.colors.value(2), false, true);
    // The extra action reruns updateOptions, which enables or disables the colour wells of both
    // views and not just those of the view that was clicked.
    addPrefKey(QStringLiteral("MemoryUseCustomGraphColors"), {}, _breakdown.customColors, false, true,
               options);
    addPrefKey(QStringLiteral("MemoryGraphsShowBreakdown"), {}, _breakdown.showBreakdown, false, true,
               options);
    addPrefKey(kMemoryGraphWidth, {}, _overall.width, false, true);
    addPrefKey(QStringLiteral("MemoryOverallGraphColor"), {}, _overall.colors.value(0), false, true);
    addPrefKey(QStringLiteral("MemoryUseCustomGraphColors"), {}, _overall.customColors, false, true, options);
    addPrefKey(QStringLiteral("MemoryGraphsShowBreakdown"), {}, _overall.showBreakdown, false, true, options);
    addPrefKey(QStringLiteral("MemoryFontSize"), kMemoryTextReset, _fontSize, true, true);
    addPrefKey(QStringLiteral("MemoryShadowColor"), kMemoryTextReset, _shadowColor, true, true);
    addPrefKey(QStringLiteral("MemoryPercentageColor"), kMemoryTextReset, _percentageColor, true, true);
    addPrefKey(QStringLiteral("MemoryFreeColor"), kMemoryTextReset, _freeColor, true, true);
    addPrefKey(QStringLiteral("MemoryUsedColor"), kMemoryTextReset, _usedColor, true, true);
    addPrefKey(QStringLiteral("MemoryShowUFLabel"), {}, _showLabels, true, true);

    addGraphTargets();

    addPrefKey(QStringLiteral("MemoryIncludeInactive"), QStringLiteral("OxtalMenusMemoryDisplayChange"),
               _includeInactive, false, true);

    // No control has changed yet at this point, so the wells' enabled state is taken from the
    // stored flag once by hand.
    updateOptions();
    setupLayoutItems();
}

void MemoryController::setupLayoutItems() {
    const QList<ExtraLayoutItem*> items = makeMemoryPreviewItems();
    // Label, history graph, vertical bar, percentage, used and free, pie.
    setGraphItems(items.value(1), items.value(2), items.value(5));
    // The stored width as it is (the preview keeps its own lower bound).
    if (ExtraLayoutItem* history = items.value(1))
        history->setWidth(int(OXTPreferences::sharedPrefs()->integerForKey(kMemoryGraphWidth)));
    // Comes after the items are remembered and sized, because it passes them on to the active
    // strip or the palette.
    fillStrips(items,
               OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("MemoryDisplayMode")).toString(),
               activeStrip(), palette());
}

void MemoryController::updateOptions() {
    const bool custom =
        OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("MemoryUseCustomGraphColors"));
    // Reads the stored value rather than a checkbox, since two checkboxes share this key and
    // either may have been the one changed.
    enableGraphColors(custom);
}

void MemoryController::_highlightLayoutItem(QWidget* item, QWidget*, bool override) {
    auto* layoutItem = qobject_cast<ExtraLayoutItem*>(item);
    if (!layoutItem)
        return;
    // closesForItem reads this dynamic property. Without it the lookup would give 0, and an item
    // would be mistaken for the one with key 0.
    layoutItem->setProperty("key", layoutItem->key());
    // An ordinary click may end here when the popover answers for the same key. toggleGraphType
    // passes override as true to get past this test and swap the view in place.
    if (!override && closesForItem(layoutItem))
        return;
    QWidget* view = nullptr;
    // The three graph items share the graph options. Key 6, the pie, calls graphOptionsFor(6) and
    // gets the view without its width row, while key 0 gets it whole.
    switch (layoutItem->key()) {
    case 0:
    case 1:
    case 6:
        view = graphOptionsFor(layoutItem->key());
        break;
    case 2:
        view = _percentageOptions;
        break;
    case 3:
        view = _usedFreeOptions;
        break;
    // Keys without options leave the view null, and showOptionsView then closes the popover
    // instead of leaving another item's options up.
    default:
        break;
    }
    showOptionsView(layoutItem, view);
}

} // namespace OXT_NS
