/*
 * Draws and runs a two-position switch. A press notes the starting offset, moves shift the track
 * between its limits, and the release settles on a side, starts a short slide there and, if the
 * state changed, schedules the owner's operation. Two offsets are kept: the decided one, which the
 * handle follows, and the drawn one, with which the track alone lags behind during the slide.
 */
#include "Switch.h"

#include "AppImages.h"
#include "Clock.h"
#include "TLVImage.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace OXT_NS {

namespace {

constexpr double kOwnerDelay = 0.5;
constexpr int kSettleMs = 100;
constexpr qreal kContainerX = 4;

} // namespace

Switch::Switch(QWidget* parent) : QWidget(parent) {
    setFixedSize(65, 28);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

Switch::~Switch() = default;

QString Switch::trackImageName() {
    // The plain C locale speaks English too.
    const QLocale locale;
    const bool english = locale.language() == QLocale::English || locale.language() == QLocale::C;
    return english ? QStringLiteral("switch-inner") : QStringLiteral("switch-inner-intl");
}

void Switch::setTarget(QObject* target, std::function<void(Switch*)> operation) {
    _target = target;
    // Kept apart from the pointer, which turns null when the target is destroyed: the release asks
    // whether a target was given, the delayed call whether it still lives.
    _hasTarget = target != nullptr;
    _operation = std::move(operation);
}

bool Switch::changePending() const {
    return _ownerCall && _ownerCall->isValid();
}

void Switch::setOn(bool on) {
    if (_active)
        return;
    // A running slide would otherwise overwrite the drawn offset that place sets.
    if (_animation)
        _animation->stop();
    place(on ? kOnOffset : kOffOffset);
    _state = on;
}

void Switch::place(float offset) {
    _offset = offset;
    _shownOffset = offset;
    update();
}

void Switch::animateTo(float offset) {
    if (!_animation) {
        _animation = new QVariantAnimation(this);
        _animation->setDuration(kSettleMs);
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _shownOffset = value.toFloat();
            update();
        });
    }
    _animation->stop();
    _animation->setStartValue(_shownOffset);
    _animation->setEndValue(offset);
    // The position is decided now; the animation only shows the way there.
    _offset = offset;
    _animation->start();
}

void Switch::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (_animation)
        _animation->stop();
    // A slide cut short by the press jumps to its end, so the drag starts from the decided offset.
    _shownOffset = _offset;
    _active = true;
    _moved = false;
    _pressOffset = _offset;
    _touchOffset = float(event->position().x());
    update();
}

void Switch::mouseMoveEvent(QMouseEvent* event) {
    if (!_active)
        return;
    _moved = true;
    // Pressed at x 50 with offset 0 and moved to x 30, the offset is -20; released there it is
    // left of -17, so the switch goes off.
    const float offset =
        std::clamp(_pressOffset + (float(event->position().x()) - _touchOffset), kOffOffset, kOnOffset);
    place(offset);
}

void Switch::mouseReleaseEvent(QMouseEvent* event) {
    if (!_active || event->button() != Qt::LeftButton)
        return;
    _active = false;
    bool on;
    if (_moved)
        on = _offset >= kTurnPoint;
    else
        on = _offset != kOnOffset; // a click toggles
    animateTo(on ? kOnOffset : kOffOffset);
    // A drag that ends on the side of the current state only slides back.
    if (on == _state)
        return;
    _state = on;
    if (!_hasTarget || !_operation)
        return;
    _ownerCall = Clock::sharedClock()->scheduleOnce(kOwnerDelay, [this] {
        if (_target && _operation)
            _operation(this);
    });
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track shows through a rounded window of the container (x 4, 51 by 18).
    QPainterPath window;
    window.addRoundedRect(QRectF(kContainerX, 5, 51, 18), 9, 9);
    p.save();
    p.setClipPath(window);
    drawAtPoint(p, AppImages::named(trackImageName()), QPointF(kContainerX + _shownOffset, 0));
    p.restore();
    drawAtPoint(p, AppImages::named(QStringLiteral("switch-outer")), QPointF(0, 0));
    // The decided offset puts the handle 0 to 35 points to the right, so after a release it stands
    // at its end at once.
    drawAtPoint(
        p, AppImages::named(_active ? QStringLiteral("switch-handle-down") : QStringLiteral("switch-handle")),
        QPointF(_offset + 35, 0));
}

} // namespace OXT_NS
