/*
 * Builds the battery pane in code, ties its controls to preference keys and fills the strips with
 * preview items. loadView() creates the widgets that setup() then binds, after which the stored
 * switches decide which block shows and which controls are enabled. An edited strip comes back
 * through layoutContainerChangedValue(), which stores its list and posts a notification. Selecting
 * an item leads to _highlightLayoutItem(), which picks the options view that belongs to it.
 */
#include "BatteryController.h"
#include "PreferenceLists.h"

#include "BatteryDisplayItem.h"
#include "BatteryPreviews.h"
#include "Chrome.h"
#include "OXTPreferences.h"
#include "PaneLayout.h"
#include "PreferenceControls.h"

#include <QLabel>

namespace OXT_NS {

using namespace panelayout;

namespace {

OXTPopUpButton* percentagePopUp(QWidget* parent, const QRect& frame, const QList<int>& numbers) {
    auto* popUp = new OXTPopUpButton(parent);
    popUp->clear();
    // The title and the value differ: 25 is shown as "25%" while the item carries the number 25.
    // The last percent sign has no digit after it, so arg() leaves it alone.
    for (const int number : numbers)
        popUp->addItemWithObject(QStringLiteral("%1%").arg(number), number);
    popUp->setGeometry(frame);
    popUp->awakeFromNib();
    return popUp;
}

} // namespace

BatteryController::BatteryController() : PaneController("Battery") {}

BatteryController::~BatteryController() = default;

// The pane makes itself the strip's delegate, the role in which layoutContainerChangedValue()
// tells the strips apart by pointer. Palettes are made with `editable` false.
ExtraLayoutContainer* BatteryController::makeStrip(QWidget* parent, const QRect& frame, bool editable) {
    auto* strip = new ExtraLayoutContainer(parent);
    strip->setGeometry(frame);
    strip->setEditable(editable);
    strip->setDelegate(this);
    return strip;
}

QWidget* BatteryController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();
    // One list for every state.
    _singleBlock = new SectionContainerWithLabel(content);
    // This block and the per-state block start at the same point, (20, 10), and would overlap;
    // updateStateLayout() keeps just one of them visible.
    _singleBlock->setGeometry(20, 10, 532, 150);
    groupTitle(QStringLiteral("Menu bar"), _singleBlock);
    makeStrips(_singleBlock, QRect(20, 44, kStripWidth, 26), QRect(20, 110, kStripWidth, 26));
    stripHint(_singleBlock, 78);

    // One list per state.
    _stateBlock = new SectionContainerWithLabel(content);
    _stateBlock->setGeometry(20, 10, 532, 200);
    groupTitle(QStringLiteral("Menu bar by state"), _stateBlock);
    const QString titles[] = {QStringLiteral("Charged:"), QStringLiteral("Charging:"),
                              QStringLiteral("Draining:")};
    // The order must match `titles`, since one index serves both arrays. The pointers to the
    // members let the loop fill _charged, _charging and _draining.
    ExtraLayoutContainer** stateStrips[] = {&_charged, &_charging, &_draining};
    // The rows are 36 apart, at 38, 74 and 110; the last strip ends at 136, which leaves a gap
    // before the palette at 156.
    for (int i = 0; i < 3; ++i) {
        rowTitle(titles[i], _stateBlock, QRect(10, 38 + i * 36, 70, 26));
        *stateStrips[i] = makeStrip(_stateBlock, QRect(90, 38 + i * 36, kStripWidth - 70, 26), true);
    }
    _statePalette = makeStrip(_stateBlock, QRect(90, 156, kStripWidth - 70, 26), false);

