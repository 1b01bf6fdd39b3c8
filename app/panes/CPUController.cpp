/*
 * Builds the settings pane for the CPU items of the menu bar, ties its controls to stored
 * preferences and shows the options that suit the highlighted item. loadView has to run before
 * setup, because setup passes the controls it made to addPrefKey; setup then refreshes the options
 * and fills the layout strips. The breakdown and overall graph views share several preference
 * keys, while the percentage text has a view of its own. _highlightLayoutItem picks among these
 * views by the item's key.
 */
#include "CPUController.h"

#include "CPUPreviews.h"
#include "OXTPreferences.h"
#include "PreferenceControls.h"
#include "SectionController.h"

#include <QLabel>

namespace OXT_NS {

namespace {

const QString kCPUGraphWidth = QStringLiteral("CPUGraphWidth");
// Used both as the lower limit given to the graph options and as the floor for the stored width in
// setupLayoutItems, so the control and the store agree on the smallest value.
constexpr int kCPUMinimumGraphWidth = 9;
constexpr int kCPUMaximumGraphWidthShown = 115;

} // namespace

CPUController::CPUController() : GraphPaneController("CPU") {}

QWidget* CPUController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();
    const int bottom = makeMenuBarGroup(content, 18);

    auto* processors = new SectionContainerWithLabel(content);
    // Placed 16 below the bottom that makeMenuBarGroup returned, so the box follows when that
    // group changes height. The checkboxes inside it are 26 apart, at 44, 70 and 96 of the 130
    // available.
    processors->setGeometry(20, bottom + 16, 532, 130);
    auto* title = new QLabel(QStringLiteral("Processors"), processors);
    title->setFont(controlFont(12, true));
    title->setStyleSheet(QStringLiteral("color: #3c3f44;"));
    title->setGeometry(20, 5, 300, 20);
    _multiple =
        makeCheckbox(processors, QStringLiteral("Show all processors as one (their average)"), 40, 44);
    _limitHistoryGraph = makeCheckbox(
        processors, QStringLiteral("Show a single history graph when each processor is shown"), 40, 70);
    _groupItems =
        makeCheckbox(processors, QStringLiteral("Group the items of all processors by kind"), 40, 96);

    // The order of the labels matters: setup ties colour well 0 to the user key, 1 to the system
    // key and 2 to the nice key.
    _breakdown =
        makeGraphOptions(QStringLiteral("Graph"),
                         {QStringLiteral("User:"), QStringLiteral("System:"), QStringLiteral("Nice:")}, true,
                         true, kCPUMinimumGraphWidth, kCPUMaximumGraphWidthShown);
    _overall = makeGraphOptions(QStringLiteral("Graph"), {QStringLiteral("Graph colour:")}, true, false,
                                kCPUMinimumGraphWidth, kCPUMaximumGraphWidthShown);
    setGraphOptions(_breakdown, _overall);

    _textOptions = makeOptionsView(QStringLiteral("Percentage"));
    _fontSize = _textOptions->addRow(QStringLiteral("Font size:"), makeFontSizePopUp(), 90);
    _percentageColor = _textOptions->addRow(QStringLiteral("Colour:"), new TooltipColorwell, 40);
    _shadowColor = _textOptions->addRow(QStringLiteral("Shadow:"), new TooltipColorwell, 40);
    _textOptions->finish();
    return view;
}

