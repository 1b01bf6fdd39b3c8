#include "StatInterfaceTextField.h"

#include "StatInterfaceView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

StatInterfaceTextField::StatInterfaceTextField(QWidget* parent) : QLabel(parent) {
    // Rows show texts of others (process names, device names): never read as markup.
    setTextFormat(Qt::PlainText);
    _defaultColor = palette().color(foregroundRole());
}

void StatInterfaceTextField::awakeFromNib() {
    _defaultColor = palette().color(foregroundRole());
}

void StatInterfaceTextField::setHighlighted(bool highlighted) {
    _highlighted = highlighted;
    applyColor();
}

void StatInterfaceTextField::setStringValue(const QString& value) {
    const QString shown = value.isNull() ? QStringLiteral("") : value;
    if (shown == text())
        return;
    setText(shown);
    if (auto* row = qobject_cast<StatInterfaceView*>(parentWidget()))
        row->layoutLines();
}

int StatInterfaceTextField::textWidth() const {
    // Eliding measures in whole points: a width from the exact advance, rounded up, never elides.
    const QString full = text();
    const int exact = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full)));
    return std::max(exact, fontMetrics().horizontalAdvance(full)) + width() - contentsRect().width();
}

QString StatInterfaceTextField::shownText() const {
    const QString full = text();
    if (wordWrap() || full.contains(u'\n'))
        return full;
    return fontMetrics().elidedText(full, Qt::ElideRight, contentsRect().width());
}

void StatInterfaceTextField::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

void StatInterfaceTextField::setDefaultColor(const QColor& color) {
    _defaultColor = color;
    applyColor();
}

void StatInterfaceTextField::applyColor() {
    QPalette colors = palette();
    colors.setColor(foregroundRole(), _highlighted ? QColor(Qt::white) : _defaultColor);
    setPalette(colors);
}

} // namespace OXT_NS
