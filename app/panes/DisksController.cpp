/*
 * Builds the disk pane and keeps its strip of menu-bar items, its per-item option views and its
 * volume chooser in step with the preferences. The controls are created in loadView, which also
 * gathers the colour wells in one list; setup looks them up by preference key to bind them, so it
 * has to run afterwards. The pane registers itself as the shared disk collector's delegate, and
 * each callback from it rebuilds the chooser from the collector's items. Changes to the active
 * strip or the chosen volumes are stored first and announced second.
 */
#include "DisksController.h"

#include "DiskDisplayItem.h"
#include "DiskInfo.h"
#include "DiskPreviews.h"
#include "KeyedArchive.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "PaneLayout.h"
#include "PreferenceControls.h"
#include "StatCollectors/DiskInfoStatCollector.h"
#include "StatCollectors/DisksStatCollector.h"

#include <QLabel>

namespace OXT_NS {

using namespace panelayout;

namespace {

// Holds the keys of the chosen volumes as a string list. A missing value and an empty list differ:
// updateMenubarDisks puts in the startup volume just for the missing one.
const QString kMenubarDisks = QStringLiteral("DisksMenubar");
const QString kMenubar = QStringLiteral("menubar");

// Decides which volumes the chooser offers. The startup volume that updateMenubarDisks stores as a
// first choice is found by its path and does not pass through this test.
bool listedVolume(const DiskStatCollectorItem& item) {
    return item.mounted() && !item.temporary() && item.type() != DiskVolumeOptical &&
           item.type() != DiskVolumeDiskImage;
}

} // namespace

DisksController::DisksController() : PaneController("Disks") {}

DisksController::~DisksController() {
    // Unregisters the pane so the collector does not call into a destroyed object. The delegate is
    // compared first because another object may have registered since, and that registration has
    // to stay.
    if (SharedCollector<DisksStatCollector>::exists() &&
        DisksStatCollector::sharedDiskCollector()->delegate() == this)
        DisksStatCollector::sharedDiskCollector()->setDelegate(nullptr);
}

OXTColorWell* DisksController::well(QWidget* parent, const QString& key, const QRect& frame) {
    auto* w = new OXTColorWell(parent);
    // The object name is the preference key, which is how colorWell finds the well again.
    w->setObjectName(key);
    w->setGeometry(frame);
    _wells.append(w);
    return w;
}

// Compares object names and returns the first match, or null when no well in the list carries the
// key.
OXTColorWell* DisksController::colorWell(const QString& key) const {
    for (OXTColorWell* w : _wells)
        if (w->objectName() == key)
            return w;
    return nullptr;
}

QWidget* DisksController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();

    // The three groups are placed by hand from top to bottom: this one covers 10 to 160, the
    // volumes 168 to 318 and the options 328 to 424. Making one taller means moving those below
    // it.
    auto* items = new SectionContainerWithLabel(content);
    items->setGeometry(20, 10, 532, 150);
    groupTitle(QStringLiteral("Menu bar"), items);
    makeStrips(items, QRect(20, 44, kStripWidth, 26), QRect(20, 110, kStripWidth, 26));
    stripHint(items, 78);

    auto* disks = new SectionContainerWithLabel(content);
    disks->setGeometry(20, 168, 532, 150);
    groupTitle(QStringLiteral("Volumes in the menu bar"), disks);
    _chosen = new GenericLayoutContainer(disks);
    _chosen->setGeometry(20, 38, kStripWidth, 26);
    // Taller than the chosen list, as it also holds a header item ahead of its volumes.
    _available = new SensorsLayoutContainer(disks);
    _available->setGeometry(20, 72, kStripWidth, 70);

    auto* general = new SectionContainerWithLabel(content);
    general->setGeometry(20, 328, 532, 96);
    groupTitle(QStringLiteral("Options"), general);
    _groupItems = new OXTCheckbox(general);
    _groupItems->setText(QStringLiteral("Group the items of each volume"));
    _groupItems->setGeometry(40, 38, 260, 20);
    _monitorSMART = new OXTCheckbox(general);
    _monitorSMART->setText(QStringLiteral("Watch drive health (SMART)"));
    _monitorSMART->setGeometry(40, 64, 260, 20);
    rowTitle(QStringLiteral("Text shadow:"), general, QRect(310, 38, 110, 20));
    // The returned pointer is not kept here, since the well is already in the list and setup
    // fetches it by its key.
    well(general, QStringLiteral("DiskShadowColor"), QRect(430, 38, 44, 20));

