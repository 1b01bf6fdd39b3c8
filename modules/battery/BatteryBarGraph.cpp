/*
 * Paints the base class's bar, then a background picture and a red or blue fill over it, choosing
 * the colour afresh from the warning preference at each paint.
 */
#include "BatteryBarGraph.h"

#include "OXTPreferences.h"
#include "TLVImage.h"

#include <QPainter>

namespace OXT_NS {

bool BatteryBarGraph::isLow(float fraction) {
    // The preference is in percent, the fraction from 0 to 1: with a warning of 20, 0.19 is low.
    return double(fraction) < double(OXTPreferences::sharedPrefs()->floatForKey(
                                  QStringLiteral("BatteryFirstWarningPercentage"))) /
                                  100.0;
}

void BatteryBarGraph::paintEvent(QPaintEvent* event) {
    BarGraph::paintEvent(event);
    QPainter painter(this);
    drawAtPoint(painter, imageNamed(QStringLiteral("stats-bararea-195.tiff")), QPointF(0, 0));
    const int length = barWidth(width(), percentage());
    const QImage bar = imageNamed(isLow(percentage()) ? QStringLiteral("stats-bar-red.tiff")
                                                      : QStringLiteral("stats-bar-blue.tiff"));
    drawInRect(painter, bar, QRectF(2, 0, length, 17));
}

} // namespace OXT_NS
