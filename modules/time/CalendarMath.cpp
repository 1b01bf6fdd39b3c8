/*
 * Splits wall-clock seconds into dates and times of day and builds the month grid and the event
 * texts from them. dayNumber is the base: it gives whole days from kEpoch, and what is left over
 * is the second of the day. No function keeps state, and a time zone enters only where real
 * instants are converted to wall-clock values or back. monthGrid needs a monthStart at 00:00 of a
 * month's first day, as monthStartOf and addMonths return it.
 */
#include "CalendarMath.h"

#include "CalendarStore.h"

#include <QDateTime>

namespace OXT_NS {

namespace {

// Days since 1970-01-01 (a Thursday), rounded down also before 1970.
qint64 dayNumber(qint64 wallClock) {
    // Plain division rounds towards zero and would put -1 on day 0. Here -1 gives -((1 + 86399) /
    // 86400) = -1, so the second of the day stays within 0 to 86399.
    return wallClock >= 0 ? wallClock / kSecondsPerDay
                          : -((-wallClock + kSecondsPerDay - 1) / kSecondsPerDay);
}

const QDate kEpoch(1970, 1, 1);

// 0 Sunday to 6 Saturday.
int weekdayOf(const QDate& date) {
    return date.dayOfWeek() % 7;
}

// The first day of week 1 of `year`.
QDate firstWeekStart(int year, int firstWeekday) {
    const QDate january1(year, 1, 1);
    // With weeks from Monday (2), 1 January 2021, a Friday (5), gives (5 - 1 + 7) % 7 = 4. That
    // leaves 3 days in January, so week 1 starts on 4 January.
    const int before = (weekdayOf(january1) - (firstWeekday - 1) + 7) % 7;
    const QDate start = january1.addDays(-before);
    // The week holding 1 January is week 1 when at least four of its days are in January.
    return 7 - before >= 4 ? start : start.addDays(7);
}

QString twelveHourTime(qint64 wallClock) {
    const qint64 secondOfDay = wallClock - dayNumber(wallClock) * kSecondsPerDay;
    const int hour = int(secondOfDay / 3600);
    const int minute = int(secondOfDay % 3600 / 60);
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2").arg(shown).arg(minute, 2, 10, QLatin1Char('0'));
}

QString amPm(qint64 wallClock, const QLocale& locale) {
    const qint64 secondOfDay = wallClock - dayNumber(wallClock) * kSecondsPerDay;
    return secondOfDay < 12 * 3600 ? locale.amText() : locale.pmText();
}

} // namespace

qint64 wallClockSeconds(qint64 instant, const QTimeZone& zone) {
    return instant + zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, QTimeZone::utc()));
}

qint64 instantOfWallClock(qint64 wallClock, const QTimeZone& zone) {
    const qint64 day = dayNumber(wallClock);
    const qint64 second = wallClock - day * kSecondsPerDay;
    return secondsOfLocalTime(kEpoch.addDays(day), QTime(0, 0).addSecs(int(second)), zone);
}

QDate wallClockDate(qint64 wallClock) {
    return kEpoch.addDays(dayNumber(wallClock));
}

qint64 wallClockOfDate(const QDate& date) {
    return kEpoch.daysTo(date) * kSecondsPerDay;
}

qint64 monthStartOf(qint64 wallClock) {
    const QDate date = wallClockDate(wallClock);
    return wallClockOfDate(QDate(date.year(), date.month(), 1));
}

qint64 addMonths(qint64 monthStart, int months) {
    const QDate date = wallClockDate(monthStart);
    // Counting from day 1 means QDate never has to shorten the day for a shorter month.
    return wallClockOfDate(QDate(date.year(), date.month(), 1).addMonths(months));
}

int firstWeekdayOf(const QLocale& locale) {
    // Qt counts Monday 1 to Sunday 7.
    return int(locale.firstDayOfWeek()) % 7 + 1;
}

