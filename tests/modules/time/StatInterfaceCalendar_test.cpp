/*
 * Checks the month calendar widget from event files on disk to the cells, event rows and pixels it
 * shows. The fixture fixes the time, puts a collector over a calendar store in place, then builds
 * and fills a widget that the tests click and read. Clock and collector are shared by the whole
 * process, so one helper sets them before the widget exists and the teardown clears them after it
 * is gone. Event files are mostly written before the widget is shown; a test that changes them
 * later waits for the collector's notification and has the widget recompute.
 */
#include "StatInterfaceCalendar.h"

#include "CalendarFixture.h"
#include "CalendarStatCollector.h"
#include "Clock.h"
#include "ClockFormat.h"
#include "Extras/Common/DrawingSupport.h"
#include "OXTDateAndTimeUtilities.h"
#include "StatInterfaceEventItem.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// The two locales differ in what the grid depends on: weeks from Sunday in the United States, from
// Monday in the United Kingdom. The British one also numbers weeks by the ISO rule.
const QLocale kSundayFirst(QLocale::English, QLocale::UnitedStates);
const QLocale kMondayFirst(QLocale::English, QLocale::UnitedKingdom);
// One zone from each hemisphere, so that in spring 2024 one moves its clocks forward and the other
// back.
const QTimeZone kNewYork("America/New_York");
const QTimeZone kSydney("Australia/Sydney");

class CalendarTest : public DrawingTest {
protected:
    void TearDown() override {
        // The widget goes first, while the collector and clock it was built on are still in place.
        calendar.reset();
        CalendarStatCollector::setSharedCalendarCollector(nullptr);
        Clock::resetSharedClock();
        DrawingTest::TearDown();
    }

    // A calendar in `zone` and `locale` at the local time given, over the calendars folder.
    StatInterfaceCalendar& show(const QTimeZone& zone, const QLocale& locale, qint64 now,
                                bool weeks = false) {
        // `now` is in seconds since the epoch. The clock comes first because the widget takes
        // today, and with it the shown month, from the time in force when it is filled.
        Clock::setSharedClock(std::make_unique<ManualClock>(double(now)));
        auto store = std::make_unique<CalCalendarStore>();
        // Store and widget get the same zone; with different ones an event near midnight could
        // land on the neighbouring day's cell.
        store->setTimeZone(zone);
        CalendarStatCollector::setSharedCalendarCollector(
            std::make_unique<CalendarStatCollector>(std::move(store)));
        // This destroys the calendar of an earlier show(), so a reference returned by that call is
        // dead. Tests that call show() twice read through `calendar` afterwards.
        calendar = std::make_unique<StatInterfaceCalendar>();
        calendar->setTimeZone(zone);
        calendar->setLocale(locale);
        calendar->loadControls();
        calendar->loadCells();
        calendar->setShowWeeks(weeks);
        calendar->updateCalendar();
        calendar->updateHeaders();
        return *calendar;
    }

    // The index of the cell of `day` in the shown month.
    int indexOf(int day) const {
        // Cells of type 1 belong to the months before and after and must be passed over, since
        // their numbers repeat. In March 2024 with weeks from Sunday, 26 is found in cell 1
        // (February) as well as in cell 30.
        for (int i = 0; i < MonthGrid::kDays; ++i) {
            if (calendar->cell(i).type != 1 && calendar->cell(i).label()->text() == QString::number(day))
                return i;
        }
        // Callers hand the result straight to cell(), so ask only for days the shown month has.
        return -1;
    }
    // Reads the cells' dot flag, not pixels, and leaves out the neighbouring months. The days come
    // out in grid order, so the expected lists must be ascending.
    std::vector<int> daysWithDots() const {
        std::vector<int> days;
        for (int i = 0; i < MonthGrid::kDays; ++i) {
            if (calendar->cell(i).view()->drawDot() && calendar->cell(i).type != 1)
                days.push_back(calendar->cell(i).label()->text().toInt());
        }
        return days;
    }
    // The event is delivered at once and to the calendar itself, with no search for the child
    // under the point, so `at` is in the calendar's coordinates. A press alone is sent, because
    // selection happens on the press.
    void click(const QPoint& at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), calendar->mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(calendar.get(), &press);
    }
    // geometry() is relative to the view's parent, which suits click() as long as the views lie
    // directly in the calendar.
    void clickDay(int index) { click(calendar->cell(index).view()->geometry().center()); }
    // Depends on the order of the row's two fields: the name first, the time second. The name is
    // the text as displayed, so a long one comes back already elided.
    QStringList rowTexts() const {
        QStringList texts;
        for (QWidgetAction* item : calendar->upcomingEventsItems()) {
            const auto fields = item->defaultWidget()->findChildren<StatInterfaceTextField*>();
            texts.append(fields[0]->text() + QStringLiteral(" | ") + fields[1]->text());
        }
        return texts;
    }

    // Null until show() is called; the helpers above need it set.
    std::unique_ptr<StatInterfaceCalendar> calendar;
};

