/*
 * Holds the common part of the strip previews. Painting on screen and rendering to an image both
 * go through the virtual drawPreview, so a subclass draws its picture once for both uses. The
 * three graph drawers hide the inherited ones of the same name and call them inside drawLowered.
 */
#include "ExtraLayoutItem.h"

#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QPainter>

namespace OXT_NS {

ExtraLayoutItem::ExtraLayoutItem(const QRect& frame) : OXTMenuExtraContentView(frame, nullptr) {}

void ExtraLayoutItem::setImage(const QImage& image) {
    _image = image;
    update();
}

void ExtraLayoutItem::setWidth(int width) {
    // Width 8 gives 11, as 9 does by the plain + 2, so the frame is never narrower than 11.
    const int frameWidth = width < 9 ? 11 : width + 2;
    setGeometry(x(), y(), frameWidth, height());
}

double ExtraLayoutItem::activeSize() {
    return width();
}

ExtraLayoutItem* ExtraLayoutItem::copy() const {
    // The kind comes from the virtual createSimilar; a subclass that doesn't override it is copied
    // as its base kind.
    ExtraLayoutItem* item = createSimilar();
    item->_key = _key;
    item->_order = _order;
    item->_image = _image;
    item->_resizable = _resizable;
    item->_minimumWidth = _minimumWidth;
    item->_maximumWidth = _maximumWidth;
    item->_dragStart = _dragStart;
    item->_dragOrigin = _dragOrigin;
    item->_dragOffset = _dragOffset;
    item->setGeometry(geometry());
    return item;
}

QImage ExtraLayoutItem::renderedImage() {
    // A QImage with a zero side is null and can't be painted on, so the default frame, 0 wide,
    // still yields one transparent column.
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is returned.
        QPainter painter(&image);
        drawPreview(painter);
    }
    return image;
}

void ExtraLayoutItem::drawHistoryGraphWithOffset(QPainter& painter, int offset,
                                                 const QList<GraphSeries>& values, int width) {
    // The call must name the base class, or the method would call itself without end.
    drawLowered(painter,
                [&] { OXTMenuExtraContentView::drawHistoryGraphWithOffset(painter, offset, values, width); });
}

void ExtraLayoutItem::drawPieGraphWithOffset(QPainter& painter, int offset,
                                             const QList<GraphSeries>& values) {
    drawLowered(painter, [&] { OXTMenuExtraContentView::drawPieGraphWithOffset(painter, offset, values); });
}

void ExtraLayoutItem::drawVerticalGraphWithOffset(QPainter& painter, int offset,
                                                  const QList<GraphSeries>& values) {
    drawLowered(painter,
                [&] { OXTMenuExtraContentView::drawVerticalGraphWithOffset(painter, offset, values); });
}

void ExtraLayoutItem::drawPreview(QPainter&) {}

void ExtraLayoutItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawPreview(painter);
}

void ItemLabel::drawPreview(QPainter& painter) {
    if (image().isNull())
        return;
    drawAtPoint(painter, image(), unflippedPoint(QPointF(0, 1), image().height(), height()));
}

} // namespace OXT_NS
