#pragma once

// The calendar store: calendars and their events, and the news of events changed from outside.
//
// On Linux the store is a folder of iCalendar files ("~/Library/Calendars" unless told another),
// one calendar per ".ics" file directly in it. A calendar's title is its "X-WR-CALNAME" (else the
// file's name without ".ics"), its colour its "COLOR" or "X-APPLE-CALENDAR-COLOR" (else one of a
// fixed set, chosen by the file's name). Files are parsed with libical; recurrence rules are
// expanded here (CalendarRecurrence.h), with their exceptions, in the time zones the file defines
// (else the system's of that name); all-day events and floating times are read in the store's time
// zone (the system's unless a test sets another). Local times follow RFC 5545: a time the clocks
// skip moves forward by the gap on that day only, a time they pass twice is its first passing,
// and durations in days and weeks keep the local time of day.
//
// Every event of a window is one occurrence: a recurring event gives one per occurrence, all with
// its UID; an occurrence is known by its UID and start. A changed instance of a series (an
// exception with a RECURRENCE-ID) takes the place of the occurrence it changes. An expansion
// looks only at the window asked, with bounds: at most kMostOccurrencesPerEvent occurrences of one
// event and kMostOccurrencesPerFetch in all, and a budget of work per event and per fetch; an
// event cut by them is logged once per reading of its file.
//
// The folder is watched. When files appear, change or go, only those are read again, on a
// background thread, and then on the main thread the store posts
// kCalEventsChangedExternallyNotification on the local notification centre (the store as object)
// with the UIDs that were inserted, updated and deleted. A file that cannot be read or parsed is
// skipped with one log line; the other calendars stay. The folder as it is at construction is
// read there, or on the background thread when asked.
//
// Main thread only.

#include "OXTNamespace.h"

#include "CalendarRecurrence.h"

#include <QColor>
#include <QDate>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <QFuture>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QTimer;
template <typename T> class QFutureWatcher;

namespace OXT_NS {

inline constexpr QLatin1String
    kCalEventsChangedExternallyNotification("CalEventsChangedExternallyNotification");
// Keys of its user information: lists of UIDs (QStringList).
inline constexpr QLatin1String kCalInsertedRecordsKey("CalInsertedRecordsKey");
inline constexpr QLatin1String kCalUpdatedRecordsKey("CalUpdatedRecordsKey");
inline constexpr QLatin1String kCalDeletedRecordsKey("CalDeletedRecordsKey");

// Bounds of one fetch.
inline constexpr size_t kMostOccurrencesPerEvent = 2000;
inline constexpr size_t kMostOccurrencesPerFetch = 20000;

// Seconds since 1970 of a local date and time in `zone`. A time the clocks skip over reads with the
// offset in force before the change; a time they pass twice is its first passing.
qint64 secondsOfLocalTime(const QDate& date, const QTime& time, const QTimeZone& zone);

struct CalCalendar {
    QString uid; // the file's name
    QString title;
    QColor color;
};
using CalCalendarPtr = std::shared_ptr<const CalCalendar>;

// One occurrence of an event. Dates are seconds since 1970 (UTC).
struct CalEvent {
    QString uid;
    QString title;
    qint64 startDate = 0;
    qint64 endDate = 0;
    bool isAllDay = false;
    CalCalendarPtr calendar;

    bool isSameOccurrence(const CalEvent& other) const {
        return uid == other.uid && startDate == other.startDate;
    }
    // The same occurrence, told the same way, in a calendar of the same title and colour.
    bool operator==(const CalEvent& other) const;
};

// Which events to return: those that overlap [startDate, endDate) (an event without length counts
// when it starts inside), of the given calendars (all when empty), with that UID when one is given.
struct CalEventPredicate {
    qint64 startDate = 0;
    qint64 endDate = 0;
    std::optional<QString> uid;
    QList<CalCalendarPtr> calendars;
};

// One iCalendar file, parsed. Null when the text is no calendar. Parsing may run on any thread;
// the parsed file is then used by one thread at a time.
class ICalendarFile {
public:
    static std::unique_ptr<ICalendarFile> parse(const QByteArray& text, const QString& fileName);
    ~ICalendarFile();
    ICalendarFile(const ICalendarFile&) = delete;
    ICalendarFile& operator=(const ICalendarFile&) = delete;

