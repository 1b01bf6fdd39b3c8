/*
 * Connects a small button to the launcher through its cell: setTag fetches the icon and the
 * enabled state for a tag, a click launches that tag, and painting passes through the cell with
 * the pressed state. Until setTag runs the tag is 0, which the launcher does not know, so nothing
 * is drawn or started.
 */
#include "StatInterfaceButton.h"

#include "StatInterfaceLauncher.h"

#include <QPainter>

namespace OXT_NS {

StatInterfaceButtonCell::StatInterfaceButtonCell(StatInterfaceButton* button)
    : QObject(button), _button(button) {
    // The cell is its own target.
    connect(button, &QAbstractButton::clicked, this, &StatInterfaceButtonCell::openApp);
}

void StatInterfaceButtonCell::setTag(int tag) {
    _tag = tag;
    _button->setIcon(launcherIconForTag(tag));
    // A tool that is not installed is shown, not hidden: its button stays visible, disabled.
    _button->setEnabled(launcherCommandForTag(tag).has_value());
    _button->update();
}

void StatInterfaceButtonCell::openApp() {
    launchTag(_tag);
}

void StatInterfaceButtonCell::drawWithFrame(QPainter& painter, const QRectF&, bool pressed) const {
    const QIcon icon = _button->icon();
    // Asking is enough to run a launcher icon's theme lookup, so the first paint can bear that
    // cost.
    if (icon.isNull())
        return;
    painter.save();
    painter.setOpacity(pressed ? 0.7 : 1.0);
    icon.paint(&painter, QRect(0, 0, 20, 20), Qt::AlignCenter,
               _button->isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.restore();
}

StatInterfaceButton::StatInterfaceButton(QWidget* parent)
    : QAbstractButton(parent), _cell(new StatInterfaceButtonCell(this)) {
    resize(20, 20);
}

void StatInterfaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    _cell->drawWithFrame(painter, rect(), isDown());
}

} // namespace OXT_NS
