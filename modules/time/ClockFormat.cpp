/*
 * Turns a list of clock format tokens and a time into the pieces a clock shows: runs of text, with
 * icons between them. clockTokenKind sorts each token, and clockPieces then words it as a fuzzy
 * time, sets it as an icon, copies it as a quoted literal or has OXTDateAndTimeUtilities format it
 * as a date pattern. clockText joins the same pieces into one string with icons off. Fuzzy wording
 * and its hour shifts go through the "time" string table, so translations can change both.
 */
#include "ClockFormat.h"

#include "OXTDateAndTimeUtilities.h"
#include "OXTLocalizedString.h"

#include <optional>

namespace OXT_NS {

namespace {

const QString kTable = QStringLiteral("time");

QString timeString(const QString& english) {
    return OXTLocalizedString(english, QString(), kTable);
}

// One number for each five-minute phrase from "five past" to "five to", added to the hour that is
// named. By default the hour moves on after "half past"; a translation can move that step.
QStringList hourShifts() {
    const QString fallback = QStringLiteral("0,0,0,0,0,0,1,1,1,1,1");
    QStringList shifts =
        OXTLocalizedString(QStringLiteral("FUZZY_CLOCK_HOURS"), fallback, kTable).split(QLatin1Char(','));
    // fuzzyClockWords indexes 0 to 10 without a check, so a list of another length is dropped for
    // the fallback.
    if (shifts.size() != 11)
        shifts = fallback.split(QLatin1Char(','));
    return shifts;
}

bool endsInTimeLetter(const QString& token) {
    return token.endsWith(QLatin1Char('a')) || token.endsWith(QLatin1Char('h')) ||
           token.endsWith(QLatin1Char('H')) || token.endsWith(QLatin1Char('m'));
}

} // namespace

ClockTokenKind clockTokenKind(const QString& token) {
    if (token.startsWith(QLatin1String("FUZZY")))
        return ClockTokenKind::Fuzzy;
    // Must come before the "___ICON" test, which a moon token would also pass.
    if (token.startsWith(QLatin1String("___ICON__MOON__")))
        return ClockTokenKind::MoonIcon;
    if (token.startsWith(QLatin1String("___ICON")))
        return ClockTokenKind::CalendarIcon;
    return ClockTokenKind::Text;
}

QString substituteAmPm(QString token, const QString& amPmLetter) {
    const QString quote = QStringLiteral("'");
    // "aaa" has to go first, since "aa" would match inside it. The quotes make clockPieces copy
    // the letter as a literal instead of formatting it.
    token.replace(QLatin1String("aaa"), quote + amPmLetter.toLower() + quote);
    token.replace(QLatin1String("aa"), quote + amPmLetter.toUpper() + quote);
    return token;
}

QString literalText(const QString& token) {
    if (token.size() < 2)
        return token;
    return token.mid(1, token.size() - 2);
}

QString nameForHour(int hour) {
    static const char* const names[] = {"twelve", "one",   "two",   "three", "four", "five",
                                        "six",    "seven", "eight", "nine",  "ten",  "eleven"};
    // Hours out of range count as 0, so 24 reads "midnight", while 12 reads "twelve".
    const int n = hour >= 0 && hour < 24 ? hour : 0;
    if (n == 0)
        return timeString(QStringLiteral("midnight"));
    return timeString(QString::fromLatin1(names[n < 12 ? n : n - 12]));
}

QString fuzzyClockWords(int hour, int minute) {
    static const char* const phrases[] = {
        "midnight",       "%@ o'clock",         "five past %@", "ten past %@",      "quarter past %@",
        "twenty past %@", "twentyfive past %@", "half past %@", "twentyfive to %@", "twenty to %@",
        "quarter to %@",  "ten to %@",          "five to %@"};
    const auto phrase = [](int index, int forHour) {
        return OXTFormattedString(timeString(QString::fromLatin1(phrases[index])), {nameForHour(forHour)});
    };
    if (minute <= 2)
        return hour == 0 ? timeString(QStringLiteral("midnight")) : phrase(1, hour);
    if (minute >= 58)
        return hour == 23 ? timeString(QStringLiteral("midnight")) : phrase(1, hour + 1);
    // Minutes 3 to 57 give phrases 2 to 12. At 10:37, 2 + 34 / 5 = 8 is "twentyfive to" and the
    // default shift of 1 names eleven. At 23:45 the hour becomes 24, giving "quarter to midnight".
    const int p = 2 + (minute - 3) / 5;
    return phrase(p, hour + hourShifts().at(p - 2).trimmed().toInt());
}

bool clockShowsSeconds(const QStringList& tokens) {
    for (const QString& token : tokens) {
        // Fuzzy and icon tokens are names, not patterns, so their letters say nothing about
        // seconds.
        if (clockTokenKind(token) != ClockTokenKind::Text)
            continue;
        bool quoted = false;
        for (const QChar c : token) {
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            else if (!quoted && (c == QLatin1Char('s') || c == QLatin1Char('S') || c == QLatin1Char('A')))
                return true;
        }
    }
    return false;
}

QList<ClockPiece> clockPieces(const QStringList& tokens, double time, const ClockFormatOptions& options) {
    OXTDateAndTimeUtilities* utilities = OXTDateAndTimeUtilities::sharedUtilities();
    // Looked up only for the tokens that hold them: each is a calendar computation.
    std::optional<QString> amPmLetter;
    const auto amPm = [&]() -> const QString& {
        if (!amPmLetter)
            amPmLetter = utilities->format(QStringLiteral("a"), time, options.zoneId).left(1);
        return *amPmLetter;
    };

    QList<ClockPiece> pieces;
    QString pending;
    bool pendingStarted = false;
    // Ends the current run of text. The flag, not the text's length, decides whether there is a
    // piece, so an empty literal still makes one.
    const auto flush = [&] {
        if (pendingStarted)
            pieces.append(ClockPiece{ClockPiece::Text, pending, QString()});
        pending.clear();
        pendingStarted = false;
    };
    const auto append = [&](const QString& text) {
        pending += text;
        pendingStarted = true;
    };

    bool lastPatternWasTime = false;
    for (const QString& token : tokens) {
        const ClockTokenKind kind = clockTokenKind(token);
        if (kind == ClockTokenKind::Fuzzy) {
            const LocalFields local = utilities->fieldsAt(time, options.zoneId);
            append(fuzzyClockWords(local.hour, local.minute));
            continue;
        }
        if (options.icons && kind != ClockTokenKind::Text) {
            flush();
            pieces.append(
                ClockPiece{kind == ClockTokenKind::MoonIcon ? ClockPiece::Moon : ClockPiece::Calendar,
                           QString(), token});
            continue;
        }
        QString text = token.contains(QLatin1String("aa")) ? substituteAmPm(token, amPm()) : token;
        // Quoted so that the literal branch below copies the number: week 7 becomes '7' and shows
        // as 7.
        if (options.weekNumber && text == QLatin1String("w"))
            text = QStringLiteral("'%1'").arg(utilities->weekOfYear(time));
        if (text.startsWith(QLatin1Char('\''))) {
            const QString literal = literalText(text);
            const bool separator = literal == QLatin1String(":") || literal == QLatin1String(".");
            // Literals leave lastPatternWasTime alone, so the last formatted pattern decides: the
            // colon after "HH" blinks, the dot after "dd" does not. A space takes its place,
            // keeping the number of characters.
            if (options.flashSeparators && lastPatternWasTime && separator && options.flashState == 0)
                append(QStringLiteral(" "));
            else
                append(literal);
        } else {
            lastPatternWasTime = endsInTimeLetter(text);
            append(utilities->format(text, time, options.zoneId));
        }
    }
    // Text after the last icon is still pending here and would otherwise be lost.
    flush();
    return pieces;
}

QString clockText(const QStringList& tokens, double time, const ClockFormatOptions& options) {
    ClockFormatOptions textOnly = options;
    textOnly.icons = false;
    QString text;
    for (const ClockPiece& piece : clockPieces(tokens, time, textOnly))
        text += piece.text;
    return text;
}

} // namespace OXT_NS
