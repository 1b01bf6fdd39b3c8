/*
 * Shows one borrowed view at a time in a layer over the preferences window, and draws the
 * backgrounds and sliding help pictures used with it. showWithView puts the view into the window's
 * content widget and fades it in; animatedClose fades out and then detach hides the window and
 * gives the view back. Both go through fade and endFade, which share one animation and one opacity
 * effect, so a new step first ends the one under way. setParentWindow has to come before the first
 * showWithView, which otherwise does nothing. Separately, a click in the page control reaches
 * TipsController through the delegate and slides the pictures.
 */
#include "OverlayController.h"

#include "AppImages.h"
#include "AppSettings.h"
#include "TLVImage.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <cmath>

namespace OXT_NS {

namespace {

constexpr int kOverlayFadeInMs = 100;
constexpr int kOverlayFadeOutMs = 200;
constexpr int kSlideMs = 400;
constexpr int kTitleBarHeight = 44;

// The instance is made on first request and dropped by a reset, after which the next request
// builds a new one. Pointers taken before a reset must not be kept.
std::unique_ptr<OverlayController>& sharedOverlay() {
    static std::unique_ptr<OverlayController> instance;
    return instance;
}

} // namespace

OverlayWindow::OverlayWindow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    resize(OverlayController::kWidth, OverlayController::kHeight);
    _content = new QWidget(this);
    _content->setGeometry(0, 0, OverlayController::kWidth, OverlayController::kHeight);
}

OverlayController* OverlayController::sharedOverlayController() {
    if (!sharedOverlay())
        sharedOverlay() = std::make_unique<OverlayController>();
    return sharedOverlay().get();
}

void OverlayController::resetSharedOverlayController() {
    sharedOverlay().reset();
}

OverlayController::OverlayController() = default;

OverlayController::~OverlayController() {
    // The overlay window is a child of the parent window and may have been deleted with it; the
    // pointer is then null. Otherwise the views are given back first, because deleting the window
    // would delete them too.
    if (_window) {
        removeViews();
        delete _window.data();
    }
}

// Takes effect at the next showWithView, which rebuilds the overlay window when its parent is a
// different one.
void OverlayController::setParentWindow(QWidget* window) {
    _parentWindow = window;
}

// A view of 400 by 300 gets x = 436 / 2 = 218; from the bottom it is 299 / 2 = 149.5, rounded to
// 150, so y = 555 - 150 - 300 = 105.
QPoint OverlayController::placementFor(const QSize& size) {
    const int x = int(std::lround((kWidth - size.width()) / 2.0));
    // Measured from the bottom: half of the height and the title bar, less the view's height.
    const int fromBottom = int(std::lround((kHeight + kTitleBarHeight - size.height()) / 2.0));
    return QPoint(x, kHeight - fromBottom - size.height());
}

bool OverlayController::isAttached() const {
    return _window && _window->isVisible();
}

void OverlayController::removeViews() {
    if (!_window)
        return;
    // A copy of the list, since taking a child's parent away changes the content widget's own list
    // during the loop.
    const QObjectList children = _window->contentView()->children();
    for (QObject* child : children)
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->setParent(nullptr);
        }
}

bool OverlayController::isFading() const {
    return _fade && _fade->state() == QAbstractAnimation::Running;
}

void OverlayController::showWithView(QWidget* view) {
    if (!view || !_parentWindow)
        return;
    // A window under another parent can't be reused. Its views are taken out before it is deleted,
    // so they survive.
    if (!_window || _window->parentWidget() != _parentWindow) {
        if (_window) {
            removeViews();
            delete _window.data();
        }
        _window = new OverlayWindow(_parentWindow);
        _window->hide();
    }
    // Read before the views are swapped: an overlay already on screen changes its content without
    // a new fade.
    const bool attached = isAttached();
    removeViews();
    _window->setGeometry(0, 0, kWidth, kHeight);
    view->setParent(_window->contentView());
    view->move(placementFor(view->size()));
    view->show();
    // Also cancels a fade out in progress, so its detach never runs and the new view stays, fully
    // opaque.
    endFade();
    if (attached)
        return;
    _window->show();
    _window->raise();
    _window->setFocus();
    fade(0.0, 1.0, kOverlayFadeInMs);
}

void OverlayController::remove() {
    animatedClose();
}

void OverlayController::animatedClose() {
    if (!isAttached())
        return;
    // Starts from the opacity reached so far, so closing at 0.4 during the fade in goes on from
    // 0.4 without a jump. It must be read before endFade, which clears the effect.
    const qreal from = _opacity ? _opacity->opacity() : 1.0;
    endFade();
    fade(from, 0.0, kOverlayFadeOutMs, [this] { detach(); });
}

void OverlayController::fade(qreal from, qreal to, int ms, std::function<void()> done) {
    _opacity = new QGraphicsOpacityEffect(_window);
    _opacity->setOpacity(from);
    _window->setGraphicsEffect(_opacity);
    auto* animation = new QPropertyAnimation(_opacity.data(), "opacity", _window);
    animation->setDuration(ms);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // The effect is removed before `done` runs. In a fade out `done` hides the window within the
    // same call, so the overlay isn't repainted opaque in between.
    connect(animation, &QPropertyAnimation::finished, this, [this, done = std::move(done)] {
        _fade = nullptr; // it has ended: nothing to stop
        endFade();
        if (done)
            done();
    });
    _fade = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverlayController::endFade() {
    if (_fade) {
        // Stopped, not finished: no end step runs.
        _fade->disconnect(this);
        _fade->stop();
    }
    _fade = nullptr;
    // The effect goes with the fade (the window deletes it), and the overlay draws directly again.
    if (_window && _window->graphicsEffect())
        _window->setGraphicsEffect(nullptr);
    _opacity = nullptr;
}

// The window is kept, hidden and empty, for the next showWithView under the same parent.
void OverlayController::detach() {
    if (!_window)
        return;
    _window->hide();
    removeViews();
    if (_parentWindow)
        _parentWindow->activateWindow();
}

// ---- Backgrounds ----

void OverlayBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (const TLVImage* image = TLVImage::threePartImageFromImageTopCapHeight(
            AppImages::named(QStringLiteral("prefs-overlay")), 220, 53))
        image->drawInRect(p, QRectF(rect()));
}

void TransparentOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawAtPoint(p, AppImages::named(QStringLiteral("installer-darken.png")), QPointF(0, 0));
}

void AboutBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawAtPoint(p, AppImages::named(QStringLiteral("about-oxtalmenus")), QPointF(0, 0));
}

void TipsBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawAtPoint(p, AppImages::named(QStringLiteral("prefs-help-background")), QPointF(0, 0));
}

// ---- Page control ----

TLVPageControl::TLVPageControl(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kIndicatorWidth);
}

// With a width of 555 and four pages this is 277 - 38 = 239, so the indicators cover 239 to 315.
int TLVPageControl::firstIndicatorX() const {
    return width() / 2 - (_pages * kIndicatorWidth) / 2;
}

int TLVPageControl::pageAt(qreal x) const {
    const int x0 = firstIndicatorX();
    for (int i = 0; i < _pages; ++i)
        if (x0 + kIndicatorWidth * i <= x && x <= x0 + kIndicatorWidth * (i + 1))
            return i;
    return -1;
}

void TLVPageControl::clickAt(qreal x) {
    const int page = pageAt(x);
    if (page < 0 || page == _selectedPage)
        return;
    // The delegate is told before the selection changes, so selectedPage() still gives the old
    // page during the call.
    if (_delegate)
        _delegate->pageControlSelectedPage(this, page);
    _selectedPage = page;
    update();
}

void TLVPageControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int x0 = firstIndicatorX();
    for (int i = 0; i < _pages; ++i)
        drawAtPoint(p,
                    AppImages::named(i == _selectedPage ? QStringLiteral("prefs-help-pageindicator-on")
                                                        : QStringLiteral("prefs-help-pageindicator")),
                    QPointF(x0 + kIndicatorWidth * i, 0));
}

void TLVPageControl::mousePressEvent(QMouseEvent* event) {
    clickAt(event->position().x());
}

// ---- Tips ----

TipsController::TipsController(QWidget* parent) : QObject(parent) {
    auto* view = new TipsBackground(parent);
    view->setFixedSize(555, 310);
    _view = view;
    _tipsView = new QWidget(view);
    _tipsView->setGeometry(10, 4, kTipWidth, kTipHeight);
    _pageControl = new TLVPageControl(view);
    _pageControl->setGeometry(0, 285, 555, TLVPageControl::kIndicatorWidth);
    setup();
}

TipsController::~TipsController() = default;

// The four pictures lie on top of each other. With no old page, selectTip(0) shows the first at
// once and hides the others.
void TipsController::setup() {
    for (int i = 0; i < 4; ++i) {
        auto* tip = new QLabel(_tipsView);
        tip->setGeometry(0, 0, kTipWidth, kTipHeight);
        tip->setPixmap(QPixmap::fromImage(AppImages::named(QStringLiteral("prefs-help-%1").arg(i + 1))));
        _tips[size_t(i)] = tip;
    }
    _pageControl->setDelegate(this);
    _oldPage = -1;
    selectTip(0);
}

// Going from page 0 to 2 hides tips 1 and 3, starts tip 2 at x = 535 and slides it to 0 while tip
// 0 leaves to -535, where the tips view clips it. Choosing the current page again finds no old tip
// and just puts it in place. A page outside 0 to 3 leaves the old page as it was.
void TipsController::selectTip(int page) {
    QLabel* newTip = nullptr;
    QLabel* oldTip = nullptr;
    for (int i = 0; i < 4; ++i) {
        if (i == page)
            newTip = _tips[size_t(i)];
        else if (i == _oldPage)
            oldTip = _tips[size_t(i)];
        else
            _tips[size_t(i)]->hide();
    }
    if (!newTip)
        return;
    const QRect home(0, 0, kTipWidth, kTipHeight);
    if (!oldTip) {
        newTip->setGeometry(home);
        newTip->show();
    } else {
        const bool forward = _oldPage < page;
        newTip->setGeometry(home.translated(forward ? kTipWidth : -kTipWidth, 0));
        newTip->show();
        auto* group = new QParallelAnimationGroup(this);
        auto slide = [&](QWidget* tip, const QRect& to) {
            // No start value is set, so each slide begins at the tip's current geometry; the new
            // tip must be placed at the side beforehand.
            auto* move = new QPropertyAnimation(tip, "geometry", group);
            move->setDuration(kSlideMs);
            move->setEasingCurve(QEasingCurve::InOutQuad);
            move->setEndValue(to);
            group->addAnimation(move);
        };
        slide(newTip, home);
        slide(oldTip, home.translated(forward ? -kTipWidth : kTipWidth, 0));
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
    _oldPage = page;
}

void TipsController::pageControlSelectedPage(TLVPageControl*, int page) {
    selectTip(page);
}

void TipsController::help() {
    openMakerPage(MakerPage::Help);
}

void TipsController::twitter() {
    openMakerPage(MakerPage::Twitter);
}

} // namespace OXT_NS