    // Thresholds and general options.
    _generalBlock = new SectionContainerWithLabel(content);
    // The top of 180 is provisional: updateStateLayout() moves this block below whichever strip
    // block is visible.
    _generalBlock->setGeometry(20, 180, 532, 170);
    groupTitle(QStringLiteral("Options"), _generalBlock);
    _customizeStates = new OXTCheckbox(_generalBlock);
    _customizeStates->setText(QStringLiteral("Different items when charged, charging and draining"));
    _customizeStates->setGeometry(40, 36, 400, 20);
    rowTitle(QStringLiteral("Low colour below:"), _generalBlock, QRect(16, 64, 170, 20));
    _warningColor = percentagePopUp(_generalBlock, QRect(196, 64, 90, 20), {25, 20, 15, 10});
    rowTitle(QStringLiteral("First warning at:"), _generalBlock, QRect(16, 90, 170, 20));
    _firstWarning = percentagePopUp(_generalBlock, QRect(196, 90, 90, 20), {25, 20, 15, 10});
    _secondWarningEnabled = new OXTCheckbox(_generalBlock);
    _secondWarningEnabled->setText(QStringLiteral("Second warning at:"));
    _secondWarningEnabled->setGeometry(60, 116, 130, 20);
    // The second warning offers 10 down to 1, so its choices meet those of the first warning only
    // at 10.
    _secondWarning = percentagePopUp(_generalBlock, QRect(196, 116, 90, 20), {10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    _hideUPS = new OXTCheckbox(_generalBlock);
    _hideUPS->setText(QStringLiteral("Leave power supplies (UPS) out of the menu bar"));
    _hideUPS->setGeometry(40, 142, 400, 20);

    // The coloured symbol.
    _colorOptions = makeOptionsView(QStringLiteral("Coloured battery"));
    _customColors = _colorOptions->addCheckbox(QStringLiteral("Use custom colours"));
    const std::pair<const char*, const char*> colours[] = {{"Draining:", "BatteryColoredGraphDrainingColor"},
                                                           {"Charged:", "BatteryColoredGraphChargedColor"},
                                                           {"Charging:", "BatteryColoredGraphChargingColor"},
                                                           {"Low:", "BatteryColoredGraphLowColor"}};
    // The second text of each pair is the preference key, by which colorWell() finds the well
    // again later.
    for (const auto& [title, key] : colours)
        _wells.append(_colorOptions->addWell(QString::fromLatin1(title), QString::fromLatin1(key)));
    _colorOptions->finish();
    // The texts.
    const auto textOptions = [&](const QString& title, const QString& prefix, OXTPopUpButton** fontSize) {
        PaneOptionsView* options = makeOptionsView(title);
        *fontSize = options->addRow(QStringLiteral("Font size:"), makeFontSizePopUp(), 90);
        // The keys are put together from the prefix: "BatteryTime" gives "BatteryTimeColor" and
        // "BatteryTimeShadowColor". setup() spells them out in full, so a changed prefix or suffix
        // has to be changed there too.
        _wells.append(options->addWell(QStringLiteral("Colour:"), prefix + QStringLiteral("Color")));
        _wells.append(options->addWell(QStringLiteral("Shadow:"), prefix + QStringLiteral("ShadowColor")));
        options->finish();
        return options;
    };
    _percentageOptions =
        textOptions(QStringLiteral("Percentage"), QStringLiteral("BatteryPercentage"), &_percentageFontSize);
    _timeOptions = textOptions(QStringLiteral("Time"), QStringLiteral("BatteryTime"), &_timeFontSize);
    return view;
}

// Searches by object name, which has to equal the preference key. A key without a well gives null.
OXTColorWell* BatteryController::colorWell(const QString& key) const {
    for (OXTColorWell* w : _wells)
        if (w->objectName() == key)
            return w;
    return nullptr;
}

QStringList BatteryController::textAttributeKeys() const {
    // The previews measure and draw with the menu-bar view's own attribute sets.
    return {QStringLiteral("BatPercentageAttributes"), QStringLiteral("BatTimeAttributes"),
            QStringLiteral("BatteryPercentageAttributes"), QStringLiteral("BatteryTimeAttributes")};
}

QList<ExtraLayoutContainer*> BatteryController::strips() const {
    QList<ExtraLayoutContainer*> list{_charged, _charging, _draining, _statePalette};
    list.append(PaneController::strips());
    // The state strips are null until loadView() has made them; dropping nulls spares callers the
    // test.
    list.removeAll(nullptr);
    return list;
}

// The controls must exist before they are bound here, because addPrefKey() is handed the pointers
// themselves. The font size pop-ups are numbered before they are tied to their keys.
void BatteryController::setup() {
    PaneController::setup();
    numberFontSizes(_percentageFontSize);
    numberFontSizes(_timeFontSize);
    addPrefKey(QStringLiteral("BatteryCustomizeStates"), {}, _customizeStates, false, true,
               [this] { updateStateLayout(); });
    addPrefKey(QStringLiteral("BatteryWarningColorPercentage"), {}, _warningColor, false, true);
    addPrefKey(QStringLiteral("BatteryFirstWarningPercentage"), {}, _firstWarning, false, true);
    addPrefKey(QStringLiteral("BatterySecondWarningPercentage"), {}, _secondWarning, false, true);
    addPrefKey(QStringLiteral("BatterySecondWarningEnabled"), {}, _secondWarningEnabled, false, true,
               [this] { updateOptions(); });
    addPrefKey(QStringLiteral("BatteryColoredGraphUseCustomColors"), {}, _customColors, false, true,
               [this] { updateOptions(); });
    // These four keys are listed again in updateOptions(), which enables their wells, and in
    // loadView(), which creates them; a new colour has to be added in all three places.
    for (const char* key : {"BatteryColoredGraphDrainingColor", "BatteryColoredGraphChargedColor",
                            "BatteryColoredGraphChargingColor", "BatteryColoredGraphLowColor"})
        addPrefKey(QString::fromLatin1(key), {}, colorWell(QString::fromLatin1(key)), false, true);
    addPrefKey(QStringLiteral("BatteryPercentageFontSize"), QStringLiteral("text"), _percentageFontSize, true,
               true);
    addPrefKey(QStringLiteral("BatteryPercentageShadowColor"), QStringLiteral("text"),
               colorWell(QStringLiteral("BatteryPercentageShadowColor")), true, true);
    addPrefKey(QStringLiteral("BatteryPercentageColor"), QStringLiteral("text"),
               colorWell(QStringLiteral("BatteryPercentageColor")), true, true);
    addPrefKey(QStringLiteral("BatteryTimeFontSize"), QStringLiteral("text"), _timeFontSize, true, true);
    addPrefKey(QStringLiteral("BatteryTimeShadowColor"), QStringLiteral("text"),
               colorWell(QStringLiteral("BatteryTimeShadowColor")), true, true);
    addPrefKey(QStringLiteral("BatteryTimeColor"), QStringLiteral("text"),
               colorWell(QStringLiteral("BatteryTimeColor")), true, true);
    addPrefKey(QStringLiteral("BatteryHideUPSFromMenubar"), {}, _hideUPS, false, false);
    setupLayoutItems();
    // Applies the stored switches once, so that the pane opens with the right block and enabled
    // controls without waiting for a change.
    updateStateLayout();
    updateOptions();
}

// Fills the three state strips, the single list and both palettes from the stored lists of item
// codes. The items are widgets and a widget has one parent, so each place needs an item of its
// own: the state strips get copies, and the originals go into the state palette at the end.
void BatteryController::setupLayoutItems() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const QList<ExtraLayoutItem*> stateSet = makeBatteryPreviewItems();
    const std::pair<const char*, ExtraLayoutContainer*> states[] = {
        {"BatteryDisplayModeCharged", _charged},
        {"BatteryDisplayModeCharging", _charging},
        {"BatteryDisplayModeDraining", _draining}};
    for (const auto& [key, strip] : states) {
        const QString list = prefs->objectForKey(QString::fromLatin1(key)).toString();
        // A state without a stored list leaves its strip empty; the other states are still filled.
        if (list.isEmpty())
            continue;
        // A copy per part: one code may stand in several states, or twice in one.
        for (const QString& part : boundedCommaList(list, kMostStripItems, key)) {
            const int code = leadingInteger(part);
            // The code is looked up among the prototypes and the first match is copied. A code
            // that matches none adds nothing, and the rest of the list is still read.
            for (ExtraLayoutItem* item : stateSet)
                if (item->key() == code) {
                    strip->addObject(item->copy());
                    break;
                }
        }
    }
    // The single list gets a second set of items, because the first set is still needed for the
    // state palette below.
    fillStrips(makeBatteryPreviewItems(), prefs->objectForKey(displayModeKey()).toString(), activeStrip(),
               palette());
    // Only copies went into the state strips, so the originals are still free to be placed here.
    for (ExtraLayoutItem* item : stateSet)
        _statePalette->addObject(item);
    for (ExtraLayoutContainer* strip : {_charged, _charging, _draining, _statePalette})
        strip->updateTextItems();
}

// Reads the stored switch, not the checkbox, so it gives the right layout during setup() as well
// as after a change. It needs the blocks made by loadView().
void BatteryController::updateStateLayout() {
    const bool perState = OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("BatteryCustomizeStates"));
    _stateBlock->setVisible(perState);
    _singleBlock->setVisible(!perState);
    QWidget* shown = perState ? _stateBlock : _singleBlock;
    QRect frame = _generalBlock->geometry();
    // QRect::bottom() is top + height - 1, so 1 is added to get the real edge, then a gap of 10.
    // With the heights set in loadView(), the single block (10 + 150) puts the options at 170 and
    // the state block (10 + 200) puts them at 220.
    frame.moveTop(shown->geometry().bottom() + 1 + 10);
    _generalBlock->setGeometry(frame);
    // The gradient starts right at the lower edge of the visible block, without the gap: 160 or
    // 210 with the same heights. A content area of another class is left alone.
    if (auto* background = qobject_cast<SectionBackground*>(contentArea()))
        background->setGradientOffset(shown->geometry().bottom() + 1);
}

