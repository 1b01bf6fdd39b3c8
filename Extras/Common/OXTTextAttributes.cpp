#include "OXTTextAttributes.h"

#include <QFontMetricsF>
#include <QPainter>

namespace OXT_NS {

namespace {

int drawFlags(const std::optional<Qt::Alignment>& alignment) {
    Qt::Alignment flags = alignment ? *alignment : Qt::Alignment(Qt::AlignLeft);
    if (!(flags & Qt::AlignHorizontal_Mask))
        flags |= Qt::AlignLeft;
    // The platform draws a string from the top of its rectangle.
    if (!(flags & Qt::AlignVertical_Mask))
        flags |= Qt::AlignTop;
    return int(flags);
}

} // namespace

QSizeF OXTTextAttributes::sizeOfString(const QString& text) const {
    // The shadow is drawn beside the text and takes no room of its own.
    return QFontMetricsF(font).size(0, text);
}

void OXTTextAttributes::draw(QPainter& painter, const QRectF& rect, const QString& text) const {
    const int flags = drawFlags(alignment);
    painter.save();
    painter.setFont(font);
    if (shadow) {
        // The offset's y grows upwards; the painter's grows downwards.
        painter.setPen(shadow->color);
        painter.drawText(rect.translated(shadow->offset.x(), -shadow->offset.y()), flags, text);
    }
    painter.setPen(color);
    painter.drawText(rect, flags, text);
    painter.restore();
}

} // namespace OXT_NS
