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

NetworkController::~NetworkController() {
    delete _textOptions;
    delete _graphOptions;
    delete _dotsOptions;
}

QWidget* NetworkController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();

    auto* items = new SectionContainerWithLabel(content);
    items->setGeometry(20, 10, 532, 150);
    groupTitle(QStringLiteral("Menu bar"), items);
    makeStrips(items, QRect(20, 44, kStripWidth, 26), QRect(20, 110, kStripWidth, 26));
    stripHint(items, 78);

    auto* general = new SectionContainerWithLabel(content);
    general->setGeometry(20, 170, 532, 90);
    groupTitle(QStringLiteral("Interface"), general);
    rowTitle(QStringLiteral("Show the rates of:"), general, QRect(16, 48, 170, 20));
    _primary = new OXTPopUpButton(general);
    _primary->setGeometry(196, 48, 220, 20);
    _primary->awakeFromNib();

    // The rates' texts.
    _textOptions = optionView(6);
    const auto well = [this](QWidget* parent, const QString& key, const QRect& frame) {
        auto* w = new TooltipColorwell(parent);
        w->setObjectName(key);
        w->setGeometry(frame);
        _wells.append(w);
        return w;
    };
    optionTitle(_textOptions, 0, QStringLiteral("Format:"));
    _dataFormat = new TooltipPopUpButton(_textOptions);
    for (const char* title : {"Bytes (B/s)", "Kilobytes (KB/s)", "Bits (b/s)", "Kilobits (Kb/s)"})
        _dataFormat->addItem(QString::fromLatin1(title));
    _dataFormat->setGeometry(optionControl(0));
    optionTitle(_textOptions, 1, QStringLiteral("Decimals:"));
    _decimalLevel = new TooltipPopUpButton(_textOptions);
    for (const char* title : {"None (1KB/s)", "One (1.2KB/s)", "Two (1.23KB/s)"})
        _decimalLevel->addItem(QString::fromLatin1(title));
    _decimalLevel->setGeometry(optionControl(1));
    optionTitle(_textOptions, 2, QStringLiteral("Upload:"));
    well(_textOptions, QStringLiteral("NetworkTxColor"), QRect(130, 10 + 2 * 28, 44, 20));
    optionTitle(_textOptions, 3, QStringLiteral("Upload shadow:"));
    well(_textOptions, QStringLiteral("NetworkTxShadowColor"), QRect(130, 10 + 3 * 28, 44, 20));
    optionTitle(_textOptions, 4, QStringLiteral("Download:"));
    well(_textOptions, QStringLiteral("NetworkRxColor"), QRect(130, 10 + 4 * 28, 44, 20));
    optionTitle(_textOptions, 5, QStringLiteral("Download shadow:"));
    well(_textOptions, QStringLiteral("NetworkRxShadowColor"), QRect(130, 10 + 5 * 28, 44, 20));

    // The graph.
    _graphOptions = optionView(5);
    optionTitle(_graphOptions, 0, QStringLiteral("Graph:"));
    _graphMode = new TooltipPopUpButton(_graphOptions);
    for (const char* title : {"Download below, upload above", "Mirrored", "Stacked", "Outlines"})
        _graphMode->addItem(QString::fromLatin1(title));
    _graphMode->setGeometry(optionControl(0));
    optionTitle(_graphOptions, 1, QStringLiteral("Width:"));
    _graphWidth = new TooltipSlider(_graphOptions);
    _graphWidth->setRange(8, 115);
    _graphWidth->setGeometry(optionControl(1));
    _customColors = new TooltipCheckbox(_graphOptions);
    _customColors->setText(QStringLiteral("Custom colours"));
    _customColors->setGeometry(optionControl(2));
    optionTitle(_graphOptions, 3, QStringLiteral("Upload:"));
    well(_graphOptions, QStringLiteral("NetworkTxGraphColor"), QRect(130, 10 + 3 * 28, 44, 20));
    optionTitle(_graphOptions, 4, QStringLiteral("Download:"));
    well(_graphOptions, QStringLiteral("NetworkRxGraphColor"), QRect(130, 10 + 4 * 28, 44, 20));

    // The activity dots.
    _dotsOptions = optionView(2);
    optionTitle(_dotsOptions, 0, QStringLiteral("Download:"));
    well(_dotsOptions, QStringLiteral("NetworkDotDownload"), QRect(130, 10, 44, 20));
    optionTitle(_dotsOptions, 1, QStringLiteral("Upload:"));
    well(_dotsOptions, QStringLiteral("NetworkDotUpload"), QRect(130, 10 + 28, 44, 20));
    return view;
}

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
    addPrefKey(QStringLiteral("primaryNetwork"), {}, _primary, false, false);
    addPrefKey(QStringLiteral("NetworkDotDownload"), {}, colorWell(QStringLiteral("NetworkDotDownload")),
               false, true);
    addPrefKey(QStringLiteral("NetworkDotUpload"), {}, colorWell(QStringLiteral("NetworkDotUpload")), false,
               true);
    addPrefKey(QStringLiteral("NetworkTxShadowColor"), text,
               colorWell(QStringLiteral("NetworkTxShadowColor")), true, true);
    addPrefKey(QStringLiteral("NetworkRxShadowColor"), text,
               colorWell(QStringLiteral("NetworkRxShadowColor")), true, true);
    addTarget(_graphWidth, [this] { updateHistoryWidth(); });
    setupLayoutItems();
    updateInterfaces();
}

void NetworkController::setupLayoutItems() {
    const QList<ExtraLayoutItem*> items = makeNetworkPreviewItems();
    for (ExtraLayoutItem* item : items)
        if (item->key() == NetworkDisplayGraph)
            setHistoryItem(item);
    fillStrips(items, OXTPreferences::sharedPrefs()->objectForKey(displayModeKey()).toString(), activeStrip(),
               palette());
}

void NetworkController::updateInterfaces() {
    _primary->clear();
    _primary->addItemWithObject(QStringLiteral("Automatic"), QStringLiteral("PRIMARY"));
    _primary->insertSeparator(_primary->count());
    for (const auto& item : NetworkStatCollector::sharedNetworkCollector()->items())
        _primary->addItemWithObject(item->name, item->key());
    _primary->updateValue();
}

void NetworkController::updateHistoryWidth() {
    // The slider calls back while it moves and stores only when let go: the previews follow its
    // value (whole points, as the bar reads the stored width). The history graph is code 1 here
    // (code 0 is the rates' text): every copy of it follows.
    const int width = int(_graphWidth->doubleValue());
    for (ExtraLayoutContainer* strip : strips())
        for (ExtraLayoutItem* item : strip->items())
            if (item->key() == NetworkDisplayGraph)
                item->setWidth(width);
    if (historyItem())
        historyItem()->setWidth(width);
    toggleGraphType();
    updateLayoutSelectors();
}

void NetworkController::toggleGraphType() {
    // Only while the graph's options are showing: re-shown in place for the history item.
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    if (popover->isShown() && popover->lastKey() == NetworkDisplayGraph && historyItem())
        showOptions(historyItem(), _graphOptions, true);
}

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
    showOptions(item, view, override);
}

} // namespace OXT_NS
