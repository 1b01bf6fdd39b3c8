/*
 * Draws the preference window's controls from images and keeps each in step with a stored
 * preference through its PreferenceBinding. updateValue reads the preference into the control;
 * changeValue carries a user's change outwards to the store, the notification and the targets.
 * With an empty preference key nothing is read or stored, but targets are still called. The
 * checkbox and the pop-up do all three steps at once. The slider calls its targets during a drag
 * and stores and announces at the end, while the colour well stores every step and holds back only
 * the notification.
 */
#include "PreferenceControls.h"

#include "AppImages.h"
#include "Clock.h"
#include "KeyedArchive.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "TLVImage.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QTextOption>

#include <cmath>

namespace OXT_NS {

namespace {

// A reversed slider shows this number less the stored value, and stores it less the shown one: a
// stored 0.3 is shown as 0.6, and 0.6 is saved as 0.3 again.
constexpr double kReverseBase = 0.9;
constexpr double kColorNotificationDelay = 0.1;

void drawControlImage(QPainter& p, const QString& name, int cap, const QRectF& rect, float alpha = 1) {
    if (const TLVImage* image = TLVImage::threePartImageFromImage(AppImages::named(name), cap))
        image->drawInRect(p, rect, alpha);
}

void drawTitle(QPainter& p, const QString& text, const QRectF& rect, const QColor& colour,
               Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(controlFont());
    p.setPen(colour);
    // Measured with the painter's font, so it has to follow setFont; text wider than the rectangle
    // ends in an ellipsis.
    const QString shown = QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, int(rect.width()));
    p.drawText(rect, int(alignment), shown);
}

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Numbers equal numbers by value; anything else only a value of its own kind (a stored number
// never matches the text "1").
bool sameObject(const QVariant& a, const QVariant& b) {
    // Bool counts as a number here, so an item holding true matches a stored 1, and an integer 1
    // matches a stored 1.0.
    if (isNumber(a) || isNumber(b))
        return isNumber(a) && isNumber(b) && a.toDouble() == b.toDouble();
    return a.typeId() == b.typeId() && a == b;
}

} // namespace

// The size is in pixels, not points, so the text keeps fitting the fixed pixel boxes the controls
// draw it in.
QFont controlFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// ---- Binding ----

void PreferenceBinding::addTarget(QObject* target, Operation operation) {
    // Whether an object was given is recorded now, because later a missing object could mean two
    // things: none was given, and the operation still runs, or it has been destroyed, and the
    // operation is skipped.
    _targets.push_back(Target{target, target != nullptr, std::move(operation)});
}

// Without a notification name nothing is posted. The two entries are added only when they have a
// value, so receivers must expect either to be absent.
void PreferenceBinding::postChange() const {
    if (notificationName.isEmpty())
        return;
    QVariantMap info;
    if (!prefKey.isEmpty())
        info.insert(QStringLiteral("key"), prefKey);
    if (!notificationKey.isEmpty())
        info.insert(QStringLiteral("resetKey"), notificationKey);
    DistributedNotificationCenter::defaultCenter()->postNotification(notificationName, info);
}

void PreferenceBinding::callTargets(QWidget* control) const {
    // A callback may add targets: the count is read again after each call.
    for (size_t i = 0; i < _targets.size(); ++i) {
        // A copy, because a callback that adds targets can make the list reallocate while the
        // operation is still running.
        const Target target = _targets[i];
        if (target.hadObject && !target.object)
            continue;
        if (target.operation)
            target.operation(control);
    }
}

// ---- Checkbox ----

OXTCheckbox::OXTCheckbox(QWidget* parent, bool dark) : QAbstractButton(parent), _dark(dark) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    // clicked comes from a user's click and not from setChecked, so updateValue can set the state
    // without writing it back to the preference.
    connect(this, &QAbstractButton::clicked, this, [this] { changeValue(); });
}

// The base button knows only on and off, so the mixed state lives in _state. For a mixed state,
// setChecked(false) runs checkStateSet, which turns _state into unchecked; the second assignment
// brings the mixed state back.
void OXTCheckbox::setCheckState(Qt::CheckState state) {
    _state = state;
    QAbstractButton::setChecked(state == Qt::Checked);
    _state = state; // setChecked may have gone through checkStateSet
    update();
}

// The stored form of the state: 1, -1 for mixed, or 0. updateValue reads it back by sign, so a
// stored 2 also shows as checked.
qint32 OXTCheckbox::stateValue() const {
    switch (_state) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return -1;
    default:
        return 0;
    }
}

