#include "CalendarStatCollector.h"

#include "CalendarFixture.h"

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QTimeZone kNewYork("America/New_York");
const QString kWeekly = QStringLiteral("weekly-team-meeting@oxtal.test");

// The store of the calendars folder, counting how often it is asked.
class CountingStore : public CalCalendarStore {
public:
    CountingStore() { setTimeZone(kNewYork); }
    std::vector<CalEvent> eventsWithPredicate(const CalEventPredicate& predicate) const override {
        ++queries;
        return CalCalendarStore::eventsWithPredicate(predicate);
    }
    mutable int queries = 0;
};

class CalendarStatCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = installCalendar(QStringLiteral("work.ics"));
        installCalendar(QStringLiteral("family.ics"));
        auto owned = std::make_unique<CountingStore>();
        store = owned.get();
        collector = std::make_unique<CalendarStatCollector>(std::move(owned));
        NotificationCenter::defaultCenter()->addObserver(&observer, kEventsChangedNotification, nullptr,
                                                         [this](const Notification&) { ++announced; });
    }

    int occurrencesOf(const QString& uid) const {
        return int(std::count_if(collector->events().begin(), collector->events().end(),
                                 [&](const CalEvent& e) { return e.uid == uid; }));
    }
    // The change notice of the store, as it would post it.
    void notify(const QStringList& inserted, const QStringList& updated, const QStringList& deleted) {
        NotificationCenter::defaultCenter()->postNotification(kCalEventsChangedExternallyNotification, store,
                                                              {{kCalInsertedRecordsKey, inserted},
                                                               {kCalUpdatedRecordsKey, updated},
                                                               {kCalDeletedRecordsKey, deleted}});
    }

    ScopedHome home;
    QString work;
    CountingStore* store = nullptr;
    std::unique_ptr<CalendarStatCollector> collector;
    QObject observer;
    int announced = 0;
    const qint64 march = localTime(kNewYork, 2024, 3, 1);
    const qint64 april = localTime(kNewYork, 2024, 4, 1);
};

TEST_F(CalendarStatCollectorTest, TheStoreIsAskedOncePerWindow) {
    collector->fetchEventsBetweenDates(march, april);
    collector->fetchEventsBetweenDates(march, april);
    EXPECT_EQ(store->queries, 1);
    EXPECT_EQ(occurrencesOf(kWeekly), 3); // 13, 19 and 26 March
    collector->clear();
    EXPECT_EQ(collector->start(), 0);
    EXPECT_EQ(collector->events().size(), 4u); // the list is kept
    collector->fetchEventsBetweenDates(march, april);
    EXPECT_EQ(store->queries, 2);
    collector->fetchEventsBetweenDates(april, april + 30 * 86400);
    EXPECT_EQ(store->queries, 3);
}

TEST_F(CalendarStatCollectorTest, AChangedEventReplacesItsOccurrences) {
    collector->fetchEventsBetweenDates(march, april);

    // A notice naming an event already listed (inserted twice, updated unchanged) lists it once,
    // and as the list stays as it was, nothing is announced.
    notify({kWeekly}, {}, {});
    EXPECT_EQ(occurrencesOf(kWeekly), 3);
    notify({}, {kWeekly}, {});
    EXPECT_EQ(occurrencesOf(kWeekly), 3);
    EXPECT_EQ(announced, 0);

    // The list keeps the store's order after a change.
    for (size_t i = 1; i < collector->events().size(); ++i)
        EXPECT_LE(collector->events()[i - 1].startDate, collector->events()[i].startDate);

    // The series moves to Wednesdays: its Tuesdays go.
    QByteArray text = readFixture(QStringLiteral("calendars/work.ics"));
    text.replace("BYDAY=TU", "BYDAY=WE");
    text.replace("20240206T1", "20240207T1");
    saveCalendar(work, text);
    ASSERT_TRUE(waitUntil([&] { return announced == 1; }, 10000));
    std::vector<qint64> starts;
    for (const CalEvent& e : collector->events()) {
        if (e.uid == kWeekly)
            starts.push_back(e.startDate);
    }
    const auto wednesday = [](int day) { return localTime(kNewYork, 2024, 3, day, 10); };
    // The exception still names 12 March, which is no occurrence now, so it stands beside the 13th's
    // own occurrence: both are listed, each once.
    EXPECT_EQ(starts, (std::vector<qint64>{wednesday(6), wednesday(13), localTime(kNewYork, 2024, 3, 13, 14),
                                           wednesday(20), wednesday(27)}));
}

