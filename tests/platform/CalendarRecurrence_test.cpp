// Recurrence rules as RFC 5545 defines them, on wall-clock times: its own examples, the parts
// where day sets are easy to get wrong (positions, week numbers, counting from the end, intervals
// of finer frequencies), and the same occurrences whether an expansion starts at DTSTART or at a
// range far from it.

#include "CalendarRecurrence.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace oxt;

namespace {

qint64 wall(const char* text) {
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate).toSecsSinceEpoch();
}

std::string text(qint64 wallClock) {
    return QDateTime::fromSecsSinceEpoch(wallClock, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        .toStdString();
}

struct Case {
    const char* name;
    RecurrenceRule rule;
    const char* start;
    std::vector<const char*> expected; // the first occurrences, from DTSTART
};

RecurrenceRule rule(RecurrenceRule::Frequency frequency, std::function<void(RecurrenceRule&)> parts = {}) {
    RecurrenceRule r;
    r.frequency = frequency;
    if (parts)
        parts(r);
    return r;
}

std::vector<std::string> expand(const Recurrence& recurrence, qint64 from, qint64 to, size_t most) {
    std::vector<qint64> out;
    qint64 work = 10'000'000;
    recurrence.occurrences(from, to, std::nullopt, most, from, work, out);
    std::vector<std::string> texts;
    for (qint64 t : out)
        texts.push_back(text(t));
    return texts;
}

const std::vector<Case>& cases() {
    using F = RecurrenceRule;
    static const std::vector<Case> all = {
        {"second-to-last-workday-of-the-month",
         rule(F::Monthly,
              [](F& r) {
                  r.byDay = {{1}, {2}, {3}, {4}, {5}}, r.bySetPos = {-2};
              }),
         "1997-09-29T09:00:00",
         {"1997-09-29T09:00:00", "1997-10-30T09:00:00", "1997-11-27T09:00:00", "1997-12-30T09:00:00",
          "1998-01-29T09:00:00", "1998-02-26T09:00:00"}},
        {"monday-of-week-20",
         rule(F::Yearly, [](F& r) { r.byWeekNo = {20}, r.byDay = {{1}}; }),
         "1997-05-12T09:00:00",
         {"1997-05-12T09:00:00", "1998-05-11T09:00:00", "1999-05-17T09:00:00"}},
        {"friday-the-13th",
         rule(F::Monthly, [](F& r) { r.byDay = {{5}}, r.byMonthDay = {13}; }),
         "1997-09-02T09:00:00",
         {"1998-02-13T09:00:00", "1998-03-13T09:00:00", "1998-11-13T09:00:00", "1999-08-13T09:00:00",
          "2000-10-13T09:00:00"}},
        {"first-and-last-sunday-every-other-month",
         rule(F::Monthly,
              [](F& r) {
                  r.interval = 2, r.byDay = {{7, 1}, {7, -1}};
              }),
         "1997-09-07T09:00:00",
         {"1997-09-07T09:00:00", "1997-09-28T09:00:00", "1997-11-02T09:00:00", "1997-11-30T09:00:00"}},
        // A month without the 31st has no occurrence; a year without 29 February neither.
        {"the-31st",
         rule(F::Monthly),
         "2007-01-31T09:00:00",
         {"2007-01-31T09:00:00", "2007-03-31T09:00:00", "2007-05-31T09:00:00", "2007-07-31T09:00:00"}},
        {"29-february",
         rule(F::Yearly),
         "2000-02-29T09:00:00",
         {"2000-02-29T09:00:00", "2004-02-29T09:00:00", "2008-02-29T09:00:00"}},
        {"last-day-of-january-and-february",
         rule(F::Daily,
              [](F& r) {
                  r.byMonth = {1, 2}, r.byMonthDay = {-1};
              }),
         "2026-01-01T10:00:00",
         {"2026-01-31T10:00:00", "2026-02-28T10:00:00", "2027-01-31T10:00:00"}},
        // Week 1 is the first with four days of the year; -1 is the last week, 53 in 2020.
        {"mondays-of-the-first-and-last-weeks",
         rule(F::Yearly,
              [](F& r) {
                  r.byWeekNo = {1, -1}, r.byDay = {{1}};
              }),
         "2020-01-01T09:00:00",
         {"2020-12-28T09:00:00", "2021-01-04T09:00:00", "2021-12-27T09:00:00"}},
        // Which week a day belongs to follows WKST.
        {"every-other-week-from-monday",
         rule(F::Weekly,
              [](F& r) {
                  r.interval = 2, r.byDay = {{2}, {7}}, r.weekStart = 1;
              }),
         "1997-08-05T09:00:00",
         {"1997-08-05T09:00:00", "1997-08-10T09:00:00", "1997-08-19T09:00:00", "1997-08-24T09:00:00"}},
        {"every-other-week-from-sunday",
         rule(F::Weekly,
              [](F& r) {
                  r.interval = 2, r.byDay = {{2}, {7}}, r.weekStart = 7;
              }),
         "1997-08-05T09:00:00",
         {"1997-08-05T09:00:00", "1997-08-17T09:00:00", "1997-08-19T09:00:00", "1997-08-31T09:00:00"}},
        // BYSETPOS picks from each hour's set.
        {"the-half-hour-of-each-hour",
         rule(F::Hourly,
              [](F& r) {
                  r.byMinute = {0, 30}, r.bySetPos = {-1};
              }),
         "2026-01-01T10:00:00",
         {"2026-01-01T10:30:00", "2026-01-01T11:30:00", "2026-01-01T12:30:00"}},
        // Every seventh second from midnight, in the third hour only: 03:00:01 is on the beat.
        {"every-seventh-second-at-three",
         rule(F::Secondly, [](F& r) { r.interval = 7, r.byHour = {3}; }),
         "2026-01-01T00:00:00",
         {"2026-01-01T03:00:01", "2026-01-01T03:00:08", "2026-01-01T03:00:15"}},
        {"every-90-minutes",
         rule(F::Minutely, [](F& r) { r.interval = 90; }),
         "1997-09-02T09:00:00",
         {"1997-09-02T09:00:00", "1997-09-02T10:30:00", "1997-09-02T12:00:00", "1997-09-02T13:30:00"}},
    };
    return all;
}

TEST(CalendarRecurrence, RulesGiveTheirOccurrences) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Recurrence recurrence(c.rule, wall(c.start), false);
        const std::vector<std::string> expected(c.expected.begin(), c.expected.end());
        EXPECT_EQ(expand(recurrence, wall(c.start), wall("2100-01-01T00:00:00"), expected.size()), expected);
    }
}

