/*
 * Paints a circle in the current colour and lays the overlay image on top; setColor schedules the
 * repaint that shows a new colour.
 */
#include "DotView.h"

#include "OXTPreferences.h"
#include "TLVImage.h"

#include <QPainter>

namespace OXT_NS {

DotView::DotView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

DotView::DotView(QWidget* parent) : QWidget(parent) {}

void DotView::setColor(const QColor& color) {
    _color = color;
    update();
}

void DotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    // Measured from the bottom edge: in a view 11 high the dot leaves 2 points free below and
    // above.
    painter.drawEllipse(unflippedRect(QRectF(0, 2, 7, 7), height()));
    const QImage overlay =
        OXTPreferences::sharedPrefs()->imageNamed(QStringLiteral("menubar-diskactivity-dots-overlay.tiff"));
    drawAtPoint(painter, overlay, unflippedPoint(QPointF(0, 0), overlay.height(), height()));
}

} // namespace OXT_NS
