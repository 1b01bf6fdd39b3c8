/*
 * Draws the menu-bar clock and decides when it has to be redrawn. OXTTimeModule::updateClocks
 * calls update(), which takes the current time, flips the blink state and compares the pieces the
 * face would show with those recorded at the last painting. When they differ, the module asks for
 * a repaint, and drawClock lays the pieces out, records them and returns the width that size()
 * reports from then on.
 */
#include "OxtalTimeMenuExtraView.h"

#include "Clock.h"
#include "MoonPhaseView.h"
#include "OXTDateAndTimeUtilities.h"
#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

const QString kDisplayMode = QStringLiteral("ClockDisplayMode");
const QString kFontSize = QStringLiteral("ClockFontSize");
const QString kFlash = QStringLiteral("ClockFlashSeperators");
const QString kTextKey = QStringLiteral("TimeMenubarText");
const QString kSelectedTextKey = QStringLiteral("TimeMenubarTextSelected");

constexpr double kIconGap = 4;
constexpr double kMoonWidth = 20;
constexpr double kCalendarWidth = 19;

struct PageColour {
    const char* token;
    double r, g, b;
};

// The black page has no entry, so it gets no band. Components are fractions from 0 to 1.
constexpr PageColour kPageColours[] = {
    {"___ICON__RED___", 0.769, 0.141, 0.149},      {"___ICON__BLUE___", 0.09, 0.541, 0.886},
    {"___ICON__GEAPHITE___", 0.404, 0.463, 0.569}, {"___ICON__GREEN___", 0.494, 0.753, 0.129},
    {"___ICON__ORANGE___", 0.961, 0.31, 0.129},    {"___ICON__PINK___", 0.906, 0.251, 0.855},
};

} // namespace

OxtalTimeMenuExtraView::OxtalTimeMenuExtraView(const QRect& frame, OXTMenuExtra* extra, OXTTimeModule* module)
    : OXTMenuExtraContentView(frame, extra), _moon(std::make_unique<MoonPhaseView>(QRect(0, 2, 17, 17))),
      _module(module) {
    _moon->configure(18, 20, 0.0, QStringLiteral("menubar-moon-light.tiff"),
                     QStringLiteral("menubar-moon-dark.tiff"));
}

OxtalTimeMenuExtraView::~OxtalTimeMenuExtraView() = default;

bool OxtalTimeMenuExtraView::update() {
    _time = Clock::sharedClock()->now();
    // Flipped before the comparison below, so the pieces compared are the ones a repaint would
    // draw.
    _flashState = _flashState ? 0 : 1;
    if (!_hasPainted)
        return true;
    const QList<ClockPiece> pieces = piecesNow();
    // The day is compared apart from the pieces because drawing looks it up from the time: when
    // the 31st turns to the 1st, the same page token needs another picture.
    return pieces != _painted || pageDay(pieces) != _paintedDay;
}

bool OxtalTimeMenuExtraView::changesEverySecond() const {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // False lets the module wait for the whole minute: at 125 seconds it sets its timer 60 - 5 =
    // 55 seconds ahead.
    return prefs->boolForKey(kFlash) || clockShowsSeconds(prefs->objectForKey(kDisplayMode).toStringList());
}

// Shared by update and drawClock, so the comparison and the drawing follow the same preferences,
// time and blink state.
QList<ClockPiece> OxtalTimeMenuExtraView::piecesNow() const {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    ClockFormatOptions options;
    options.flashSeparators = prefs->boolForKey(kFlash);
    options.flashState = _flashState;
    return clockPieces(prefs->objectForKey(kDisplayMode).toStringList(), _time, options);
}

int OxtalTimeMenuExtraView::pageDay(const QList<ClockPiece>& pieces) const {
    const bool page = std::any_of(pieces.begin(), pieces.end(),
                                  [](const ClockPiece& piece) { return piece.kind == ClockPiece::Calendar; });
    // No real day is 0, so a face without a page causes no repaint at midnight.
    return page ? OXTDateAndTimeUtilities::sharedUtilities()->fieldsAt(_time).day : 0;
}

double OxtalTimeMenuExtraView::size() {
    // The width is 0 until something is painted. Qt sends no paint event to an empty widget, and
    // painting is what measures the width, so at least one point is kept.
    return std::max(_width, 1.0);
}

QString OxtalTimeMenuExtraView::fuzzyClock() const {
    const LocalFields local = OXTDateAndTimeUtilities::sharedUtilities()->fieldsAt(_time);
    return fuzzyClockWords(local.hour, local.minute);
}

QString OxtalTimeMenuExtraView::week() const {
    return QString::number(OXTDateAndTimeUtilities::sharedUtilities()->weekOfYear(_time));
}

