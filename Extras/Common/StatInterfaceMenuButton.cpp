/*
 * Draws a dropdown row as a menu item and runs its action on a click. The button holds the action
 * and its target, the cell the highlight flags; painting asks both, so lighting up takes an
 * action, a live target and a press or highlight.
 */
#include "StatInterfaceMenuButton.h"

#include "StatInterfaceView.h"

#include <QFontMetricsF>
#include <QPainter>

namespace OXT_NS {

StatInterfaceMenuButtonCell::StatInterfaceMenuButtonCell(StatInterfaceMenuButton* button)
    : QObject(button), _button(button) {}

// Grey wins over the highlight: without an action, lit has no effect.
QColor StatInterfaceMenuButtonCell::titleColor(bool hasAction, bool lit) {
    if (hasAction && lit)
        return Qt::white;
    if (!hasAction)
        return QColor::fromRgbF(0.451f, 0.451f, 0.502f);
    return QColor::fromRgbF(0.224f, 0.22f, 0.333f);
}

void StatInterfaceMenuButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame) const {
    const bool hasAction = _button->hasAction();
    const bool lit = _highlighted || _highlighted2 || _button->isDown();
    if (hasAction && lit)
        StatInterfaceView::paintSelection(painter, frame);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    font.setBold(true);
    painter.save();
    painter.setFont(font);
    painter.setPen(titleColor(hasAction, lit));
    // A title wider than the row (an address, a configuration's name) ends in "…".
    const QRectF title(15, frame.y(), frame.width() - 30, frame.height());
    // In a frame 200 wide the title gets 200 - 30 = 170 points from x 15 on. The text is measured
    // with the font it is drawn in, or the cut would miss the edge.
    painter.drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(_button->text(), Qt::ElideRight, title.width()));
    painter.restore();
}

StatInterfaceMenuButton::StatInterfaceMenuButton(QWidget* parent)
    : QAbstractButton(parent), _cell(new StatInterfaceMenuButtonCell(this)) {
    // The guarded pointer turns null when the target is destroyed, so an action that captured the
    // target is not run after that.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_action && _target)
            _action();
    });
}

StatInterfaceMenuButton::StatInterfaceMenuButton(const QRect& frame, const QString& title, QWidget* parent)
    : StatInterfaceMenuButton(parent) {
    setGeometry(frame);
    setText(title);
}

void StatInterfaceMenuButton::setHighlighted(bool highlighted) {
    _cell->setHighlighted(highlighted);
    _cell->setHighlighted2(highlighted);
    update();
}

void StatInterfaceMenuButton::setAction(QObject* target, std::function<void()> action) {
    _target = target;
    // Without a target the action is dropped too, which frees whatever it captured.
    _action = target ? std::move(action) : std::function<void()>();
    update();
}

void StatInterfaceMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    _cell->drawWithFrame(painter, QRectF(rect()));
}

} // namespace OXT_NS
