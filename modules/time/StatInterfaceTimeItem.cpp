/*
 * Makes one world clock row, with an analogue face, a city name and a time text, and its submenu
 * of five sun and moon times. The owner fills in the identifier, time zone and coordinates, then
 * calls update() for each tick. update() sets the text and the hands, and when the city's hour
 * changes it goes through updateSoonAndMoon, which computes the times into fields as seconds and
 * then formats them. All times are taken in the city's zone, not the local one.
 */
#include "StatInterfaceTimeItem.h"

#include "Clock.h"
#include "ClockFormat.h"
#include "OXTDateAndTimeUtilities.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "RiseSet.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetAction>

#include <cmath>

namespace OXT_NS {

namespace {

constexpr float kMinuteStep = 0.10471975122f; // 2 pi / 60
constexpr float kHourStep = 0.5235987756f;    // 2 pi / 12
// The middle of the 41-point face, 41 / 2, in both directions.
constexpr double kCentre = 20.5;

// kIcons, kLabels, _values and the array in updateSunDisplay share one order, sunrise to moonset.
// A change to one must be made in all four.
const char* const kIcons[5] = {"stats-calendar-sunrise.tiff", "stats-calendar-noon.tiff",
                               "stats-calendar-sunset.tiff", "stats-calendar-moonrise.tiff",
                               "stats-calendar-moonset.tiff"};
const char* const kLabels[5] = {"Sunrise", "Solar Noon", "Sunset", "Moonrise", "Moonset"};

// A point (u, v) of a hand at angle t: v runs along the hand towards its tip.
QPointF handPoint(float t, float u, float v) {
    // Angle 0 points up and angles grow clockwise, since y runs downwards in Qt. A tip at v = 16.5
    // lands at (20.5, 4) for t = 0 and at (37, 20.5) for a quarter turn.
    return QPointF(kCentre + u * std::cos(t) + v * std::sin(t), kCentre + u * std::sin(t) - v * std::cos(t));
}

} // namespace

StatInterfaceTextField* makeTimeText(QWidget* parent, const QRect& frame, int pixelSize, bool bold) {
    // The parent widget owns the field, so callers must not delete it.
    auto* text = new StatInterfaceTextField(parent);
    text->setGeometry(frame);
    QFont font = text->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    text->setFont(font);
    text->awakeFromNib();
    return text;
}

StatInterfaceClockFace::StatInterfaceClockFace(QWidget* parent) : QWidget(parent) {
    resize(41, 41);
}

void StatInterfaceClockFace::setTime(int hour, int minute, int second) {
    _hour = hour;
    _minute = minute;
    _second = second;
    update();
}

// Moves in whole minutes; the seconds do not push the hand on.
float StatInterfaceClockFace::minuteAngle() const {
    return float(_minute) * kMinuteStep;
}

// The minutes carry the hand on between hours: 15:30 gives (0.5 + 3) * kHourStep, about 1.83 rad
// or 105 degrees. Hours 0 and 12 both point straight up, as 12 steps make a full turn.
float StatInterfaceClockFace::hourAngle() const {
    const int hour12 = _hour <= 12 ? _hour : _hour - 12;
    return (float(_minute) / 60.0f + float(hour12)) * kHourStep;
}

float StatInterfaceClockFace::secondAngle() const {
    return float(_second) * kMinuteStep;
}

// Paints from back to front: the dial, the minute and hour hands, the black hub, then the red
// second hand with its own smaller hub. If the dial image is missing, the hands are still drawn.
void StatInterfaceClockFace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QImage ground =
        OXTPreferences::sharedPrefs()->imageNamed(QStringLiteral("stats-calendar-clock-light.tiff"));
    if (!ground.isNull())
        painter.drawImage(QPointF(0, 0), ground);
    // A hand is a triangle with a base 6 points wide across the centre and its point `tip` points
    // out.
    const auto triangle = [&](float t, float tip) {
        QPainterPath path;
        path.moveTo(handPoint(t, 0, tip));
        path.lineTo(handPoint(t, 3, 0));
        path.lineTo(handPoint(t, -3, 0));
        path.closeSubpath();
        painter.fillPath(path, QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f));
    };
    triangle(minuteAngle(), 16.5f);
    triangle(hourAngle(), 12.5f);
    // Without a pen the hubs get no outline. Both squares are centred on 20.5: 18 to 23 and 19 to
    // 22.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(18, 18, 5, 5));
    const float t = secondAngle();
    QPainterPath second;
    second.moveTo(handPoint(t, -0.7f, 14.5f));
    second.lineTo(handPoint(t, 0.7f, 14.5f));
    second.lineTo(handPoint(t, 0.7f, 0));
    second.lineTo(handPoint(t, -0.7f, 0));
    second.closeSubpath();
    painter.fillPath(second, Qt::red);
    painter.setBrush(Qt::red);
    painter.drawEllipse(QRectF(19, 19, 3, 3));
}