std::optional<OXTTextAttributes> OxtalTimeMenuExtraView::cachedAttributes(const QString& key, bool selected) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    QVariant value = prefs->objectForKey(key);
    // Anything but ready attributes under the key has percentageText prepare them, then the key is
    // read again. If that gives none either, the caller gets nothing and drawClock uses default
    // attributes.
    if (value.typeId() != qMetaTypeId<OXTTextAttributes>()) {
        prefs->percentageText(key, kFontSize,
                              selected ? QStringLiteral("kSelectedTextColor")
                                       : QStringLiteral("ClockTextColor"),
                              selected ? QString() : QStringLiteral("ClockShadowColor"));
        value = prefs->objectForKey(key);
    }
    if (value.typeId() != qMetaTypeId<OXTTextAttributes>())
        return std::nullopt;
    return value.value<OXTTextAttributes>();
}

std::optional<OXTTextAttributes> OxtalTimeMenuExtraView::attributes() {
    return cachedAttributes(kTextKey, false);
}

std::optional<OXTTextAttributes> OxtalTimeMenuExtraView::attributesSelected() {
    return cachedAttributes(kSelectedTextKey, true);
}

double OxtalTimeMenuExtraView::drawClock(QPainter* painter) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const OXTTextAttributes text =
        (isMenuDown() ? attributesSelected() : attributes()).value_or(OXTTextAttributes{});
    const QList<ClockPiece> pieces = piecesNow();
    // A call that only measures must leave the record alone, or update would compare with a face
    // that never reached the screen.
    if (painter) {
        _painted = pieces;
        _paintedDay = pageDay(pieces);
        _hasPainted = true;
    }
    const double textY = prefs->offsetForFont(kFontSize) + 3;

    double x = 0;
    for (const ClockPiece& piece : pieces) {
        if (piece.kind == ClockPiece::Text) {
            const QSizeF size = text.sizeOfString(piece.text);
            if (painter)
                text.draw(*painter, unflippedRect(QRectF(QPointF(x, textY), size), height()), piece.text);
            x += size.width();
            continue;
        }
        // An icon at the very start gets no gap, and neither does text after an icon. Text 30
        // wide, a moon and a page: the moon is drawn at 34, the page at 58, and the width is 77.
        if (x > 0)
            x += kIconGap;
        if (piece.kind == ClockPiece::Moon) {
            if (painter) {
                const QImage image = _moon->image();
                painter->drawImage(unflippedPoint(QPointF(x, 3), image.height(), height()), image);
            }
            x += kMoonWidth;
        } else {
            // The page is drawn at a whole point, while x keeps its fraction for the pieces that
            // follow: at 34.6 it lands on 34 and the next x is 53.6.
            if (painter)
                drawCalendarAtOffset(*painter, int(x), piece.token);
            x += kCalendarWidth;
        }
    }
    return x;
}

void OxtalTimeMenuExtraView::drawCalendarAtOffset(QPainter& painter, int x, const QString& token) {
    const int day = OXTDateAndTimeUtilities::sharedUtilities()->fieldsAt(_time).day;
    const PageColour* colour = nullptr;
    for (const PageColour& candidate : kPageColours)
        if (token == QLatin1String(candidate.token))
            colour = &candidate;
    QString name;
    if (isMenuDown())
        name = QStringLiteral("menubar-date-white-%1.tiff");
    else if (token == QLatin1String("___ICON__BLACK___"))
        name = QStringLiteral("menubar-date-%1.tiff");
    else
        name = QStringLiteral("menubar-date-colour-%1.tiff");
    // The band is filled first, so the page picture drawn afterwards lies over it.
    if (colour)
        painter.fillRect(unflippedRect(QRectF(x, 15, 15, 3), height()),
                         QColor::fromRgbF(float(colour->r), float(colour->g), float(colour->b), 1.0f));
    // The day goes in without a leading zero, as in "menubar-date-7.tiff". If the picture is null
    // the page is skipped, but drawClock still advances by its width.
    const QImage page = imageNamed(name.arg(day));
    if (!page.isNull())
        painter.drawImage(unflippedPoint(QPointF(x, 2), page.height(), height()), page);
}

std::optional<QColor> OxtalTimeMenuExtraView::pageColour(const QString& token) {
    for (const PageColour& candidate : kPageColours)
        if (token == QLatin1String(candidate.token))
            return QColor::fromRgbF(float(candidate.r), float(candidate.g), float(candidate.b), 1.0f);
    return std::nullopt;
}

void OxtalTimeMenuExtraView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = std::ceil(drawClock(&painter));
    // Rounding up leaves room for the last fraction of a point: 61.2 becomes 62. The new width is
    // stored before updateSize so that size() already returns it, and an unchanged width asks for
    // no layout, which keeps painting and layout from setting each other off endlessly.
    if (width != _width) {
        _width = width;
        if (_extra)
            _extra->updateSize();
    }
}

} // namespace OXT_NS
