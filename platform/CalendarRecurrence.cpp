/*
 * Expands recurrence rules into wall clock times and turns wall clock times into instants of a
 * zone. Days are counted from 1 January 1970 and wall clock times in seconds from its midnight,
 * both negative before it. The constructor reduces a rule to sorted lists; run() then walks it
 * period by period, or day by day for units finer than a day, has periodTimes() or dayTimes() list
 * the candidates in ascending order, and applies start, end and count. A work budget passed by
 * reference falls with the days, units and times handled, so that a rule matching almost nothing
 * still stops. A rule with a count has no known end until settleCount() has turned the count into
 * a last time.
 */
#include "CalendarRecurrence.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <limits>

namespace OXT_NS {

namespace recurrence {

constexpr qint64 kJulianDayOf1970 = 2440588;

// Division in C++ rounds towards zero, which would put the second before 1970 on day 0;
// floorDiv(-1, 86400) is -1, the day before. The divisor must not be zero.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// For a positive divisor the result is never negative: floorMod(-1, 7) is 6, where the plain
// remainder would be -1.
qint64 floorMod(qint64 a, qint64 b) {
    return a - floorDiv(a, b) * b;
}

// The Gregorian calendar's fields of a day, and back, by plain arithmetic (the expansion asks for
// them at every day it looks at).
struct Civil {
    int year, month, day;
};

// Years are counted from 1 March here, so that a leap day falls at the end of its year and month
// lengths follow one formula. 719468 days lead from 1 March of year 0 to 1970, and 146097 days are
// 400 years. Day 0 gives era 4, year 369 of it and day 306 of that year, which is month 10 from
// March: 1 January 1970.
Civil civilOf(qint64 day) {
    const qint64 z = day + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 dayOfEra = z - era * 146097;
    // The leap days passed so far are taken out first, so that dividing by 365 gives the year even
    // on the last day of a leap year.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int d = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the year that began the March before, hence the added one.
    return {int(yearOfEra + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

// The inverse of civilOf(). The month must be 1 to 12; nothing is checked.
qint64 dayOf(int year, int month, int day) {
    const qint64 y = qint64(year) - (month <= 2 ? 1 : 0);
    const qint64 era = floorDiv(y, 400);
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month is used as an index unchecked, so it must be 1 to 12.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// 1 Monday … 7 Sunday; 1 January 1970 was a Thursday.
int weekdayOf(qint64 day) {
    // Day 0 gives 3 + 1 = 4, a Thursday, and day -1 gives 3, a Wednesday; the floored remainder
    // keeps days before 1970 in range.
    return int(floorMod(day + 3, 7)) + 1;
}

qint64 dayOfDate(const QDate& date) {
    return date.toJulianDay() - kJulianDayOf1970;
}

// Nothing recurs past the calendar's last year.
const qint64 kLastWallClock = dayOf(10000, 1, 1) * kWallSecondsPerDay;

// The search needs ascending values, which the constructor's `clean` provides.
bool contains(const std::vector<int>& sorted, int value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

// Each value of `values`, or every value below `count` when there are none.
template <typename F> void forEachValue(const std::vector<int>& values, int count, F&& f) {
    // An empty list means the part was not given and so limits nothing; countOf() must count by
    // the same reading.
    if (values.empty()) {
        for (int v = 0; v < count; ++v)
            f(v);
    } else {
        for (int v : values)
            f(v);
    }
}

int countOf(const std::vector<int>& values, int all) {
    return values.empty() ? all : int(values.size());
}

} // namespace recurrence

using namespace recurrence;

qint64 wallClockDay(qint64 wallClock) {
    return floorDiv(wallClock, kWallSecondsPerDay);
}

qint64 wallClockOfDay(const QDate& date) {
    return dayOfDate(date) * kWallSecondsPerDay;
}

QDate dateOfDay(qint64 day) {
    return QDate::fromJulianDay(day + kJulianDayOf1970);
}

// ---- zones

qint64 CalendarZone::instantOf(qint64 wallClock) const {
    // The offsets a day either side; no zone changes twice within two days.
    const int before = offsetAt(wallClock - kWallSecondsPerDay);
    // The wall clock is used as if it were an instant. Offsets are shorter than a day, so the two
    // probes lie on either side of the true instant and see the offsets before and after a change
    // near it.
    const int after = offsetAt(wallClock + kWallSecondsPerDay);
    const qint64 first = wallClock - before;
    const qint64 second = wallClock - after;
    // A candidate is real if the zone, at that instant, has the very offset it was computed with.
    const bool firstHolds = offsetAt(first) == before;
    const bool secondHolds = offsetAt(second) == after;
    // Both hold when the clock was set back and the time occurs twice; the earlier one is taken.
    // If 7200 gives way to 3600 at instant 1000000, wall clock 1005000 is 997800 or 1001400, and
    // 997800 is returned.
    if (firstHolds && secondHolds)
        return std::min(first, second);
    if (secondHolds && !firstHolds)
        return second;
    // If 3600 gives way to 7200 at instant 1000000, wall clock 1005000 does not exist. The result
    // is 1005000 - 3600 = 1001400, which the zone then shows as 1008600, an hour later.
    return first; // also inside a gap: the offset from before it
}

const FixedCalendarZone& FixedCalendarZone::utc() {
    static const FixedCalendarZone zone(0);
    return zone;
}

// Expansion asks for many instants close together, so each answer is kept with the whole span it
// holds for, the end excluded. The zone is asked again when no kept span covers the instant.
int SystemCalendarZone::offsetAt(qint64 instant) const {
    for (const Span& span : _spans) {
        if (instant >= span.from && instant < span.to)
            return span.offset;
    }
    const QDateTime at = QDateTime::fromSecsSinceEpoch(instant, QTimeZone::utc());
    Span span{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
              _zone.offsetFromUtc(at)};
    if (_zone.hasTransitions()) {
        // The previous transition is searched strictly before the time given; the extra second
        // lets a change at exactly this instant start the span. Otherwise the new offset would be
        // stored for the span before it.
        const QTimeZone::OffsetData before = _zone.previousTransition(at.addSecs(1));
        const QTimeZone::OffsetData after = _zone.nextTransition(at);
        // An invalid transition means there is none on that side, and the span stays open there.
        if (before.atUtc.isValid())
            span.from = before.atUtc.toSecsSinceEpoch();
        if (after.atUtc.isValid())
            span.to = after.atUtc.toSecsSinceEpoch();
    }
    // The list is searched from the front at each call, so it is held to 16 spans; the one added
    // first goes.
    if (_spans.size() >= 16)
        _spans.erase(_spans.begin());
    _spans.push_back(span);
    return span.offset;
}

TransitionCalendarZone::TransitionCalendarZone(int initial, std::vector<std::pair<qint64, int>> changes)
    : _initial(initial) {
    // The sort is stable so that of several changes at one instant the one given last wins in the
    // loop below.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [instant, offset] : changes) {
        if (!_instants.empty() && _instants.back() == instant) {
            _offsets.back() = offset;
            continue;
        }
        _instants.push_back(instant);
        _offsets.push_back(offset);
    }
}

int TransitionCalendarZone::offsetAt(qint64 instant) const {
    // Finds the first change after the instant; the one before it is in force. With changes at 100
    // and 200, instant 100 already has the first change's offset, and 99 has the initial one.
    const auto after = std::upper_bound(_instants.begin(), _instants.end(), instant);
    return after == _instants.begin() ? _initial : _offsets[size_t(after - _instants.begin()) - 1];
}

// ---- rules

Recurrence::Recurrence(const RecurrenceRule& rule, qint64 start, bool dateOnly)
    : _frequency(rule.frequency), _interval(std::max(1, rule.interval)), _count(std::max(0, rule.count)),
      _until(rule.until), _weekStart(rule.weekStart >= 1 && rule.weekStart <= 7 ? rule.weekStart : 1),
      _start(start) {
    // A date has no time of day, and units finer than a day make no sense on it.
    if (dateOnly && _frequency < RecurrenceRule::Daily)
        _frequency = RecurrenceRule::Daily;
    _startDay = wallClockDay(start);
    const Civil date = civilOf(_startDay);
    _startYear = date.year;
    _startMonth = date.month;
    // Between 0 and 86399 even before 1970, because wallClockDay() rounds down.
    const int secondsOfDay = int(start - _startDay * kWallSecondsPerDay);
    const int hour = dateOnly ? 0 : secondsOfDay / 3600;
    const int minute = dateOnly ? 0 : secondsOfDay / 60 % 60;
    const int second = dateOnly ? 0 : secondsOfDay % 60;

    // Values in range, sorted, once; a part that names only values out of range matches nothing.
    const auto clean = [this](const std::vector<int>& values, int low, int high, bool negative) {
        std::vector<int> kept;
        for (int v : values) {
            // With 1 to 31 and negatives allowed, 31 and -31 are kept while 0, 32 and -32 are
            // dropped. Zero is never a position, since counting starts at 1 from the front and at
            // -1 from the back.
            if ((v >= low && v <= high) || (negative && v <= -low && v >= -high))
                kept.push_back(v);
        }
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        // Without this flag an emptied list would look like a part that was not given, and would
        // match everything.
        if (!values.empty() && kept.empty())
            _never = true;
        return kept;
    };
    std::vector<int> bySecond, byMinute, byHour;
    // On a date the time parts are ignored altogether, so even values out of range do not stop the
    // rule.
    if (!dateOnly) {
        bySecond = clean(rule.bySecond, 0, 59, false);
        byMinute = clean(rule.byMinute, 0, 59, false);
        byHour = clean(rule.byHour, 0, 23, false);
    }
    _byMonthDay = clean(rule.byMonthDay, 1, 31, true);
    _byYearDay = clean(rule.byYearDay, 1, 366, true);
    _byWeekNo = clean(rule.byWeekNo, 1, 53, true);
    _byMonth = clean(rule.byMonth, 1, 12, false);
    _bySetPos = clean(rule.bySetPos, 1, 366, true);

    const bool positional = _frequency == RecurrenceRule::Monthly || _frequency == RecurrenceRule::Yearly;
    for (const RecurrenceRule::Weekday& day : rule.byDay) {
        if (day.day < 1 || day.day > 7 || day.nth < -53 || day.nth > 53)
            continue;
        // Outside monthly and yearly rules the number is dropped: the second Monday in a weekly
        // rule is simply Monday.
        if (positional && day.nth != 0)
            _nthDays.push_back(day);
        else
            _plainDays.push_back(day.day);
    }
    if (!rule.byDay.empty() && _nthDays.empty() && _plainDays.empty())
        _never = true;
    std::sort(_plainDays.begin(), _plainDays.end());
    _plainDays.erase(std::unique(_plainDays.begin(), _plainDays.end()), _plainDays.end());
    // Says what the number counts within: the month for a monthly rule or a yearly one with
    // months, otherwise the whole year.
    _nthInMonth = _frequency == RecurrenceRule::Monthly || !_byMonth.empty();

    // Without any part that picks days, a rule repeats DTSTART's day of the year, month or week.
    if (rule.byWeekNo.empty() && rule.byYearDay.empty() && rule.byMonthDay.empty() && rule.byDay.empty()) {
        // A start on 15 March with month 6 given recurs on 15 June. A day that a month lacks is
        // skipped rather than moved: a yearly rule from 29 February occurs in leap years, a
        // monthly one from the 31st in months that have it.
        if (_frequency == RecurrenceRule::Yearly) {
            if (_byMonth.empty())
                _byMonth = {_startMonth};
            _byMonthDay = {date.day};
        } else if (_frequency == RecurrenceRule::Monthly) {
            _byMonthDay = {date.day};
        } else if (_frequency == RecurrenceRule::Weekly) {
            _plainDays = {weekdayOf(_startDay)};
        }
    }

    // Parts of a unit at or above the frequency limit which units occur; finer ones expand each
    // occurrence into several; parts not given take DTSTART's.
    const auto orStart = [](const std::vector<int>& values, int fallback) {
        return values.empty() ? std::vector<int>{fallback} : values;
    };
    // The _by lists are limits, tested in dayTimes(), where empty allows everything; _hours,
    // _minutes and _seconds are expanded and must not be empty, or nothing would come out. An
    // hourly rule from 09:15:20 with minutes 0 and 30 gets _minutes {0, 30} and _seconds {20}.
    switch (_frequency) {
    case RecurrenceRule::Secondly:
        _byHour = byHour;
        _byMinute = byMinute;
        _bySecond = bySecond;
        break;
    case RecurrenceRule::Minutely:
        _byHour = byHour;
        _byMinute = byMinute;
        _seconds = orStart(bySecond, second);
        break;
    case RecurrenceRule::Hourly:
        _byHour = byHour;
        _minutes = orStart(byMinute, minute);
        _seconds = orStart(bySecond, second);
        break;
    default:
        _hours = orStart(byHour, hour);
        _minutes = orStart(byMinute, minute);
        _seconds = orStart(bySecond, second);
    }
}

// An empty result means either an unsettled count or a rule without end; after settleCount() it
// can only mean the latter.
std::optional<qint64> Recurrence::end() const {
    if (_count > 0)
        return std::nullopt; // not settled: its end is not known yet
    return _until;
}

bool Recurrence::weekNumberMatches(qint64 day) const {
    const auto firstWeekStart = [this](int year) {
        const qint64 january1 = dayOf(year, 1, 1);
        // The number of days from the start of the week to 1 January. With weeks from Monday, 1
        // January 2021 is a Friday, so 4, and week 1 begins on the 4th.
        const qint64 into = floorMod(weekdayOf(january1) - _weekStart, 7);
        // Week 1 is the first with at least four days in the year.
        return january1 - into + (into > 3 ? 7 : 0);
    };
    const qint64 weekStart = day - floorMod(weekdayOf(day) - _weekStart, 7);
    // A week belongs to the year of its fourth day. 1 January 2021 lies in the week from 28
    // December 2020, whose fourth day is 31 December, so it is a week of 2020.
    const int year = civilOf(weekStart + 3).year;
    const qint64 first = firstWeekStart(year);
    const int number = int((weekStart - first) / 7) + 1;
    const int weeks = int((firstWeekStart(year + 1) - first) / 7);
    // Negative numbers count from the year's last week: week 53 of the 53 in 2020 is also 53 - 53
    // - 1 = -1.
    return contains(_byWeekNo, number) || contains(_byWeekNo, number - weeks - 1);
}

bool Recurrence::weekdayMatches(int weekday, int dayOfMonth, int daysInMonth, int dayOfYear,
                                int daysInYear) const {
    if (contains(_plainDays, weekday))
        return true;
    // In a month of 31 days the 25th has index 24: it is the fourth of its weekday from the start,
    // and -((30 - 24) / 7 + 1) = -1, the last, from the end.
    const int index = _nthInMonth ? dayOfMonth - 1 : dayOfYear - 1;
    const int length = _nthInMonth ? daysInMonth : daysInYear;
    const int fromStart = index / 7 + 1;
    const int fromEnd = -((length - 1 - index) / 7 + 1);
    return std::any_of(_nthDays.begin(), _nthDays.end(), [&](const RecurrenceRule::Weekday& d) {
        return d.day == weekday && (d.nth == fromStart || d.nth == fromEnd);
    });
}

// The parts given must all hold, and an empty one is passed over. Days of the year and month are
// tried both from the front and from the back: the 31st of a 31-day month is also 31 - 31 - 1 =
// -1.
bool Recurrence::dayMatches(qint64 day) const {
    const Civil date = civilOf(day);
    if (!_byMonth.empty() && !contains(_byMonth, date.month))
        return false;
    if (!_byWeekNo.empty() && !weekNumberMatches(day))
        return false;
    const int dayOfYear = int(day - dayOf(date.year, 1, 1)) + 1;
    const int daysInYear = isLeap(date.year) ? 366 : 365;
    if (!_byYearDay.empty() && !contains(_byYearDay, dayOfYear) &&
        !contains(_byYearDay, dayOfYear - daysInYear - 1))
        return false;
    const int monthLength = daysInMonth(date.year, date.month);
    if (!_byMonthDay.empty() && !contains(_byMonthDay, date.day) &&
        !contains(_byMonthDay, date.day - monthLength - 1))
        return false;
    // Plain and numbered weekdays are alternatives within one part, so a match in either list is
    // enough.
    if ((!_plainDays.empty() || !_nthDays.empty()) &&
        !weekdayMatches(weekdayOf(day), date.day, monthLength, dayOfYear, daysInYear))
        return false;
    return true;
}

void Recurrence::daysOfMonth(int year, int month, qint64& work, std::vector<qint64>& days) const {
    const int length = daysInMonth(year, month);
    const qint64 base = dayOf(year, month, 1);
    // When month days alone pick the days, they can be computed directly instead of testing each
    // day of the month.
    const bool onlyMonthDays = !_byMonthDay.empty() && _byYearDay.empty() && _byWeekNo.empty() &&
                               _plainDays.empty() && _nthDays.empty();
    if (onlyMonthDays) {
        if (!_byMonth.empty() && !contains(_byMonth, month)) {
            --work;
            return;
        }
        const size_t from = days.size();
        for (int monthDay : _byMonthDay) {
            // In a month of 30 days -1 gives 30 and -31 gives 0, which is dropped like a 31st.
            const int d = monthDay > 0 ? monthDay : length + monthDay + 1;
            if (d >= 1 && d <= length)
                days.push_back(base + d - 1);
        }
        // Earlier months are already in `days`, so just this month's part is sorted. In January 31
        // and -1 name the same day, which must come out once.
        std::sort(days.begin() + qsizetype(from), days.end());
        days.erase(std::unique(days.begin() + qsizetype(from), days.end()), days.end());
        work -= qint64(_byMonthDay.size()) + 1;
        return;
    }
    for (int d = 0; d < length; ++d) {
        --work;
        if (dayMatches(base + d))
            days.push_back(base + d);
    }
}

// Works on the times from index `from` on, which must be one set in ascending order. Of five
// times, position 2 takes index 1, position -1 takes 5 - 1 = 4, and position 6 takes nothing.
void Recurrence::applySetPositions(std::vector<qint64>& times, size_t from) const {
    if (_bySetPos.empty())
        return;
    const qint64 n = qint64(times.size() - from);
    std::vector<qint64> kept;
    for (int position : _bySetPos) {
        const qint64 index = position > 0 ? position - 1 : n + position;
        if (index >= 0 && index < n)
            kept.push_back(times[from + size_t(index)]);
    }
    // Positions 5 and -1 can name the same time, and negative positions sort before positive ones,
    // so order and uniqueness are restored.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    times.resize(from);
    times.insert(times.end(), kept.begin(), kept.end());
}

// Returns the last period on the interval that begins no later than `from`, so that run() need not
// walk from the start. It may begin well before `from`; run() drops the times that are too early.
// A rule for every third month from January 2024, asked from May, gives 4 / 3 = 1, the period of
// April.
qint64 Recurrence::firstPeriodFrom(qint64 from) const {
    const qint64 day = wallClockDay(std::max(from, _start));
    const Civil date = civilOf(day);
    qint64 index = 0;
    switch (_frequency) {
    case RecurrenceRule::Yearly:
        index = floorDiv(date.year - _startYear, _interval);
        break;
    case RecurrenceRule::Monthly:
        index = floorDiv(qint64(date.year) * 12 + date.month - (qint64(_startYear) * 12 + _startMonth),
                         _interval);
        break;
    case RecurrenceRule::Weekly: {
        // Week starts are compared, not days: from a Wednesday to the next Monday is 5 days, yet
        // already the next week.
        const qint64 weekStart = day - floorMod(weekdayOf(day) - _weekStart, 7);
        index = floorDiv(floorDiv(weekStart - periodStartDay(0), 7), _interval);
        break;
    }
    default:
        index = floorDiv(day - _startDay, _interval);
    }
    return std::max<qint64>(0, index);
}

qint64 Recurrence::periodStartDay(qint64 index) const {
    switch (_frequency) {
    case RecurrenceRule::Yearly: {
        const qint64 year = _startYear + index * _interval;
        // Past year 9999 the first day of year 10000 is returned; run() stops there, and the year
        // is not narrowed to an int it might not fit.
        return year > 9999 ? wallClockDay(kLastWallClock) : dayOf(int(year), 1, 1);
    }
    case RecurrenceRule::Monthly: {
        // Months are numbered from zero here. From November 2023 in steps of three, index 1 gives
        // 2023 * 12 + 10 + 3 = 24289, which is year 2024 and remainder 1, February.
        const qint64 months = qint64(_startYear) * 12 + (_startMonth - 1) + index * _interval;
        const qint64 year = floorDiv(months, 12);
        return year > 9999 ? wallClockDay(kLastWallClock)
                           : dayOf(int(year), int(floorMod(months, 12)) + 1, 1);
    }
    case RecurrenceRule::Weekly: {
        // The first week may begin before DTSTART; run() leaves out what precedes the start.
        const qint64 first = _startDay - floorMod(weekdayOf(_startDay) - _weekStart, 7);
        return first + index * _interval * 7;
    }
    default:
        return _startDay + index * _interval;
    }
}

// Appends one period's times in ascending order, which both the set positions and run()'s early
// return depend on. The looks at days and the times made are charged to `work`.
void Recurrence::periodTimes(qint64 index, qint64& work, std::vector<qint64>& out) const {
    --work;
    std::vector<qint64> days;
    const qint64 firstDay = periodStartDay(index);
    switch (_frequency) {
    case RecurrenceRule::Yearly: {
        const int year = civilOf(firstDay).year;
        if (_byMonth.empty()) {
            for (int month = 1; month <= 12; ++month)
                daysOfMonth(year, month, work, days);
        } else {
            for (int month : _byMonth)
                daysOfMonth(year, month, work, days);
        }
        break;
    }
    case RecurrenceRule::Monthly: {
        const Civil date = civilOf(firstDay);
        if (_byMonth.empty() || contains(_byMonth, date.month))
            daysOfMonth(date.year, date.month, work, days);
        break;
    }
    case RecurrenceRule::Weekly:
        for (qint64 day = firstDay; day < firstDay + 7; ++day) {
            --work;
            if (dayMatches(day))
                days.push_back(day);
        }
        break;
    default:
        if (dayMatches(firstDay))
            days.push_back(firstDay);
    }

    // A rule that would expand one period past the budget is cut there.
    const size_t from = out.size();
    // A period can hold many times: 366 days with every hour, minute and second listed. The loops
    // therefore count down what is left of the budget instead of checking afterwards.
    qint64 room = std::max<qint64>(0, work);
    bool cut = false;
    for (size_t d = 0; d < days.size() && !cut; ++d) {
        for (size_t h = 0; h < _hours.size() && !cut; ++h) {
            for (size_t m = 0; m < _minutes.size() && !cut; ++m) {
                for (size_t s = 0; s < _seconds.size(); ++s) {
                    if (room-- <= 0) {
                        cut = true;
                        break;
                    }
                    out.push_back(days[d] * kWallSecondsPerDay + _hours[h] * 3600 + _minutes[m] * 60 +
                                  _seconds[s]);
                }
            }
        }
    }
    // Charged before set positions thin the list, since the times they discard had to be made as
    // well.
    work -= qint64(out.size() - from);
    if (cut)
        work = std::min<qint64>(work, 0);
    applySetPositions(out, from);
}

void Recurrence::dayTimes(qint64 day, qint64 low, size_t limit, qint64& work,
                          std::vector<qint64>& out) const {
    --work;
    if (!dayMatches(day))
        return;
    const int unit = _frequency == RecurrenceRule::Hourly     ? 3600
                     : _frequency == RecurrenceRule::Minutely ? 60
                                                              : 1;
    // 24, 1440 or 86400 units; below, `u` is a unit's number within the day.
    const qint64 perDay = kWallSecondsPerDay / unit;
    const qint64 startUnit = floorDiv(_start, unit);
    // Units are counted from 1970 so that the interval runs on across midnight. Every five hours
    // from 09:00 on day 0 gives floorMod(9 - 24, 5) = 0 on day 1: after 19:00 comes midnight.
    const qint64 base = day * perDay;
    // Units that end before `low` are not looked at.
    const qint64 lowest = std::max<qint64>(0, floorDiv(low - day * kWallSecondsPerDay, unit));
    // The first unit of the day the interval lands on, from there.
    qint64 first = floorMod(startUnit - base, _interval);
    // Moves up by whole intervals to the first step not below `lowest`: from 0 in steps of 5 with
    // lowest 7, (7 + 4) / 5 * 5 = 10.
    if (first < lowest)
        first += (lowest - first + _interval - 1) / _interval * _interval;
    // An interval longer than what is left of the day can pass over it entirely.
    if (first >= perDay)
        return;

    const auto allowed = [&](qint64 u) {
        const int s = int(u * unit);
        if (!_byHour.empty() && !contains(_byHour, s / 3600))
            return false;
        if (!_byMinute.empty() && !contains(_byMinute, s / 60 % 60))
            return false;
        return _bySecond.empty() || contains(_bySecond, s % 60);
    };
    // One unit is the set that positions choose from: an hourly rule with minutes 0 and 30 and
    // position -1 keeps the half hour of each hour.
    const auto add = [&](qint64 u) {
        const qint64 start = day * kWallSecondsPerDay + u * unit;
        const size_t from = out.size();
        if (_frequency == RecurrenceRule::Secondly) {
            out.push_back(start);
        } else if (_frequency == RecurrenceRule::Minutely) {
            for (int second : _seconds)
                out.push_back(start + second);
        } else {
            for (int minute : _minutes) {
                for (int second : _seconds)
                    out.push_back(start + minute * 60 + second);
            }
        }
        applySetPositions(out, from);
        work -= qint64(out.size() - from);
    };

    // Walk whichever is shorter: the units the interval lands on, or the units the limits allow.
    const qint64 stepped = (perDay - first + _interval - 1) / _interval;
    // Asked before each unit, so a day of 86400 seconds is not listed whole when a few times are
    // wanted.
    const auto more = [&] { return work > 0 && out.size() < limit; };
    // An hourly rule has no limits on minutes or seconds, as its lists for them expand instead.
    // For each second with hour 9, minute 0 and seconds 0 and 30, `limited` is 1 * 1 * 2 = 2
    // against up to 86400 steps, so the limits are walked.
    qint64 limited = countOf(_byHour, 24);
    if (_frequency != RecurrenceRule::Hourly)
        limited *= countOf(_byMinute, 60);
    if (_frequency == RecurrenceRule::Secondly)
        limited *= countOf(_bySecond, 60);
    if (stepped <= limited) {
        for (qint64 u = first; u < perDay && more(); u += _interval) {
            --work;
            if (allowed(u))
                add(u);
        }
        return;
    }
    // The units come from the limits here, so what remains to be tested is whether the interval
    // lands on them. Once budget or limit is used up, the remaining calls return at once.
    const auto visit = [&](qint64 u) {
        if (u < lowest || !more())
            return;
        --work;
        if (floorMod(u - first, _interval) == 0)
            add(u);
    };
    // The lists are sorted, so units are visited in ascending order. Each frequency ends the
    // nesting at its own unit.
    forEachValue(_byHour, 24, [&](int hour) {
        if (_frequency == RecurrenceRule::Hourly)
            return visit(hour);
        forEachValue(_byMinute, 60, [&](int minute) {
            if (_frequency == RecurrenceRule::Minutely)
                return visit(hour * 60 + minute);
            forEachValue(_bySecond, 60, [&](int second) { visit(hour * 3600 + minute * 60 + second); });
        });
    });
}

Recurrence::Stop Recurrence::run(qint64 from, qint64 to, std::optional<qint64> until, size_t most,
                                 qint64 countFrom, qint64& work, std::vector<qint64>* out, int count,
                                 qint64* last) const {
    if (_never)
        return Stop::End;
    // The rule's own end and the caller's both hold, and the earlier one wins. Both include their
    // last second, while `stop` excludes it, hence the added one.
    std::optional<qint64> end = _until;
    if (until && (!end || *until < *end))
        end = until;
    qint64 stop = std::min(to, kLastWallClock);
    if (end && *end < stop)
        stop = *end + 1;
    // With nothing between `from` and `stop` the walk is over before any budget is spent.
    from = std::max(from, _start);
    if (from >= stop)
        return Stop::End;

    const bool fine = _frequency < RecurrenceRule::Daily;
    size_t found = 0; // at or after countFrom
    int counted = 0;
    std::vector<qint64> times;
    // Counting starts at DTSTART's period; otherwise at the one holding `from`.
    qint64 index = count > 0 ? 0 : fine ? wallClockDay(from) - _startDay : firstPeriodFrom(from);
    for (;; ++index) {
        // Tested before each period, so a rule whose periods are all empty ends here instead of
        // running on to the last year.
        if (work <= 0)
            return Stop::Work;
        const qint64 day = fine ? _startDay + index : periodStartDay(index);
        if (day * kWallSecondsPerDay >= stop)
            return Stop::End;
        times.clear();
        // Enough for what is still wanted: the count's end, or `most` past `from`.
        // (A day that begins before countFrom is listed whole: some of it is not counted.)
        const size_t wanted = count > 0                               ? size_t(count - counted) + 1
                              : day * kWallSecondsPerDay >= countFrom ? most - found + 1
                                                                      : std::numeric_limits<size_t>::max();
        if (fine)
            dayTimes(day, count > 0 ? _start : from, wanted, work, times);
        else
            periodTimes(index, work, times);
        // The times ascend, so the first one at or past `stop` ends the whole walk. Those before
        // DTSTART are neither counted nor returned, though their period was expanded.
        for (qint64 t : times) {
            if (t < _start)
                continue;
            if (t >= stop)
                return Stop::End;
            if (count > 0) {
                // The occurrence that completes the count is still handled; the next one found
                // ends the walk. With a count of 3, the fourth returns here.
                if (++counted > count)
                    return Stop::End;
                if (last)
                    *last = t;
            }
            // Occurrences before `from` have used up the count by now, but are not handed out.
            if (t < from || !out)
                continue;
            // Times between `from` and countFrom are handed out without counting towards `most`.
            // The time that exceeds `most` is not appended, so Stop::Most means that at least one
            // more exists.
            if (t >= countFrom && found++ >= most)
                return Stop::Most;
            out->push_back(t);
        }
    }
}

Recurrence::Stop Recurrence::occurrences(qint64 from, qint64 to, std::optional<qint64> until, size_t most,
                                         qint64 countFrom, qint64& work, std::vector<qint64>& out) const {
    // While a count is unsettled, each call walks from DTSTART again; after settleCount() it is
    // zero and the walk can begin near `from`.
    return run(from, to, until, most, countFrom, work, &out, _count, nullptr);
}

Recurrence::Stop Recurrence::settleCount(qint64& work) {
    if (_count <= 0)
        return Stop::End;
    qint64 last = _start - 1; // none found: the rule has no occurrence
    // Runs through the whole rule once without keeping times, noting the latest one counted;
    // `most` plays no part without an output list.
    const Stop stop = run(_start, kLastWallClock, std::nullopt, 0, _start, work, nullptr, _count, &last);
    // If nothing was found, this is a second before the start, and later runs end at once. The
    // count is cleared whatever the walk returned: after Stop::Work the end is the last occurrence
    // reached within the budget, and the result tells the caller so.
    _until = _until ? std::min(*_until, last) : last;
    _count = 0;
    return stop;
}

} // namespace OXT_NS
