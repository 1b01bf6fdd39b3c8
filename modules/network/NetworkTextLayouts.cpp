#include "NetworkTextLayouts.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace OXT_NS {

namespace {

// The strings of the last few samples: two rates, and the few values an idle or steady link
// goes back and forth between.
constexpr size_t kKeptLayouts = 8;

} // namespace

struct NetworkTextLayouts::Layout {
    QFont font;
    int dpi = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QString text;
    QTextLayout layout;
    // The line's natural width and height (the text's bounds) and its advance.
    qreal width = 0;
    qreal height = 0;
    qreal advance = 0;
};

NetworkTextLayouts::NetworkTextLayouts() = default;
NetworkTextLayouts::~NetworkTextLayouts() = default;

void NetworkTextLayouts::clear() {
    _layouts.clear();
}

bool NetworkTextLayouts::laysOut(const QPainter& painter, const OXTTextAttributes& attributes,
                                 const QString& text) {
    if (!attributes.alignment || text.isEmpty())
        return false;
    const Qt::Alignment alignment = *attributes.alignment;
    if (alignment != Qt::AlignRight && alignment != (Qt::AlignRight | Qt::AlignTop))
        return false;
    // Right to left, the painter swaps the alignment.
    if (painter.layoutDirection() == Qt::RightToLeft)
        return false;
    // Spaces, tabs and line breaks are rewritten or measured apart by drawText; length variants
    // (U+009C) choose a string first.
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSpace() || c.unicode() == 0x9c; });
}

const NetworkTextLayouts::Layout& NetworkTextLayouts::layoutFor(const QPainter& painter,
                                                                const QString& text) {
    const QFont& font = painter.font();
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    const Qt::LayoutDirection direction = painter.layoutDirection();
    for (const auto& kept : _layouts)
        if (kept->text == text && kept->dpi == dpi && kept->direction == direction && kept->font == font)
            return *kept;
    if (_layouts.size() >= kKeptLayouts)
        _layouts.erase(_layouts.begin());

    auto made = std::make_unique<Layout>();
    made->font = font;
    made->dpi = dpi;
    made->direction = direction;
    made->text = text;
    // As drawText lays out a rectangle's text: the painter's font and direction, left-aligned
    // (the alignment is applied when drawing), one line as wide as it needs.
    made->layout.setText(text);
    made->layout.setFont(font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    made->layout.setTextOption(option);
    made->layout.setCacheEnabled(true);
    made->layout.beginLayout();
    QTextLine line = made->layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        made->width = std::max<qreal>(0, line.naturalTextWidth());
        made->height = line.height();
    }
    made->layout.endLayout();
    if (made->layout.lineCount() > 0)
        made->advance = made->layout.lineAt(0).horizontalAdvance();
    _layouts.push_back(std::move(made));
    return *_layouts.back();
}

void NetworkTextLayouts::draw(QPainter& painter, const OXTTextAttributes& attributes, const QRectF& rect,
                              const QString& text) {
    if (!laysOut(painter, attributes, text)) {
        attributes.draw(painter, rect, text);
        return;
    }
    painter.save();
    painter.setFont(attributes.font);
    const Layout& laidOut = layoutFor(painter, text);
    const auto drawInto = [&](const QRectF& r) {
        if (laidOut.layout.lineCount() == 0)
            return;
        // Right-aligned at the top; a text larger than its rectangle is clipped to it.
        const QRectF bounds(r.x() + (r.width() - laidOut.width), r.y(), laidOut.width, laidOut.height);
        const bool clip = !r.contains(bounds);
        if (clip) {
            painter.save();
            painter.setClipRect(r, Qt::IntersectClip);
        }
        laidOut.layout.lineAt(0).draw(&painter, QPointF(r.x() + (r.width() - laidOut.advance), r.y()));
        if (clip)
            painter.restore();
    };
    if (attributes.shadow) {
        // The offset's y grows upwards; the painter's grows downwards.
        painter.setPen(attributes.shadow->color);
        drawInto(rect.translated(attributes.shadow->offset.x(), -attributes.shadow->offset.y()));
    }
    painter.setPen(attributes.color);
    drawInto(rect);
    painter.restore();
}

} // namespace OXT_NS