StatInterfaceTimeItem::StatInterfaceTimeItem() {
    auto row = std::make_unique<StatInterfaceView>(QRect(0, 0, 237, 45));
    row->setHighlightable(true);
    _face = new StatInterfaceClockFace(row.get());
    _face->move(12, 2);
    _name = makeTimeText(row.get(), QRect(62, 6, 170, 16), 12, true);
    _time = makeTimeText(row.get(), QRect(62, 23, 170, 16), 12);
    // A long city name or clock format widens the menu before it is cut.
    row->addLine(nullptr, _name);
    row->addLine(nullptr, _time);
    _menuItem = OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(row));

    auto sun = std::make_unique<StatInterfaceView>(QRect(0, 0, 200, 5 * 20 + 6));
    for (int i = 0; i < 5; ++i) {
        auto* icon = new QLabel(sun.get());
        icon->setGeometry(10, 4 + 20 * i, 16, 16);
        icon->setPixmap(
            QPixmap::fromImage(OXTPreferences::sharedPrefs()->imageNamed(QString::fromLatin1(kIcons[i]))));
        StatInterfaceTextField* label = makeTimeText(sun.get(), QRect(32, 4 + 20 * i, 90, 16), 12);
        label->setStringValue(QString::fromLatin1(kLabels[i]));
        _values[i] = makeTimeText(sun.get(), QRect(120, 4 + 20 * i, 74, 16), 12);
        _values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sun->addLine(label, _values[i]);
    }
    // Comes after the labels have their English texts, as a text set later would miss the
    // translation.
    sun->localizeWithBundle(QStringLiteral("time"));
    _submenu = std::make_unique<QMenu>();
    QWidgetAction* sunItem =
        OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(sun)).release();
    // Once released, the item belongs to the submenu. setMenu below takes no ownership, so
    // _submenu remains a member.
    sunItem->setParent(_submenu.get());
    _submenu->addAction(sunItem);
    _menuItem->setMenu(_submenu.get());
}

StatInterfaceTimeItem::~StatInterfaceTimeItem() {
    // Detaches the submenu first, so the item never points to a deleted menu, whichever member is
    // destroyed first.
    _menuItem->setMenu(nullptr);
}

// Orders by place in the city list. Rows with equal indexes compare as neither before the other,
// as std::stable_sort requires.
bool StatInterfaceTimeItem::sort(const std::unique_ptr<StatInterfaceTimeItem>& a,
                                 const std::unique_ptr<StatInterfaceTimeItem>& b) {
    return a->index < b->index;
}

// Turns a local wall-clock time into the city's wall-clock time by way of UTC. With local time at
// UTC+1 and the city at UTC+9, 10:00 becomes 09:00 and then 18:00.
double StatInterfaceTimeItem::correctedDate(double date) const {
    OXTDateAndTimeUtilities* utilities = OXTDateAndTimeUtilities::sharedUtilities();
    const double e = date - utilities->offsetFromGMT(date);
    return e + utilities->offsetFromGMT(e, timezone);
}

