/*
 * Paints a sample of the clock as the stored format would show it at the current time. Painting
 * reads the token list under the current key, puts the fuzzy time into words, has the tokens
 * turned into pieces and sets these from left to right, moving x along after each one. The text
 * attributes and page colours come from the menu-bar clock's view, kept here for that and not
 * shown. No timer runs here: a new time or a changed preference appears at the next repaint.
 */
#include "ClockPreviewField.h"

#include "Clock.h"
#include "ClockFormat.h"
#include "OXTDateAndTimeUtilities.h"
#include "OXTPreferences.h"
#include "OxtalTimeMenuExtraView.h"
#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QPainter>

#include <cmath>

namespace OXT_NS {

namespace {

// Horizontal distances: where the first piece starts, the gap before an icon, and how far x moves
// on after a moon or a calendar page.
constexpr double kPreviewStart = 21;
constexpr double kPreviewIconGap = 4;
constexpr double kPreviewMoonWidth = 20;
constexpr double kPreviewCalendarWidth = 19;

} // namespace

ClockPreviewField::ClockPreviewField(QWidget* parent)
    : QWidget(parent), _key(QStringLiteral("ClockDisplayMode")),
      _bar(std::make_unique<OxtalTimeMenuExtraView>(QRect(0, 0, 20, 22), nullptr, nullptr)) {}

ClockPreviewField::~ClockPreviewField() = default;

void ClockPreviewField::setKey(const QString& key) {
    _key = key;
    update();
}

// Works on the 24-hour clock: 12 gives "twelve" and 13 "one". 0, 24 and anything else outside 1 to
// 23 give "midnight", so callers may pass the hour plus one without wrapping it.
QString ClockPreviewField::nameForHour(int hour) {
    static const char* const names[] = {"twelve", "one",   "two",   "three", "four", "five",
                                        "six",    "seven", "eight", "nine",  "ten",  "eleven"};
    if (hour <= 0 || hour >= 24)
        return QStringLiteral("midnight");
    return QString::fromLatin1(names[hour % 12]);
}

QString ClockPreviewField::fuzzyWords(int hour, int minute) {
    const auto oClock = [](int h) {
        // Covers 24 as well as 0, because 23:58 asks for hour 24.
        return h == 0 || h == 24 ? QStringLiteral("Midnight")
                                 : QStringLiteral("%1 o'clock").arg(nameForHour(h));
    };
    // The minutes next to the full hour are handled first, which leaves 3 to 57 and keeps the slot
    // below within 0 to 10.
    if (minute <= 2)
        return oClock(hour);
    if (minute >= 58)
        return oClock(hour + 1);
    static const char* const past[] = {"five past %1",   "ten past %1",        "quarter past %1",
                                       "twenty past %1", "twentyfive past %1", "half past %1"};
    static const char* const to[] = {"twentyfive to %1", "twenty to %1", "quarter to %1", "ten to %1",
                                     "five to %1"};
    // Each phrase covers five minutes around its mark: 3-7 five past, ..., 53-57 five to.
    const int slot = (minute - 3) / 5;
    // Slots 0 to 5 name the current hour, 6 to 10 the coming one. 4:45 gives slot 8, "quarter to
    // five"; 4:32 gives slot 5, "half past four"; 23:40 gives slot 7, "twenty to midnight".
    if (slot < 6)
        return QString::fromLatin1(past[slot]).arg(nameForHour(hour));
    return QString::fromLatin1(to[slot - 6]).arg(nameForHour(hour + 1));
}

QString ClockPreviewField::fuzzyClock() const {
    const LocalFields local =
        OXTDateAndTimeUtilities::sharedUtilities()->fieldsAt(Clock::sharedClock()->now());
    return fuzzyWords(local.hour, local.minute);
}

// Returns the x after the last piece. With `ground` false the bar's background is left out and
// just the pieces are drawn.
double ClockPreviewField::drawClock(QPainter& painter, bool ground) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    if (ground) {
        if (const TLVImage* bar =
                TLVImage::threePartImageFromImage(imageNamed(QStringLiteral("prefs-menubar.tiff")), 10))
            bar->drawInRect(painter, QRectF(rect()));
    }
    // The fuzzy words are the preview's own (English, untranslated): given as literal text.
    QStringList tokens = prefs->objectForKey(_key).toStringList();
    // Changes this local list alone; the stored format keeps its fuzzy token.
    for (QString& token : tokens)
        if (clockTokenKind(token) == ClockTokenKind::Fuzzy)
            token = QStringLiteral("'%1'").arg(fuzzyClock());
    ClockFormatOptions options;
    options.flashSeparators = false;
    const QList<ClockPiece> pieces = clockPieces(tokens, Clock::sharedClock()->now(), options);

    const OXTTextAttributes text = _bar->attributes().value_or(OXTTextAttributes{});
    const double textY = prefs->offsetForFont(QStringLiteral("ClockFontSize")) + 4;
    // Positions below are given from the bottom left and converted with this height.
    const qreal h = height();
    double x = kPreviewStart;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ClockPiece& piece : pieces) {
        if (piece.kind == ClockPiece::Text) {
            const QSizeF size = text.sizeOfString(piece.text);
            text.draw(painter, unflippedRect(QRectF(QPointF(x, textY), size), h), piece.text);
            // Cut to a whole number so that the next piece starts on one: from 21, a text 30.6
            // wide leads to 51.
            x = std::trunc(x + size.width());
            continue;
        }
        // The first piece starts at 21, so an icon in front gets the gap as well and stands at 25.
        if (x >= 1)
            x += kPreviewIconGap;
        if (piece.kind == ClockPiece::Moon) {
            const QImage moon = prefs->imageNamed(QStringLiteral("menubar-moon-dark.tiff"));
            if (!moon.isNull())
                drawAtPoint(painter, moon, unflippedPoint(QPointF(x, 4), moon.height(), h));
            // Moves on even when the artwork is missing, so the pieces after it keep their places.
            x += kPreviewMoonWidth;
        } else {
            const std::optional<QColor> colour = OxtalTimeMenuExtraView::pageColour(piece.token);
            // The band goes under the page, which is drawn next; a token without a colour has no
            // band.
            if (colour)
                painter.fillRect(unflippedRect(QRectF(x, 16, 15, 3), h), *colour);
            const QImage page = imageNamed(piece.token == QLatin1String("___ICON__BLACK___")
                                               ? QStringLiteral("menubar-date-1.tiff")
                                               : QStringLiteral("menubar-date-colour-1.tiff"));
            if (!page.isNull())
                drawAtPoint(painter, page, unflippedPoint(QPointF(std::round(x), 3), page.height(), h));
            x += kPreviewCalendarWidth;
        }
    }
    painter.restore();
    return x;
}

// The end position returned by drawClock is not needed here.
void ClockPreviewField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawClock(painter, true);
}

} // namespace OXT_NS
