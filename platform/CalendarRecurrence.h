#pragma once

// The occurrences of an iCalendar recurrence rule (RRULE, EXRULE; RFC 5545 section 3.3.10), and
// local times read the RFC 5545 way.
//
// Rules are expanded on wall-clock seconds: the seconds since 1970 of a local date and time as if
// it were UTC, so that whole days are 86400 seconds and a rule keeps its local hour across
// daylight-saving changes; the caller turns each occurrence into an instant in its event's zone.
// An expansion starts at the period holding the range asked (a rule with COUNT is first settled
// into the last occurrence it counts to), so an event that began long ago costs what its
// occurrences in the range cost. Each expansion takes a budget of work (periods, days and times
// looked at) and of occurrences, and stops when either runs out.
//
// Any thread; an object is used by one thread at a time.

#include "OXTNamespace.h"

#include <QDate>
#include <QTimeZone>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

namespace OXT_NS {

inline constexpr qint64 kWallSecondsPerDay = 86400;

// A time zone as the calendar reads it: the offset from UTC at an instant, and local times turned
// into instants the RFC 5545 way.
class CalendarZone {
public:
    virtual ~CalendarZone() = default;
    // Seconds east of UTC at the instant (seconds since 1970).
    virtual int offsetAt(qint64 instant) const = 0;

    qint64 wallClockOf(qint64 instant) const { return instant + offsetAt(instant); }
    // A time the clocks skip over (spring forward) is read with the offset in force before the
    // change, so it lands as far after the change as it was written after it; a time the clocks
    // pass twice (fall back) is its first passing.
    qint64 instantOf(qint64 wallClock) const;
};

class FixedCalendarZone : public CalendarZone {
public:
    explicit FixedCalendarZone(int offset = 0) : _offset(offset) {}
    int offsetAt(qint64) const override { return _offset; }
    static const FixedCalendarZone& utc();

private:
    int _offset;
};

// A zone of the system's database. It remembers the spans between the zone's changes it was asked
// about, so that the many times of one month cost a few look-ups. One thread at a time.
class SystemCalendarZone final : public CalendarZone {
public:
    explicit SystemCalendarZone(const QTimeZone& zone) : _zone(zone) {}
    int offsetAt(qint64 instant) const override;

private:
    struct Span {
        qint64 from, to;
        int offset;
    };
    QTimeZone _zone;
    mutable std::vector<Span> _spans;
};

// A zone given as its changes: the offset before the first, and each change's instant and the
// offset from then on (a calendar file's VTIMEZONE, read).
class TransitionCalendarZone final : public CalendarZone {
public:
    TransitionCalendarZone(int initial, std::vector<std::pair<qint64, int>> changes);
    int offsetAt(qint64 instant) const override;

private:
    int _initial;
    std::vector<qint64> _instants;
    std::vector<int> _offsets;
};

struct RecurrenceRule {
    enum Frequency { Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };
    struct Weekday {
        int day = 1; // 1 Monday … 7 Sunday
        int nth = 0; // 0 every; 1 the first, -1 the last, … of the month or year
    };

    Frequency frequency = Daily;
    int interval = 1;
    int count = 0;               // 0: no COUNT
    std::optional<qint64> until; // wall-clock in the event's zone, included
    int weekStart = 1;           // 1 Monday … 7 Sunday
    std::vector<int> bySecond, byMinute, byHour, byMonthDay, byYearDay, byWeekNo, byMonth, bySetPos;
    std::vector<Weekday> byDay;
};

class Recurrence {
public:
    // `start` is DTSTART as wall-clock seconds; a date (all-day) start ignores the rule's hours,
    // minutes and seconds.
    Recurrence(const RecurrenceRule& rule, qint64 start, bool dateOnly);

    enum class Stop { End, Most, Work };

    // The occurrences from `from` (included) to `to` (excluded), in order, each once, appended to
    // `out`; at most `most` of them at or after `countFrom` (those before it are not counted),
    // and `work` is spent as they are looked for. `until`, when given, ends the rule there
    // (included) if the rule has no earlier end of its own.
    Stop occurrences(qint64 from, qint64 to, std::optional<qint64> until, size_t most, qint64 countFrom,
                     qint64& work, std::vector<qint64>& out) const;

    // A rule with COUNT finds its last occurrence once, from DTSTART, and from then on ends there
    // like a rule with UNTIL, so later expansions start at their range. `work` says how far it may
    // look, and is spent; when it runs out the rule ends at the last occurrence it found
    // (Stop::Work).
    Stop settleCount(qint64& work);

    // The end the rule gives itself (UNTIL, or COUNT once settled), wall-clock; none for ever.
    std::optional<qint64> end() const;
    bool counts() const { return _count > 0; }

private:
    bool dayMatches(qint64 day) const;
    bool weekdayMatches(int weekday, int dayOfMonth, int daysInMonth, int dayOfYear, int daysInYear) const;
    bool weekNumberMatches(qint64 day) const;
    // The first period that can hold an occurrence at or after `from`.
    qint64 firstPeriodFrom(qint64 from) const;
    qint64 periodStartDay(qint64 index) const;
    // The candidate start times of one period (days of a year, month, week or one day; for the
    // finer frequencies the units of one day), sorted, after BYSETPOS.
    void periodTimes(qint64 index, qint64& work, std::vector<qint64>& out) const;
    // From the unit holding `low`, until `limit` times are found.
    void dayTimes(qint64 day, qint64 low, size_t limit, qint64& work, std::vector<qint64>& out) const;
    void daysOfMonth(int year, int month, qint64& work, std::vector<qint64>& days) const;
    void applySetPositions(std::vector<qint64>& times, size_t from) const;
    Stop run(qint64 from, qint64 to, std::optional<qint64> until, size_t most, qint64 countFrom, qint64& work,
             std::vector<qint64>* out, int count, qint64* last) const;

    RecurrenceRule::Frequency _frequency;
    int _interval;
    int _count;
    std::optional<qint64> _until;
    int _weekStart;
    qint64 _start;
    qint64 _startDay;
    int _startYear, _startMonth;
    bool _never = false;                            // a BY part named only values no date has
    std::vector<int> _hours, _minutes, _seconds;    // the times of day (or of a unit) to expand to
    std::vector<int> _byHour, _byMinute, _bySecond; // limits of the finer frequencies
    std::vector<int> _byMonthDay, _byYearDay, _byWeekNo, _byMonth, _bySetPos;
    std::vector<int> _plainDays;                   // weekdays of any position, 1…7
    std::vector<RecurrenceRule::Weekday> _nthDays; // weekdays of a position in a month or year
    bool _nthInMonth = false;
};

// Days since 1970-01-01: the day of a wall-clock value, the wall-clock start of a date's day, the
// date of a day.
qint64 wallClockDay(qint64 wallClock);
qint64 wallClockOfDay(const QDate& date);
QDate dateOfDay(qint64 day);

} // namespace OXT_NS