void StatInterfaceTimeItem::update() {
    OXTDateAndTimeUtilities* utilities = OXTDateAndTimeUtilities::sharedUtilities();
    const double now = Clock::sharedClock()->now();
    ClockFormatOptions options;
    options.zoneId = timezone;
    options.weekNumber = false;
    const QStringList tokens =
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("WorldClockDisplayMode")).toStringList();
    _time->setStringValue(clockText(tokens, now, options));
    const LocalFields local = utilities->fieldsAt(now, timezone);
    // The sun and moon work is too much for every second, so it runs on the first update and when
    // the city's hour changes. _faceSet covers a first hour that happens to equal the face's
    // initial one.
    if (!_faceSet || _face->hour() != local.hour) {
        _faceSet = true;
        _face->setTime(local.hour, _face->minute(), _face->second());
        updateSoonAndMoon();
    }
    _face->setTime(local.hour, local.minute, local.second);
}

void StatInterfaceTimeItem::updateSoonAndMoon() {
    // Both calculations must come before updateSunDisplay, which only formats the fields they set.
    updateSun();
    updateSecondarySunStats();
    updateSunDisplay();
}

namespace {

struct CityDay {
    float day;
    double zone; // hours
};

// Uses the city's own date: at 23:00 UTC on 4 May, a city at UTC+9 is already on 5 May. The offset
// is the one in force now, in hours, so 19800 seconds become 5.5.
CityDay cityDay(const StatInterfaceTimeItem& item) {
    OXTDateAndTimeUtilities* utilities = OXTDateAndTimeUtilities::sharedUtilities();
    const double now = Clock::sharedClock()->now();
    const LocalFields local = utilities->fieldsAt(now, item.timezone);
    return CityDay{mjd(local.day, local.month, local.year, 0),
                   utilities->offsetFromGMT(now, item.timezone) / 3600.0};
}

} // namespace

void StatInterfaceTimeItem::updateSun() {
    const CityDay city = cityDay(*this);
    const RiseSetRecord today =
        sunEventsForDate(city.day, city.zone, longitude, latitude, kSunriseAltitudeSine);
    dayLength = OXTDateAndTimeUtilities::lengthFromDay(today.rise, today.set, today.status);
    // A day length of 0 is replaced by the length between the civil twilight times, cut to a whole
    // number and kept at 0 or above. Only dayLength changes; rise and set still come from the
    // sunrise calculation.
    if (dayLength == 0) {
        const RiseSetRecord twilight =
            sunEventsForDate(city.day, city.zone, longitude, latitude, kCivilTwilightAltitudeSine);
        const double length =
            std::trunc(OXTDateAndTimeUtilities::lengthFromDay(twilight.rise, twilight.set, twilight.status));
        dayLength = length > 0 ? length : 0;
    }
    // Hours become whole seconds, so 6.5 is stored as 23400. Negative hours, which stand for no
    // event, stay negative.
    rise = int(today.rise * 3600);
    set = int(today.set * 3600);
    // Solar noon is the sun's transit on every day the sun rises or sets, also one with only a
    // rise or only a set; a day it stays up or down throughout shows that instead.
    if (today.rise >= 0 || today.set >= 0)
        noon = int(sunTransitForDate(city.day, city.zone, longitude) * 3600);
    else
        noon = int(today.rise * 3600);
}

void StatInterfaceTimeItem::updateSecondarySunStats() {
    const CityDay city = cityDay(*this);
    const RiseSetRecord today = moonEventsForDate(city.day, city.zone, longitude, latitude);
    double r = today.rise, s = today.set;
    // A set earlier than the rise ends the previous night. With a rise at 20.5 and a set at 7.0,
    // the set is taken from the next day, so the pair describes one passage.
    if (r > s)
        s = moonEventsForDate(city.day + 1, city.zone, longitude, latitude).set;
    moonrise = int(r * 3600);
    moonset = int(s * 3600);
}

// Dividing by 3600.0 restores fractional hours, 23400 to 6.5. The flag is true for the three sun
// rows and false for the two moon rows.
void StatInterfaceTimeItem::updateSunDisplay() {
    OXTDateAndTimeUtilities* utilities = OXTDateAndTimeUtilities::sharedUtilities();
    const int values[5] = {rise, noon, set, moonrise, moonset};
    for (int i = 0; i < 5; ++i)
        _values[i]->setStringValue(utilities->formattedStringForValue(values[i] / 3600.0, i < 3));
}

} // namespace OXT_NS
