#include "NSMenuExtraView.h"

#include "NSMenuExtra.h"

#include <QMouseEvent>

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