    // Usage bar and pie.
    _usageOptions = makeOptionsView(QStringLiteral("Usage graph"));
    _customColors = _usageOptions->addCheckbox(QStringLiteral("Use a custom colour"));
    // addWell belongs to the options view and knows nothing of the pane's list, so the well is
    // appended here; without that, colorWell would not find it.
    _wells.append(
        _usageOptions->addWell(QStringLiteral("Colour:"), QStringLiteral("DisksVerticalGraphColor")));
    // Each options view gets its rows first and this call last.
    _usageOptions->finish();
    // Percentage.
    _percentageOptions = makeOptionsView(QStringLiteral("Percentage"));
    _wells.append(
        _percentageOptions->addWell(QStringLiteral("Colour:"), QStringLiteral("DiskPercentageColor")));
    _fontSize = _percentageOptions->addRow(QStringLiteral("Font size:"), makeFontSizePopUp(), 90);
    _percentageOptions->finish();
    // Used and free.
    _usedFreeOptions = makeOptionsView(QStringLiteral("Used and free"));
    _wells.append(_usedFreeOptions->addWell(QStringLiteral("Used colour:"), QStringLiteral("DiskUsedColor")));
    _wells.append(_usedFreeOptions->addWell(QStringLiteral("Free colour:"), QStringLiteral("DiskFreeColor")));
    _showLabels = _usedFreeOptions->addCheckbox(QStringLiteral("Show the U: and F: labels"));
    _usedFreeOptions->finish();
    // Activity history, dots and arrows: a colour for writes and one for reads each.
    const auto activityOptions = [this](const QString& title, const char* writeKey, const char* readKey) {
        // The lambda leaves out the finishing call because the graph view still gets a width row
        // after it returns; the loop below finishes all three views.
        PaneOptionsView* options = makeOptionsView(title);
        _wells.append(options->addWell(QStringLiteral("Writes:"), QString::fromLatin1(writeKey)));
        _wells.append(options->addWell(QStringLiteral("Reads:"), QString::fromLatin1(readKey)));
        return options;
    };
    _activityGraphOptions = activityOptions(QStringLiteral("Activity graph"), "DiskActivityWriteGraphColor",
                                            "DiskActivityReadGraphColor");
    _graphWidth = _activityGraphOptions->addRow(QStringLiteral("Graph width:"), new TooltipSlider, 100);
    _graphWidth->setRange(9, 115);
    _dotsOptions =
        activityOptions(QStringLiteral("Activity dots"), "DiskActivityDotWrite", "DiskActivityDotRead");
    _arrowsOptions =
        activityOptions(QStringLiteral("Activity arrows"), "DiskActivityArrowWrite", "DiskActivityArrowRead");
    for (PaneOptionsView* options : {_activityGraphOptions, _dotsOptions, _arrowsOptions})
        options->finish();
    return view;
}

QStringList DisksController::textAttributeKeys() const {
    return {QStringLiteral("DisksPercentageAttributes"), QStringLiteral("DiskPercentageAttributes"),
            QStringLiteral("DiskFreeAttributes"),        QStringLiteral("DiskUsedAttributes"),
            QStringLiteral("DisksFreeAttributes"),       QStringLiteral("DisksUsedAttributes"),
            QStringLiteral("DiskFreeLabelAttributes"),   QStringLiteral("DiskUsedLabelAttributes")};
}

void DisksController::resetTextAttributes() {
    // The base class drops the cached attributes first. Refreshed before that, the strips would
    // still be drawn with the old ones.
    PaneController::resetTextAttributes();
    updateLayoutSelectors();
}