    const CalCalendarPtr& calendar() const { return _calendar; }
    // The occurrences that overlap [start, end), with all-day and floating times in `zone`,
    // ordered by start. `uid` limits them to one event.
    std::vector<CalEvent> events(qint64 start, qint64 end, const QTimeZone& zone,
                                 const std::optional<QString>& uid = std::nullopt) const;
    // Every UID of the file with a text that changes whenever anything shown of that event
    // changes.
    const std::map<QString, QByteArray>& eventSignatures() const;

    struct Data;
    // What is left of the bounds of one fetch, shared by its files.
    struct Budget {
        size_t occurrences = kMostOccurrencesPerFetch;
        qint64 work;
        bool cut = false;
        Budget();
    };
    // As events(), unsorted, appended to `out`; `local` is the zone of all-day and floating times.
    void appendEvents(qint64 start, qint64 end, const CalendarZone& local, const std::optional<QString>& uid,
                      Budget& budget, std::vector<CalEvent>& out) const;

private:
    ICalendarFile();
    std::unique_ptr<Data> _data;
    CalCalendarPtr _calendar;
};

class CalCalendarStore : public QObject {
    Q_OBJECT
public:
    // "~/Library/Calendars"
    static QString defaultFolder();

    // How the folder is read the first time: here, or on the background thread like every later
    // change (the calendars then arrive as inserted events).
    enum class FirstReading { Now, InBackground };

    // `systemFolder` as the system names locations ("~/..."), resolved by resolvePath. The folder
    // is read and watched from here on; it may appear later.
    explicit CalCalendarStore(const QString& systemFolder = defaultFolder(), QObject* parent = nullptr,
                              FirstReading first = FirstReading::Now);
    ~CalCalendarStore() override;

    QString folder() const { return _folder; }
    // Calendars in file-name order.
    QList<CalCalendarPtr> calendars() const;

    static CalEventPredicate eventPredicateWithStartDate(qint64 startDate, qint64 endDate,
                                                         const QList<CalCalendarPtr>& calendars);
    static CalEventPredicate eventPredicateWithStartDate(qint64 startDate, qint64 endDate, const QString& uid,
                                                         const QList<CalCalendarPtr>& calendars);
    // Ordered by start, then by calendar.
    virtual std::vector<CalEvent> eventsWithPredicate(const CalEventPredicate& predicate) const;

    // The zone of all-day and floating times; the system's while none is set.
    QTimeZone timeZone() const;
    void setTimeZone(const std::optional<QTimeZone>& zone) { _zone = zone; }

    // Reads the changed files now, on this thread, instead of after the short pause that gathers
    // a burst of changes (for tests and for callers that know the folder changed); a reading
    // under way is waited for.
    void processPendingChanges();

private:
    struct Entry {
        std::unique_ptr<ICalendarFile> file; // null: could not be parsed
        qint64 modified = -1;
        qint64 size = -1;
    };
    // A file read (or found gone) off the main thread.
    struct Reading {
        QString path;
        bool present = false;
        Entry entry;
    };
    using Readings = std::vector<Reading>;
    static Readings readFiles(const QStringList& paths, const std::shared_ptr<std::atomic<bool>>& stop);

    // The files of the folder that are new or changed since they were read (and those gone).
    QStringList changedFiles(QStringList& gone) const;
    void scanFolder();
    // Watches the folder (or, until it exists, its nearest parent) and every file. True when it
    // started watching a folder it did not watch before.
    bool rewatch();
    // Starts reading what changed, unless a reading is under way (then after it).
    void startReading();
    void finishReading();
    // Takes the readings in and tells which events they inserted, updated and deleted.
    void apply(Readings readings);

    QString _folder;
    std::optional<QTimeZone> _zone;
    std::map<QString, Entry> _entries; // by path, so in file-name order
    QSet<QString> _pending;
    bool _pendingScan = false;
    std::unique_ptr<QFileSystemWatcher> _watcher;
    std::unique_ptr<QTimer> _pause;
    QFuture<Readings> _reading;
    std::shared_ptr<std::atomic<bool>> _stopReading;
    std::unique_ptr<QFutureWatcher<Readings>> _readingWatcher;
};

} // namespace OXT_NS
