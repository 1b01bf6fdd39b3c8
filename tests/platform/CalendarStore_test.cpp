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

// ---- recurrence as RFC 5545 gives it

// Europe/Berlin as calendar programs write it into their files.
const QStringList kBerlinZone = {"BEGIN:VTIMEZONE",
                                 "TZID:Europe/Berlin",
                                 "BEGIN:DAYLIGHT",
                                 "TZOFFSETFROM:+0100",
                                 "TZOFFSETTO:+0200",
                                 "TZNAME:CEST",
                                 "DTSTART:19700329T020000",
                                 "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
                                 "END:DAYLIGHT",
                                 "BEGIN:STANDARD",
                                 "TZOFFSETFROM:+0200",
                                 "TZOFFSETTO:+0100",
                                 "TZNAME:CET",
                                 "DTSTART:19701025T030000",
                                 "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU",
                                 "END:STANDARD",
                                 "END:VTIMEZONE"};

QStringList event(const QString& uid, const QStringList& lines) {
    return QStringList{"BEGIN:VEVENT", "UID:" + uid, "SUMMARY:" + uid} + lines + QStringList{"END:VEVENT"};
}

std::vector<Occurrence> written(const QString& uid,
                                const std::vector<std::pair<const char*, const char*>>& times) {
    std::vector<Occurrence> result;
    for (const auto& [start, end] : times)
        result.push_back({uid, utcTime(start), utcTime(end)});
    return result;
}

