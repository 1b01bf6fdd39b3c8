#include "CalendarStore.h"

#include "DLog.h"
#include "modules/time/CalendarFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

using namespace oxt;
using namespace oxt::test;

namespace {

const QTimeZone kNewYork("America/New_York");

struct Occurrence {
    QString uid;
    qint64 start;
    qint64 end;
    bool operator==(const Occurrence&) const = default;
};

std::vector<Occurrence> occurrences(const std::vector<CalEvent>& events) {
    std::vector<Occurrence> result;
    for (const CalEvent& e : events)
        result.push_back({e.uid, e.startDate, e.endDate});
    return result;
}

void PrintTo(const Occurrence& o, std::ostream* os) {
    *os << o.uid.toStdString() << " "
        << QDateTime::fromSecsSinceEpoch(o.start, QTimeZone::utc()).toString(Qt::ISODate).toStdString();
}

std::vector<CalEvent> eventsOf(const CalCalendarStore& store, qint64 start, qint64 end) {
    return store.eventsWithPredicate(
        CalCalendarStore::eventPredicateWithStartDate(start, end, store.calendars()));
}

class CalendarStoreTest : public ::testing::Test {
protected:
    ScopedHome home;
    // March 2024 in New York, where the clocks went forward on the 10th.
    const qint64 march = localTime(kNewYork, 2024, 3, 1);
    const qint64 april = localTime(kNewYork, 2024, 4, 1);
};

TEST_F(CalendarStoreTest, ReadsRecurrenceExceptionsAllDayEventsAndZones) {
    installCalendar(QStringLiteral("work.ics"));
    installCalendar(QStringLiteral("family.ics"));
    installCalendar(QStringLiteral("travel.ics"));
    CalCalendarStore store;
    store.setTimeZone(kNewYork);

    const QString weekly = QStringLiteral("weekly-team-meeting@oxtal.test");
    const auto nyc = [](int day, int hour) { return localTime(kNewYork, 2024, 3, day, hour); };
    const std::vector<Occurrence> expected = {
        // 5 March is excluded; the 12th's meeting moved to the 13th, 14:00.
        {weekly, nyc(13, 14), nyc(13, 15)},
        {weekly, nyc(19, 10), nyc(19, 11)}, // after the change to summer time, still at 10:00
        // 09:00 in Tokyo is 20:00 of the day before in New York.
        {QStringLiteral("tokyo-call@oxtal.test"), nyc(19, 20), nyc(19, 21)},
        {weekly, nyc(26, 10), nyc(26, 11)},
        // All day from 30 March to 1 April, into the next month.
        {QStringLiteral("easter-trip@oxtal.test"), nyc(30, 0), localTime(kNewYork, 2024, 4, 2)},
    };
    EXPECT_EQ(occurrences(eventsOf(store, march + 8 * 86400, april)), expected);

    // The series before the change to summer time keeps its local hour too.
    const std::vector<CalEvent> early = eventsOf(store, march, march + 8 * 86400);
    ASSERT_EQ(early.size(), 0u) << "5 March is excluded";
    const std::vector<CalEvent> february =
        eventsOf(store, localTime(kNewYork, 2024, 2, 27), localTime(kNewYork, 2024, 2, 28));
    ASSERT_EQ(february.size(), 1u);
    EXPECT_EQ(february[0].startDate, localTime(kNewYork, 2024, 2, 27, 10));
    EXPECT_EQ(february[0].title, QStringLiteral("Team meeting"));

    const std::vector<CalEvent> moved =
        store.eventsWithPredicate(CalCalendarStore::eventPredicateWithStartDate(march, april, weekly, {}));
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[0].title, QStringLiteral("Team meeting (moved)"));

    const std::vector<CalEvent> trip = eventsOf(store, localTime(kNewYork, 2024, 4, 1), april + 86400);
    ASSERT_EQ(trip.size(), 1u);
    EXPECT_TRUE(trip[0].isAllDay);
    EXPECT_EQ(trip[0].calendar->title, QStringLiteral("Family"));
    EXPECT_EQ(trip[0].calendar->color, QColor(0x63, 0xda, 0x38));
}

