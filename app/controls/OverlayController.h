#pragma once

// The overlay of the preferences window: a transparent layer exactly over the main window that
// shows one view at a time (the installer, the fan-rule editor, the clock-format editor), fades
// in and out and takes the keyboard while it shows. A view shown in it stays its owner's: the
// overlay only holds it while showing it and hands it back (no parent) when it is removed. Also
// the overlay's background views and the tips viewer with its page control. Main thread only.

#include "OXTNamespace.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace OXT_NS {

class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    explicit OverlayWindow(QWidget* parent = nullptr);
    QWidget* contentView() const { return _content; }

private:
    QWidget* _content;
};

class OverlayController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 836;
    static constexpr int kHeight = 555;

    static OverlayController* sharedOverlayController();
    static void resetSharedOverlayController();

    OverlayController();
    ~OverlayController() override;

    void showWithView(QWidget* view);
    // Hides it with a fade (animatedClose).
    void remove();
    void animatedClose();
    void removeViews();

    QWidget* parentWindow() const { return _parentWindow; }
    void setParentWindow(QWidget* window);

    OverlayWindow* window() const { return _window; }
    // Attached to the parent window and showing (or fading out).
    bool isAttached() const;
    // A fade in or out is under way.
    bool isFading() const;

    // Where a view of `size` sits: centred across, 22 points above the centre (below the 44-point
    // title bar), rounded to whole points.
    static QPoint placementFor(const QSize& size);

private:
    // Fades the overlay from `from` to `to`, then runs `done`. The opacity effect lives only while
    // the fade runs: views under an effect are drawn through it into a picture of their own, and
    // on a real display the scroll areas among them (token fields, lists) then show stale rows.
    void fade(qreal from, qreal to, int ms, std::function<void()> done = {});
    void endFade();
    void detach();
    QPointer<QWidget> _parentWindow;
    QPointer<OverlayWindow> _window;
    QPointer<QGraphicsOpacityEffect> _opacity;
    QPointer<QPropertyAnimation> _fade;
};

// Backgrounds of the overlay's views.
class OverlayBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TransparentOverlay : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class AboutBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TipsBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TLVPageControl;

class TLVPageControlDelegate {
public:
    virtual ~TLVPageControlDelegate() = default;
    virtual void pageControlSelectedPage(TLVPageControl* control, int page) = 0;
};

class TLVPageControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIndicatorWidth = 19;
    explicit TLVPageControl(QWidget* parent = nullptr);

    int pages() const { return _pages; }
    void setPages(int pages) {
        _pages = pages;
        update();
    }
    int selectedPage() const { return _selectedPage; }
    TLVPageControlDelegate* delegate() const { return _delegate; }
    void setDelegate(TLVPageControlDelegate* delegate) { _delegate = delegate; }

    // The x of the first indicator.
    int firstIndicatorX() const;
    // The page whose indicator a click at `x` hits (the lower one on a boundary); -1 for none.
    int pageAt(qreal x) const;
    void clickAt(qreal x);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int _selectedPage = 0;
    int _pages = 4;
    TLVPageControlDelegate* _delegate = nullptr;
};

// Four help pictures with a page control; moving between them slides them sideways.
class TipsController : public QObject, public TLVPageControlDelegate {
    Q_OBJECT
public:
    static constexpr int kTipWidth = 535;
    static constexpr int kTipHeight = 279;

    explicit TipsController(QWidget* parent = nullptr);
    ~TipsController() override;

    void setup();
    void selectTip(int page);
    void pageControlSelectedPage(TLVPageControl* control, int page) override;

    QWidget* view() const { return _view; }
    QLabel* tip(int index) const { return _tips[size_t(index)]; }
    TLVPageControl* pageControl() const { return _pageControl; }
    int oldPage() const { return _oldPage; }

    void help();
    void twitter();

private:
    QPointer<QWidget> _view;
    QWidget* _tipsView = nullptr;
    TLVPageControl* _pageControl = nullptr;
    std::array<QLabel*, 4> _tips{};
    int _oldPage = -1;
};

} // namespace OXT_NS