// An event file with one event at `start` (UTC) for an hour.
void writeEvent(const QString& name, qint64 start) {
    // The trailing Z marks the time as UTC, so the file needs no zone definition, and the store
    // has to convert it to the calendar's zone.
    const auto utc = [](qint64 t) {
        return QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc())
            .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    };
    const QString text = QStringLiteral("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:%1@oxtal.test\n"
                                        "SUMMARY:Stand-up\nDTSTART:%2\nDTEND:%3\nEND:VEVENT\nEND:VCALENDAR\n")
                             .arg(name, utc(start), utc(start + 3600));
    QDir().mkpath(calendarsFolder());
    // `name` is both the UID and the file name, so writing the same name again replaces the event
    // instead of adding a second one.
    saveCalendar(calendarsFolder() + QLatin1Char('/') + name + QStringLiteral(".ics"), text.toUtf8());
}

TEST_F(CalendarTest, GridForEveryFirstWeekdayZoneAndWeekStart) {
    // 2024 months whose first day falls on Sunday, Monday, ... Saturday.
    const int months[7] = {9, 1, 10, 5, 2, 3, 6};
    // Fixed offsets without daylight saving, one on each side of UTC, keep clock changes out of
    // this test; the next one covers them.
    const QTimeZone zones[] = {QTimeZone(-5 * 3600), QTimeZone(10 * 3600)};
    for (const QTimeZone& zone : zones) {
        for (const QLocale& locale : {kSundayFirst, kMondayFirst}) {
            // First weekdays count from 1 for Sunday, so 2 is Monday, while `weekday` below counts
            // from 0 for Sunday.
            const int first = locale == kSundayFirst ? 1 : 2;
            for (int weekday = 0; weekday < 7; ++weekday) {
                const int month = months[weekday];
                SCOPED_TRACE(QStringLiteral("%1 %2 month %3")
                                 .arg(zone.offsetFromUtc(QDateTime::currentDateTime()))
                                 .arg(locale.name())
                                 .arg(month)
                                 .toStdString());
                // Today is the 15th, and an event starts at 09:00 local time today.
                const qint64 nine = localTime(zone, 2024, month, 15, 9);
                writeEvent(QStringLiteral("standup"), nine);
                // Half an hour into the event, so it is still running when the grid is computed.
                StatInterfaceCalendar& cal = show(zone, locale, nine + 1800);

                // The number of cells before the 1st. June 2024 starts on a Saturday (6): 6 cells
                // with weeks from Sunday, 5 from Monday. September starts on a Sunday (0): from
                // Monday that is 0 - 1 + 7 = 6, where the added 7 keeps the remainder from going
                // negative.
                const int lead = (weekday - (first - 1) + 7) % 7;
                const int length = QDate(2024, month, 1).daysInMonth();
                for (int i = 0; i < MonthGrid::kDays; ++i) {
                    const StatInterfaceCalendarCell& cell = cal.cell(i);
                    // Cell dates are wall clock seconds, not instants, so a day has the same
                    // length everywhere and the cells join without gap or overlap.
                    ASSERT_EQ(cell.endDate - cell.date, kSecondsPerDay);
                    if (i > 0) {
                        ASSERT_EQ(cell.date, cal.cell(i - 1).endDate);
                    }
                    const bool shown = i >= lead && i < lead + length;
                    if (shown) {
                        ASSERT_EQ(cell.label()->text(), QString::number(i - lead + 1)) << i;
                    }
                    // Type 2 is today, 0 another day of the shown month, 1 a day outside it. Today
                    // is tested first because it also counts as shown; the 15th lies 14 cells
                    // after the 1st.
                    ASSERT_EQ(cell.type, i == lead + 14 ? 2 : shown ? 0 : 1) << i;
                }
                EXPECT_EQ(wallClockDate(cal.cell(lead).date), QDate(2024, month, 1));
                EXPECT_EQ(cal.todayIndex(), lead + 14);
                EXPECT_EQ(cal.cell(cal.todayIndex()).label()->text(), QStringLiteral("15"));
                EXPECT_EQ(daysWithDots(), std::vector<int>{15});
                // Header 0 belongs to the week number column, so the weekdays start at 1.
                EXPECT_EQ(cal.headerCell(1)->text(),
                          first == 1 ? QStringLiteral("SUN") : QStringLiteral("MON"));
            }
        }
    }
}