TEST_F(CalendarStoreTest, CalendarsTakeTheirNamesAndColoursFromTheirFiles) {
    installCalendar(QStringLiteral("work.ics"));
    installCalendar(QStringLiteral("travel.ics"));
    CalCalendarStore store;
    const QList<CalCalendarPtr> calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 2);
    EXPECT_EQ(calendars[0]->title, QStringLiteral("travel")); // no name of its own: the file's
    EXPECT_TRUE(calendars[0]->color.isValid());
    EXPECT_EQ(calendars[1]->title, QStringLiteral("Work"));
    EXPECT_EQ(calendars[1]->color, QColor(0x1b, 0xad, 0xf8));
    // A calendar keeps its colour from run to run.
    CalCalendarStore again;
    EXPECT_EQ(again.calendars()[0]->color, calendars[0]->color);
}

TEST_F(CalendarStoreTest, AllDayEventsAreLocalDays) {
    installCalendar(QStringLiteral("family.ics"));
    CalCalendarStore store;
    for (const char* id : {"America/New_York", "Australia/Sydney", "UTC"}) {
        SCOPED_TRACE(id);
        const QTimeZone zone(id);
        store.setTimeZone(zone);
        const std::vector<CalEvent> events =
            eventsOf(store, localTime(zone, 2024, 3, 1), localTime(zone, 2024, 5, 1));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].startDate, localTime(zone, 2024, 3, 30));
        EXPECT_EQ(events[0].endDate, localTime(zone, 2024, 4, 2));
    }
}

TEST_F(CalendarStoreTest, AFileThatDoesNotParseIsSkippedWithOneLogLine) {
    installCalendar(QStringLiteral("broken.ics"));
    installCalendar(QStringLiteral("family.ics"));
    std::FILE* log = std::tmpfile();
    setDLogStream(log);
    CalCalendarStore store;
    setDLogStream(nullptr);
    std::rewind(log);
    QFile read;
    read.open(log, QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(read.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    read.close();
    std::fclose(log);

    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("broken.ics")));
    ASSERT_EQ(store.calendars().size(), 1);
    EXPECT_EQ(store.calendars()[0]->title, QStringLiteral("Family"));
}

TEST_F(CalendarStoreTest, ChangedFilesAreReportedByTheirEvents) {
    const QString work = installCalendar(QStringLiteral("work.ics"));
    const QString broken = installCalendar(QStringLiteral("broken.ics"));
    CalCalendarStore store;
    StoreChanges changes(&store);
    const QString weekly = QStringLiteral("weekly-team-meeting@oxtal.test");

    // An edit: the series ends earlier.
    QByteArray text = readFixture(QStringLiteral("calendars/work.ics"));
    text.replace("UNTIL=20240430T235959Z", "UNTIL=20240320T235959Z");
    saveCalendar(work, text);
    ASSERT_TRUE(changes.waitForMore(0));
    EXPECT_EQ(changes.list(kCalUpdatedRecordsKey), QStringList{weekly});
    EXPECT_TRUE(changes.list(kCalInsertedRecordsKey).isEmpty());
    EXPECT_EQ(eventsOf(store, march + 20 * 86400, april).size(), 0u);

    // A file that could not be read is read again once it is whole.
    saveCalendar(broken, readFixture(QStringLiteral("calendars/family.ics")));
    ASSERT_TRUE(changes.waitForMore(1));
    EXPECT_EQ(changes.list(kCalInsertedRecordsKey), QStringList{QStringLiteral("easter-trip@oxtal.test")});

    QFile::remove(work);
    ASSERT_TRUE(changes.waitForMore(2));
    EXPECT_EQ(changes.list(kCalDeletedRecordsKey), QStringList{weekly});
    EXPECT_EQ(store.calendars().size(), 1);

    // Saving a file again unchanged says nothing; the new file after it is the only news.
    saveCalendar(broken, readFixture(QStringLiteral("calendars/family.ics")));
    installCalendar(QStringLiteral("travel.ics"));
    ASSERT_TRUE(changes.waitForMore(3));
    waitUntil(
        [&] {
            return changes.list(kCalInsertedRecordsKey).contains(QStringLiteral("tokyo-call@oxtal.test"));
        },
        10000);
    EXPECT_EQ(changes.count, 4);
    EXPECT_EQ(changes.list(kCalInsertedRecordsKey), QStringList{QStringLiteral("tokyo-call@oxtal.test")});
    EXPECT_TRUE(changes.list(kCalUpdatedRecordsKey).isEmpty());
}

TEST_F(CalendarStoreTest, AFolderThatAppearsLaterIsWatched) {
    CalCalendarStore store;
    StoreChanges changes(&store);
    EXPECT_TRUE(store.calendars().isEmpty());
    installCalendar(QStringLiteral("family.ics"));
    ASSERT_TRUE(changes.waitForMore(0));
    EXPECT_EQ(store.calendars().size(), 1);
}

} // namespace
