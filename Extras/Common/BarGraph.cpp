/*
 * Paints a track image and, over it, a blue bar whose length follows the stored fraction;
 * setPercentage stores the value and schedules the repaint.
 */
#include "BarGraph.h"

#include "TLVImage.h"

#include <QPainter>

#include <cmath>

namespace OXT_NS {

BarGraph::BarGraph(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

BarGraph::BarGraph(QWidget* parent) : QWidget(parent) {}

void BarGraph::setPercentage(float percentage) {
    _percentage = percentage;
    update();
}

int BarGraph::barWidth(qreal width, float percentage) {
    // At width 157 and 0.5 this is 153 × 0.5 = 76.5, so 76. The fraction is not clamped: a value
    // above 1 gives a bar longer than the track's inner width, and a negative one gives a negative
    // length that paintEvent skips.
    return int(std::floor(std::trunc(width - 4) * percentage));
}

void BarGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage track = imageNamed(width() == 157 ? QStringLiteral("stats-bararea-157.tiff")
                                                   : QStringLiteral("stats-bararea-195.tiff"));
    drawAtPoint(painter, track, unflippedPoint(QPointF(0, 0), track.height(), height()));
    const int w = barWidth(width(), _percentage);
    // A negative length draws nothing, as on the platform (a mirrored bar otherwise).
    if (w > 0)
        drawInRect(painter, imageNamed(QStringLiteral("stats-bar-blue.tiff")),
                   unflippedRect(QRectF(2, 0, w, 17), height()));
}

} // namespace OXT_NS