// Starting at a range gives what starting at DTSTART gives in that range, for every rule above
// and with COUNT once it is settled.
TEST(CalendarRecurrence, ARangeFarFromTheStartGivesTheSameOccurrences) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Recurrence recurrence(c.rule, wall(c.start), false);
        const std::vector<std::string> all =
            expand(recurrence, wall(c.start), wall("2200-01-01T00:00:00"), 300);
        ASSERT_GE(all.size(), 40u);
        for (size_t k : {size_t(17), size_t(39), all.size() - 2}) {
            const qint64 from = wall(all[k].c_str()) - 1;
            const std::vector<std::string> tail(all.begin() + qsizetype(k), all.end());
            const qint64 to = wall(all.back().c_str()) + 1;
            EXPECT_EQ(expand(recurrence, from, to, 300), tail) << k;

            RecurrenceRule counted = c.rule;
            counted.count = int(all.size());
            Recurrence settled(counted, wall(c.start), false);
            qint64 work = 10'000'000;
            EXPECT_EQ(settled.settleCount(work), Recurrence::Stop::End);
            EXPECT_EQ(settled.end(), wall(all.back().c_str()));
            EXPECT_EQ(expand(settled, from, wall("2300-01-01T00:00:00"), 1000), tail) << k;
        }
    }
}

TEST(CalendarRecurrence, BudgetsEndEveryExpansion) {
    // 30 February never comes: counting to 10 looks at every year up to the last one and stops.
    Recurrence never(rule(RecurrenceRule::Yearly,
                          [](RecurrenceRule& r) { r.byMonth = {2}, r.byMonthDay = {30}, r.count = 10; }),
                     wall("1700-02-01T09:00:00"), false);
    qint64 work = 10'000'000;
    EXPECT_EQ(never.settleCount(work), Recurrence::Stop::End);
    EXPECT_EQ(never.end(), wall("1700-02-01T09:00:00") - 1);

    // Odd seconds every other second from an even one: none, and the work runs out looking.
    const Recurrence none(rule(RecurrenceRule::Secondly,
                               [](RecurrenceRule& r) {
                                   r.interval = 2;
                                   for (int s = 1; s < 60; s += 2)
                                       r.bySecond.push_back(s);
                               }),
                          wall("2026-01-01T00:00:00"), false);
    std::vector<qint64> out;
    work = 100'000;
    EXPECT_EQ(none.occurrences(wall("2026-12-01T00:00:00"), wall("2027-01-01T00:00:00"), std::nullopt, 2000,
                               wall("2026-12-01T00:00:00"), work, out),
              Recurrence::Stop::Work);
    EXPECT_TRUE(out.empty());
    EXPECT_LE(work, 0);

    // Every second of 1 January in one yearly period: the bound on occurrences ends it, or the
    // work does.
    const Recurrence dense(rule(RecurrenceRule::Yearly,
                                [](RecurrenceRule& r) {
                                    for (int i = 0; i < 60; ++i)
                                        r.bySecond.push_back(i), r.byMinute.push_back(i);
                                    for (int i = 0; i < 24; ++i)
                                        r.byHour.push_back(i);
                                    r.byYearDay = {1};
                                }),
                           wall("2026-01-01T00:00:00"), false);
    const qint64 from = wall("2027-01-01T00:00:00");
    work = 1'000'000;
    EXPECT_EQ(dense.occurrences(from, from + 86400, std::nullopt, 2000, from, work, out),
              Recurrence::Stop::Most);
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_EQ(text(out.front()), "2027-01-01T00:00:00");
    EXPECT_EQ(text(out.back()), "2027-01-01T00:33:19");
    out.clear();
    work = 1000;
    EXPECT_EQ(dense.occurrences(from, from + 86400, std::nullopt, 2000, from, work, out),
              Recurrence::Stop::Work);
    EXPECT_LT(out.size(), 1000u); // what the work reached, in order
    EXPECT_EQ(text(out.front()), "2027-01-01T00:00:00");
}

} // namespace
