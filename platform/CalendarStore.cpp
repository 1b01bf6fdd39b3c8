#include "CalendarStore.h"

#include "DLog.h"
#include "KernelFile.h"
#include "NotificationCenter.h"
#include "Paths.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace OXT_NS {

namespace {

// A burst of changes (an editor writing a file, a sync tool writing many) is read once.
constexpr int kChangePauseMs = 150;
// A rule that would yield more occurrences than this before the window ends is cut there.
constexpr int kMostOccurrences = 100000;

icalcomponent* root(void* component) {
    return static_cast<icalcomponent*>(component);
}

QString propertyValue(icalcomponent* component, const char* name) {
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        if (qstricmp(icalproperty_get_property_name(p), name) == 0)
            return QString::fromUtf8(icalproperty_get_value_as_string(p)).trimmed();
    }
    return {};
}

const char* tzidOf(icalproperty* property) {
    if (!property)
        return nullptr;
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return tzid ? icalparameter_get_tzid(tzid) : nullptr;
}

// "#RRGGBB", "#RRGGBBAA" (as calendar programs write it) or a colour name.
QColor colorFromText(const QString& text) {
    if (text.startsWith(QLatin1Char('#')) && text.size() == 9)
        return QColor::fromString(text.left(7));
    return QColor::fromString(text);
}

QColor defaultColor(const QString& fileName) {
    static const QColor palette[] = {QColor(0x1b, 0xad, 0xf8), QColor(0x63, 0xda, 0x38),
                                     QColor(0xff, 0x29, 0x68), QColor(0xff, 0x95, 0x00),
                                     QColor(0xcc, 0x73, 0xe1), QColor(0xa2, 0x84, 0x5e),
                                     QColor(0xff, 0xcc, 0x00)};
    // A hash that stays the same from run to run, so a calendar keeps its colour.
    const quint16 sum = qChecksum(QByteArrayView(fileName.toUtf8()));
    return palette[sum % std::size(palette)];
}

// The time zone a TZID names when the file does not define it: the system's database knows IANA
// names, and a calendar written on Windows names its zones the Windows way.
std::optional<QTimeZone> systemZoneNamed(const char* tzid) {
    const QByteArray id(tzid);
    QTimeZone zone(id);
    if (zone.isValid())
        return zone;
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id);
    if (!iana.isEmpty() && QTimeZone(iana).isValid())
        return QTimeZone(iana);
    return std::nullopt;
}

QDate dateOf(const icaltimetype& t) {
    return QDate(t.year, t.month, t.day);
}

// An instant of a time written in a file. Dates are local midnight, and times without a zone (or
// with a zone nobody knows) are local too.
qint64 instantOf(icaltimetype t, const char* tzid, icalcomponent* calendar, const QTimeZone& local) {
    if (icaltime_is_date(t))
        return secondsOfLocalTime(dateOf(t), QTime(0, 0), local);
    const QTime time(t.hour, t.minute, std::min(t.second, 59));
    if (icaltime_is_utc(t))
        return icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone());
    if (t.zone)
        return icaltime_as_timet_with_zone(t, t.zone);
    if (tzid) {
        icaltimezone* zone = calendar ? icalcomponent_get_timezone(calendar, tzid) : nullptr;
        if (!zone)
            zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
        if (!zone)
            zone = icaltimezone_get_builtin_timezone(tzid);
        if (zone)
            return icaltime_as_timet_with_zone(t, zone);
        if (const auto named = systemZoneNamed(tzid))
            return secondsOfLocalTime(dateOf(t), time, *named);
    }
    return secondsOfLocalTime(dateOf(t), time, local);
}

bool overlaps(qint64 start, qint64 end, qint64 windowStart, qint64 windowEnd) {
    if (end <= start)
        return start >= windowStart && start < windowEnd;
    return start < windowEnd && end > windowStart;
}

