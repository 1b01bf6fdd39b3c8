/*
 * Draws sample battery symbols and texts by handing each preview to the battery menu-bar view's
 * own routines, so preview and bar share their drawing. Each item holds its own collector, set to
 * 100 %, and a view created at first use; the symbols are drawn from the collector, the texts from
 * fixed strings. The factory at the end gives each item its display code and starting width.
 */
#include "BatteryPreviews.h"

#include "BatteryDisplayItem.h"
#include "OXTBatteryMenuExtraView.h"
#include "StatCollectors/BatteryStatCollector.h"

#include <QPainter>

#include <cmath>

namespace OXT_NS {

namespace {

const QString kPercentageSample = QStringLiteral("100%");
const QString kTimeSample = QStringLiteral("1:34");

// Without attributes the default ones are measured. The width is cut to a whole number: 23.8 gives
// 23.
int measuredWidth(const std::optional<OXTTextAttributes>& attributes, const QString& text) {
    return std::abs(int(attributes.value_or(OXTTextAttributes{}).sizeOfString(text).width()));
}

} // namespace

BatteryDrawing::BatteryDrawing(const QRect& frame)
    : ExtraLayoutItem(frame),
      _collector(std::make_unique<BatteryStatCollectorItem>(QStringLiteral("preview"))) {
    _collector->setPercentage(100);
}

// Defined here because the header only forward-declares the two owned classes, and a unique_ptr
// needs the complete type to delete its object.
BatteryDrawing::~BatteryDrawing() = default;

OXTBatteryMenuExtraView& BatteryDrawing::drawer() {
    // No parent is given, so the unique_ptr is the view's one owner.
    if (!_drawer)
        _drawer = std::make_unique<OXTBatteryMenuExtraView>(QRect(0, 0, kHeight, kHeight), nullptr);
    return *_drawer;
}

void BatteryDrawing::drawSymbol(QPainter& painter, bool vertical, bool mono) {
    if (vertical)
        drawLowered(painter, [&] { drawer().drawVerticalGraphAtOffset(painter, 0, mono, *_collector); });
    else
        drawer().drawHorizontalGraphAtOffset(painter, 0, mono, *_collector);
}

int BatteryPercentageText::widthForCurrentAttributes() {
    return measuredWidth(drawer().percentageAttributes(), kPercentageSample);
}

void BatteryPercentageText::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawPercentageText(painter, kPercentageSample, 0); });
}

int BatteryTimeText::widthForCurrentAttributes() {
    return measuredWidth(drawer().timeAttributes(), kTimeSample);
}

void BatteryTimeText::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawTimeText(painter, kTimeSample, 0); });
}

QList<ExtraLayoutItem*> makeBatteryPreviewItems() {
    // The widths passed in are starting values; the two text items report a width measured from
    // their attributes through activeSize.
    const auto make = [](ExtraLayoutItem* item, int code, int width) {
        item->setGeometry(QRect(0, 0, width, ExtraLayoutItem::kHeight));
        item->setKey(code);
        return item;
    };
    return {make(new BatteryMonoHorizontalGraph(), BatteryDisplayMonoHorizontal, 21),
            make(new BatteryMonoVerticalGraph(), BatteryDisplayMonoVertical, 9),
            make(new BatteryColoredHorizontalGraph(), BatteryDisplayColorHorizontal, 21),
            make(new BatteryColoredVerticalGraph(), BatteryDisplayColorVertical, 9),
            make(new BatteryPercentageText(), BatteryDisplayPercentage, 15),
            make(new BatteryTimeText(), BatteryDisplayTime, 15)};
}

} // namespace OXT_NS