TEST_F(CalendarTest, ADaylightSavingChangeInsideTheMonth) {
    struct Case {
        QTimeZone zone;
        int month, changeDay; // the clocks change early on that day
        // gridEnd is exclusive: the midnight after the last of the 42 cells.
        QDate gridStart, gridEnd;
    };
    const Case cases[] = {
        {kNewYork, 3, 10, QDate(2024, 2, 25), QDate(2024, 4, 7)}, // forward, weeks from Sunday
        {kSydney, 4, 7, QDate(2024, 3, 31), QDate(2024, 5, 12)},  // back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone.id().toStdString());
        for (int day : {c.changeDay - 1, c.changeDay, c.changeDay + 1})
            writeEvent(QStringLiteral("day%1").arg(day), localTime(c.zone, 2024, c.month, day, 9));
        StatInterfaceCalendar& cal =
            show(c.zone, kSundayFirst, localTime(c.zone, 2024, c.month, c.changeDay, 12));

        EXPECT_EQ(cal.cell(cal.todayIndex()).label()->text(), QString::number(c.changeDay));
        // Counting on from the 1st shows up a day that is repeated or skipped at the clock change,
        // which a grid stepping through real instants by 24 hours could produce.
        const int first = indexOf(1);
        for (int day = 1; day <= QDate(2024, c.month, 1).daysInMonth(); ++day)
            EXPECT_EQ(cal.cell(first + day - 1).label()->text(), QString::number(day));
        EXPECT_EQ(daysWithDots(), (std::vector<int>{c.changeDay - 1, c.changeDay, c.changeDay + 1}));
        // The store is asked for the real instants of the grid's first and last local midnights.
        CalendarStatCollector* collector = CalendarStatCollector::sharedCalendarCollector();
        // The range is not 42 times 24 hours. New York runs from 05:00 UTC on 25 February to 04:00
        // UTC on 7 April, an hour short; Sydney's range is an hour longer because the clocks go
        // back.
        EXPECT_EQ(collector->start(), secondsOfLocalTime(c.gridStart, QTime(0, 0), c.zone));
        EXPECT_EQ(collector->end(), secondsOfLocalTime(c.gridEnd, QTime(0, 0), c.zone));
        for (int day : {c.changeDay - 1, c.changeDay, c.changeDay + 1})
            QFile::remove(calendarsFolder() + QStringLiteral("/day%1.ics").arg(day));
    }
}

