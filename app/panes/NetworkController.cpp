/*
 * Builds the network pane, binds its controls to stored settings and keeps the previews in step
 * with them. Colour wells are collected in one list in loadView and found again in setup by their
 * key, so the key strings in the two methods have to match. setup binds the controls first, then
 * fills the strips and last the interface pop-up, which is filled from the collector's services.
 * While the width slider moves, its live value goes to the graph previews in both strips. Clicking
 * an item selects one of three option views for the popover.
 */
#include "NetworkController.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "NetworkDisplayItem.h"
#include "NetworkPreviews.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "PaneLayout.h"
#include "PreferenceControls.h"

#include <QLabel>

namespace OXT_NS {

using namespace panelayout;

NetworkController::NetworkController() : PaneController("Network") {}

NetworkController::~NetworkController() = default;

QWidget* NetworkController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();

    auto* items = new SectionContainerWithLabel(content);
    items->setGeometry(20, 10, 532, 150);
    groupTitle(QStringLiteral("Menu bar"), items);
    // The active strip ends at y 70, the hint stands at 78 and the palette runs from 110 to 136,
    // inside the group's height of 150.
    makeStrips(items, QRect(20, 44, kStripWidth, 26), QRect(20, 110, kStripWidth, 26));
    stripHint(items, 78);

    auto* general = new SectionContainerWithLabel(content);
    general->setGeometry(20, 170, 532, 90);
    groupTitle(QStringLiteral("Interface"), general);
    rowTitle(QStringLiteral("Show the rates of:"), general, QRect(16, 48, 170, 20));
    _primary = new OXTPopUpButton(general);
    _primary->setGeometry(196, 48, 220, 20);
    _primary->awakeFromNib();

    // The pop-ups the pane does not fill itself: their items stand for their indexes.
    const auto popUp = [](std::initializer_list<const char*> titles) {
        // Created without a parent: the options view adopts the control when its row is placed,
        // and its frame is set later by finish.
        auto* button = new TooltipPopUpButton;
        for (const char* title : titles)
            button->addItem(QString::fromLatin1(title));
        return button;
    };
    // The rates' texts.
    _textOptions = makeOptionsView(QStringLiteral("Rates"));
    // The order of the titles carries meaning, as an item stands for its index: "Bits (b/s)" is 2.
    // A new format put in the middle would make a stored 2 select something else.
    _dataFormat =
        _textOptions->addRow(QStringLiteral("Format:"),
                             popUp({"Bytes (B/s)", "Kilobytes (KB/s)", "Bits (b/s)", "Kilobits (Kb/s)"}));
    _decimalLevel = _textOptions->addRow(QStringLiteral("Decimals:"),
                                         popUp({"None (1KB/s)", "One (1.2KB/s)", "Two (1.23KB/s)"}));
    // addWell gives the well its key as object name, and colorWell searches for that name. Tx keys
    // belong to the upload wells and Rx keys to the download wells throughout.
    _wells.append(_textOptions->addWell(QStringLiteral("Upload:"), QStringLiteral("NetworkTxColor")));
    _wells.append(
        _textOptions->addWell(QStringLiteral("Upload shadow:"), QStringLiteral("NetworkTxShadowColor")));
    _wells.append(_textOptions->addWell(QStringLiteral("Download:"), QStringLiteral("NetworkRxColor")));
    _wells.append(
        _textOptions->addWell(QStringLiteral("Download shadow:"), QStringLiteral("NetworkRxShadowColor")));

    // The graph.
    _graphOptions = makeOptionsView(QStringLiteral("Graph"));
    _graphMode = _graphOptions->addRow(
        QStringLiteral("Graph:"), popUp({"Download below, upload above", "Mirrored", "Stacked", "Outlines"}));
    _graphWidth = _graphOptions->addRow(QStringLiteral("Graph width:"), new TooltipSlider, 100);
    _graphWidth->setRange(8, 115);
    _customColors = _graphOptions->addCheckbox(QStringLiteral("Use custom colours"));
    _wells.append(_graphOptions->addWell(QStringLiteral("Upload:"), QStringLiteral("NetworkTxGraphColor")));
    _wells.append(_graphOptions->addWell(QStringLiteral("Download:"), QStringLiteral("NetworkRxGraphColor")));

    // The activity dots.
    _dotsOptions = makeOptionsView(QStringLiteral("Activity dots"));
    _wells.append(_dotsOptions->addWell(QStringLiteral("Download:"), QStringLiteral("NetworkDotDownload")));
    _wells.append(_dotsOptions->addWell(QStringLiteral("Upload:"), QStringLiteral("NetworkDotUpload")));
    // finish has to wait until the last row is in, since the width of the title column depends on
    // the rows together and no row has a frame before it.
    for (PaneOptionsView* options : {_textOptions, _graphOptions, _dotsOptions})
        options->finish();
    return view;
}

// Compares the key with the object names in order and returns the first match, or null for a key
// that no well was given. A misspelt key in setup would thus pass a null control to addPrefKey.
OXTColorWell* NetworkController::colorWell(const QString& key) const {
    for (OXTColorWell* w : _wells)
        if (w->objectName() == key)
            return w;
    return nullptr;
}

QStringList NetworkController::textAttributeKeys() const {
    return {QStringLiteral("NetworkDownloadAttributes"), QStringLiteral("NetworkUploadAttributes")};
}

