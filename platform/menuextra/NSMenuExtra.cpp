/*
 * Holds an extra's view, length and open menu, with signals when the view or length changes.
 * popUpMenu records the menu and raises the down flag; the menu's aboutToHide handler lowers it
 * again. The base supplies no menu, and popUpMenu ignores null.
 */
#include "NSMenuExtra.h"

#include "NSMenuExtraView.h"

#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

NSMenuExtra::NSMenuExtra() = default;

NSMenuExtra::~NSMenuExtra() {
    // Hiding now lets the aboutToHide handler run while the members it uses still exist.
    if (_openMenu)
        _openMenu->hide();
}

bool NSMenuExtra::initWithBundle(const MenuExtraBundle& bundle) {
    _bundle = bundle;
    setView(std::make_unique<NSMenuExtraView>(QRect(), this));
    return true;
}

void NSMenuExtra::setView(std::unique_ptr<NSMenuExtraView> view) {
    if (view.get() == _view.get())
        return;
    // This destroys the old view before the signal, so listeners must fetch view() afresh.
    _view = std::move(view);
    emit viewChanged();
}

void NSMenuExtra::setLength(double length) {
    if (length == _length)
        return;
    _length = length;
    emit lengthChanged();
}

QMenu* NSMenuExtra::menu() {
    return nullptr;
}

void NSMenuExtra::drawMenuBackground(QPainter& painter, bool down) {
    if (!down || !_view)
        return;
    // The bar's selection: a blue band, lighter at the top.
    const QRectF rect(0, 0, _view->width(), _view->height());
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.318f, 0.439f, 0.965f));
    gradient.setColorAt(1, QColor::fromRgbF(0.102f, 0.263f, 0.953f));
    painter.fillRect(rect, gradient);
}

void NSMenuExtra::willUnload() {
    if (_openMenu)
        _openMenu->hide();
}

QString NSMenuExtra::word() const {
    return {};
}

void NSMenuExtra::popUpMenu(QMenu* menu) {
    if (!menu || !_view)
        return;
    // Hide the previous menu first: its handler runs at once and lowers the flag, which would undo
    // setMenuDown(true) if it came later.
    if (_openMenu && _openMenu != menu)
        _openMenu->hide();
    _openMenu = menu;
    setMenuDown(true);
    connect(
        menu, &QMenu::aboutToHide, this,
        [this, menu] {
            if (_openMenu == menu)
                _openMenu = nullptr;
            setMenuDown(false);
        },
        Qt::SingleShotConnection);
    menu->popup(_view->mapToGlobal(QPoint(0, _view->height())));
}

void NSMenuExtra::setMenuDown(bool down) {
    _menuDown = down;
    if (_view)
        _view->update();
}
