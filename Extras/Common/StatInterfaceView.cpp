#include "StatInterfaceView.h"

#include "OXTTextAttributes.h"
#include "TLVImage.h"

#include <QLinearGradient>
#include <QPainter>

namespace OXT_NS {

StatInterfaceView::StatInterfaceView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

void StatInterfaceView::setHighlighted(bool highlighted) {
    _highlighted = highlighted;
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->metaObject()->indexOfProperty("highlighted") >= 0)
            child->setProperty("highlighted", highlighted);
    }
}

void StatInterfaceView::paintEvent(QPaintEvent*) {
    if (!_highlightable || !_highlighted)
        return;
    QPainter painter(this);
    paintSelection(painter);
}

void StatInterfaceView::paintSelection(QPainter& painter) {
    const QRectF rect(0, 0, width(), height());
    // The light colour is always at the top.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.318f, 0.439f, 0.965f));
    gradient.setColorAt(1, QColor::fromRgbF(0.102f, 0.263f, 0.953f));
    painter.fillRect(rect, gradient);
}

void HeaderView::setTitle(const QString& title) {
    _title = title;
    update();
}

void HeaderView::paintEvent(QPaintEvent* event) {
    StatInterfaceFlippedView::paintEvent(event);
    QPainter painter(this);
    const QImage source = imageNamed(QStringLiteral("stats-header.tiff"));
    if (const TLVImage* image = TLVImage::threePartImageFromImage(source, 112))
        image->drawInRect(painter, QRectF(0, 0, width(), 21));
    OXTTextAttributes attributes;
    attributes.font = QFont(QStringLiteral("Helvetica"));
    attributes.font.setPixelSize(12);
    attributes.color = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.9f);
    attributes.alignment = Qt::AlignHCenter | Qt::AlignTop;
    attributes.shadow = TextShadow{QPointF(0, -1), QColor::fromRgbF(1, 1, 1, 0.9f)};
    attributes.draw(painter, QRectF(0, 3, width(), 17), _title);
}

} // namespace OXT_NS