TEST_F(CalendarTest, WeekNumbersAndTheTitleOfJanuary2012) {
    // 1 January 2012 is a Sunday: the last day of ISO week 52 of 2011.
    StatInterfaceCalendar& cal = show(kNewYork, kMondayFirst, localTime(kNewYork, 2012, 1, 10, 12), true);
    EXPECT_EQ(cal.monthName()->text(), QStringLiteral("January 2012"));
    // With weeks from Monday the first row is 26 December to 1 January and still belongs to 2011;
    // the row starting on 2 January is week 1.
    EXPECT_EQ(cal.weekCell(0).label()->text(), QStringLiteral("52"));
    EXPECT_EQ(cal.weekCell(1).label()->text(), QStringLiteral("1"));
    EXPECT_EQ(cal.headerCell(0)->text(), QStringLiteral("WK"));
    // The week column is 34 points wide. With it the controls span 34 + 237 = 271 from the left
    // edge; without it they start at 34 and keep 237.
    EXPECT_EQ(cal.controls()->geometry(), QRect(0, 0, 271, 24));

    show(kNewYork, kSundayFirst, localTime(kNewYork, 2012, 1, 10, 12));
    EXPECT_EQ(calendar->monthName()->text(), QStringLiteral("January 2012"));
    // With weeks from Sunday, 1 January opens the first row, and the American rule makes that week
    // 1.
    EXPECT_EQ(calendar->weekCell(0).label()->text(), QStringLiteral("1"));
    EXPECT_EQ(calendar->controls()->geometry(), QRect(34, 0, 237, 24));

    // 30 December 2024 (a Monday) begins ISO week 1 of 2025.
    EXPECT_EQ(weekOfYear(QDate(2024, 12, 30), 2), 1);
    // That Sunday ends the week of 28 December 2020, whose Thursday is 31 December, so it counts
    // as week 53 of 2020. The second argument is the first weekday, 2 for Monday.
    EXPECT_EQ(weekOfYear(QDate(2021, 1, 3), 2), 53);
}

// The clock's "w" and the week column say the same for every day of the grid in every locale,
// also where ICU's default locale and Qt's name other first weekdays: under C.UTF-8 ICU takes
// en_US_POSIX (weeks from Sunday) and Qt the C locale (weeks from Monday), and 3 January 2027 was
// week 1 on the clock and 53 in the calendar.
TEST_F(CalendarTest, TheClocksWeekTokenAgreesWithTheWeekColumn) {
    const QTimeZone utc = QTimeZone::utc();
    // A default constructed QLocale is the current default, kept here to be put back at the end.
    const QLocale systemLocale;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuDefault = icu::Locale::getDefault();
    QLocale::setDefault(QLocale::c());
    icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);

    // Noon keeps the moment well inside its day. Wall clock seconds can pass for an instant here
    // only because the system zone is set to UTC.
    const auto clockWeek = [](qint64 wallClock) {
        return clockText({QStringLiteral("w")}, double(wallClock + 12 * 3600), ClockFormatOptions{});
    };
    // The shared utilities are made anew after both defaults have changed, so that nothing worked
    // out under the old ones is used.
    OXTDateAndTimeUtilities::resetSharedUtilities();
    OXTDateAndTimeUtilities::sharedUtilities()->setSystemTimeZone(QStringLiteral("UTC"));
    EXPECT_EQ(clockWeek(localTime(utc, 2027, 1, 3)), QStringLiteral("53"));

    const char* const locales[] = {"",      "C",     "en_US", "en_GB", "de_DE", "fr_FR", "ar_EG", "fa_IR",
                                   "he_IL", "pt_BR", "ja_JP", "ru_RU", "zh_CN", "hi_IN", "en_AU"};
    // Weeks around New Year are where first weekday and numbering rule matter: 2020 and 2026 have
    // 53 ISO weeks, 2027 has 52.
    const std::pair<int, int> months[] = {{2020, 12}, {2021, 1},  {2026, 12},
                                          {2027, 1},  {2027, 12}, {2028, 1}};
    for (const char* name : locales) {
        SCOPED_TRACE(name);
        // The reset also drops the zone, so locale and zone are both set again for each name.
        OXTDateAndTimeUtilities::resetSharedUtilities();
        OXTDateAndTimeUtilities::sharedUtilities()->setLocale(QLatin1String(name));
        OXTDateAndTimeUtilities::sharedUtilities()->setSystemTimeZone(QStringLiteral("UTC"));
        for (const auto& [year, month] : months) {
            show(utc, *name ? QLocale(QLatin1String(name)) : QLocale(), localTime(utc, year, month, 10, 12),
                 true);
            for (int i = 0; i < MonthGrid::kDays; ++i) {
                const qint64 day = calendar->cell(i).date;
                // All seven days of a row must give the row's one number, so a clock that changes
                // week on another weekday than the grid fails here.
                ASSERT_EQ(clockWeek(day), calendar->weekCell(i / 7).label()->text())
                    << qPrintable(wallClockDate(day).toString(Qt::ISODate));
            }
        }
    }

    // Both defaults hold for the whole process and would otherwise change the results of later
    // tests.
    OXTDateAndTimeUtilities::resetSharedUtilities();
    icu::Locale::setDefault(icuDefault, status);
    QLocale::setDefault(systemLocale);
}

