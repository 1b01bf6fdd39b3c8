/*
 * Lays the extras' views out in one row and paints the gradient behind them. Changes meet in
 * layoutExtras: adding or removing an extra, or one of its change signals, sizes the bar anew,
 * places the views and hands them their part of the background. _entries keeps the order and holds
 * plain pointers, so an extra has to leave through removeExtra before it is destroyed, or the next
 * layout would read a dead one. The views are borrowed: children of the bar while in it, detached
 * on leaving.
 */
#include "MenuBar.h"

#include "NSMenuExtra.h"
#include "NSMenuExtraView.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

MenuBar::MenuBar(bool onScreen) : _onScreen(onScreen) {
    setWindowTitle(QStringLiteral("Menu bar"));
    if (_onScreen) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_X11NetWmWindowTypeDock);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // The background covers every pixel of the bar with opaque colour: nothing needs painting
    // under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    layoutExtras();
}

MenuBar::~MenuBar() {
    // The views belong to their extras.
    for (Entry& entry : _entries) {
        takeBackdrop(entry.view);
        // A widget deletes its children with itself, so a view still parented here is detached;
        // one that moved elsewhere is left alone.
        if (entry.view && entry.view->parentWidget() == this)
            entry.view->setParent(nullptr);
    }
}

void MenuBar::addExtra(NSMenuExtra* extra) {
    // A second entry for the same extra would connect its signals twice and count its width twice.
    if (!extra ||
        std::any_of(_entries.begin(), _entries.end(), [extra](const Entry& e) { return e.extra == extra; }))
        return;
    _entries.push_back({extra, nullptr});
    connect(extra, &NSMenuExtra::lengthChanged, this, &MenuBar::layoutExtras);
    connect(extra, &NSMenuExtra::viewChanged, this, &MenuBar::layoutExtras);
    layoutExtras();
}

void MenuBar::removeExtra(NSMenuExtra* extra) {
    auto found =
        std::find_if(_entries.begin(), _entries.end(), [extra](const Entry& e) { return e.extra == extra; });
    if (found == _entries.end())
        return;
    disconnect(extra, nullptr, this, nullptr);
    takeBackdrop(found->view);
    if (found->view && found->view->parentWidget() == this)
        found->view->setParent(nullptr);
    _entries.erase(found);
    layoutExtras();
}

int MenuBar::stripWidth() const {
    int width = 0, shown = 0;
    for (const Entry& entry : _entries) {
        const int length = int(std::ceil(entry.extra->length()));
        if (length <= 0)
            continue;
        // The gap goes before each shown extra but the first: lengths 24.5 and 30 give 25 + (30 +
        // 8) + 2 * 8 = 79.
        width += length + (shown++ ? kGap : 0);
    }
    return width + 2 * kPadding;
}

void MenuBar::layoutExtras() {
    const int strip = stripWidth();
    int barWidth = strip;
    QPoint origin(0, 0);
    if (_onScreen) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            origin = area.topLeft();
            barWidth = std::max(strip, area.width());
        }
    }
    setGeometry(QRect(origin, QSize(barWidth, kHeight)));
    setFixedSize(barWidth, kHeight);

    // The strip ends at the bar's right edge: a bar of 1920 and a strip of 79 put the first view
    // at 1920 - 79 + 8 = 1849. Headless, both widths are equal and x starts at kPadding.
    int x = barWidth - strip + kPadding;
    bool first = true;
    for (Entry& entry : _entries) {
        NSMenuExtraView* view = entry.extra->view();
        // The extra has swapped its view. If the old one is already deleted, the QPointer reads
        // null and nothing is left to detach.
        if (entry.view && entry.view != view) {
            takeBackdrop(entry.view);
            if (entry.view->parentWidget() == this)
                entry.view->setParent(nullptr);
        }
        entry.view = view;
        if (!view)
            continue;
        if (view->parentWidget() != this)
            view->setParent(this);
        const int length = int(std::ceil(entry.extra->length()));
        // The same test as in stripWidth: both must skip the same extras, or the views would not
        // fit the measured strip.
        if (length <= 0) {
            view->hide();
            continue;
        }
        if (!first)
            x += kGap;
        first = false;
        view->move(x, 0);
        view->show();
        x += length;
    }
    makeBackground();
    // Needed even when the background stayed the same, since a view may now lie over another part
    // of it.
    handBackdrops();
    update();
}

void MenuBar::takeBackdrop(NSMenuExtraView* view) {
    if (view)
        view->setBackdrop(QPixmap(), QPoint());
}

void MenuBar::handBackdrops() {
    for (Entry& entry : _entries) {
        if (entry.view && entry.view->parentWidget() == this)
            entry.view->setBackdrop(_background, entry.view->pos());
    }
}

bool MenuBar::makeBackground() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_background.size() == pixels && _background.devicePixelRatio() == ratio)
        return false;
    _background = QPixmap(pixels);
    _background.setDevicePixelRatio(ratio);
    QPainter painter(&_background);
    QLinearGradient gradient(0, 0, 0, kHeight);
    gradient.setColorAt(0, QColor(0xf7, 0xf7, 0xf7));
    gradient.setColorAt(1, QColor(0xdd, 0xdd, 0xdf));
    painter.fillRect(rect(), gradient);
    painter.fillRect(QRect(0, kHeight - 1, width(), 1), QColor(0x9a, 0x9a, 0x9e));
    return true;
}

void MenuBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (makeBackground())
        handBackdrops();
}

// A hidden view, as of an extra of length 0, also gives -1. The bar itself need not be shown for a
// position to be found.
int MenuBar::positionOf(const NSMenuExtra* extra) const {
    for (const Entry& entry : _entries) {
        if (entry.extra == extra)
            return entry.view && entry.view->isVisibleTo(this) ? entry.view->x() : -1;
    }
    return -1;
}

void MenuBar::paintEvent(QPaintEvent* event) {
    // The background is drawn once per size and copied from then on. The extras' views lay
    // their part of it under themselves (see handBackdrops), so a repaint of an extra comes
    // here only for what lies outside every view.
    if (makeBackground())
        handBackdrops();
    // The target is in widget units, the source in the pixmap's pixels: at ratio 2 an area at x
    // 100, 50 wide, is read from x 200, 100 wide.
    const qreal ratio = _background.devicePixelRatio();
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawPixmap(area, _background,
                       QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect());
}

} // namespace OXT_NS