// A click on a mixed box checks it; clicks never lead back to mixed. The base class calls this
// before it emits clicked, so changeValue already sees the new state.
void OXTCheckbox::nextCheckState() {
    setCheckState(_state == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void OXTCheckbox::checkStateSet() {
    _state = isChecked() ? Qt::Checked : Qt::Unchecked;
}

void OXTCheckbox::updateValue() {
    if (_binding.prefKey.isEmpty())
        return;
    const qint64 value = OXTPreferences::sharedPrefs()->integerForKey(_binding.prefKey);
    setCheckState(value < 0 ? Qt::PartiallyChecked : value > 0 ? Qt::Checked : Qt::Unchecked);
}

void OXTCheckbox::changeValue() {
    // Stored before the notification and the targets, so whoever reads the preference in response
    // gets the new value.
    if (!_binding.prefKey.isEmpty())
        OXTPreferences::sharedPrefs()->setInteger(stateValue(), _binding.prefKey);
    _binding.postChange();
    _binding.callTargets(this);
}

QSize OXTCheckbox::sizeHint() const {
    QFontMetrics metrics(controlFont());
    return QSize(22 + metrics.horizontalAdvance(text()) + 4, 20);
}

void OXTCheckbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The mixed state uses the same picture as the checked one.
    const bool on = _state != Qt::Unchecked;
    const QString prefix = _dark ? QStringLiteral("uidark-checkbox-20") : QStringLiteral("ui-checkbox-20");
    const QString name =
        prefix + (on ? QStringLiteral("-on") : QString()) + (isDown() ? QStringLiteral("-down") : QString());
    drawAtPoint(p, AppImages::named(name), QPointF(0, 0), isEnabled() ? 1.0f : 0.5f);
    const QColor colour =
        _dark ? QColor::fromRgbF(0.698f, 0.698f, 0.698f) : QColor::fromRgbF(0.4f, 0.4f, 0.4f);
    drawTitle(p, text(), QRectF(19, 3, width() - 22, 14), isEnabled() ? colour : colour.lighter(140));
}

// ---- Pop-up ----

OXTPopUpButton::OXTPopUpButton(QWidget* parent, bool dark) : QComboBox(parent), _dark(dark) {
    setFocusPolicy(Qt::TabFocus);
    setFont(controlFont());
    // activated is emitted for a user's choice but not for setCurrentIndex, so updateValue doesn't
    // write back what it has just read.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] { changeValue(); });
}

void OXTPopUpButton::addItemWithObject(const QString& title, const QVariant& object) {
    addItem(title, object);
}

// Selects the item that stands for the stored value and marks it in kItemStateRole, after clearing
// all the marks. With objects 10 and 20 and a stored 20, item 1 is selected; the first match wins.
// As soon as one item has an object, the stored value is no longer tried as an index.
void OXTPopUpButton::updateValue() {
    for (int i = 0; i < count(); ++i)
        setItemData(i, false, kItemStateRole);
    if (_binding.prefKey.isEmpty())
        return;
    const QVariant stored = OXTPreferences::sharedPrefs()->objectForKey(_binding.prefKey);
    bool anyRepresented = false;
    for (int i = 0; i < count(); ++i) {
        const QVariant object = representedObject(i);
        if (!object.isValid())
            continue;
        anyRepresented = true;
        if (stored.isValid() && sameObject(object, stored)) {
            setCurrentIndex(i);
            setItemData(i, true, kItemStateRole);
            return;
        }
    }
    if (anyRepresented)
        return; // nothing matched: the selection stays, no item checked
    // Items without represented objects stand for their index; an absent value counts as 0.
    bool ok = true;
    // Text that isn't a number clears ok, and then, as with an index out of range, the selection
    // stays and no item is marked.
    const qint64 index = stored.isValid() ? stored.toLongLong(&ok) : 0;
    if (ok && index >= 0 && index < count()) {
        setCurrentIndex(int(index));
        setItemData(int(index), true, kItemStateRole);
    }
}

// The reverse of updateValue: an item without an object stores its index, a number is stored as a
// 32-bit integer, and other objects are stored as they are. An item holding true stores 1, which
// sameObject matches to it again.
void OXTPopUpButton::changeValue() {
    if (!_binding.prefKey.isEmpty()) {
        OXTPreferences* prefs = OXTPreferences::sharedPrefs();
        const int index = currentIndex();
        const QVariant object = index >= 0 ? representedObject(index) : QVariant();
        const int type = object.typeId();
        const bool number = type == QMetaType::Int || type == QMetaType::LongLong ||
                            type == QMetaType::UInt || type == QMetaType::ULongLong ||
                            type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Bool;
        if (!object.isValid())
            prefs->setInteger(index, _binding.prefKey);
        else if (number)
            prefs->setInteger(qint32(object.toLongLong()), _binding.prefKey);
        else
            prefs->setObject(object, _binding.prefKey);
    }
    _binding.postChange();
    _binding.callTargets(this);
}

void OXTPopUpButton::awakeFromNib() {
    // The right edge stays in place: x 20 and width 100 become 17 and 103. Each call moves it
    // again, so call it once per layout.
    setGeometry(x() - 3, y(), width() + 3, height());
    update();
}

QSize OXTPopUpButton::sizeHint() const {
    int widest = 40;
    QFontMetrics metrics(controlFont());
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    return QSize(widest + 36, 20);
}

void OXTPopUpButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The button looks pressed for as long as its list is open.
    const bool pressed = view() && view()->isVisible();
    const QString base = _dark ? QStringLiteral("uidark-popup-20") : QStringLiteral("ui-popup-20");
    drawControlImage(p, pressed ? base + QStringLiteral("-down") : base, 10, QRectF(0, 0, width(), 20));
    const QColor colour = _dark ? QColor(Qt::white) : QColor::fromRgbF(0.2f, 0.2f, 0.2f);
    drawTitle(p, currentText(), QRectF(8, 3, width() - 27, 14), isEnabled() ? colour : colour.lighter(200));
}

