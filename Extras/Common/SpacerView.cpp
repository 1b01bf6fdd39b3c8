#include "SpacerView.h"

#include "OXTPreferences.h"
#include "TLVImage.h"

#include <QPainter>

namespace OXT_NS {

SpacerView::SpacerView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

SpacerView::SpacerView(QWidget* parent) : QWidget(parent) {}

void SpacerView::paintEvent(QPaintEvent*) {
    const QImage divider = OXTPreferences::sharedPrefs()->imageNamed(QStringLiteral("stats-divider.tiff"));
    QPainter painter(this);
    // Two points high, one point below the middle (from the bottom of the row).
    drawInRect(painter, divider, unflippedRect(QRectF(0, height() / 2.0 - 1, width(), 2), height()));
}

} // namespace OXT_NS
