#include "NSMenuExtraView.h"

#include "NSMenuExtra.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace {

// A pixel of `source` copied as it is reads the same in `target` as a painter drawing the
// opaque source would leave there: 32-bit RGB into itself or into a 32-bit format with alpha.
bool copiesExactly(QImage::Format source, QImage::Format target) {
    return source == QImage::Format_RGB32 &&
           (target == QImage::Format_RGB32 || target == QImage::Format_ARGB32_Premultiplied ||
            target == QImage::Format_ARGB32);
}

} // namespace

NSMenuExtraView::NSMenuExtraView(const QRect& frame, NSMenuExtra* menuExtra) : _menuExtra(menuExtra) {
    setGeometry(frame);
}

NSMenuExtraView::~NSMenuExtraView() {
    // Children are borrowed: hand them back to their owners instead of deleting them.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        child->setParent(nullptr);
}

void NSMenuExtraView::addSubview(QWidget* subview) {
    if (!subview)
        return;
    subview->setParent(this);
    subview->show();
}

void NSMenuExtraView::removeFromSuperview(QWidget* view) {
    if (view && view->parentWidget())
        view->setParent(nullptr);
}

void NSMenuExtraView::setBackdrop(const QPixmap& backdrop, const QPoint& position) {
    _backdrop = backdrop;
    _backdropPosition = position;
    setAttribute(Qt::WA_OpaquePaintEvent, !_backdrop.isNull());
}

bool NSMenuExtraView::event(QEvent* event) {
    // Under whatever the view and its subclasses draw.
    if (event->type() == QEvent::Paint && !_backdrop.isNull())
        paintBackdrop(static_cast<QPaintEvent*>(event)->region());
    return QWidget::event(event);
}

bool NSMenuExtraView::copiesBackdropInto(const QImage& target) const {
    return copiesInto(_backdrop.toImage(), target);
}

bool NSMenuExtraView::copiesInto(const QImage& source, const QImage& target) const {
    const qreal ratio = _backdrop.devicePixelRatio();
    return !_backdrop.isNull() && ratio >= 1 && ratio == std::floor(ratio) &&
           target.devicePixelRatio() == ratio && !target.paintingActive() && target.isDetached() &&
           copiesExactly(source.format(), target.format());
}

bool NSMenuExtraView::copyBackdrop(QImage& target, const QPoint& origin, const QRegion& region) const {
    const QImage source = _backdrop.toImage();
    if (!copiesInto(source, target))
        return false;
    const int scale = int(_backdrop.devicePixelRatio());
    uchar* const targetBits = target.bits();
    const uchar* const sourceBits = source.constBits();
    const qsizetype targetLine = target.bytesPerLine(), sourceLine = source.bytesPerLine();
    for (const QRect& area : region) {
        QRect to((area.topLeft() + origin) * scale, area.size() * scale);
        const QPoint from = (area.topLeft() + _backdropPosition) * scale - to.topLeft();
        to &= target.rect();
        to &= source.rect().translated(-from);
        if (to.isEmpty())
            continue;
        const size_t bytes = size_t(to.width()) * 4;
        for (int y = to.top(); y <= to.bottom(); ++y)
            std::memcpy(targetBits + y * targetLine + qsizetype(to.left()) * 4,
                        sourceBits + (y + from.y()) * sourceLine + qsizetype(to.left() + from.x()) * 4,
                        bytes);
    }
    return true;
}

void NSMenuExtraView::paintBackdrop(const QRegion& region) {
    // Painting goes to the window's buffer: where that is an image at the same whole pixel
    // ratio, the backdrop's rows are copied straight into it (the same pixels a painter would
    // leave, without setting one up). Not into an image some painter draws on (the view
    // rendered through a caller's painter, which may be transformed or clipped).
    QPoint redirection;
    QPaintDevice* device = redirected(&redirection);
    if (device && device->devType() == QInternal::Image &&
        copyBackdrop(*static_cast<QImage*>(device), -redirection, region))
        return;
    // Elsewhere (pictures of the bar, other pixel ratios, a caller's painter) as the bar draws it.
    const qreal ratio = _backdrop.devicePixelRatio();
    QPainter painter(this);
    const QRect area = region.boundingRect();
    painter.drawPixmap(
        area, _backdrop,
        QRectF(QPointF(area.topLeft() + _backdropPosition) * ratio, QSizeF(area.size()) * ratio).toRect());
}

void NSMenuExtraView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_menuExtra) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (_menuExtra->isMenuDown())
        return;
    _menuExtra->popUpMenu(_menuExtra->menu());
}

void NSMenuExtraView::paintEvent(QPaintEvent*) {}