TEST_F(CalendarTest, ClicksSelectDaysAndTheTitleReturnsToToday) {
    StatInterfaceCalendar& cal = show(kNewYork, kSundayFirst, localTime(kNewYork, 2024, 3, 15, 12));
    const int today = cal.todayIndex();
    const int other = indexOf(20);
    // Renders afresh on every call, so it sees the state after the last click. The point lies near
    // the cell's lower left, on the highlight and clear of the number.
    const auto markAt = [&](int index) {
        const QImage picture = render(cal);
        return pixel(picture, cal.cell(index).view()->x() + 3, cal.cell(index).view()->y() + 27);
    };
    EXPECT_TRUE(isBluish(markAt(today)));

    clickDay(other);
    EXPECT_EQ(cal.selectedIndex(), other);
    EXPECT_FALSE(cal.isTodaySelected());
    EXPECT_EQ(cal.cell(today).view()->mode(), StatInterfaceCalendarCellView::TodayNotSelected);
    EXPECT_EQ(cal.cell(other).view()->mode(), StatInterfaceCalendarCellView::Selected);
    // The selected day's mark is grey: darker than the background, with red and blue nearly equal.
    const QColor grey = markAt(other);
    EXPECT_LT(grey.red(), 200);
    EXPECT_LT(std::abs(grey.red() - grey.blue()), 25);
    EXPECT_FALSE(isBluish(markAt(today)));

    clickDay(today);
    // Picking today clears the selection instead of storing today's index; -1 stands for no
    // selection.
    EXPECT_EQ(cal.selectedIndex(), -1);
    EXPECT_TRUE(isBluish(markAt(today)));

    // The selection stays on its grid place through the months; the title brings back today.
    clickDay(other);
    cal.nextMonth();
    cal.nextMonth();
    EXPECT_EQ(wallClockDate(cal.shownMonth()), QDate(2024, 5, 1));
    // The selection is an index, not a date: cell 24 is 20 March at first and 22 May two months
    // on.
    EXPECT_EQ(cal.selectedIndex(), other);
    EXPECT_EQ(cal.todayIndex(), -1);
    // The title's position has to be mapped to the calendar's coordinates, which click() expects.
    click(cal.monthName()->mapTo(&cal, cal.monthName()->rect().center()));
    EXPECT_EQ(wallClockDate(cal.shownMonth()), QDate(2024, 3, 1));
    EXPECT_EQ(cal.selectedIndex(), -1);
    EXPECT_EQ(cal.todayIndex(), today);
}