// ---- Slider ----

OXTSlider::OXTSlider(QWidget* parent, bool dark) : QSlider(Qt::Horizontal, parent), _dark(dark) {
    // The base slider counts whole steps from 0 to kSteps, while _value holds the real number.
    // Halfway along a range of 0 to 10 gives 5.
    QSlider::setRange(0, kSteps);
    setTracking(true); // continuous: every movement is a change
    setFocusPolicy(Qt::TabFocus);
    // During a drag only the targets follow; the preference is written on release.
    connect(this, &QSlider::sliderMoved, this, [this](int position) {
        _value = _minimum + (_maximum - _minimum) * position / kSteps;
        changeValue();
    });
    connect(this, &QSlider::sliderReleased, this, [this] { finishedSliding(); });
    // A click on the track or a key moves it without a drag: a change that is over at once.
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        // With tracking on, valueChanged also comes during a drag, which sliderMoved already
        // handles. Without this check every step would be saved and announced.
        if (isSliderDown())
            return;
        _value = _minimum + (_maximum - _minimum) * position / kSteps;
        changeValue();
        saveValue();
    });
}

void OXTSlider::setRange(double minimum, double maximum) {
    _minimum = minimum;
    // A maximum that isn't above the minimum becomes minimum + 1, so 5 and 5 give 5 to 6. This
    // keeps the division in showPosition from having a zero divisor.
    _maximum = maximum > minimum ? maximum : minimum + 1;
    showPosition();
}

void OXTSlider::setDoubleValue(double value) {
    // The value is kept as given; only the knob is limited. In a range of 0 to 10, a value of 12
    // puts the knob at the right end and is still 12.
    _value = value;
    showPosition();
}

void OXTSlider::showPosition() {
    const double fraction = std::clamp((_value - _minimum) / (_maximum - _minimum), 0.0, 1.0);
    // Without the blocker, valueChanged would take this for a user's change, overwrite _value with
    // the rounded step and save it.
    const QSignalBlocker quiet(this);
    setSliderPosition(int(std::lround(fraction * kSteps)));
    update();
}

void OXTSlider::updateValue() {
    if (_binding.prefKey.isEmpty())
        return;
    const float stored = OXTPreferences::sharedPrefs()->floatForKey(_binding.prefKey);
    if (_reverses)
        setDoubleValue(kReverseBase - double(stored));
    else
        setDoubleValue(std::floor(double(stored) * 10) / 10);
}

// Unlike the other controls' changeValue, this neither stores nor posts; saveValue does both once
// the movement is over.
void OXTSlider::changeValue() {
    _binding.callTargets(this);
}

void OXTSlider::finishedSliding() {
    saveValue();
}

void OXTSlider::saveValue() {
    if (!_binding.prefKey.isEmpty())
        OXTPreferences::sharedPrefs()->setFloat(float(_reverses ? kReverseBase - _value : _value),
                                                _binding.prefKey);
    _binding.postChange();
}

QSize OXTSlider::sizeHint() const {
    return QSize(160, 22);
}

void OXTSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The bar runs the width less the knob's, so the knob's centre reaches both ends.
    const QRectF bar(0, 0, width(), height());
    drawControlImage(p, _dark ? QStringLiteral("uidark-slider-track") : QStringLiteral("ui-slider-track"), 19,
                     QRectF(bar.x(), bar.y() + 6, bar.width() - (_dark ? 1 : 0), 8),
                     isEnabled() ? 1.0f : 0.5f);
    const double fraction = double(sliderPosition()) / kSteps;
    // The knob is 22 wide: at a width of 160 its left edge runs from 0 to 138, and halfway it is
    // at 69.
    const double knobX = (width() - 22) * fraction;
    const QString knob =
        (_dark ? QStringLiteral("uidark-slider-handle") : QStringLiteral("ui-slider-handle")) +
        (isSliderDown() ? QStringLiteral("-down") : QString());
    drawAtPoint(p, AppImages::named(knob), QPointF(std::floor(knobX), _dark ? 0 : -1),
                isEnabled() ? 1.0f : 0.5f);
}

// ---- Colour well ----

OXTColorWell::OXTColorWell(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { openPanel(); });
}

OXTColorWell::~OXTColorWell() {
    // The panel belongs to the window, not to the well, so it would otherwise stay open after the
    // well is gone.
    if (_panel)
        _panel->deleteLater();
}

void OXTColorWell::setColor(const QColor& color) {
    // An invalid colour is ignored and the well keeps the one it has.
    if (!color.isValid())
        return;
    _color = color;
    update();
}

void OXTColorWell::setEnabled(bool enabled) {
    QAbstractButton::setEnabled(enabled);
    update();
}

void OXTColorWell::updateValue() {
    if (_binding.prefKey.isEmpty())
        return;
    // A preference without a colour shows as black.
    setColor(OXTPreferences::sharedPrefs()->colorForKey(_binding.prefKey).value_or(QColor(Qt::black)));
}

void OXTColorWell::changeValue() {
    if (!_binding.prefKey.isEmpty()) {
        OXTPreferences* prefs = OXTPreferences::sharedPrefs();
        prefs->setObject(archiveColor(_color), _binding.prefKey);
        // This process reads the new colour next time, not its cached one.
        prefs->resetValueForKey(_binding.prefKey);
    }
    // Targets are called at each step of a drag; only the notification below waits.
    _binding.callTargets(this);
    if (_binding.notificationName.isEmpty())
        return;
    // A run of changes (a drag in the colour panel) is announced once, after its last step.
    if (_pendingNotification)
        _pendingNotification->restart(kColorNotificationDelay);
    else
        _pendingNotification =
            Clock::sharedClock()->scheduleOnce(kColorNotificationDelay, [this] { sendNotification(); });
}

void OXTColorWell::sendNotification() {
    // The binding is read when the delay ends, not when the colour changed.
    _binding.postChange();
}

void OXTColorWell::deactivate() {
    update();
    if (parentWidget())
        parentWidget()->update();
}

void OXTColorWell::openPanel() {
    if (!_panel) {
        _panel = new QColorDialog(_color, window());
        _panel->setOption(QColorDialog::ShowAlphaChannel);
        _panel->setOption(QColorDialog::NoButtons);
        // Closing the panel destroys it, which runs deactivate, and the next click builds a new
        // one.
        _panel->setAttribute(Qt::WA_DeleteOnClose);
        connect(_panel, &QColorDialog::currentColorChanged, this, [this](const QColor& colour) {
            setColor(colour);
            changeValue();
        });
        connect(_panel, &QObject::destroyed, this, [this] { deactivate(); });
    }
    // A panel that is still open may show an older colour if updateValue has changed the well
    // since.
    _panel->setCurrentColor(_color);
    _panel->show();
    _panel->raise();
}

QSize OXTColorWell::sizeHint() const {
    return QSize(40, 20);
}

void OXTColorWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.3);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 1, width(), height() - 2), 4, 4);
    p.save();
    p.setClipPath(clip);
    // The well's content: a checkerboard under translucent colours, then the colour.
    if (_color.alpha() < 255) {
        // Squares alternate by the sum of their coordinates: (0, 0) is grey, (5, 0) is white, (5,
        // 5) is grey again. An opaque colour would hide them, so they are skipped then.
        for (int y = 0; y < height(); y += 5)
            for (int x = 0; x < width(); x += 5)
                p.fillRect(QRect(x, y, 5, 5),
                           ((x + y) / 5) % 2 ? QColor(255, 255, 255) : QColor(204, 204, 204));
    }
    p.fillRect(rect(), _color);
    // Ends the rounded clip, so the overlay picture can draw over the full size of the well.
    p.restore();
    drawControlImage(p, QStringLiteral("ui-colorwell-20-overlay"), 10, QRectF(0, 0, width(), height()));
}

} // namespace OXT_NS