int correctedMonthStartDay(int weekday, int firstWeekday) {
    // A month starting on Sunday (0) with weeks from Monday (2) gives -1, which becomes 6 leading
    // days.
    const int lead = weekday - (firstWeekday - 1);
    return lead >= 0 ? lead : lead + 7;
}

int weekOfYear(const QDate& date, int firstWeekday) {
    int year = date.year();
    QDate start = firstWeekStart(year, firstWeekday);
    // With weeks from Monday, 1 January 2021 comes before that year's start, so it counts from 30
    // December 2019: 368 days / 7 = 52, plus 1 is week 53.
    if (date < start) {
        start = firstWeekStart(--year, firstWeekday);
    } else {
        // The last days of December can already be in week 1 of the next year, as 31 December 2019
        // is.
        const QDate next = firstWeekStart(year + 1, firstWeekday);
        if (date >= next)
            start = next;
    }
    return int(start.daysTo(date) / 7) + 1;
}

MonthGrid monthGrid(qint64 monthStart, qint64 wallNow, int firstWeekday) {
    MonthGrid grid;
    const QDate first = wallClockDate(monthStart);
    const int length = first.daysInMonth();
    grid.lead = correctedMonthStartDay(weekdayOf(first), firstWeekday);
    const auto otherMonth = [&](int i) { return i < grid.lead || i - grid.lead > length - 1; };
    // The lead is at most 6 and a month at most 31 days, so 37 of the 42 cells are enough for the
    // whole month.
    qint64 date = monthStart - grid.lead * kSecondsPerDay;
    for (int i = 0; i < MonthGrid::kDays; ++i) {
        GridDay& day = grid.days[i];
        day.date = date;
        day.endDate = date + kSecondsPerDay;
        day.day = wallClockDate(date).day();
        day.type = otherMonth(i) ? 1 : 0;
        // Both ends count, so at midnight exactly the later day is today (and the earlier one
        // is not today as well).
        if (day.date <= wallNow && wallNow <= day.endDate) {
            if (grid.todayIndex >= 0)
                grid.days[grid.todayIndex].type = otherMonth(grid.todayIndex) ? 1 : 0;
            day.type = 2;
            grid.todayIndex = i;
        }
        date = day.endDate;
    }
    for (int row = 0; row < 6; ++row)
        grid.weeks[row] = weekOfYear(wallClockDate(grid.days[row * 7].date), firstWeekday);
    return grid;
}

bool eventFallsOnDay(qint64 start, qint64 end, qint64 dayStart, qint64 dayEnd) {
    // An event without length is on the day it starts; at midnight it would otherwise also "end"
    // on the day before.
    if (end <= start)
        return start >= dayStart && start < dayEnd;
    // An event from 22:00 to midnight is not on the following day, because its end must lie after
    // dayStart.
    return (start >= dayStart && start < dayEnd) || (dayStart < end && end <= dayEnd) ||
           (start < dayStart && end > dayEnd);
}

QString eventTimeText(qint64 dayStart, qint64 dayEnd, qint64 start, qint64 end, bool allDay,
                      const QLocale& locale) {
    QString text;
    // The order of the tests matters: each later case relies on the earlier ones having failed,
    // and the last is left with events that start and end within the day.
    if (allDay && end >= dayStart)
        text = QStringLiteral("All Day");
    else if (start < dayStart && end >= dayEnd)
        text = QStringLiteral("All Day");
    else if (start >= dayStart && end >= dayEnd)
        text = QStringLiteral("Starts %1 %2").arg(twelveHourTime(start), amPm(start, locale));
    else if (start < dayStart && end >= dayStart)
        text = QStringLiteral("Ends %1 %2").arg(twelveHourTime(end), amPm(end, locale));
    else
        text =
            QStringLiteral("%1 - %2 %3").arg(twelveHourTime(start), twelveHourTime(end), amPm(end, locale));
    // Full hours lose their minutes: "9:00 - 10:30 AM" becomes "9 - 10:30 AM".
    return text.remove(QStringLiteral(":00"));
}

} // namespace OXT_NS