// Every event of the file, in file order, whether the file holds one calendar or several.
std::vector<icalcomponent*> eventComponents(icalcomponent* top) {
    std::vector<icalcomponent*> calendars;
    if (icalcomponent_isa(top) == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(top);
    } else {
        for (icalcomponent* c = icalcomponent_get_first_component(top, ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(top, ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    }
    std::vector<icalcomponent*> events;
    for (icalcomponent* calendar : calendars) {
        for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
            events.push_back(c);
    }
    return events;
}

QString uidOf(icalcomponent* event) {
    return QString::fromUtf8(icalcomponent_get_uid(event));
}

bool hasRecurrenceId(icalcomponent* event) {
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// The instant of the occurrence an exception replaces.
std::optional<qint64> replacedStart(icalcomponent* exception, const QTimeZone& local) {
    icalproperty* property = icalcomponent_get_first_property(exception, ICAL_RECURRENCEID_PROPERTY);
    const icaltimetype id = icalproperty_get_recurrenceid(property);
    if (icaltime_is_null_time(id))
        return std::nullopt;
    return instantOf(id, tzidOf(property), icalcomponent_get_parent(exception), local);
}

struct Expansion {
    qint64 windowStart;
    qint64 windowEnd;
    const QTimeZone& local;
    const std::set<qint64>& replaced;
    CalEvent base;
    std::vector<CalEvent>& out;
};

// The occurrences of one event (a series, or one instance of it when `recurring` is false) that
// overlap the window.
void expand(icalcomponent* event, bool recurring, Expansion& x) {
    icalcomponent* calendar = icalcomponent_get_parent(event);
    const icaltimetype dtstart = icalcomponent_get_dtstart(event);
    if (icaltime_is_null_time(dtstart))
        return;
    const char* startTzid = tzidOf(icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY));
    const icaltimetype dtend = icalcomponent_get_dtend(event);
    const bool allDay = icaltime_is_date(dtstart);
    const qint64 first = instantOf(dtstart, startTzid, calendar, x.local);

    // All-day events last whole local days (however long those are); timed ones an exact length.
    qint64 days = 1, length = 0;
    if (allDay && !icaltime_is_null_time(dtend))
        days = std::max<qint64>(1, dateOf(dtstart).daysTo(dateOf(dtend)));
    if (!allDay && !icaltime_is_null_time(dtend)) {
        const char* endTzid = tzidOf(icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY));
        length =
            std::max<qint64>(0, instantOf(dtend, endTzid ? endTzid : startTzid, calendar, x.local) - first);
    }

    std::set<qint64> seen;
    auto add = [&](const icaltimetype& t, const char* tzid) {
        const qint64 start = instantOf(t, tzid, calendar, x.local);
        if (!seen.insert(start).second || x.replaced.count(start))
            return;
        const qint64 end =
            allDay ? secondsOfLocalTime(dateOf(t).addDays(days), QTime(0, 0), x.local) : start + length;
        if (!overlaps(start, end, x.windowStart, x.windowEnd))
            return;
        CalEvent e = x.base;
        e.startDate = start;
        e.endDate = end;
        e.isAllDay = allDay;
        x.out.push_back(std::move(e));
    };

    icaltimetype start = dtstart;
    if (!recurring || !icalproperty_recurrence_is_excluded(event, &start, &start))
        add(dtstart, startTzid);
    if (!recurring)
        return;

    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(p), dtstart);
        if (!it)
            continue;
        int steps = 0;
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
             t = icalrecur_iterator_next(it)) {
            if (instantOf(t, startTzid, calendar, x.local) >= x.windowEnd)
                break;
            if (++steps > kMostOccurrences) {
                DLog("Calendar event %1 repeats too often; later occurrences are left out", uidOf(event));
                break;
            }
            if (!icalproperty_recurrence_is_excluded(event, &start, &t))
                add(t, startTzid);
        }
        icalrecur_iterator_free(it);
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
        if (!icaltime_is_null_time(t) && !icalproperty_recurrence_is_excluded(event, &start, &t))
            add(t, tzidOf(p));
    }
}

bool earlier(const CalEvent& a, const CalEvent& b) {
    if (a.startDate != b.startDate)
        return a.startDate < b.startDate;
    if (a.endDate != b.endDate)
        return a.endDate < b.endDate;
    return a.title < b.title;
}

} // namespace

qint64 secondsOfLocalTime(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const QDateTime local(date, time, zone);
    if (local.isValid())
        return local.toSecsSinceEpoch();
    const QDateTime utc(date, time, QTimeZone::utc());
    return utc.toSecsSinceEpoch() - zone.offsetFromUtc(utc.addDays(-1));
}

// ---- one file