void DisksController::setup() {
    PaneController::setup();
    numberFontSizes(_fontSize);
    addPrefKey(QStringLiteral("DiskGroupItems"), QStringLiteral("text"), _groupItems, false, false);
    addPrefKey(QStringLiteral("DiskPercentageColor"), QStringLiteral("text"),
               colorWell(QStringLiteral("DiskPercentageColor")), true, true);
    // One shadow for every text: the percentage's key, copied to the used and free texts' keys
    // before the change is announced.
    OXTColorWell* shadow = colorWell(QStringLiteral("DiskShadowColor"));
    addPrefKey(QStringLiteral("DiskShadowColor"), QStringLiteral("text"), shadow, true, true);
    // Runs when the shadow well reports a change, and keeps the two derived keys equal to the main
    // one.
    addTarget(shadow, [] {
        OXTPreferences* prefs = OXTPreferences::sharedPrefs();
        // The colour is read from the preferences and not from the well, so the new value has to
        // be stored before this target runs.
        const std::optional<QColor> color = prefs->colorForKey(QStringLiteral("DiskShadowColor"));
        // With no colour stored, the used and free keys keep what they have.
        if (!color)
            return;
        for (const QString& key : {QStringLiteral("DiskShadowColorU"), QStringLiteral("DiskShadowColorF")}) {
            prefs->setObject(archiveColor(*color), key);
            prefs->resetValueForKey(key);
        }
    });
    addPrefKey(QStringLiteral("DiskFontSize"), QStringLiteral("text"), _fontSize, true, true);
    // The callback runs updateOptions, so the graph's colour well is enabled or disabled as soon
    // as the box changes.
    addPrefKey(QStringLiteral("DisksUseCustomGraphColors"), {}, _customColors, false, true,
               [this] { updateOptions(); });
    addPrefKey(QStringLiteral("DisksVerticalGraphColor"), QStringLiteral("text"),
               colorWell(QStringLiteral("DisksVerticalGraphColor")), false, true);
    addPrefKey(QStringLiteral("DiskFreeColor"), QStringLiteral("text"),
               colorWell(QStringLiteral("DiskFreeColor")), true, true);
    addPrefKey(QStringLiteral("DiskUsedColor"), QStringLiteral("text"),
               colorWell(QStringLiteral("DiskUsedColor")), true, true);
    addPrefKey(QStringLiteral("DiskShowUFLabel"), {}, _showLabels, false, true);
    for (const char* key :
         {"DiskActivityWriteGraphColor", "DiskActivityReadGraphColor", "DiskActivityDotWrite",
          "DiskActivityDotRead", "DiskActivityArrowWrite", "DiskActivityArrowRead"})
        addPrefKey(QString::fromLatin1(key), {}, colorWell(QString::fromLatin1(key)), false, true);
    // The callback lets the previews follow the slider while it is being dragged.
    addPrefKey(QStringLiteral("DiskActivityGraphWidth"), {}, _graphWidth, false, true,
               [this] { updateHistoryWidth(); });
    addPrefKey(QStringLiteral("DisksMonitorSMART"), {}, _monitorSMART, false, false);
    // The SMART switch is announced to the modules that ask the daemon, not as a disks change.
    _monitorSMART->setNotificationName(QStringLiteral("OxtalMenusSMARTPreferencesChanged"));

    // From here on the bound controls exist, so the strips can be filled and the dependent
    // controls enabled.
    setupLayoutItems();
    updateOptions();
    _chosen->setDelegate(this);
    DisksStatCollector* collector = DisksStatCollector::sharedDiskCollector();
    // Registered before the fetch is started, so that the end of it reaches this pane through the
    // collector callback.
    collector->setDelegate(this);
    DiskInfoStatCollector::sharedDiskInfoCollector()->listenForChanges();
    collector->fetchDisks(false);
    // Fills the chooser at once with the items the collector already holds; a fetch that ends
    // later rebuilds it.
    updateMenubarDisks();
}

void DisksController::setupLayoutItems() {
    const QList<ExtraLayoutItem*> items = makeDiskPreviewItems();
    // The history preview is remembered apart from the strips, because updateHistoryWidth has to
    // resize it as well as those lying in a strip.
    for (ExtraLayoutItem* item : items)
        if (item->key() == DiskDisplayActivityHistory)
            setHistoryItem(item);
    fillStrips(items, OXTPreferences::sharedPrefs()->objectForKey(displayModeKey()).toString(), activeStrip(),
               palette());
}

void DisksController::updateOptions() {
    // The well can be used just while the custom colour is switched on. The null test lets this
    // run even when the well is not in the list.
    if (OXTColorWell* graph = colorWell(QStringLiteral("DisksVerticalGraphColor")))
        graph->setEnabled(
            OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("DisksUseCustomGraphColors")));
}

void DisksController::updateHistoryWidth() {
    // The slider calls back while it moves and stores only when let go: the previews follow its
    // value. The history is code 8 here.
    const int width = int(_graphWidth->doubleValue());
    // The slider's fraction is cut off, so 47.8 gives a width of 47. Items are matched by their
    // key in each strip, since a strip holds its own item objects.
    for (ExtraLayoutContainer* strip : strips())
        for (ExtraLayoutItem* item : strip->items())
            if (item->key() == DiskDisplayActivityHistory)
                item->setWidth(width);
    // The remembered item gets the same width, whether or not it lies in one of the strips.
    if (historyItem())
        historyItem()->setWidth(width);
    updateLayoutSelectors();
}

