/*
 * Shows one shared popover below a control and fades it in and out. shoWithView places the window
 * under its anchor, moves the given view into it and starts the fade-in; close starts the
 * fade-out, whose end calls detach to hide the window. The window and its last view are kept for
 * the next opening, and a new window is made only when the anchor lies in another top-level
 * window. _fade holds the current animation, and a new step stops it before going on.
 */
#include "OptionsPopupController.h"

#include "AppImages.h"
#include "PreferenceControls.h"
#include "TLVImage.h"

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace OXT_NS {

namespace {

constexpr int kPopoverFadeInMs = 100;
constexpr int kPopoverFadeOutMs = 200;

std::unique_ptr<OptionsPopupController>& sharedPopover() {
    static std::unique_ptr<OptionsPopupController> instance;
    return instance;
}

// The view comes back without a parent, so the caller owns it. Its height is fixed here because
// shoWithView reads it to size the popover before the view has ever been shown.
QWidget* helpText(const QString& title, const QString& text) {
    auto* view = new QWidget;
    view->setFixedWidth(204);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(6);
    auto* heading = new QLabel(title, view);
    heading->setFont(controlFont(12, true));
    heading->setStyleSheet(QStringLiteral("color: white;"));
    auto* body = new QLabel(text, view);
    body->setFont(controlFont(11));
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: #b2b2b2;"));
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addStretch();
    // As high as the text wraps at the view's width (the layout's size hint measures a wrapped
    // label at a width of its own choosing, and the last lines would be cut).
    view->setFixedHeight(layout->totalHeightForWidth(view->width()));
    return view;
}

} // namespace

TooltipWindow::TooltipWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint) {
    // The popover takes no focus and does not activate, so the window below stays the active one
    // and keeps its active look.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void UmbraxTooltip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (const TLVImage* image = TLVImage::threePartImageFromImageTopCapHeight(
            AppImages::named(QStringLiteral("ui-popover")), 55, 55))
        image->drawInRect(p, QRectF(0, 0, OptionsPopupController::kWidth, height()));
}

// Made on first use. A call after resetSharedOptions makes a new object, so the pointer must not
// be kept across a reset.
OptionsPopupController* OptionsPopupController::sharedOptions() {
    if (!sharedPopover())
        sharedPopover() = std::make_unique<OptionsPopupController>();
    return sharedPopover().get();
}

void OptionsPopupController::resetSharedOptions() {
    sharedPopover().reset();
}

OptionsPopupController::OptionsPopupController() {
    buildHelpViews();
}

OptionsPopupController::~OptionsPopupController() {
    // Deleting the window also deletes the view sitting in it. The help views are deleted by hand
    // because they have no parent until they are first shown.
    delete _window.data();
    delete _helpView.data();
    delete _helpViewCombined.data();
}

void OptionsPopupController::buildHelpViews() {
    _helpView =
        helpText(QStringLiteral("Getting started"),
                 QStringLiteral(
                     "Turn a monitor on or off with the switch beside its name. Drag items into the menu-bar "
                     "strip to choose what it shows, and click an item for its colours and options."));
    _helpViewCombined =
        helpText(QStringLiteral("Combined"),
                 QStringLiteral(
                     "The combined item shows several monitors side by side under one menu. A monitor shown "
                     "here hides its own item while the combined one is on."));
}

// Centres the popover on the anchor, in the anchor window's coordinates. An anchor at y 50 and 22
// high gives pointY 74 and a top of 57; a view 140 high gives a height of 200, which leaves 30
// points above the view and 30 below.
QRect OptionsPopupController::frameFor(const QRect& anchorFrame, int viewHeight) {
    const int x = anchorFrame.x() - kWidth / 2 + anchorFrame.width() / 2;
    const int pointY = anchorFrame.y() + anchorFrame.height() + 2;
    return QRect(x, pointY - 17, kWidth, int(std::trunc(viewHeight + 60.0)));
}

// Stays true during the fade-out, since the window is hidden only when that ends.
bool OptionsPopupController::isShown() const {
    return _window && _window->isVisible();
}

bool OptionsPopupController::isFading() const {
    return _fade && _fade->state() == QAbstractAnimation::Running;
}

void OptionsPopupController::shoWithView(QWidget* view, QWidget* anchor) {
    if (!anchor)
        return;
    if (!view)
        view = _helpView;
    QWidget* top = anchor->window();
    // Must be worked out before the window may be replaced and _anchorWindow changes; it decides
    // between moving an open popover and fading in a new one.
    const bool onScreen = isShown() && _anchorWindow == top;
    if (!_window || _window->parentWidget() != top) {
        delete _window.data();
        // A window of its own above the anchor's, so it may reach past that window's edges.
        _window = new TooltipWindow(top);
        _content = new UmbraxTooltip(_window);
        _window->hide();
    }
    _anchorWindow = top;
    // An anchor without the property gives key 0.
    _lastKey = anchor->property("key").toInt();
    const QRect anchorFrame(anchor->mapTo(top, QPoint(0, 0)), anchor->size());
    const QRect inWindow = frameFor(anchorFrame, view->height());
    // The popover is a window of its own, so its place has to be in screen coordinates.
    const QRect frame(top->mapToGlobal(inWindow.topLeft()), inWindow.size());

    // The earlier view is released without being deleted, so it can be shown again later.
    if (_shown && _shown != view) {
        _shown->hide();
        _shown->setParent(nullptr);
    }
    _window->setGeometry(frame);
    _content->setGeometry(0, 0, frame.width(), frame.height());
    // The view now belongs to the popover's content and stays there after closing, until another
    // view takes its place. Changing the parent hides a widget, hence the show() below.
    view->setParent(_content);
    view->setGeometry(22, 30, kWidth, view->height());
    view->show();
    _shown = view;

    // Stopping a fade-out before its end emits no finished signal, so detach does not run and hide
    // the popover just reopened.
    if (_fade)
        _fade->stop();
    if (onScreen) {
        // A fade may have been stopped halfway, so full opacity is set by hand.
        _window->setWindowOpacity(1);
        _window->raise();
        return;
    }
    // Set before show() so that the window does not flash up at full strength.
    _window->setWindowOpacity(0);
    _window->show();
    _window->raise();
    auto* fade = new QPropertyAnimation(_window, "windowOpacity", _window);
    fade->setDuration(kPopoverFadeInMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    _fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Lets a second click on the same control close its popover: true tells the caller that it was
// open for this key and is now closing.
bool OptionsPopupController::checkWindowWithKey(qint32 key) {
    if (!isShown() || _lastKey != key)
        return false;
    close();
    return true;
}

void OptionsPopupController::close() {
    if (!isShown())
        return;
    if (_fade)
        _fade->stop();
    auto* fade = new QPropertyAnimation(_window, "windowOpacity", _window);
    fade->setDuration(kPopoverFadeOutMs);
    // Starts from the present opacity, so closing halfway through the fade-in goes down from 0.5
    // without a jump.
    fade->setStartValue(_window->windowOpacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] { detach(); });
    _fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void OptionsPopupController::detach() {
    // The window can be gone already, as it is destroyed together with the window it belongs to.
    if (!_window)
        return;
    _window->hide();
    _window->setWindowOpacity(1);
}

} // namespace OXT_NS