void BatteryController::updateOptions() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const bool custom = prefs->boolForKey(QStringLiteral("BatteryColoredGraphUseCustomColors"));
    // Only the symbol's four wells depend on the custom colours switch; the wells of the
    // percentage and time texts are in the same list but are not touched.
    for (const char* key : {"BatteryColoredGraphDrainingColor", "BatteryColoredGraphChargedColor",
                            "BatteryColoredGraphChargingColor", "BatteryColoredGraphLowColor"})
        if (OXTColorWell* w = colorWell(QString::fromLatin1(key)))
            w->setEnabled(custom);
    _secondWarning->setEnabled(prefs->boolForKey(QStringLiteral("BatterySecondWarningEnabled")));
}

// Finds the preference key by comparing the strip's pointer. A container that is none of the four
// lists, such as the state palette, ends the call with nothing stored or announced.
void BatteryController::layoutContainerChangedValue(ExtraLayoutContainer* container) {
    QString key;
    if (container == activeStrip())
        key = displayModeKey();
    else if (container == _charged)
        key = QStringLiteral("BatteryDisplayModeCharged");
    else if (container == _charging)
        key = QStringLiteral("BatteryDisplayModeCharging");
    else if (container == _draining)
        key = QStringLiteral("BatteryDisplayModeDraining");
    else
        return;
    // The value is stored before the notification goes out, so whoever reads the preference in
    // response finds the new list. All four lists are announced under the same key, "menubar".
    OXTPreferences::sharedPrefs()->setObject(container->preferenceValue(), key);
    postNotificationWithKey(displayModeNotificationKey());
    updateOptions();
}

// Chooses the options view by the item's code. A null item, a widget of another class or a code
// without options leaves `view` null, and showOptions() is called all the same.
void BatteryController::_highlightLayoutItem(QWidget* item, QWidget*, bool override) {
    auto* layoutItem = qobject_cast<ExtraLayoutItem*>(item);
    QWidget* view = nullptr;
    if (layoutItem) {
        switch (layoutItem->key()) {
        case BatteryDisplayColorHorizontal:
        case BatteryDisplayColorVertical:
            // Both forms of the coloured battery share one options view. _wells also holds the
            // text colours, so the parent picks out the wells of this view, which are brought up
            // to date before it is shown.
            for (OXTColorWell* w : _wells)
                if (w->parent() == _colorOptions)
                    w->updateValue();
            _customColors->updateValue();
            view = _colorOptions;
            break;
        case BatteryDisplayPercentage:
            view = _percentageOptions;
            break;
        case BatteryDisplayTime:
            view = _timeOptions;
            break;
        default:
            break;
        }
    }
    showOptions(item, view, override);
}

} // namespace OXT_NS
