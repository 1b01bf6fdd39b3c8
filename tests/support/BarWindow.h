#pragma once

// A window as the menu bar holds an extra: the extra's own view in it, a module's view filling
// that, and the bar's background handed to the extra's view as its backdrop. For tests of what
// a live sample leaves in the window's buffer.

#include "NSMenuExtraView.h"
#include "support/TestEnvironment.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace oxt::test {

class BarWindow {
public:
    // `host` and `view` stay their owners'; the window lets them go before it is destroyed.
    BarWindow(NSMenuExtraView* host, QWidget* view) : _host(host), _view(view) {
        _host->setParent(&_window);
        _host->move(7, 0);
        _host->addSubview(_view);
    }
    ~BarWindow() {
        NSMenuExtraView::removeFromSuperview(_view);
        _host->setParent(nullptr);
    }
    QWidget& window() { return _window; }

    // Shown, and exposed on the display.
    bool show() {
        _window.show();
        return waitUntil([this] { return _window.windowHandle() && _window.windowHandle()->isExposed(); });
    }
    // Both views `width` wide, the window around them, the bar's background (a gradient with a
    // line at the bottom, as the bar makes it) under the extra's view; all repainted.
    void layOut(int width) {
        const QSize size(width, 22);
        _view->resize(size);
        _host->resize(size);
        _window.resize(size + QSize(15, 0));
        QPixmap ground(_window.size());
        QPainter painter(&ground);
        QLinearGradient gradient(0, 0, 0, 22);
        gradient.setColorAt(0, QColor(0xf7, 0xf7, 0xf7));
        gradient.setColorAt(1, QColor(0xdd, 0xdd, 0xdf));
        painter.fillRect(ground.rect(), gradient);
        painter.fillRect(QRect(0, 21, ground.width(), 1), QColor(0x9a, 0x9a, 0x9e));
        painter.end();
        _host->setBackdrop(ground, _host->pos());
        _window.repaint();
    }

private:
    QWidget _window;
    NSMenuExtraView* _host;
    QWidget* _view;
};

} // namespace oxt::test
