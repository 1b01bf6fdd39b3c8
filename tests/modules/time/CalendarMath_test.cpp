#include "CalendarMath.h"

#include "CalendarStore.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Wall-clock seconds of a local date and time.
qint64 wall(int year, int month, int day, int hour = 0, int minute = 0) {
    return wallClockOfDate(QDate(year, month, day)) + hour * 3600 + minute * 60;
}

TEST(CalendarMath, LeadingDaysOfTheFirstRow) {
    // weekday of the 1st (0 Sunday), first weekday (1 Sunday, 2 Monday, 7 Saturday), lead
    const int cases[][3] = {{0, 1, 0}, {6, 1, 6}, {0, 2, 6}, {1, 2, 0}, {3, 2, 2}, {6, 7, 0}, {0, 7, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(correctedMonthStartDay(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(firstWeekdayOf(QLocale(QLocale::English, QLocale::UnitedStates)), 1);
    EXPECT_EQ(firstWeekdayOf(QLocale(QLocale::German, QLocale::Germany)), 2);
}

TEST(CalendarMath, FebruaryOfFourWeeksAndMidnight) {
    // February 2015 has 28 days and starts on a Sunday: four rows, then two of March.
    MonthGrid grid = monthGrid(wall(2015, 2, 1), wall(2015, 2, 10, 12), 1);
    EXPECT_EQ(grid.lead, 0);
    for (int i = 28; i < MonthGrid::kDays; ++i)
        EXPECT_EQ(grid.days[i].type, 1) << i;
    EXPECT_EQ(grid.days[28].day, 1);

    // At midnight exactly the later day is today, and only it.
    grid = monthGrid(wall(2015, 2, 1), wall(2015, 2, 11), 1);
    EXPECT_EQ(grid.todayIndex, 10);
    EXPECT_EQ(grid.days[9].type, 0);
    EXPECT_EQ(grid.days[10].type, 2);
}

TEST(CalendarMath, WallClockAcrossDaylightSavingChanges) {
    const QTimeZone newYork("America/New_York");
    // 10 March 2024: 02:00 becomes 03:00.
    const qint64 before = secondsOfLocalTime(QDate(2024, 3, 10), QTime(1, 30), newYork);
    EXPECT_EQ(wallClockSeconds(before, newYork), wall(2024, 3, 10, 1, 30));
    EXPECT_EQ(wallClockSeconds(before + 3600, newYork), wall(2024, 3, 10, 3, 30));
    EXPECT_EQ(instantOfWallClock(wall(2024, 3, 10, 3, 30), newYork), before + 3600);
    // Midnights stay one wall-clock day apart though the day has 23 hours.
    EXPECT_EQ(instantOfWallClock(wall(2024, 3, 11), newYork) - instantOfWallClock(wall(2024, 3, 10), newYork),
              23 * 3600);
    // A time the clocks skip reads as the time one hour on.
    EXPECT_EQ(instantOfWallClock(wall(2024, 3, 10, 2, 30), newYork), before + 3600);
    EXPECT_EQ(monthStartOf(wall(2024, 3, 31, 23, 59)), wall(2024, 3, 1));
    EXPECT_EQ(addMonths(wall(2024, 1, 1), -1), wall(2023, 12, 1));
}

TEST(CalendarMath, WhichDaysAnEventFallsOn) {
    const qint64 ds = wall(2024, 3, 5), de = wall(2024, 3, 6);
    struct Case {
        const char* what;
        qint64 start, end;
        bool falls;
    };
    const Case cases[] = {
        {"inside", wall(2024, 3, 5, 9), wall(2024, 3, 5, 10), true},
        {"from the day before", wall(2024, 3, 4, 22), wall(2024, 3, 5, 1), true},
        {"into the next day", wall(2024, 3, 5, 22), wall(2024, 3, 6, 1), true},
        {"across the day", wall(2024, 3, 4), wall(2024, 3, 7), true},
        {"all the day", ds, de, true},
        {"ending at its start", wall(2024, 3, 4, 22), ds, false},
        {"starting at its end", de, wall(2024, 3, 6, 1), false},
        // An event without length at midnight is on the day it starts, not the one before too.
        {"no length at its end", de, de, false},
        {"no length at its start", ds, ds, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eventFallsOnDay(c.start, c.end, ds, de), c.falls) << c.what;
}

TEST(CalendarMath, EventRowTimeTexts) {
    const qint64 ds = wall(2024, 3, 5), de = wall(2024, 3, 6);
    struct Case {
        qint64 dayStart, dayEnd, start, end;
        bool allDay;
        const char* text;
    };
    const Case cases[] = {
        {ds, de, wall(2024, 3, 5, 9), wall(2024, 3, 5, 10, 30), false, "9 - 10:30 AM"},
        {ds, de, wall(2024, 3, 5, 10), wall(2024, 3, 5, 11), false, "10 - 11 AM"},
        {ds, de, wall(2024, 3, 5, 11), wall(2024, 3, 5, 13), false, "11 - 1 PM"},
        {ds, de, wall(2024, 3, 5, 12, 15), wall(2024, 3, 5, 12, 45), false, "12:15 - 12:45 PM"},
        // 22:00 to 01:00: listed under both days.
        {ds, de, wall(2024, 3, 5, 22), wall(2024, 3, 6, 1), false, "Starts 10 PM"},
        {de, de + kSecondsPerDay, wall(2024, 3, 5, 22), wall(2024, 3, 6, 1), false, "Ends 1 AM"},
        // Three days, not all-day: its middle day.
        {ds, de, wall(2024, 3, 4, 9), wall(2024, 3, 6, 17), false, "All Day"},
        {ds, de, ds, de, true, "All Day"},
        {ds, de, wall(2024, 3, 5, 0, 5), wall(2024, 3, 5, 0, 35), false, "12:05 - 12:35 AM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eventTimeText(c.dayStart, c.dayEnd, c.start, c.end, c.allDay, kEnglish),
                  QLatin1String(c.text));
}

} // namespace