TEST_F(CalendarStoreTest, OccurrencesAreThoseRfc5545Gives) {
    struct Case {
        const char* name;
        QStringList lines;
        const char* from;
        const char* to;
        std::vector<std::pair<const char*, const char*>> expected;
    };
    const std::vector<Case> cases = {
        // 14 March 2027 has no 02:30 in New York: that day only, the event is at 03:30 EDT.
        {"new-york-gap",
         {"DTSTART;TZID=America/New_York:20270312T023000", "DTEND;TZID=America/New_York:20270312T033000",
          "RRULE:FREQ=DAILY"},
         "2027-03-13T00:00:00Z",
         "2027-03-17T00:00:00Z",
         {{"2027-03-13T07:30:00Z", "2027-03-13T08:30:00Z"},
          {"2027-03-14T07:30:00Z", "2027-03-14T08:30:00Z"},
          {"2027-03-15T06:30:00Z", "2027-03-15T07:30:00Z"},
          {"2027-03-16T06:30:00Z", "2027-03-16T07:30:00Z"}}},
        // 01:30 on 7 November 2027 happens twice in New York: the first, in EDT.
        {"new-york-fall-back",
         {"DTSTART;TZID=America/New_York:20271106T013000", "DTEND;TZID=America/New_York:20271106T020000",
          "RRULE:FREQ=DAILY;COUNT=3"},
         "2027-11-01T00:00:00Z",
         "2027-12-01T00:00:00Z",
         {{"2027-11-06T05:30:00Z", "2027-11-06T06:00:00Z"},
          {"2027-11-07T05:30:00Z", "2027-11-07T06:00:00Z"},
          {"2027-11-08T06:30:00Z", "2027-11-08T07:00:00Z"}}},
        // The same in Berlin, by the zone the file defines: 28 March at 03:15 CEST, 31 October at
        // 02:15 CEST.
        {"berlin-gap",
         kBerlinZone +
             QStringList{"DTSTART;TZID=Europe/Berlin:20270321T021500", "DURATION:PT30M", "RRULE:FREQ=WEEKLY"},
         "2027-03-20T00:00:00Z",
         "2027-04-12T00:00:00Z",
         {{"2027-03-21T01:15:00Z", "2027-03-21T01:45:00Z"},
          {"2027-03-28T01:15:00Z", "2027-03-28T01:45:00Z"},
          {"2027-04-04T00:15:00Z", "2027-04-04T00:45:00Z"},
          {"2027-04-11T00:15:00Z", "2027-04-11T00:45:00Z"}}},
        {"berlin-fall-back",
         kBerlinZone + QStringList{"DTSTART;TZID=Europe/Berlin:20271024T021500", "DURATION:PT30M",
                                   "RRULE:FREQ=WEEKLY;COUNT=3"},
         "2027-10-01T00:00:00Z",
         "2027-12-01T00:00:00Z",
         {{"2027-10-24T00:15:00Z", "2027-10-24T00:45:00Z"},
          {"2027-10-31T00:15:00Z", "2027-10-31T00:45:00Z"},
          {"2027-11-07T01:15:00Z", "2027-11-07T01:45:00Z"}}},
        // Each period lasts as long as it says, not as long as the event.
        {"rdate-periods",
         {"DTSTART:20270301T090000Z", "DTEND:20270301T093000Z",
          "RDATE;VALUE=PERIOD:20270305T090000Z/20270305T123000Z,20270306T090000Z/PT2H"},
         "2027-03-01T00:00:00Z",
         "2027-04-01T00:00:00Z",
         {{"2027-03-01T09:00:00Z", "2027-03-01T09:30:00Z"},
          {"2027-03-05T09:00:00Z", "2027-03-05T12:30:00Z"},
          {"2027-03-06T09:00:00Z", "2027-03-06T11:00:00Z"}}},
        // A day is until the same local time the next day: 23 hours over the change to summer
        // time, for the occurrence that crosses it.
        {"one-day",
         {"DTSTART;TZID=America/New_York:20270312T120000", "DURATION:P1D", "RRULE:FREQ=DAILY;COUNT=3"},
         "2027-03-01T00:00:00Z",
         "2027-04-01T00:00:00Z",
         {{"2027-03-12T17:00:00Z", "2027-03-13T17:00:00Z"},
          {"2027-03-13T17:00:00Z", "2027-03-14T16:00:00Z"},
          {"2027-03-14T16:00:00Z", "2027-03-15T16:00:00Z"}}},
        // 24 hours are 24 hours.
        {"twenty-four-hours",
         {"DTSTART;TZID=America/New_York:20270313T120000", "DURATION:PT24H"},
         "2027-03-01T00:00:00Z",
         "2027-04-01T00:00:00Z",
         {{"2027-03-13T17:00:00Z", "2027-03-14T17:00:00Z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = QString::fromLatin1(c.name);
        const QString path = writeCalendar(uid + QStringLiteral(".ics"), event(uid, c.lines));
        CalCalendarStore store;
        store.setTimeZone(QTimeZone::utc());
        EXPECT_EQ(occurrences(eventsOf(store, utcTime(c.from), utcTime(c.to))), written(uid, c.expected));
        QFile::remove(path);
    }
}

// However long ago a series began, and wherever its UID is written, every occurrence of the month
// asked is there: an hourly event since 2010 has 744 in December 2026, in any zone.
TEST_F(CalendarStoreTest, AnEventThatBeganLongAgoShowsAllOfTheMonth) {
    writeCalendar(QStringLiteral("hourly.ics"),
                  event(QStringLiteral("uid-first"),
                        {"DTSTART:20100101T000000", "DURATION:PT30M", "RRULE:FREQ=HOURLY"}) +
                      QStringList{"BEGIN:VEVENT", "DTSTART:20100101T000000", "DURATION:PT30M",
                                  "RRULE:FREQ=HOURLY", "UID:uid-last", "SUMMARY:uid-last", "END:VEVENT"});
    CalCalendarStore store;
    for (const char* id : {"UTC", "Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(id);
        const QTimeZone zone(id);
        store.setTimeZone(zone);
        const std::vector<CalEvent> events =
            eventsOf(store, localTime(zone, 2026, 12, 1), localTime(zone, 2027, 1, 1));
        for (const char* uid : {"uid-first", "uid-last"}) {
            std::vector<qint64> starts;
            for (const CalEvent& e : events) {
                if (e.uid == QLatin1String(uid))
                    starts.push_back(e.startDate);
            }
            ASSERT_EQ(starts.size(), 744u) << uid;
            EXPECT_EQ(starts.front(), localTime(zone, 2026, 12, 1, 0));
            EXPECT_EQ(starts[1], localTime(zone, 2026, 12, 1, 1));
            EXPECT_EQ(starts.back(), localTime(zone, 2026, 12, 31, 23));
        }
    }
}

// Rules that never end, or end very late, or began very early: each fetch ends, with at most
// kMostOccurrencesPerEvent (2000) occurrences of one event and one log line for it however often
// it is fetched. A test that does not end here is the fault.
TEST_F(CalendarStoreTest, RulesWithoutAnEndStopAtTheirBounds) {
    struct Case {
        const char* name;
        QStringList lines; // UID comes first, where reading it once sent the reading of rules back
        const char* from;
        const char* to;
        size_t count;
        const char* first;
        const char* last;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"secondly",
         {"DTSTART:20261201T000000Z", "RRULE:FREQ=SECONDLY"},
         "2026-12-01T00:00:00Z",
         "2027-01-01T00:00:00Z",
         kMostOccurrencesPerEvent,
         "2026-12-01T00:00:00Z",
         "2026-12-01T00:33:19Z",
         true},
        {"minutely",
         {"DTSTART:20260101T000000Z", "RRULE:FREQ=MINUTELY"},
         "2026-12-01T00:00:00Z",
         "2027-01-01T00:00:00Z",
         kMostOccurrencesPerEvent,
         "2026-12-01T00:00:00Z",
         "2026-12-02T09:19:00Z",
         true},
        {"hourly-since-2014",
         {"DTSTART:20140101T000000Z", "RRULE:FREQ=HOURLY"},
         "2026-12-01T00:00:00Z",
         "2027-01-01T00:00:00Z",
         744,
         "2026-12-01T00:00:00Z",
         "2026-12-31T23:00:00Z",
         false},
        {"daily-since-1700",
         {"DTSTART:17000101T090000Z", "RRULE:FREQ=DAILY"},
         "2026-12-01T00:00:00Z",
         "2027-01-01T00:00:00Z",
         31,
         "2026-12-01T09:00:00Z",
         "2026-12-31T09:00:00Z",
         false},
        // 90000 seconds from 09:00 on 27 December: the last is at 09:59:59 the next day.
        {"secondly-count",
         {"DTSTART:20261227T090000Z", "RRULE:FREQ=SECONDLY;COUNT=90000"},
         "2026-12-28T09:59:00Z",
         "2026-12-28T11:00:00Z",
         60,
         "2026-12-28T09:59:00Z",
         "2026-12-28T09:59:59Z",
         false},
        {"secondly-count-month",
         {"DTSTART:20261227T090000Z", "RRULE:FREQ=SECONDLY;COUNT=90000"},
         "2026-12-01T00:00:00Z",
         "2027-01-01T00:00:00Z",
         kMostOccurrencesPerEvent,
         "2026-12-27T09:00:00Z",
         "2026-12-27T09:33:19Z",
         true},
        {"until-far-ahead",
         {"DTSTART:20000101T090000Z", "RRULE:FREQ=DAILY;UNTIL=99991231T235959Z"},
         "2026-12-01T00:00:00Z",
         "2027-01-01T00:00:00Z",
         31,
         "2026-12-01T09:00:00Z",
         "2026-12-31T09:00:00Z",
         false},
        // Mondays, Fridays and the 15th of December 2026: each rule is read, the second ones too.
        {"several-rules",
         {"DTSTART:20261130T090000Z", "RRULE:FREQ=WEEKLY;BYDAY=MO", "RRULE:FREQ=WEEKLY;BYDAY=FR",
          "RRULE:FREQ=MONTHLY;BYMONTHDAY=15"},
         "2026-12-01T00:00:00Z",
         "2027-01-01T00:00:00Z",
         9,
         "2026-12-04T09:00:00Z",
         "2026-12-28T09:00:00Z",
         false},
        // A second of June only: nothing in December, and no long search for it.
        {"secondly-in-june",
         {"DTSTART:20260101T000000Z", "RRULE:FREQ=SECONDLY;BYMONTH=6"},
         "2026-12-01T00:00:00Z",
         "2027-01-01T00:00:00Z",
         0,
         nullptr,
         nullptr,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = QString::fromLatin1(c.name);
        const QString path = writeCalendar(uid + QStringLiteral(".ics"), event(uid, c.lines));
        const CapturedLog log;
        CalCalendarStore store;
        for (int fetch = 0; fetch < 2; ++fetch) {
            const std::vector<CalEvent> events = eventsOf(store, utcTime(c.from), utcTime(c.to));
            ASSERT_EQ(events.size(), c.count);
            if (c.count) {
                EXPECT_EQ(events.front().startDate, utcTime(c.first));
                EXPECT_EQ(events.back().startDate, utcTime(c.last));
            }
        }
        EXPECT_EQ(log.contents().count(QStringLiteral("repeats too often")), c.logged ? 1 : 0)
            << log.contents().toStdString();
        QFile::remove(path);
    }
}

} // namespace