TEST_F(CalendarStatCollectorTest, DeletedAndUnknownEvents) {
    collector->fetchEventsBetweenDates(march, april);
    notify({QStringLiteral("nobody@oxtal.test")}, {QStringLiteral("nobody@oxtal.test")},
           {QStringLiteral("nobody@oxtal.test")});
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(collector->events().size(), 4u);

    QFile::remove(work);
    ASSERT_TRUE(waitUntil([&] { return announced == 1; }, 10000));
    EXPECT_EQ(occurrencesOf(kWeekly), 0);
    EXPECT_EQ(collector->events().size(), 1u);

    // After cleanup the store's notices are no longer followed.
    collector->cleanup();
    notify({}, {QStringLiteral("easter-trip@oxtal.test")}, {});
    EXPECT_EQ(announced, 1);
}

// Events sharing a UID (exports have them) all stay listed after a change, and however many
// events a change names, the store is asked once: the list is what a fresh fetch gives.
TEST_F(CalendarStatCollectorTest, AChangeIsOneFetchAndListsWhatAFetchLists) {
    const auto shared = [](int hour) {
        return QStringList{"BEGIN:VEVENT",
                           "UID:shared@oxtal.test",
                           QStringLiteral("SUMMARY:Slot %1").arg(hour),
                           QStringLiteral("DTSTART:20240312T%1Z").arg(hour * 10000),
                           "DURATION:PT30M",
                           "END:VEVENT"};
    };
    collector->fetchEventsBetweenDates(march, april);
    writeCalendar(QStringLiteral("export.ics"), shared(13) + shared(14) + shared(15));
    ASSERT_TRUE(waitUntil([&] { return announced == 1; }, 10000));
    ASSERT_EQ(occurrencesOf(QStringLiteral("shared@oxtal.test")), 3);
    const int queries = store->queries;

    // A second calendar arrives with 200 events, one more of them under the shared UID.
    QStringList lines = shared(16);
    QStringList uids;
    for (int i = 0; i < 200; ++i) {
        const QString uid = QStringLiteral("bulk-%1@oxtal.test").arg(i);
        uids.append(uid);
        lines += QStringList{"BEGIN:VEVENT",  "UID:" + uid, "SUMMARY:Bulk", "DTSTART:20240320T090000Z",
                             "DURATION:PT1H", "END:VEVENT"};
    }
    writeCalendar(QStringLiteral("more.ics"), lines);
    ASSERT_TRUE(waitUntil([&] { return announced == 2; }, 10000));
    EXPECT_EQ(store->queries, queries + 1);
    EXPECT_EQ(collector->events(), store->eventsWithPredicate(CalCalendarStore::eventPredicateWithStartDate(
                                       march, april, store->calendars())));
    std::vector<qint64> shares;
    for (const CalEvent& e : collector->events()) {
        if (e.uid == QLatin1String("shared@oxtal.test"))
            shares.push_back(e.startDate);
    }
    EXPECT_EQ(shares,
              (std::vector<qint64>{utcTime("2024-03-12T13:00:00Z"), utcTime("2024-03-12T14:00:00Z"),
                                   utcTime("2024-03-12T15:00:00Z"), utcTime("2024-03-12T16:00:00Z")}));
    EXPECT_EQ(occurrencesOf(QStringLiteral("bulk-7@oxtal.test")), 1);
    EXPECT_EQ(collector->events().size(), 4u + 4 + 200);
}

} // namespace
