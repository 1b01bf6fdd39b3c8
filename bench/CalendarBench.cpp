// The calendar on the main thread. A month query (the six weeks the calendar shows, March 2027)
// over a calendar of 1,500 events, most of them recurring since 1997, as the calendar's fetch
// costs it; and a calendar of 5,000 events copied into the calendars folder while the date and time
// dropdown is open over the first: the main thread's time from the copy until the calendar shows
// the new events (every event it handled in that time, summed, and the longest of them), in the
// middle of five copies. Prints both last, with their goals (20 ms and 50 ms or less), and what
// reading the 5,000 events costs a store that reads its folder where it is made (the time
// module's store reads it in the background).

#include "BenchReporter.h"
#include "CalendarStore.h"
#include "Clock.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "modules/time/CalendarStatCollector.h"
#include "modules/time/StatInterfaceTime.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace OXT_NS;

namespace {

const QTimeZone kBerlin("Europe/Berlin");

// Sums the time the main thread spends handling events, and keeps the longest.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --_depth;
            return handled;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool handled = QApplication::notify(receiver, event);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        busy += ms;
        longest = std::max(longest, ms);
        --_depth;
        return handled;
    }

    double busy = 0;
    double longest = 0;

private:
    int _depth = 0;
};

// A calendar as a calendar program exports it: a third of the events recur (weekly, daily until a
// year, the second Tuesday 400 times, yearly all-day birthdays, weekly with exceptions), most since
// 1997, in Berlin time with the zone defined in the file; the rest are single events from 1997 to
// 2027.
QByteArray calendarText(int events, const QString& prefix) {
    QString text =
        QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Oxtal//Bench//EN\r\n"
                       "X-WR-CALNAME:%1\r\n"
                       "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
                       "TZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
                       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
                       "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
                       "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                       "END:STANDARD\r\nEND:VTIMEZONE\r\n")
            .arg(prefix);
    quint32 seed = 12345;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    const QDate first(1997, 1, 1);
    const int days = int(first.daysTo(QDate(2027, 12, 31)));
    for (int i = 0; i < events; ++i) {
        const QDate date = first.addDays(next(quint32(days)));
        const QString day = date.toString(QStringLiteral("yyyyMMdd"));
        const QString start = QStringLiteral("%1T%2%3")
                                  .arg(day)
                                  .arg(8 + next(10), 2, 10, QLatin1Char('0'))
                                  .arg(next(2) ? QStringLiteral("0000") : QStringLiteral("3000"));
        QString lines =
            QStringLiteral("BEGIN:VEVENT\r\nUID:%1-%2@bench.oxtal.test\r\nDTSTAMP:20270101T000000Z\r\n"
                           "SUMMARY:%1 event %2\r\nLOCATION:Room %3\r\n"
                           "DESCRIPTION:What this event is about\\, written the way people write "
                           "them\\, a line or two.\r\n")
                .arg(prefix)
                .arg(i)
                .arg(next(40));
        switch (i % 15) {
        case 0:
            lines += QStringLiteral("DTSTART;TZID=Europe/Berlin:19970106T%1\r\nDURATION:PT1H\r\n"
                                    "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n")
                         .arg(start.mid(9));
            break;
        case 1:
            lines += QStringLiteral("DTSTART;TZID=Europe/Berlin:%1\r\nDURATION:PT30M\r\n"
                                    "RRULE:FREQ=DAILY;UNTIL=%2T000000Z\r\n")
                         .arg(start)
                         .arg(date.year() + 3 + int(next(30)));
            break;
        case 2:
            lines += QStringLiteral("DTSTART;TZID=Europe/Berlin:19970114T%1\r\nDURATION:PT1H\r\n"
                                    "RRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=400\r\n")
                         .arg(start.mid(9));
            break;
        case 3:
            lines += QStringLiteral("DTSTART;VALUE=DATE:%1%2\r\nDURATION:P1D\r\nRRULE:FREQ=YEARLY\r\n")
                         .arg(1950 + int(next(50)))
                         .arg(date.toString(QStringLiteral("MMdd")));
            break;
        case 4:
            lines +=
                QStringLiteral("DTSTART;TZID=Europe/Berlin:19970103T%1\r\nDURATION:PT45M\r\n"
                               "RRULE:FREQ=WEEKLY;INTERVAL=2\r\nEXDATE;TZID=Europe/Berlin:19970117T%1\r\n"
                               "EXDATE;TZID=Europe/Berlin:20270319T%1\r\n")
                    .arg(start.mid(9));
            break;
        default:
            lines += QStringLiteral("DTSTART;TZID=Europe/Berlin:%1\r\nDURATION:PT1H\r\n").arg(start);
        }
        text += lines + QStringLiteral("END:VEVENT\r\n");
    }
    text += QStringLiteral("END:VCALENDAR\r\n");
    return text.toUtf8();
}

