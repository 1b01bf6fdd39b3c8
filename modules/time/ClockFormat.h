#pragma once

// The clock's token lists ("ClockDisplayMode", "WorldClockDisplayMode"), read left to right:
// fuzzy words, the moon and calendar-page icons, literal text in apostrophes, and Unicode date
// patterns for the shared formatter. Texts that follow one another are joined into one run, so a
// run is drawn once and kerned across its tokens; an icon ends a run.

#include "OXTNamespace.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace OXT_NS {

enum class ClockTokenKind { Fuzzy, MoonIcon, CalendarIcon, Text };

ClockTokenKind clockTokenKind(const QString& token);

// "aaa" becomes the am/pm letter lower-cased in apostrophes, then "aa" the letter upper-cased.
QString substituteAmPm(QString token, const QString& amPmLetter);
// The text of a literal token: between its first and last character. A lone apostrophe is
// shown as it stands; "''" shows nothing.
QString literalText(const QString& token);

// The hour name ("midnight", "twelve", "one" ...) of an hour, 24 reading as midnight.
QString nameForHour(int hour);
// The fuzzy words of a wall-clock time ("quarter to five").
QString fuzzyClockWords(int hour, int minute);

struct ClockPiece {
    enum Kind { Text, Moon, Calendar };
    Kind kind = Text;
    QString text;  // the run's text (Text)
    QString token; // the icon's token (Calendar)

    bool operator==(const ClockPiece&) const = default;
};

struct ClockFormatOptions {
    bool flashSeparators = false;
    int flashState = 1;     // separators blank while it is 0
    bool icons = true;      // world clocks have no icon tokens,
    bool weekNumber = true; // no week substitution
    QString zoneId;         // empty: the system zone
};

// Whether the tokens show seconds or less (ICU's "s", "S" and "A" outside quotes): any other face
// changes only when a minute turns.
bool clockShowsSeconds(const QStringList& tokens);

// The runs and icons the tokens make at the instant (seconds since 1970).
QList<ClockPiece> clockPieces(const QStringList& tokens, double time, const ClockFormatOptions& options);
// The same, joined into one text (world-clock rows, which have no icons).
QString clockText(const QStringList& tokens, double time, const ClockFormatOptions& options);

} // namespace OXT_NS
