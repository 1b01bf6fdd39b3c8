#pragma once

// The calendar store: calendars and their events, and the news of events changed from outside.
//
// On Linux the store is a folder of iCalendar files ("~/Library/Calendars" unless told another),
// one calendar per ".ics" file directly in it. A calendar's title is its "X-WR-CALNAME" (else the
// file's name without ".ics"), its colour its "COLOR" or "X-APPLE-CALENDAR-COLOR" (else one of a
// fixed set, chosen by the file's name). Files are read with libical, so recurrence rules with
// their exceptions, time zones (the file's own definitions, else the system's) and all-day events
// come out right. All-day and floating times are read in the store's time zone (the system's
// unless a test sets another).
//
// Every event of a window is one occurrence: a recurring event gives one per occurrence, all with
// its UID; an occurrence is known by its UID and start. A changed instance of a series (an
// exception with a RECURRENCE-ID) takes the place of the occurrence it changes.
//
// The folder is watched. When files appear, change or go, only those are read again, and the
// store posts kCalEventsChangedExternallyNotification on the local notification centre (the store
// as object) with the UIDs that were inserted, updated and deleted. A file that cannot be read or
// parsed is skipped with one log line; the other calendars stay.
//
// Main thread only.

#include "OXTNamespace.h"

#include <QColor>
#include <QDate>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace OXT_NS {

inline constexpr QLatin1String
    kCalEventsChangedExternallyNotification("CalEventsChangedExternallyNotification");
// Keys of its user information: lists of UIDs (QStringList).
inline constexpr QLatin1String kCalInsertedRecordsKey("CalInsertedRecordsKey");
inline constexpr QLatin1String kCalUpdatedRecordsKey("CalUpdatedRecordsKey");
inline constexpr QLatin1String kCalDeletedRecordsKey("CalDeletedRecordsKey");

// Seconds since 1970 of a local date and time in `zone`. A time the clocks skip over reads with the
// offset in force before the change.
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
};

// Which events to return: those that overlap [startDate, endDate) (an event without length counts
// when it starts inside), of the given calendars (all when empty), with that UID when one is given.
struct CalEventPredicate {
    qint64 startDate = 0;
    qint64 endDate = 0;
    std::optional<QString> uid;
    QList<CalCalendarPtr> calendars;
};

// One iCalendar file, parsed. Null when the text is no calendar.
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
    // Every UID of the file with a text that changes whenever anything of that event changes.
    std::map<QString, QByteArray> eventSignatures() const;

private:
    ICalendarFile() = default;
    void* _root = nullptr; // the libical component, owned
    CalCalendarPtr _calendar;
};

class CalCalendarStore : public QObject {
    Q_OBJECT
public:
    // "~/Library/Calendars"
    static QString defaultFolder();

    // `systemFolder` as the system names locations ("~/..."), resolved by resolvePath. The folder
    // is read and watched from here on; it may appear later.
    explicit CalCalendarStore(const QString& systemFolder = defaultFolder(), QObject* parent = nullptr);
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

    // Reads the changed files now instead of after the short pause that gathers a burst of
    // changes (for tests and for callers that know the folder changed).
    void processPendingChanges();

private:
    struct Entry {
        std::unique_ptr<ICalendarFile> file; // null: could not be parsed
        qint64 modified = -1;
        qint64 size = -1;
    };
    void scanFolder();
    // Watches the folder (or, until it exists, its nearest parent) and every file. True when it
    // started watching a folder it did not watch before.
    bool rewatch();
    void fileChanged(const QString& path);
    // Reads `path` into _entries (or drops it when gone). Logs once when it cannot be parsed.
    void readFile(const QString& path);
    std::map<QString, QByteArray> signatures() const;

    QString _folder;
    std::optional<QTimeZone> _zone;
    std::map<QString, Entry> _entries; // by path, so in file-name order
    QSet<QString> _pending;
    bool _pendingScan = false;
    std::unique_ptr<QFileSystemWatcher> _watcher;
    std::unique_ptr<QTimer> _pause;
};

} // namespace OXT_NS