std::unique_ptr<ICalendarFile> ICalendarFile::parse(const QByteArray& text, const QString& fileName) {
    icalerror_set_errors_are_fatal(0);
    icalcomponent* top = icalparser_parse_string(text.constData());
    if (!top)
        return nullptr;
    const icalcomponent_kind kind = icalcomponent_isa(top);
    bool calendar = kind == ICAL_VCALENDAR_COMPONENT;
    if (kind == ICAL_XROOT_COMPONENT)
        calendar = icalcomponent_get_first_component(top, ICAL_VCALENDAR_COMPONENT) != nullptr;
    if (!calendar) {
        icalcomponent_free(top);
        return nullptr;
    }
    std::unique_ptr<ICalendarFile> file(new ICalendarFile);
    file->_root = top;
    icalcomponent* first = kind == ICAL_VCALENDAR_COMPONENT
                               ? top
                               : icalcomponent_get_first_component(top, ICAL_VCALENDAR_COMPONENT);
    auto info = std::make_shared<CalCalendar>();
    info->uid = fileName;
    info->title = propertyValue(first, "X-WR-CALNAME");
    if (info->title.isEmpty())
        info->title = QFileInfo(fileName).completeBaseName();
    QString color = propertyValue(first, "COLOR");
    if (color.isEmpty())
        color = propertyValue(first, "X-APPLE-CALENDAR-COLOR");
    info->color = colorFromText(color);
    if (!info->color.isValid())
        info->color = defaultColor(fileName);
    file->_calendar = std::move(info);
    return file;
}

ICalendarFile::~ICalendarFile() {
    if (_root)
        icalcomponent_free(root(_root));
}

std::vector<CalEvent> ICalendarFile::events(qint64 start, qint64 end, const QTimeZone& zone,
                                            const std::optional<QString>& uid) const {
    const std::vector<icalcomponent*> components = eventComponents(root(_root));
    // The occurrences that changed instances of a series take the place of, by UID.
    std::map<QString, std::set<qint64>> replaced;
    for (icalcomponent* c : components) {
        if (!hasRecurrenceId(c) || (uid && uidOf(c) != *uid))
            continue;
        // An exception whose RECURRENCE-ID cannot be read replaces nothing; it still shows.
        if (const auto start = replacedStart(c, zone))
            replaced[uidOf(c)].insert(*start);
    }
    static const std::set<qint64> none;
    std::vector<CalEvent> out;
    for (icalcomponent* c : components) {
        const QString id = uidOf(c);
        if (id.isEmpty() || (uid && id != *uid))
            continue;
        const bool exception = hasRecurrenceId(c);
        if (exception && icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED)
            continue;
        CalEvent base;
        base.uid = id;
        base.title = QString::fromUtf8(icalcomponent_get_summary(c));
        base.calendar = _calendar;
        const auto it = replaced.find(id);
        Expansion x{start, end, zone, exception || it == replaced.end() ? none : it->second, base, out};
        expand(c, !exception, x);
    }
    std::stable_sort(out.begin(), out.end(), earlier);
    return out;
}

std::map<QString, QByteArray> ICalendarFile::eventSignatures() const {
    std::map<QString, QByteArray> result;
    const QByteArray calendar = (_calendar->title + _calendar->color.name()).toUtf8();
    for (icalcomponent* c : eventComponents(root(_root))) {
        QByteArray& signature = result[uidOf(c)];
        if (signature.isEmpty())
            signature = calendar;
        char* text = icalcomponent_as_ical_string_r(c);
        signature += text;
        std::free(text);
    }
    return result;
}

// ---- the store

QString CalCalendarStore::defaultFolder() {
    return QStringLiteral("~/Library/Calendars");
}

CalCalendarStore::CalCalendarStore(const QString& systemFolder, QObject* parent)
    : QObject(parent), _folder(resolvePath(systemFolder)), _watcher(std::make_unique<QFileSystemWatcher>()),
      _pause(std::make_unique<QTimer>()) {
    _pause->setSingleShot(true);
    _pause->setInterval(kChangePauseMs);
    connect(_pause.get(), &QTimer::timeout, this, &CalCalendarStore::processPendingChanges);
    connect(_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        _pendingScan = true;
        _pause->start();
    });
    connect(_watcher.get(), &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        _pending.insert(path);
        _pause->start();
    });
    scanFolder();
    rewatch();
}

CalCalendarStore::~CalCalendarStore() = default;

QList<CalCalendarPtr> CalCalendarStore::calendars() const {
    QList<CalCalendarPtr> result;
    for (const auto& [path, entry] : _entries) {
        if (entry.file)
            result.append(entry.file->calendar());
    }
    return result;
}

CalEventPredicate CalCalendarStore::eventPredicateWithStartDate(qint64 startDate, qint64 endDate,
                                                                const QList<CalCalendarPtr>& calendars) {
    return CalEventPredicate{startDate, endDate, std::nullopt, calendars};
}

CalEventPredicate CalCalendarStore::eventPredicateWithStartDate(qint64 startDate, qint64 endDate,
                                                                const QString& uid,
                                                                const QList<CalCalendarPtr>& calendars) {
    return CalEventPredicate{startDate, endDate, uid, calendars};
}