QString calendarsFolder() {
    return QDir::homePath() + QStringLiteral("/Library/Calendars");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// The six weeks the calendar shows for March 2027 in Berlin.
const qint64 kGridStart = QDateTime(QDate(2027, 2, 22), QTime(0, 0), kBerlin).toSecsSinceEpoch();
const qint64 kGridEnd = QDateTime(QDate(2027, 4, 5), QTime(0, 0), kBerlin).toSecsSinceEpoch();

void MonthQuery(benchmark::State& state) {
    CalCalendarStore store;
    store.setTimeZone(kBerlin);
    size_t occurrences = 0;
    for (auto _ : state) {
        const std::vector<CalEvent> events = store.eventsWithPredicate(
            CalCalendarStore::eventPredicateWithStartDate(kGridStart, kGridEnd, store.calendars()));
        occurrences = events.size();
        benchmark::DoNotOptimize(occurrences);
    }
    state.counters["occurrences"] = double(occurrences);
}
BENCHMARK(MonthQuery)->Unit(benchmark::kMillisecond);

void ReadAtStart(benchmark::State& state) {
    for (auto _ : state) {
        CalCalendarStore store(QStringLiteral("~/Export"), nullptr, CalCalendarStore::FirstReading::Now);
        benchmark::DoNotOptimize(store.calendars().size());
    }
}
BENCHMARK(ReadAtStart)->Unit(benchmark::kMillisecond);

struct ChangeCost {
    double busy = 0, longest = 0;
};

// Copies the big calendar into the folder while the dropdown is open, until the calendar shows
// its events; then takes it out again (not measured).
ChangeCost copyInWhileOpen(TimedApplication& app, const QString& big) {
    const QString target = calendarsFolder() + QStringLiteral("/arrived.ics");
    int changes = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, kEventsChangedNotification, nullptr,
                                                     [&](const Notification&) { ++changes; });
    const auto waitFor = [&](int wanted) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (changes < wanted && std::chrono::steady_clock::now() < until)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        // What the change set off on the main thread after the announcement, too.
        for (int i = 0; i < 20; ++i)
            app.processEvents(QEventLoop::AllEvents, 5);
    };
    app.processEvents();
    app.busy = 0;
    app.longest = 0;
    QFile::copy(big, target);
    waitFor(1);
    const ChangeCost cost{app.busy, app.longest};
    QFile::remove(target);
    waitFor(2);
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("OXTAL_ROOT", home.path().toUtf8());
    qputenv("TZ", "Europe/Berlin");
    TimedApplication app(argc, argv);
    QDir().mkpath(calendarsFolder());
    writeFile(calendarsFolder() + QStringLiteral("/work.ics"), calendarText(1500, QStringLiteral("Work")));
    QDir().mkpath(home.path() + QStringLiteral("/Export"));
    const QString big = home.path() + QStringLiteral("/Export/export.ics");
    writeFile(big, calendarText(5000, QStringLiteral("Export")));

    bench::Timings timings = bench::runBenchmarks(argc, argv);

    // 15 March 2027, noon in Berlin: the dropdown shows March 2027 with today's events.
    Clock::setSharedClock(std::make_unique<ManualClock>(
        double(QDateTime(QDate(2027, 3, 15), QTime(12, 0), kBerlin).toSecsSinceEpoch())));
    OXTPreferences::sharedPrefs()->setBool(true, QStringLiteral("CalendarShowEvents"));
    std::vector<ChangeCost> costs;
    {
        StatInterfaceTime dropdown(false);
        // Its calendars are read in the background.
        CalCalendarStore* store = CalendarStatCollector::sharedCalendarCollector()->store();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (store->calendars().isEmpty() && std::chrono::steady_clock::now() < until)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        dropdown.menuWillOpen(dropdown.menu());
        for (int run = 0; run < 5; ++run)
            costs.push_back(copyInWhileOpen(app, big));
        dropdown.menuDidClose(dropdown.menu());
    }
    CalendarStatCollector::cleanupShared();
    std::sort(costs.begin(), costs.end(),
              [](const ChangeCost& a, const ChangeCost& b) { return a.busy < b.busy; });
    double longest = 0;
    for (const ChangeCost& c : costs)
        longest = std::max(longest, c.longest);

    std::printf("month query over a 1,500-event calendar: %.2f ms (goal: 20 ms or less)\n",
                timings["MonthQuery"] / 1e6);
    std::printf(
        "5,000-event calendar copied in while the dropdown is open: main thread %.2f ms, longest event "
        "%.2f ms (goal: 50 ms or less)\n",
        costs[costs.size() / 2].busy, longest);
    std::printf("reading the 5,000-event calendar where a store is made: %.1f ms\n",
                timings["ReadAtStart"] / 1e6);
    return 0;
}
