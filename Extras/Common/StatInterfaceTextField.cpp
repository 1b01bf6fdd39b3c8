/*
 * Shows row text in one of two colours and cuts it only while painting, so text() stays whole for
 * callers. The constructor and awakeFromNib store the palette's colour as the default; applyColor
 * later writes that or white back into the palette.
 */
#include "StatInterfaceTextField.h"

#include <QPainter>
#include <QStyle>

namespace OXT_NS {

StatInterfaceTextField::StatInterfaceTextField(QWidget* parent) : QLabel(parent) {
    // Rows show texts of others (process names, device names): never read as markup.
    setTextFormat(Qt::PlainText);
    _defaultColor = palette().color(foregroundRole());
}

void StatInterfaceTextField::awakeFromNib() {
    // Must run while the row is not highlighted, or white would be stored as the default.
    _defaultColor = palette().color(foregroundRole());
}

void StatInterfaceTextField::setHighlighted(bool highlighted) {
    _highlighted = highlighted;
    applyColor();
}

void StatInterfaceTextField::setStringValue(const QString& value) {
    setText(value.isNull() ? QStringLiteral("") : value);
}

QString StatInterfaceTextField::shownText() const {
    const QString full = text();
    // Wrapped or multi-line text is left whole; the cut is for a single line.
    if (wordWrap() || full.contains(u'\n'))
        return full;
    return fontMetrics().elidedText(full, Qt::ElideRight, contentsRect().width());
}

void StatInterfaceTextField::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    // Text that fits is left to QLabel; only a cut line is drawn by hand.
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
