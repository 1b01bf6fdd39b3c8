#include "MenuBar.h"

#include "NSMenuExtra.h"
#include "NSMenuExtraView.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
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
    layoutExtras();
}

MenuBar::~MenuBar() {
    // The views belong to their extras.
    for (Entry& entry : _entries) {
        if (entry.view && entry.view->parentWidget() == this)
            entry.view->setParent(nullptr);
    }
}

void MenuBar::addExtra(NSMenuExtra* extra) {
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

    int x = barWidth - strip + kPadding;
    bool first = true;
    for (Entry& entry : _entries) {
        NSMenuExtraView* view = entry.extra->view();
        if (entry.view && entry.view != view && entry.view->parentWidget() == this)
            entry.view->setParent(nullptr);
        entry.view = view;
        if (!view)
            continue;
        if (view->parentWidget() != this)
            view->setParent(this);
        const int length = int(std::ceil(entry.extra->length()));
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
    update();
}

int MenuBar::positionOf(const NSMenuExtra* extra) const {
    for (const Entry& entry : _entries) {
        if (entry.extra == extra)
            return entry.view && entry.view->isVisibleTo(this) ? entry.view->x() : -1;
    }
    return -1;
}

void MenuBar::paintEvent(QPaintEvent* event) {
    // The extras repaint over the bar's background whenever they change; the background itself
    // is drawn once per size and copied from then on.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_background.size() != pixels) {
        _background = QPixmap(pixels);
        _background.setDevicePixelRatio(ratio);
        QPainter painter(&_background);
        QLinearGradient gradient(0, 0, 0, kHeight);
        gradient.setColorAt(0, QColor(0xf7, 0xf7, 0xf7));
        gradient.setColorAt(1, QColor(0xdd, 0xdd, 0xdf));
        painter.fillRect(rect(), gradient);
        painter.fillRect(QRect(0, kHeight - 1, width(), 1), QColor(0x9a, 0x9a, 0x9e));
    }
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawPixmap(area, _background,
                       QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect());
}

} // namespace OXT_NS