TEST_F(CalendarTest, TheSelectedDaysEventRows) {
    installCalendar(QStringLiteral("work.ics"));
    installCalendar(QStringLiteral("family.ics"));
    installCalendar(QStringLiteral("travel.ics"));

    // During the meeting of 19 March: it and the evening's call are listed.
    StatInterfaceCalendar& cal = show(kNewYork, kSundayFirst, localTime(kNewYork, 2024, 3, 19, 10, 30));
    // The 19th and 26th are Tuesdays of the weekly meeting. The 12th has no dot because that
    // week's meeting was moved to the 13th, as its row says further down.
    EXPECT_EQ(daysWithDots(), (std::vector<int>{13, 19, 26, 30, 31}));
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("Team meeting | 10 - 11 AM"),
                                       QStringLiteral("Call with Tokyo | 8 - 9 PM")}));

    // The time keeps 15 points from the right edge, the name what is left.
    QWidget* row = cal.upcomingEventsItems()[0]->defaultWidget();
    const auto fields = row->findChildren<StatInterfaceTextField*>();
    EXPECT_EQ(row->width(), 237);
    // QRect::right() is the last column inside the rectangle, one less than x plus width, hence
    // the added 1.
    EXPECT_EQ(fields[1]->geometry().right() + 1, 237 - 15);
    EXPECT_EQ(fields[0]->x() + fields[0]->width(), fields[1]->x());

    // Late that evening both are over and today's list is empty; a day picked by hand shows all.
    show(kNewYork, kSundayFirst, localTime(kNewYork, 2024, 3, 19, 21, 30));
    EXPECT_TRUE(calendar->upcomingEventsItems().isEmpty());
    clickDay(indexOf(13));
    EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("Team meeting (moved) | 2 - 3 PM")});
    clickDay(indexOf(31));
    EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("Easter trip | All Day")});

    // Another month without a selection lists nothing.
    clickDay(calendar->todayIndex());
    calendar->nextMonth();
    EXPECT_TRUE(calendar->upcomingEventsItems().isEmpty());
    // The trip's end date, 2 April, is exclusive as in iCalendar, so the trip gives the 1st its
    // dot and the Tuesday meeting gives the 2nd.
    EXPECT_EQ(daysWithDots(), (std::vector<int>{1, 2, 9, 16, 23, 30})); // the trip's last day, Tuesdays
}

TEST_F(CalendarTest, EventsTurnedOffAndOnAgain) {
    installCalendar(QStringLiteral("family.ics"));
    StatInterfaceCalendar& cal = show(kNewYork, kSundayFirst, localTime(kNewYork, 2024, 3, 30, 8));
    const int label = cal.cell(0).label()->y();
    ASSERT_EQ(cal.upcomingEventsItems().size(), 1);

    // The preference takes effect at the next updateCalendar(), so each change here is followed by
    // one.
    OXTPreferences::sharedPrefs()->setBool(false, QStringLiteral("CalendarShowEvents"));
    cal.updateCalendar();
    CalendarStatCollector* collector = CalendarStatCollector::sharedCalendarCollector();
    // A start of 0 shows that no range of events is being asked for.
    EXPECT_EQ(collector->start(), 0);
    // Without dots the day numbers come down to the middle of their cells.
    EXPECT_EQ(cal.cell(0).label()->y(), label + 5);
    EXPECT_EQ(cal.weekCell(0).label()->y(), label + 5);
    const QImage off = render(cal);
    // The dot's place within its cell. The 31st is neither today nor selected, so no highlight
    // darkens the pixel.
    const QPoint dot = cal.cell(indexOf(31)).view()->pos() + QPoint(16, 22);
    EXPECT_GT(pixel(off, dot.x(), dot.y()).red(), 200);

    OXTPreferences::sharedPrefs()->setBool(true, QStringLiteral("CalendarShowEvents"));
    cal.updateCalendar();
    EXPECT_NE(collector->start(), 0);
    EXPECT_EQ(cal.cell(0).label()->y(), label);
    EXPECT_LT(pixel(render(cal), dot.x(), dot.y()).red(), 200);
}

