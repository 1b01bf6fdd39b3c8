#include "StatInterfaceView.h"

#include "OXTLocalizedString.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLinearGradient>
#include <QMetaMethod>
#include <QPainter>

#include <cmath>

namespace OXT_NS {

StatInterfaceView::StatInterfaceView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

StatInterfaceView::StatInterfaceView(QWidget* parent) : QWidget(parent) {}

void StatInterfaceView::setHighlighted(bool highlighted) {
    _highlighted = highlighted;
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->metaObject()->indexOfProperty("highlighted") >= 0)
            child->setProperty("highlighted", highlighted);
    }
    update();
}

void StatInterfaceView::localizeWithBundle(const QString& table) {
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        localizeView(child, table);
}

void StatInterfaceView::localizeView(QWidget* view, const QString& table) {
    if (!view)
        return;
    if (auto* label = qobject_cast<QLabel*>(view)) {
        if (!label->text().isEmpty())
            label->setText(OXTLocalizedString(label->text(), QString(), table));
    } else if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        if (!button->text().isEmpty())
            button->setText(OXTLocalizedString(button->text(), QString(), table));
    }
    const auto children = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        localizeView(child, table);
}

// The system's blue control tint; this desktop has no other.
QColor StatInterfaceView::selectionLightColor() {
    return QColor::fromRgbF(0.318f, 0.439f, 0.965f);
}

QColor StatInterfaceView::selectionDarkColor() {
    return QColor::fromRgbF(0.102f, 0.263f, 0.953f);
}

void StatInterfaceView::paintSelection(QPainter& painter, const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, selectionLightColor());
    gradient.setColorAt(1, selectionDarkColor());
    painter.fillRect(rect, gradient);
}

void StatInterfaceView::paintEvent(QPaintEvent*) {
    if (!_highlightable || !_highlighted)
        return;
    QPainter painter(this);
    // The height cut to whole points; an unflipped view keeps its selection at the bottom.
    const qreal h = std::floor(qreal(height()));
    paintSelection(painter, QRectF(0, isFlipped() ? 0 : height() - h, width(), h));
}

void awakeFromNib(QWidget* root) {
    if (!root)
        return;
    const QMetaObject* meta = root->metaObject();
    const int index = meta->indexOfMethod("awakeFromNib()");
    if (index >= 0)
        meta->method(index).invoke(root, Qt::DirectConnection);
    const auto children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        awakeFromNib(child);
}

} // namespace OXT_NS
