/*
 * Builds the two kinds of rows the sensors menu shows and keeps their fields up to date. A sensor
 * row hands its view to a menu item it owns, and a fan slider row keeps its view until takeView()
 * passes it to a container. Both keep plain pointers to the view and its fields for later changes,
 * so these are usable only while the view's owner lives. Slider movements go through
 * changeValue(), which updates the number at once and delays the send callback.
 */
#include "StatInterfaceSensorItem.h"

#include "Clock.h"
#include "NumberTexts.h"
#include "OXTMenuItemUtilities.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QSlider>
#include <QWidgetAction>

#include <cmath>

namespace OXT_NS {

namespace {

// The name field ends at 195 less the value's width, which leaves 18 pixels between the two
// fields.
constexpr int kValueRight = 213;
constexpr int kNameRight = 195;
constexpr int kNameX = 18;

StatInterfaceTextField* field(QWidget* parent, const QRect& frame, Qt::Alignment alignment) {
    auto* text = new StatInterfaceTextField(parent);
    text->setGeometry(frame);
    text->setAlignment(alignment | Qt::AlignVCenter);
    return text;
}

} // namespace

// ---- a sensor row

StatInterfaceSensorItem::StatInterfaceSensorItem(const QString& key, int type)
    : _key(key), _type(type), _menu(std::make_unique<QMenu>()) {
    auto view = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 17));
    view->setHighlightable(true);
    _name = field(view.get(), QRect(kNameX, 1, kNameRight - kNameX - 40, 15), Qt::AlignLeft);
    _value = field(view.get(), QRect(kValueRight - 40, 1, 40, 15), Qt::AlignRight);
    applyRowFonts(view.get());
    // Taken before the view moves into the menu item, because the local pointer is empty
    // afterwards.
    _view = view.get();
    _item = OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(view));
    // The title carries the key so that a highlighted action can be traced back to its row.
    _item->setText(key);
    // Rows of type 1 still own a QMenu and return it from menu(), but it is not attached to the
    // item.
    if (type != 1)
        _item->setMenu(_menu.get());
}

StatInterfaceSensorItem::~StatInterfaceSensorItem() {
    // The item goes first because it may still refer to the submenu.
    _item.reset();
}

int StatInterfaceSensorItem::sort(const StatInterfaceSensorItem& other) const {
    if (_type != other._type)
        return _type < other._type ? -1 : 1;
    return _name->stringValue().compare(other._name->stringValue(), Qt::CaseSensitive);
}

void StatInterfaceSensorItem::setTexts(const QString& name, const QString& value) {
    _name->setStringValue(name);
    _value->setStringValue(value);
}

void StatInterfaceSensorItem::updateSize() {
    // A text 27.3 wide is rounded up to 28 and padded to 38, so the value starts at 175 and the
    // name gets 195 - 38 - 18 = 139. The name's width stops at 0 for very long values.
    const int w = int(std::ceil(QFontMetricsF(_value->font()).horizontalAdvance(_value->stringValue()))) + 10;
    _value->setGeometry(kValueRight - w, _value->y(), w, _value->height());
    _name->setGeometry(_name->x(), _name->y(), std::max(0, kNameRight - w - _name->x()), _name->height());
}

// ---- a fan slider row

StatInterfaceFanSliderItem::StatInterfaceFanSliderItem(const QString& key, std::function<void()> send)
    : _key(key), _send(std::move(send)) {
    _ownedView = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, kRowHeight));
    _view = _ownedView.get();
    _name = field(_view, QRect(kNameX, 2, 130, 15), Qt::AlignLeft);
    _value = field(_view, QRect(150, 2, kValueRight - 150, 15), Qt::AlignRight);
    _slider = new QSlider(Qt::Horizontal, _view);
    _slider->setGeometry(kNameX, 19, kValueRight - kNameX, 17);
    _slider->setTracking(true);
    applyRowFonts(_view);
    QObject::connect(_slider, &QSlider::valueChanged, _view, [this](int speed) { changeValue(speed); });
}

StatInterfaceFanSliderItem::~StatInterfaceFanSliderItem() = default;

// Meant to be called once: _view and the fields keep pointing at the view, but its lifetime is
// then the caller's matter.
std::unique_ptr<StatInterfaceView> StatInterfaceFanSliderItem::takeView() {
    return std::move(_ownedView);
}

void StatInterfaceFanSliderItem::setName(const QString& name) {
    _name->setStringValue(name);
}

void StatInterfaceFanSliderItem::setRange(float low, float high) {
    // Setting up the slider must not count as a user's movement, which would schedule a send. With
    // the signals blocked changeValue() does not run either, so the number is written by hand
    // below.
    const QSignalBlocker quiet(_slider);
    // A high below the low collapses the range to the low: 1200 and 0 give 1200 to 1200.
    _slider->setRange(int(std::lround(low)), int(std::lround(std::max(low, high))));
    _slider->setValue(int(std::lround(low)));
    _value->setStringValue(wholeNumberText(double(low)));
}

int StatInterfaceFanSliderItem::speed() const {
    return _slider->value();
}

void StatInterfaceFanSliderItem::changeValue(int speed) {
    _value->setStringValue(wholeNumberText(double(speed)));
    // Sent once, a second after the last movement.
    _delay = Clock::sharedClock()->scheduleOnce(1.0, [this] {
        if (_send)
            _send();
    });
}

bool StatInterfaceFanSliderItem::sendPending() const {
    return _delay && _delay->isValid();
}

} // namespace OXT_NS