std::vector<CalEvent> CalCalendarStore::eventsWithPredicate(const CalEventPredicate& predicate) const {
    const QTimeZone zone = timeZone();
    std::vector<CalEvent> result;
    for (const auto& [path, entry] : _entries) {
        if (!entry.file)
            continue;
        if (!predicate.calendars.isEmpty() && !predicate.calendars.contains(entry.file->calendar()))
            continue;
        std::vector<CalEvent> events =
            entry.file->events(predicate.startDate, predicate.endDate, zone, predicate.uid);
        result.insert(result.end(), std::make_move_iterator(events.begin()),
                      std::make_move_iterator(events.end()));
    }
    std::stable_sort(result.begin(), result.end(), earlier);
    return result;
}

QTimeZone CalCalendarStore::timeZone() const {
    return _zone ? *_zone : QTimeZone::systemTimeZone();
}

void CalCalendarStore::processPendingChanges() {
    _pause->stop();
    if (!_pendingScan && _pending.isEmpty())
        return;
    const std::map<QString, QByteArray> before = signatures();
    if (_pendingScan)
        scanFolder();
    for (const QString& path : std::as_const(_pending))
        readFile(path);
    _pendingScan = false;
    _pending.clear();
    // Files written between reading a folder that just appeared and watching it are read now.
    if (rewatch()) {
        scanFolder();
        rewatch();
    }

    const std::map<QString, QByteArray> after = signatures();
    QStringList inserted, updated, deleted;
    for (const auto& [uid, signature] : after) {
        const auto old = before.find(uid);
        if (old == before.end())
            inserted.append(uid);
        else if (old->second != signature)
            updated.append(uid);
    }
    for (const auto& [uid, signature] : before) {
        if (!after.count(uid))
            deleted.append(uid);
    }
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    NotificationCenter::defaultCenter()->postNotification(kCalEventsChangedExternallyNotification, this,
                                                          {{kCalInsertedRecordsKey, inserted},
                                                           {kCalUpdatedRecordsKey, updated},
                                                           {kCalDeletedRecordsKey, deleted}});
}

void CalCalendarStore::scanFolder() {
    const QFileInfoList files =
        QDir(_folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name);
    QSet<QString> present;
    for (const QFileInfo& info : files) {
        const QString path = info.absoluteFilePath();
        present.insert(path);
        const auto it = _entries.find(path);
        if (it == _entries.end() || it->second.modified != info.lastModified().toMSecsSinceEpoch() ||
            it->second.size != info.size())
            readFile(path);
    }
    for (auto it = _entries.begin(); it != _entries.end();)
        it = present.contains(it->first) ? std::next(it) : _entries.erase(it);
}

void CalCalendarStore::readFile(const QString& path) {
    const QFileInfo info(path);
    const std::optional<QByteArray> bytes = readPlacedFile(path, kMaxPlacedFileSize);
    if (!bytes) {
        _entries.erase(path);
        return;
    }
    Entry entry;
    entry.modified = info.lastModified().toMSecsSinceEpoch();
    entry.size = info.size();
    entry.file = ICalendarFile::parse(*bytes, info.fileName());
    if (!entry.file)
        DLog("Calendar file %1 is not an iCalendar file; it is skipped", path);
    _entries[path] = std::move(entry);
}

std::map<QString, QByteArray> CalCalendarStore::signatures() const {
    std::map<QString, QByteArray> result;
    for (const auto& [path, entry] : _entries) {
        if (!entry.file)
            continue;
        for (auto& [uid, signature] : entry.file->eventSignatures())
            result[uid] += signature;
    }
    return result;
}

bool CalCalendarStore::rewatch() {
    QStringList wanted;
    // Until the folder exists, its nearest existing parent tells when it appears.
    QString folder = _folder;
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).path() != folder)
        folder = QFileInfo(folder).path();
    wanted.append(folder);
    for (const auto& [path, entry] : _entries)
        wanted.append(path);
    const QStringList watched = _watcher->files() + _watcher->directories();
    QStringList gone, added;
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    // A file replaced by a rename is dropped from the watch by the system; watching it again is
    // harmless when it was not.
    for (const QString& path : wanted) {
        if (!watched.contains(path))
            added.append(path);
    }
    if (!gone.isEmpty())
        _watcher->removePaths(gone);
    bool newFolder = false;
    for (const QString& path : added) {
        if (QFileInfo::exists(path) && _watcher->addPath(path))
            newFolder = newFolder || path == folder;
    }
    return newFolder;
}

} // namespace OXT_NS