void CPUController::setup() {
    SectionController::setup();
    rememberGraphOptionFrames();
    numberFontSizes(_fontSize);

    // Passed along with the keys for custom colours and the breakdown switch; updateOptions reads
    // the custom colour setting again and passes it to enableGraphColors.
    const auto options = [this] { updateOptions(); };
    addPrefKey(QStringLiteral("CPUGraphOpacity"), {}, _breakdown.opacity, false, true);
    addPrefKey(kCPUGraphWidth, {}, _breakdown.width, false, true);
    addPrefKey(QStringLiteral("CPUUserGraphColor"), {}, _breakdown.colors.value(0), false, true);
    addPrefKey(QStringLiteral("CPUSystemGraphColor"), {}, _breakdown.colors.value(1), false, true);
    addPrefKey(QStringLiteral("CPUNiceGraphColor"), {}, _breakdown.colors.value(2), false, true);
    addPrefKey(QStringLiteral("CPUUseCustomGraphColors"), {}, _breakdown.customColors, false, true, options);
    addPrefKey(QStringLiteral("CPUGraphsShowBreakdown"), {}, _breakdown.showBreakdown, false, true, options);
    // The overall view has its own controls for settings the breakdown view also offers, so one
    // key is bound twice, once for each control. A key added to only one of them would leave the
    // other control unbound.
    addPrefKey(kCPUGraphWidth, {}, _overall.width, false, true);
    addPrefKey(QStringLiteral("CPUOverallGraphColor"), {}, _overall.colors.value(0), false, true);
    addPrefKey(QStringLiteral("CPUUseCustomGraphColors"), {}, _overall.customColors, false, true, options);
    addPrefKey(QStringLiteral("CPUGraphsShowBreakdown"), {}, _overall.showBreakdown, false, true, options);
    addPrefKey(QStringLiteral("CPUFontSize"), QStringLiteral("text"), _fontSize, true, true);
    addPrefKey(QStringLiteral("CPUShadowColor"), QStringLiteral("text"), _shadowColor, true, true);
    addPrefKey(QStringLiteral("CPUPercentageColor"), QStringLiteral("text"), _percentageColor, true, true);
    addPrefKey(QStringLiteral("CPUPieBorderGraphColor"), {}, _breakdown.pieBorder, true, true);
    addPrefKey(QStringLiteral("CPUPieBorderGraphColor"), {}, _overall.pieBorder, true, true);

    addGraphTargets();

    addPrefKey(QStringLiteral("CPUMultiple"), {}, _multiple, false, false);
    addPrefKey(QStringLiteral("CPULimitHistoryGraph"), {}, _limitHistoryGraph, false, false);
    addPrefKey(QStringLiteral("CPUGroupItems"), {}, _groupItems, false, false);

    updateOptions();
    setupLayoutItems();
}

// Raises a stored width that is too small before the previews are made: 5 becomes 9, while 40 is
// left alone.
void CPUController::setupLayoutItems() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // The history graph is never narrower than 9 points, in the store as well (not announced:
    // the menu bar draws it at least as wide already).
    if (prefs->integerForKey(kCPUGraphWidth) < kCPUMinimumGraphWidth)
        prefs->setObject(kCPUMinimumGraphWidth, kCPUGraphWidth);
    // The items are picked by their index in this list. The label at 0 and the percentage at 3 are
    // not handed over as graph items.
    const QList<ExtraLayoutItem*> items = makeCPUPreviewItems();
    // Label, history graph, vertical bar, percentage, pie.
    setGraphItems(items.value(1), items.value(2), items.value(4));
    fillStrips(items, prefs->objectForKey(QStringLiteral("CPUDisplayMode")).toString(), activeStrip(),
               palette());
}

void CPUController::updateOptions() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // Both wells get the same stored colour, so the two views agree whichever is shown. Without a
    // stored colour they keep what they have, and a view without such a well is skipped.
    if (const std::optional<QColor> border = prefs->colorForKey(QStringLiteral("CPUPieBorderGraphColor"))) {
        for (OXTColorWell* well : {_breakdown.pieBorder, _overall.pieBorder})
            if (well)
                well->setColor(*border);
    }
    const bool custom = prefs->boolForKey(QStringLiteral("CPUUseCustomGraphColors"));
    enableGraphColors(custom);
}

// Anything that is not a layout item is ignored. The strip argument is not used.
void CPUController::_highlightLayoutItem(QWidget* item, QWidget*, bool override) {
    auto* layoutItem = qobject_cast<ExtraLayoutItem*>(item);
    if (!layoutItem)
        return;
    layoutItem->setProperty("key", layoutItem->key());
    // With override set, closesForItem is not called at all, so the options are shown whatever it
    // would have answered.
    if (!override && closesForItem(layoutItem))
        return;
    // Stays null for a key without options, and showOptionsView is still called with it.
    QWidget* view = nullptr;
    switch (layoutItem->key()) {
    case 0:
    case 1:
    case 3:
        // The view not shown last time shows the stored switches.
        view = graphOptionsFor(layoutItem->key());
        break;
    case 2:
        view = _textOptions;
        break;
    default:
        break;
    }
    showOptionsView(layoutItem, view);
}

} // namespace OXT_NS
