/*
 * Draws fixed sample temperatures and the fan icon as the sensors item would show them. The text
 * previews borrow one lazily made menu-bar view for both its attributes and its text drawing, so
 * measuring and painting use the same fonts. Their active width is measured anew from those
 * attributes at each request. makeSensorsPreviewItems assembles the items with their keys, images
 * and starting widths.
 */
#include "SensorsPreviews.h"

#include "OXTPreferences.h"
#include "OXTSensorsMenuExtraView.h"
#include "SensorsDisplayItem.h"
#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QPainter>

#include <cmath>

namespace OXT_NS {

namespace {

// "100%" sizes the line, as in the other modules' percentage texts.
const QString kLineWidthSample = QStringLiteral("100%");

// Missing attributes are replaced by default ones, so a width comes back either way. It keeps its
// fraction; callers that need whole pixels cut it off.
double exactWidth(const std::optional<OXTTextAttributes>& attributes, const QString& text) {
    return attributes.value_or(OXTTextAttributes{}).sizeOfString(text).width();
}

} // namespace

SensorsDrawing::SensorsDrawing(const QRect& frame) : ExtraLayoutItem(frame) {}

SensorsDrawing::~SensorsDrawing() = default;

OXTSensorsMenuExtraView& SensorsDrawing::drawer() {
    if (!_drawer)
        _drawer = std::make_unique<OXTSensorsMenuExtraView>(QRect(0, 0, kHeight, kHeight), nullptr);
    // The drawer draws into the preview's painter: its height is the preview's.
    if (_drawer->height() != height())
        _drawer->resize(_drawer->width(), height());
    return *_drawer;
}

std::optional<OXTTextAttributes> SensorsDrawing::textAttributes() {
    return drawer().textAttributes();
}

std::optional<OXTTextAttributes> SensorsDrawing::stackedAttributes() {
    return drawer().stackedAttributes();
}

int SensorsText::widthForCurrentAttributes() {
    return std::abs(int(exactWidth(textAttributes(), kLineWidthSample)));
}

void SensorsText::drawPreview(QPainter& painter) {
    // Centres the sample in the cut-off width of the sizing text: with widths 30 and 26.5 the text
    // starts at 1.75. A sample wider than the line gives a negative x and hangs over equally on
    // both sides.
    const double x = (widthForCurrentAttributes() - exactWidth(textAttributes(), kSensorsLineSample)) / 2;
    drawer().drawSensorText(painter, kSensorsLineSample, QPointF(x, OXTSensorsMenuExtraView::lineTextY()),
                            false);
}

int SensorsStackedText::widthForCurrentAttributes() {
    return std::abs(int(exactWidth(stackedAttributes(), kSensorsLowerSample)));
}

void SensorsStackedText::drawPreview(QPainter& painter) {
    // Both lines start at x 0, and the column's width is measured from this lower text alone.
    drawer().drawSensorText(painter, kSensorsLowerSample, QPointF(0, kSensorsStackedLowerY), true);
    drawer().drawSensorText(painter, kSensorsUpperSample, QPointF(0, kSensorsStackedUpperY), true);
}

void SensorsIcon::drawPreview(QPainter& painter) {
    if (image().isNull())
        return;
    drawAtPoint(painter, image(), unflippedPoint(QPointF(0, 2), image().height(), height()));
}

QList<ExtraLayoutItem*> makeSensorsPreviewItems() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // Returns the item it was given, so that a finished item can stand directly in the returned
    // list. The items have no parent here.
    const auto make = [](ExtraLayoutItem* item, int code, int width) {
        item->setGeometry(QRect(0, 0, width, ExtraLayoutItem::kHeight));
        item->setKey(code);
        return item;
    };
    ExtraLayoutItem* label = make(new ItemLabel(), SensorsDisplayLabel, 7);
    label->setImage(prefs->imageNamed(QStringLiteral("menubar-label-sensors.tiff")));
    ExtraLayoutItem* fan = make(new SensorsIcon(), SensorsDisplayFan, 19);
    fan->setImage(prefs->imageNamed(QStringLiteral("menubar-fan.tiff")));
    return {label, make(new SensorsText(), SensorsDisplayText, 36),
            make(new SensorsStackedText(), SensorsDisplayStacked, 36), fan};
}

} // namespace OXT_NS