void NetworkController::setup() {
    PaneController::setup();
    // The word goes with the four text colours, both shadows included. The graph and dot colours
    // are bound with an empty name and with the text flag off.
    const QString text = QStringLiteral("text");
    addPrefKey(QStringLiteral("NetworkGraphMode"), {}, _graphMode, false, true);
    addPrefKey(QStringLiteral("NetworkDataFormat"), {}, _dataFormat, false, true);
    addPrefKey(QStringLiteral("NetworkGraphWidth"), {}, _graphWidth, false, true);
    addPrefKey(QStringLiteral("NetworkUseCustomGraphColors"), {}, _customColors, false, true);
    addPrefKey(QStringLiteral("NetworkTxColor"), text, colorWell(QStringLiteral("NetworkTxColor")), true,
               true);
    addPrefKey(QStringLiteral("NetworkRxColor"), text, colorWell(QStringLiteral("NetworkRxColor")), true,
               true);
    addPrefKey(QStringLiteral("NetworkTxGraphColor"), {}, colorWell(QStringLiteral("NetworkTxGraphColor")),
               false, true);
    addPrefKey(QStringLiteral("NetworkRxGraphColor"), {}, colorWell(QStringLiteral("NetworkRxGraphColor")),
               false, true);
    addPrefKey(QStringLiteral("NetworkDecimalLevel"), {}, _decimalLevel, false, true);
    // The pop-up is bound while still empty. updateInterfaces fills it at the end of setup and
    // then asks it to show the stored value, which needs the key set here.
    addPrefKey(QStringLiteral("primaryNetwork"), {}, _primary, false, false);
    addPrefKey(QStringLiteral("NetworkDotDownload"), {}, colorWell(QStringLiteral("NetworkDotDownload")),
               false, true);
    addPrefKey(QStringLiteral("NetworkDotUpload"), {}, colorWell(QStringLiteral("NetworkDotUpload")), false,
               true);
    addPrefKey(QStringLiteral("NetworkTxShadowColor"), text,
               colorWell(QStringLiteral("NetworkTxShadowColor")), true, true);
    addPrefKey(QStringLiteral("NetworkRxShadowColor"), text,
               colorWell(QStringLiteral("NetworkRxShadowColor")), true, true);
    // Added on top of the binding: the binding takes care of storing, while this target lets the
    // previews follow during the drag.
    addTarget(_graphWidth, [this] { updateHistoryWidth(); });
    setupLayoutItems();
    updateInterfaces();
}

void NetworkController::setupLayoutItems() {
    const QList<ExtraLayoutItem*> items = makeNetworkPreviewItems();
    // Finds the graph by its code rather than by its place in the list, and remembers it before
    // fillStrips distributes the items.
    for (ExtraLayoutItem* item : items)
        if (item->key() == NetworkDisplayGraph)
            setHistoryItem(item);
    fillStrips(items, OXTPreferences::sharedPrefs()->objectForKey(displayModeKey()).toString(), activeStrip(),
               palette());
}

void NetworkController::updateInterfaces() {
    // Emptying first makes the method repeatable: a second call replaces the services instead of
    // adding them twice.
    _primary->clear();
    _primary->addItemWithObject(QStringLiteral("Automatic"), QStringLiteral("PRIMARY"));
    // Inserting at the current count appends, so the separator lands at index 1 after "Automatic"
    // and the services follow from index 2.
    _primary->insertSeparator(_primary->count());
    for (const auto& item : NetworkStatCollector::sharedNetworkCollector()->items())
        _primary->addItemWithObject(item->name, item->key());
    // Comes last because clearing dropped the selection, and the stored key can be matched only
    // once its item is back in the list.
    _primary->updateValue();
}

void NetworkController::updateHistoryWidth() {
    // The slider calls back while it moves and stores only when let go: the previews follow its
    // value (whole points, as the bar reads the stored width). The history graph is code 1 here
    // (code 0 is the rates' text): every copy of it follows.
    const int width = int(_graphWidth->doubleValue());
    // The base version looks for key 0, which is the rates' text in this pane, so the strips are
    // searched here for the graph's own code. A slider value of 42.7 gives every copy a width of
    // 42.
    for (ExtraLayoutContainer* strip : strips())
        for (ExtraLayoutItem* item : strip->items())
            if (item->key() == NetworkDisplayGraph)
                item->setWidth(width);
    // The remembered item is set as well, whether or not it was among the strips' items. If it
    // was, the same width is simply set again.
    if (historyItem())
        historyItem()->setWidth(width);
    // The width is applied before the popover is shown again, so it is anchored to an item that
    // already has its new size.
    toggleGraphType();
    updateLayoutSelectors();
}

void NetworkController::toggleGraphType() {
    // Only while the graph's options are showing: re-shown in place for the history item.
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    // The three conditions keep a slider movement from opening a closed popover, from replacing
    // the options of another item and from using a missing anchor. Override is true so that
    // showing the same key again does not count as a request to close.
    if (popover->isShown() && popover->lastKey() == NetworkDisplayGraph && historyItem())
        showOptions(historyItem(), _graphOptions, true);
}

// Unlike the memory pane, this leaves the "key" property and the closing test to showOptions and
// just picks the view.
void NetworkController::_highlightLayoutItem(QWidget* item, QWidget*, bool override) {
    auto* layoutItem = qobject_cast<ExtraLayoutItem*>(item);
    QWidget* view = nullptr;
    if (layoutItem) {
        switch (layoutItem->key()) {
        case NetworkDisplayRates:
            view = _textOptions;
            break;
        case NetworkDisplayGraph:
            view = _graphOptions;
            break;
        case NetworkDisplayDots:
            view = _dotsOptions;
            break;
        default:
            break;
        }
    }
    // An item without options, or a widget that is no layout item, arrives here with a null view,
    // which closes the popover. A null item makes showOptions return with nothing changed.
    showOptions(item, view, override);
}

} // namespace OXT_NS
