#pragma once

// The arithmetic of the month calendar, on plain numbers.
//
// The calendar keeps every date as wall-clock seconds: the seconds since 1970 of an instant plus
// the local zone's offset from UTC at that instant, so that the UTC fields of the value are the
// local date and time. Days are then always 86400 seconds long, also across daylight-saving
// changes; splitting into year, month, day and weekday is done in UTC. A real instant is had back
// with instantOfWallClock, which asks the zone for the offset at that local time.
//
// Weekdays are counted 0 Sunday to 6 Saturday; a first weekday 1 Sunday to 7 Saturday.

#include "OXTNamespace.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>

namespace OXT_NS {

inline constexpr qint64 kSecondsPerDay = 86400;

qint64 wallClockSeconds(qint64 instant, const QTimeZone& zone);
qint64 instantOfWallClock(qint64 wallClock, const QTimeZone& zone);
// The local date of a wall-clock value, and the value of that date's midnight.
QDate wallClockDate(qint64 wallClock);
qint64 wallClockOfDate(const QDate& date);

// 00:00 of the first day of the month that holds `wallClock`.
qint64 monthStartOf(qint64 wallClock);
// The first day of the month `months` away from the month starting at `monthStart`.
qint64 addMonths(qint64 monthStart, int months);

// The locale's first weekday, 1 Sunday to 7 Saturday.
int firstWeekdayOf(const QLocale& locale);
// Days of the month before shown in the first row, for a month whose first day falls on
// `weekday` (0 Sunday) when weeks start on `firstWeekday` (1 Sunday).
int correctedMonthStartDay(int weekday, int firstWeekday);
// The week of the year that holds `date`, weeks starting on `firstWeekday` and the first week of
// a year being the first with at least four of its days (ISO 8601 weeks when Monday starts them).
int weekOfYear(const QDate& date, int firstWeekday);

// Six weeks of days around the month starting at `monthStart`, as the calendar shows them.
struct GridDay {
    qint64 date = 0;    // wall-clock start of the day
    qint64 endDate = 0; // and of the next
    int day = 0;        // day of the month
    int type = 0;       // 0 the shown month, 1 another month, 2 today
};
struct MonthGrid {
    static constexpr int kDays = 42;
    std::array<GridDay, kDays> days;
    std::array<int, 6> weeks{}; // week of the year of each row's first day
    int lead = 0;               // days of the month before
    int todayIndex = -1;
};
MonthGrid monthGrid(qint64 monthStart, qint64 wallNow, int firstWeekday);

// Whether an event from `start` to `end` shows on the day from `dayStart` to `dayEnd` (all
// wall-clock): it starts that day, ends inside it, or spans it. One without length is on the day
// it starts.
bool eventFallsOnDay(qint64 start, qint64 end, qint64 dayStart, qint64 dayEnd);

// The time text of an event row: the event from `start` to `end`, listed under the day from
// `dayStart` to `dayEnd` (all wall-clock). Hours are read on the 12-hour clock, whatever the
// user's setting, with the locale's AM and PM texts.
QString eventTimeText(qint64 dayStart, qint64 dayEnd, qint64 start, qint64 end, bool allDay,
                      const QLocale& locale);

} // namespace OXT_NS