TEST_F(CalendarTest, EditingAFileMovesItsDotAndDeletingItRemovesIt) {
    const QString family = installCalendar(QStringLiteral("family.ics"));
    StatInterfaceCalendar& cal = show(kNewYork, kSundayFirst, localTime(kNewYork, 2024, 3, 1, 8), true);
    // The dropdown recomputes the calendar when the collector announces a change.
    QObject dropdown;
    // A changed file reaches the collector, which posts this notification; only the update made
    // here brings the new dots into the cells, so the waits below depend on it.
    NotificationCenter::defaultCenter()->addObserver(&dropdown, kEventsChangedNotification, nullptr,
                                                     [&](const Notification&) { cal.updateCalendar(); });
    EXPECT_EQ(daysWithDots(), (std::vector<int>{30, 31}));

    QByteArray text = readFixture(QStringLiteral("calendars/family.ics"));
    // Both dates move, to make a one-day event on the 5th with its exclusive end on the 6th. The
    // search texts must match the fixture exactly, or nothing is replaced.
    text.replace("DTSTART;VALUE=DATE:20240330", "DTSTART;VALUE=DATE:20240305");
    text.replace("DTEND;VALUE=DATE:20240402", "DTEND;VALUE=DATE:20240306");
    saveCalendar(family, text);
    // The comparison is with the whole list, so the old dots on the 30th and 31st must also be
    // gone.
    ASSERT_TRUE(waitUntil([&] { return daysWithDots() == std::vector<int>{5}; }, 10000));

    installCalendar(QStringLiteral("work.ics"));
    ASSERT_TRUE(waitUntil([&] { return daysWithDots() == std::vector<int>{5, 13, 19, 26}; }, 10000));
    clickDay(indexOf(13));
    render(cal).save(outputPath(QStringLiteral("time/calendar-month.png")));

    QFile::remove(family);
    ASSERT_TRUE(waitUntil([&] { return daysWithDots() == std::vector<int>{13, 19, 26}; }, 10000));
}

// A day of an event every minute lists 12 rows, and a title of 2 MB is cut and elided in its row.
TEST_F(CalendarTest, ACrowdedDayListsTwelveRowsAndLongTitlesElide) {
    const QString title(2 * 1024 * 1024, QLatin1Char('x'));
    // The rule has neither COUNT nor UNTIL, so it never ends by itself and the number of its
    // events must be limited elsewhere.
    writeCalendar(QStringLiteral("crowded.ics"),
                  {"BEGIN:VEVENT", "UID:long@oxtal.test", "SUMMARY:" + title,
                   "DTSTART;TZID=America/New_York:20240319T073000", "DURATION:PT90M", "END:VEVENT",
                   "BEGIN:VEVENT", "UID:minutes@oxtal.test", "SUMMARY:Tick",
                   "DTSTART;TZID=America/New_York:20240319T080000", "RRULE:FREQ=MINUTELY", "END:VEVENT"});
    StatInterfaceCalendar& cal = show(kNewYork, kSundayFirst, localTime(kNewYork, 2024, 3, 19, 8));
    ASSERT_EQ(cal.upcomingEventsItems().size(), StatInterfaceCalendar::kMostEventRows);
    // 2000 minutes of the rule, the most one event gives: the 19th and the 20th.
    EXPECT_EQ(daysWithDots(), (std::vector<int>{19, 20}));

    const auto fields =
        cal.upcomingEventsItems()[0]->defaultWidget()->findChildren<StatInterfaceTextField*>();
    const QString shown = fields[0]->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("xxxx")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // The limit includes the ellipsis. The next check is separate: the cut text must also fit the
    // field in its own font.
    EXPECT_LE(shown.size(), 257);
    EXPECT_LE(QFontMetrics(fields[0]->font()).horizontalAdvance(shown), fields[0]->width());
    EXPECT_EQ(fields[1]->text(), QStringLiteral("7:30 - 9 AM"));
    // Tick has no end or duration, so it ends as it starts. One ending exactly now, at 8:00, is
    // still listed.
    EXPECT_EQ(rowTexts()[1], QStringLiteral("Tick | 8 - 8 AM"));
    // Row 0 is the long title and row 1 the tick of 8:00, so row 11, the last, is the tick of
    // 8:10.
    EXPECT_EQ(rowTexts()[11], QStringLiteral("Tick | 8:10 - 8:10 AM"));
}

} // namespace
