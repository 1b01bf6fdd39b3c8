/*
 * Paints the named image 2 points above the view's bottom edge, reading the menu state at each
 * paint, so a change of state shows only at the next repaint.
 */
#include "OxtalCombinedIconView.h"

#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "TLVImage.h"

#include <QPainter>

namespace OXT_NS {

OxtalCombinedIconView::OxtalCombinedIconView(const QRect& frame, OXTMenuExtra* extra)
    : OXTMenuExtraContentView(frame, extra) {}

void OxtalCombinedIconView::paintEvent(QPaintEvent*) {
    // Without an extra the menu counts as closed.
    const bool down = _extra && _extra->isMenuDown();
    const QImage image = OXTPreferences::sharedPrefs()->imageNamed(
        down ? QStringLiteral("menubar-oxtal-white.tiff") : QStringLiteral("menubar-oxtal.tiff"));
    QPainter painter(this);
    // (0, 2) from the bottom of the view.
    drawAtPoint(painter, image, unflippedPoint(QPointF(0, 2), image.height(), height()));
}

} // namespace OXT_NS