void DisksController::layoutContainerChangedValue(ExtraLayoutContainer* container) {
    // A change in another strip, such as the palette, must not overwrite the stored display mode.
    if (!container || container != activeStrip())
        return;
    // Stored before the notification, so listeners that read the preference see the new
    // arrangement.
    OXTPreferences::sharedPrefs()->setObject(container->preferenceValue(), displayModeKey());
    postNotificationWithKey(displayModeKey(), kMenubar);
    updateOptions();
}

void DisksController::highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer*) {
    if (!item)
        return;
    // Stays null for a key without options, and showOptions is then called with null.
    QWidget* view = nullptr;
    switch (item->key()) {
    case DiskDisplayVerticalBar:
    case DiskDisplayPie:
        // The bar and the pie share one options view. Its well and check box are refreshed before
        // it is shown.
        colorWell(QStringLiteral("DisksVerticalGraphColor"))->updateValue();
        _customColors->updateValue();
        view = _usageOptions;
        break;
    case DiskDisplayPercentage:
        view = _percentageOptions;
        break;
    case DiskDisplayUsedFree:
        view = _usedFreeOptions;
        break;
    case DiskDisplayActivityHistory:
        view = _activityGraphOptions;
        break;
    case DiskDisplayActivityDots:
        view = _dotsOptions;
        break;
    case DiskDisplayActivityArrows:
        view = _arrowsOptions;
        break;
    default:
        break;
    }
    showOptions(item, view, false);
}

// The mode is ignored: whatever kind of fetch ended, the whole chooser is rebuilt.
void DisksController::collector(StatCollector*, int) {
    updateMenubarDisks();
}

void DisksController::updateMenubarDisks() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    DisksStatCollector* collector = DisksStatCollector::sharedDiskCollector();
    // A list the user has emptied is a valid value and stays empty; just an invalid or null one
    // brings in the default.
    QVariant stored = prefs->objectForKey(kMenubarDisks);
    if (!stored.isValid() || stored.isNull()) {
        // Nothing chosen yet: the startup volume.
        for (const auto& item : collector->items()) {
            // The volume is found by its path but stored by its key. If the collector holds no
            // item at "/" yet, nothing is stored, and the next rebuild tries again.
            if (item->path() != QLatin1String("/"))
                continue;
            prefs->setObject(QStringList{item->key()}, kMenubarDisks);
            postNotificationWithKey(kMenubarDisks, kMenubar);
            break;
        }
        // Read again so the rest works the same way whether the default was just stored or a
        // choice was there before. A value that is still invalid turns into an empty list below.
        stored = prefs->objectForKey(kMenubarDisks);
    }
    const QStringList chosen = stored.toStringList();

    // Both lists are emptied and filled anew, so tokens of volumes that have gone disappear
    // without any comparison.
    _available->removeAllItems();
    _chosen->removeAllItems();
    auto* header =
        SensorsHeaderLayoutItem::itemWithTitle(QStringLiteral("AVAILABLE DISKS"), _available->width());
    // The header is an item like the volumes, so it has to be made immovable or it could be
    // dragged as one.
    header->setMovable(false);
    _available->items().append(header);
    header->setParent(_available);
    // Makes a new token at each call, because a chosen volume stands in both lists and a widget
    // can have just one parent.
    const auto token = [](const DiskStatCollectorItem& item, QWidget* parent) {
        GenericLayoutItem* t = GenericLayoutItem::itemWithTitle(item.name());
        t->setKey(item.key());
        t->setMovable(true);
        t->setParent(parent);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        t->show();
        return t;
    };
    for (const auto& item : collector->items()) {
        if (!listedVolume(*item))
            continue;
        // With volumes A and B listed and B chosen, this list gets B while the available list gets
        // the header, A and B. A chosen key whose volume is absent gets no token, but the rebuild
        // leaves the stored list as it is.
        if (chosen.contains(item->key()))
            _chosen->items().append(token(*item, _chosen));
        _available->items().append(token(*item, _available));
    }
    // The header was given its parent above and, like the tokens, has to be shown after that.
    header->show();
    _chosen->setEditable(true);
    _available->setEditable(false);
    _chosen->layout();
    _available->layout();
}

void DisksController::layoutContainerUpdated(GenericLayoutContainer* container) {
    if (container != _chosen)
        return;
    // The tokens' keys are the whole choice: a volume dragged out is missing from the list that is
    // stored.
    OXTPreferences::sharedPrefs()->setObject(_chosen->keys(), kMenubarDisks);
    postNotificationWithKey(kMenubarDisks, kMenubar);
    updateOptions();
}

} // namespace OXT_NS
