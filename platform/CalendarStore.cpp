/*
 * Reads iCalendar files into event records, expands their repeats for a window of time, and keeps
 * a folder of such files in step with the disk. Text goes through libical in ICalendarFile::parse,
 * which leaves records, rules and zones that outlive the libical tree; appendEvents turns them
 * into CalEvents at each fetch, charged to a shared Budget. Watcher signals just mark work as
 * pending, and a short timer gathers them before startReading hands the files to a worker thread.
 * The results come back through apply, which swaps the entries and compares signatures per UID to
 * tell what was inserted, updated or deleted.
 */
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
#include <QFutureWatcher>
#include <QHash>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>

namespace OXT_NS {

// What a file's events are read into, and the helpers of reading them.
namespace calendarfile {

// A burst of changes (an editor writing a file, a sync tool writing many) is read once.
constexpr int kChangePauseMs = 150;
// Work (periods, days and times looked at) that expanding one event and one fetch may take: far
// above what real calendars need for a month, and a few milliseconds at most.
constexpr qint64 kMostWorkPerEvent = 100000;
// Five events that each use up their own 100000 exhaust this; from then on the fetch is marked as
// cut, not the single event.
constexpr qint64 kMostWorkPerFetch = 500000;
// Work that finding the last occurrence of rules with COUNT may take when a file is read.
constexpr qint64 kMostCountWorkPerRule = 2000000;
// Room for five rules that each spend the full 2000000; Data::countWork starts here and is lowered
// by what each COUNT rule used.
constexpr qint64 kMostCountWorkPerFile = 10000000;
constexpr qint64 kDay = kWallSecondsPerDay;
// Room for the difference between zones when wall-clock values of different zones are compared.
constexpr qint64 kZoneRoom = 2 * kDay;
// Room for a change of a zone's offset near a window's edge when a window is turned into
// wall-clock times of that zone.
constexpr qint64 kOffsetChangeRoom = 3 * 3600;

// libical can be set to abort the process on malformed input, which a damaged calendar file must
// not do. The once flag matters because files are parsed on a worker thread as well as on the
// caller's.
void prepareLibical() {
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

// Every property of a component, gathered in one pass of its cursor, so that nothing done with
// them (libical's own look-ups move the same cursor) can send the pass back.
std::vector<icalproperty*> propertiesOf(icalcomponent* component) {
    std::vector<icalproperty*> all;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY))
        all.push_back(p);
    return all;
}

// Takes ownership: the text comes from libical's "_r" functions, whose results the caller frees.
// Null gives an empty string, and freeing null does nothing.
QString takeText(char* text) {
    const QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

// Looks properties up by their written name, ignoring case, so that X- properties are found like
// standard ones. The first match counts; without one the result is empty, which the caller takes
// as "not given".
QString propertyValue(const std::vector<icalproperty*>& properties, const char* name) {
    for (icalproperty* p : properties) {
        char* propertyName = icalproperty_get_property_name_r(p);
        const bool match = propertyName && qstricmp(propertyName, name) == 0;
        std::free(propertyName);
        if (match)
            return takeText(icalproperty_get_value_as_string_r(p)).trimmed();
    }
    return {};
}

// The returned text belongs to the property, so it lasts no longer than the parsed tree; zoneNamed
// copies it into its key.
const char* tzidOf(icalproperty* property) {
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return tzid ? icalparameter_get_tzid(tzid) : nullptr;
}

// "#RRGGBB", "#RRGGBBAA" (as calendar programs write it) or a colour name.
QColor colorFromText(const QString& text) {
    // Qt reads nine characters as "#AARRGGBB", with the alpha in front, so the trailing alpha is
    // cut off first: "#1BADF8FF" becomes "#1BADF8".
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
    // The remainder by the palette's seven colours is an index within it, so a checksum of 10
    // picks index 3. Reordering or extending the palette changes the colour of calendars that name
    // none.
    return palette[sum % std::size(palette)];
}

// The system's zone a TZID names: the database knows IANA names, calendars written on Windows
// name zones the Windows way, and some programs put a path before the IANA name
// ("/mozilla.org/20050126_1/America/New_York").
std::optional<QTimeZone> systemZoneNamed(const char* tzid) {
    // Tries the whole name first, then what is left after each slash. For the path above that is
    // "20050126_1/America/New_York", then "America/New_York", which the database knows, so the
    // search ends before the name is cut down to "New_York".
    QByteArray id(tzid);
    while (!id.isEmpty()) {
        if (QTimeZone zone(id); zone.isValid())
            return zone;
        const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id);
        if (!iana.isEmpty() && QTimeZone(iana).isValid())
            return QTimeZone(iana);
        // Searching from position 1 steps over a leading slash, and also keeps each round cutting
        // at least one character.
        const qsizetype slash = id.indexOf('/', 1);
        if (slash < 0)
            break;
        id = id.mid(slash + 1);
    }
    return std::nullopt;
}

// ---- events as read from a file

// A date or time as written: wall-clock seconds in its zone (UTC times: the instant itself).
struct Stamp {
    // Comparable with another stamp's value only when both are in the same zone; otherwise both go
    // through instantOf first, as expand does.
    qint64 wall = 0;
    const CalendarZone* zone = nullptr; // none: the store's local zone (floating times, dates)
    bool date = false;
    bool valid = false;
};

// One RRULE or EXRULE made ready to expand. With untilInstant set, the recurrence itself was given
// no UNTIL, and expand passes the end in, since a floating event's zone is known only at the
// fetch.
struct Rule {
    Recurrence recurrence;
    std::optional<qint64> untilInstant; // an UNTIL in UTC, read in the event's zone when expanded
};

// One extra occurrence. Its length comes from `end` when that is valid, else from the days and
// seconds when hasDuration is set, else from the event itself.
struct Rdate {
    Stamp start, end;
    bool hasDuration = false;
    int days = 0;
    qint64 seconds = 0;
};

// One VEVENT, reduced to what expanding it needs and independent of the libical tree. A series and
// its changed occurrences are separate records that share a UID; Data::byUid ties them together.
struct EventRecord {
    QString uid, title;
    bool exception = false; // has a RECURRENCE-ID: one changed occurrence of a series
    bool cancelled = false;
    bool allDay = false;
    Stamp start, end, recurrenceId;
    bool hasDuration = false;
    int durationDays = 0; // nominal: the same local time that many days later
    qint64 durationSeconds = 0;
    int allDayDays = 1;
    std::vector<Rule> rules, exrules;
    std::vector<Rdate> rdates;
    std::vector<Stamp> exdates;
    qint64 firstWall = 0; // the earliest start and the latest end, wall-clock (max: no end)
    qint64 lastWall = 0;
    bool changedElsewhere = false; // other components of its UID change some of its occurrences
    // Set by ruleOf and joined in expand with the cuts found there, so the log line also appears
    // when the window itself was filled.
    bool cutWhenRead = false;      // a COUNT too long to find its end
    // Changed from the const expand, so that the log names an event once for each time its file is
    // parsed, not at each fetch.
    mutable bool reported = false;
};

// Half-open on both sides: in a window from 100 to 200, an event from 50 to 100 is out and one
// from 199 to 300 is in. An event without length counts as a point, so 100 is in and 200 is out.
bool overlaps(qint64 start, qint64 end, qint64 windowStart, qint64 windowEnd) {
    if (end <= start)
        return start >= windowStart && start < windowEnd;
    return start < windowEnd && end > windowStart;
}

// Start, then end, then title. Callers use a stable sort, so events equal in all three keep the
// order in which they were read.
bool earlier(const CalEvent& a, const CalEvent& b) {
    if (a.startDate != b.startDate)
        return a.startDate < b.startDate;
    if (a.endDate != b.endDate)
        return a.endDate < b.endDate;
    return a.title < b.title;
}

// A duration's days and weeks (kept as local days), and its exact part, each held to a century.
constexpr qint64 kLongestDays = 36525;

int nominalDays(const icaldurationtype& d) {
    // Summed in 64 bits and capped before the cast to int, so a huge value in a file cannot
    // overflow. Two weeks and three days give 17.
    return int(std::min<qint64>(qint64(d.weeks) * 7 + d.days, kLongestDays));
}

qint64 exactSeconds(const icaldurationtype& d) {
    // PT1H30M gives 5400. The cap of 36525 days is 3155760000 seconds, more than an int holds, so
    // the result has to stay 64-bit.
    return std::min<qint64>(qint64(d.hours) * 3600 + qint64(d.minutes) * 60 + d.seconds, kLongestDays * kDay);
}

int qtWeekday(icalrecurrencetype_weekday day) {
    // libical counts from Sunday as 1, Qt and RecurrenceRule from Monday as 1: Monday goes from 2
    // to 1, Saturday from 7 to 6, and Sunday from 1 to 7.
    return day == ICAL_SUNDAY_WEEKDAY ? 7 : int(day) - 1;
}

// libical's BY lists are fixed arrays ended by a marker value. The test against N comes first, so
// a completely filled array without a marker is not read past its end.
template <size_t N> std::vector<int> valuesOf(const short (&values)[N]) {
    std::vector<int> result;
    for (size_t i = 0; i < N && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        result.push_back(values[i]);
    return result;
}

} // namespace calendarfile

using namespace calendarfile;

// What one parsed file leaves behind. read fills it while the libical tree is alive, and expand
// then works from it without changing it, apart from the records' `reported` flag.
struct ICalendarFile::Data {
    std::vector<EventRecord> records;
    // Holds indexes into records and not pointers, because the vector moves its elements as it
    // grows.
    QHash<QString, std::vector<size_t>> byUid;
    // By UID, the text of everything read for that UID; the store compares these between two
    // readings of a file to find changed events.
    std::map<QString, QByteArray> signatures;
    // The zones the file's events name, and what identifies each for the signatures.
    std::vector<std::unique_ptr<CalendarZone>> zones;
    QHash<const CalendarZone*, QByteArray> zoneIdentities;
    // While the file is read: the zone of each calendar and TZID.
    std::map<std::pair<icalcomponent*, QByteArray>, const CalendarZone*> zoneLookup;
    // What is left for settling COUNT rules over the whole file, so that many long rules cannot
    // each take the full allowance.
    qint64 countWork = kMostCountWorkPerFile;

    const CalendarZone* zoneNamed(icalcomponent* calendar, const char* tzid);
    Stamp stampOf(const icaltimetype& t, icalproperty* property, icalcomponent* calendar);
    std::optional<Rule> ruleOf(const icalrecurrencetype& rule, EventRecord& event);
    void read(icalcomponent* component);
    void expand(const EventRecord& event, qint64 windowStart, qint64 windowEnd, const CalendarZone& local,
                const CalCalendarPtr& calendar, Budget& budget, std::vector<CalEvent>& out) const;
};

namespace calendarfile {

// The rule libical read, without its end.
std::optional<RecurrenceRule> recurrenceRuleOf(const icalrecurrencetype& ical) {
    // libical names the frequencies in the same order, from seconds to years.
    static_assert(ICAL_YEARLY_RECURRENCE - ICAL_SECONDLY_RECURRENCE == RecurrenceRule::Yearly);
    // The cast below relies on this range; anything outside it, such as a rule without a
    // frequency, gives no rule.
    if (ical.freq < ICAL_SECONDLY_RECURRENCE || ical.freq > ICAL_YEARLY_RECURRENCE)
        return std::nullopt;
    RecurrenceRule rule;
    rule.frequency = RecurrenceRule::Frequency(ical.freq - ICAL_SECONDLY_RECURRENCE);
    rule.interval = ical.interval;
    rule.count = ical.count;
    // Monday is the week start that RFC 5545 sets when WKST is missing. It matters to weekly rules
    // with an interval above 1 and to BYWEEKNO.
    rule.weekStart = ical.week_start == ICAL_NO_WEEKDAY ? 1 : qtWeekday(ical.week_start);
    rule.bySecond = valuesOf(ical.by_second);
    rule.byMinute = valuesOf(ical.by_minute);
    rule.byHour = valuesOf(ical.by_hour);
    rule.byMonthDay = valuesOf(ical.by_month_day);
    rule.byYearDay = valuesOf(ical.by_year_day);
    rule.byWeekNo = valuesOf(ical.by_week_no);
    rule.bySetPos = valuesOf(ical.by_set_pos);
    const std::vector<int> months = valuesOf(ical.by_month);
    for (int month : months) {
        // Leap months belong to other calendars than this one.
        if (!icalrecurrencetype_month_is_leap(short(month)))
            rule.byMonth.push_back(icalrecurrencetype_month_month(short(month)));
    }
    // valuesOf also gives an empty list when there is no BYMONTH, so a rule naming only leap
    // months would look like one without any limit on months.
    if (!months.empty() && rule.byMonth.empty())
        rule.byMonth.push_back(0); // names no month of this calendar: never
    // libical packs weekday and position into one number. "-1FR" unpacks to day 5 with nth -1, and
    // a plain "FR" to day 5 with nth 0.
    for (int day : valuesOf(ical.by_day))
        rule.byDay.push_back({qtWeekday(icalrecurrencetype_day_day_of_week(short(day))),
                              icalrecurrencetype_day_position(short(day))});
    return rule;
}

// A rule's UNTIL: a date (all of that day), a wall-clock time, or an instant (UTC).
struct Until {
    // At most one of the two is set; neither means that the rule names no end.
    std::optional<qint64> wall, instant;
};

// A date bounds the whole day: 1970-01-02 starts at 86400 and gives 172799, its last second, so an
// occurrence late that evening still belongs. A missing or impossible date gives no end at all.
Until untilOf(const icaltimetype& until) {
    const QDate date(until.year, until.month, until.day);
    if (icaltime_is_null_time(until) || !date.isValid())
        return {};
    const qint64 day = wallClockOfDay(date);
    if (icaltime_is_date(until))
        return {day + kDay - 1, std::nullopt};
    // A leap second written as 60 is held to 59, so that the time stays within its own minute.
    const qint64 time = day + until.hour * 3600 + until.minute * 60 + std::min(until.second, 59);
    return icaltime_is_utc(until) ? Until{std::nullopt, time} : Until{time, std::nullopt};
}

// The zone is ignored; the caller deals with UTC values itself. A date that does not exist gives
// 0, the start of 1970.
qint64 wallOf(const icaltimetype& t) {
    const QDate date(t.year, t.month, t.day);
    return date.isValid() ? wallClockOfDay(date) + t.hour * 3600 + t.minute * 60 + std::min(t.second, 59) : 0;
}

// Later changes of a zone's offset are not looked for.
const qint64 kZoneHorizon = wallClockOfDay(QDate(2500, 1, 1));

// A VTIMEZONE read into its changes: each STANDARD and DAYLIGHT part starts at its DTSTART (a local
// time in its TZOFFSETFROM) and again at each time of its rules and dates, from when on
// TZOFFSETTO holds. Null when it defines no change.
std::unique_ptr<CalendarZone> zoneOfDefinition(icalcomponent* definition) {
    std::vector<icalcomponent*> parts;
    for (icalcomponent* c = icalcomponent_get_first_component(definition, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(definition, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_XSTANDARD_COMPONENT || kind == ICAL_XDAYLIGHT_COMPONENT)
            parts.push_back(c);
    }
    std::vector<std::pair<qint64, int>> changes;
    // Kept apart from the list because the zone also needs the offset that held before its
    // earliest change, and that is the TZOFFSETFROM of the part with that change.
    std::optional<std::pair<qint64, int>> first; // the earliest change and the offset before it
    for (icalcomponent* part : parts) {
        std::optional<qint64> start;
        int from = 0, to = 0;
        // Rules are collected first and expanded after the pass, since they need the part's
        // DTSTART and TZOFFSETFROM, which may come later in the text.
        std::vector<icalrecurrencetype> rules;
        std::vector<qint64> onsets;
        for (icalproperty* p : propertiesOf(part)) {
            switch (icalproperty_isa(p)) {
            case ICAL_DTSTART_PROPERTY:
                start = wallOf(icalproperty_get_dtstart(p));
                break;
            case ICAL_TZOFFSETFROM_PROPERTY:
                from = icalproperty_get_tzoffsetfrom(p);
                break;
            case ICAL_TZOFFSETTO_PROPERTY:
                to = icalproperty_get_tzoffsetto(p);
                break;
            case ICAL_RRULE_PROPERTY:
                rules.push_back(icalproperty_get_rrule(p));
                break;
            case ICAL_RDATE_PROPERTY: {
                const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
                const icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
                if (!icaltime_is_null_time(t))
                    onsets.push_back(icaltime_is_utc(t) ? wallOf(t) + from : wallOf(t));
                break;
            }
            default:
                break;
            }
        }
        // Without a DTSTART there is no time from which the part's offset could hold, so the part
        // is left out.
        if (!start)
            continue;
        // Makes a part without rules or dates still give one change.
        onsets.push_back(*start);
        for (const icalrecurrencetype& ical : rules) {
            std::optional<RecurrenceRule> rule = recurrenceRuleOf(ical);
            if (!rule)
                continue;
            const Until until = untilOf(ical.until);
            // An UNTIL in UTC is moved to the wall clock the rule runs on, the one in force before
            // the change. With an offset of 3600, an end at 01:00 UTC becomes 02:00.
            rule->until = until.instant ? std::optional<qint64>(*until.instant + from) : until.wall;
            Recurrence recurrence(*rule, *start, false);
            qint64 work = kMostWorkPerEvent;
            recurrence.settleCount(work);
            // Settling a COUNT spends from the same variable, so the allowance is filled up again
            // for the expansion itself.
            work = kMostWorkPerEvent;
            // Stops at the horizon or after 1000 onsets, whichever is first. A yearly rule from
            // 1970 reaches the year 2500 with about 530.
            recurrence.occurrences(*start, kZoneHorizon, std::nullopt, 1000, *start, work, onsets);
        }
        for (qint64 onset : onsets) {
            // Onsets are local times in the offset before the change, so taking that offset away
            // gives the instant. Clocks that go forward at 02:00 with a `from` of 3600 change at
            // 01:00 UTC.
            changes.emplace_back(onset - from, to);
            if (!first || onset - from < first->first)
                first = std::make_pair(onset - from, from);
        }
    }
    // Null lets zoneNamed go on looking, in the end among the system's zones.
    if (!first)
        return nullptr;
    return std::make_unique<TransitionCalendarZone>(first->second, std::move(changes));
}

} // namespace calendarfile

// Gives the zone of a TZID, built at its first use and owned by `zones`, so the pointer stays good
// for as long as this Data. Null means the store's local zone.
const CalendarZone* ICalendarFile::Data::zoneNamed(icalcomponent* calendar, const char* tzid) {
    if (!tzid || !*tzid)
        return nullptr;
    // The calendar is part of the key because two calendars in one file may define the same TZID
    // differently.
    const auto key = std::make_pair(calendar, QByteArray(tzid));
    // Names that led to no zone are remembered as null too, and so are looked up once.
    if (const auto found = zoneLookup.find(key); found != zoneLookup.end())
        return found->second;
    std::unique_ptr<CalendarZone> zone;
    QByteArray identity = key.second;
    // The file's own definition, else the system's zone of that name; one nobody knows reads as
    // local time.
    for (icalcomponent* c = calendar ? icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT)
                                     : nullptr;
         c && !zone; c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        if (!id || qstrcmp(icalproperty_get_tzid(id), tzid) != 0)
            continue;
        zone = zoneOfDefinition(c);
        // The definition's text becomes part of the zone's identity, so that an edited VTIMEZONE
        // changes the signatures of the events using it even when their written times stay the
        // same.
        char* text = icalcomponent_as_ical_string_r(c);
        identity += text;
        std::free(text);
    }
    if (!zone) {
        if (const auto named = systemZoneNamed(tzid))
            zone = std::make_unique<SystemCalendarZone>(*named);
    }
    // Taken before the move below, which hands over ownership but leaves the zone object where it
    // is.
    const CalendarZone* result = zone.get();
    if (zone) {
        zoneIdentities.insert(result, identity);
        zones.push_back(std::move(zone));
    }
    zoneLookup.emplace(key, result);
    return result;
}

// An empty value or an impossible date gives a stamp with valid false, which callers have to test.
// `property` is where the TZID is looked for.
Stamp ICalendarFile::Data::stampOf(const icaltimetype& t, icalproperty* property, icalcomponent* calendar) {
    Stamp stamp;
    const QDate date(t.year, t.month, t.day);
    if (icaltime_is_null_time(t) || !date.isValid())
        return stamp;
    stamp.valid = true;
    stamp.date = icaltime_is_date(t);
    stamp.wall = wallClockOfDay(date);
    // Dates return before a zone is set, so they are read in the local zone of the fetch: an
    // all-day event covers the viewer's own day.
    if (stamp.date)
        return stamp;
    stamp.wall += t.hour * 3600 + t.minute * 60 + std::min(t.second, 59);
    if (icaltime_is_utc(t))
        stamp.zone = &FixedCalendarZone::utc();
    else if (property)
        stamp.zone = zoneNamed(calendar, tzidOf(property));
    return stamp;
}

// Needs event.start and event.allDay to be set already, and marks the event when a COUNT could not
// be settled. It is used for RRULE and EXRULE alike.
std::optional<Rule> ICalendarFile::Data::ruleOf(const icalrecurrencetype& ical, EventRecord& event) {
    std::optional<RecurrenceRule> parsed = recurrenceRuleOf(ical);
    if (!parsed)
        return std::nullopt;
    RecurrenceRule& rule = *parsed;
    // An UNTIL in UTC bounds the instants of a series in a zone, and is read in that zone when
    // expanded; one of a UTC series, or a floating one, is its wall clock already.
    std::optional<qint64> untilInstant;
    const Until until = untilOf(ical.until);
    // Compared by address, which works because stampOf gives each UTC time the same shared zone
    // object.
    if (until.instant && event.start.zone != &FixedCalendarZone::utc())
        untilInstant = until.instant;
    else
        rule.until = until.instant ? until.instant : until.wall;
    Rule result{Recurrence(rule, event.start.wall, event.allDay), untilInstant};
    if (result.recurrence.counts()) {
        // The smaller of the rule's and the file's allowance. Once the file's is spent, later
        // COUNT rules get none and end where settleCount leaves them.
        qint64 work = std::min(kMostCountWorkPerRule, countWork);
        const qint64 before = work;
        if (result.recurrence.settleCount(work) == Recurrence::Stop::Work)
            event.cutWhenRead = true;
        // Charges what was really used: a rule that started with 2000000 and has 1999000 left
        // costs the file 1000.
        countWork -= before - work;
    }
    return result;
}

// Reads one VEVENT in two steps: first its properties, in whatever order they stand, then what
// depends on several of them, namely its length, rules, signature and bounds. The finished record
// goes into records and byUid.
void ICalendarFile::Data::read(icalcomponent* component) {
    EventRecord event;
    icalcomponent* calendar = icalcomponent_get_parent(component);
    // Kept as libical gives them until the loop is over, because an RRULE may stand before the
    // DTSTART that ruleOf needs.
    std::vector<icalrecurrencetype> rules, exrules;
    for (icalproperty* p : propertiesOf(component)) {
        switch (icalproperty_isa(p)) {
        case ICAL_UID_PROPERTY:
            event.uid = QString::fromUtf8(icalproperty_get_uid(p));
            break;
        case ICAL_SUMMARY_PROPERTY:
            event.title = QString::fromUtf8(icalproperty_get_summary(p));
            break;
        case ICAL_DTSTART_PROPERTY:
            event.start = stampOf(icalproperty_get_dtstart(p), p, calendar);
            break;
        case ICAL_DTEND_PROPERTY:
            event.end = stampOf(icalproperty_get_dtend(p), p, calendar);
            break;
        case ICAL_DURATION_PROPERTY: {
            const icaldurationtype d = icalproperty_get_duration(p);
            // Set for a negative duration too, which leaves days and seconds at 0, so the event
            // has no length.
            event.hasDuration = true;
            if (!d.is_neg) {
                event.durationDays = nominalDays(d);
                event.durationSeconds = exactSeconds(d);
            }
            break;
        }
        case ICAL_RRULE_PROPERTY:
            rules.push_back(icalproperty_get_rrule(p));
            break;
        case ICAL_EXRULE_PROPERTY:
            exrules.push_back(icalproperty_get_exrule(p));
            break;
        case ICAL_RDATE_PROPERTY: {
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            Rdate rdate;
            // An RDATE is either a plain time or a period, and a period ends at a time or after a
            // duration. libical leaves the unused forms null, which is how they are told apart
            // here.
            if (!icaltime_is_null_time(value.time)) {
                rdate.start = stampOf(value.time, p, calendar);
            } else {
                rdate.start = stampOf(value.period.start, p, calendar);
                if (!icaltime_is_null_time(value.period.end)) {
                    rdate.end = stampOf(value.period.end, p, calendar);
                } else if (!value.period.duration.is_neg) {
                    const icaldurationtype d = value.period.duration;
                    rdate.hasDuration = true;
                    rdate.days = nominalDays(d);
                    rdate.seconds = exactSeconds(d);
                }
            }
            if (rdate.start.valid)
                event.rdates.push_back(rdate);
            break;
        }
        case ICAL_EXDATE_PROPERTY:
            if (const Stamp exdate = stampOf(icalproperty_get_exdate(p), p, calendar); exdate.valid)
                event.exdates.push_back(exdate);
            break;
        case ICAL_RECURRENCEID_PROPERTY:
            // One whose value cannot be read replaces nothing; it still shows.
            event.exception = true;
            event.recurrenceId = stampOf(icalproperty_get_recurrenceid(p), p, calendar);
            break;
        case ICAL_STATUS_PROPERTY:
            event.cancelled = icalproperty_get_status(p) == ICAL_STATUS_CANCELLED;
            break;
        default:
            break;
        }
    }
    // An event without a readable start cannot be placed in time; it leaves neither a record nor a
    // signature.
    if (!event.start.valid)
        return;
    event.allDay = event.start.date;

    // How long an occurrence lasts: an all-day event whole local days; a timed one the exact
    // time to its DTEND, or its DURATION with days and weeks counted in local days.
    qint64 length = 0;
    // DTEND is the day after the last: 1 March to 3 March is two days, and an end on the start day
    // still gives one. A duration's odd hours round up, so one day and one hour take two days.
    if (event.allDay) {
        if (event.end.valid)
            event.allDayDays = int(std::max<qint64>(1, (event.end.wall - event.start.wall) / kDay));
        else if (event.hasDuration)
            event.allDayDays =
                std::max(1, event.durationDays + int((event.durationSeconds + kDay - 1) / kDay));
        length = event.allDayDays * kDay;
    } else if (event.end.valid) {
        // A difference of wall clocks, exact only when both ends have the same offset. It serves
        // the rough bounds below; expand measures the real length between instants.
        length = std::max<qint64>(0, event.end.wall - event.start.wall);
    } else if (event.hasDuration) {
        length = event.durationDays * kDay + event.durationSeconds;
    }

    QByteArray signature = event.title.toUtf8();
    // Adds the zone's identity besides the wall clock, since the same 10:00 in another named zone
    // is another moment. The separator keeps one value from running into the next.
    const auto sign = [&](const Stamp& stamp) {
        signature += QByteArray::number(stamp.wall) + (stamp.date ? 'd' : 't') +
                     zoneIdentities.value(stamp.zone) + '\x1f';
    };
    sign(event.start);
    sign(event.end);
    sign(event.recurrenceId);
    signature += QByteArray::number(event.hasDuration) + QByteArray::number(event.durationDays) + '.' +
                 QByteArray::number(event.durationSeconds) + (event.cancelled ? "c" : "") + '\x1f';

    // A changed occurrence stands for itself, so any rules it carries are neither expanded nor
    // signed; expand treats it as a single event as well.
    if (!event.exception) {
        for (icalrecurrencetype& rule : rules) {
            if (auto parsed = ruleOf(rule, event))
                event.rules.push_back(std::move(*parsed));
            // Signs the rule's text even when the rule could not be used, so that a change to it
            // is still noticed.
            signature += takeText(icalrecurrencetype_as_string_r(&rule)).toUtf8() + '\x1f';
        }
        for (icalrecurrencetype& rule : exrules) {
            if (auto parsed = ruleOf(rule, event))
                event.exrules.push_back(std::move(*parsed));
            // The dash tells an EXRULE from an RRULE with the same text.
            signature += "-" + takeText(icalrecurrencetype_as_string_r(&rule)).toUtf8() + '\x1f';
        }
    }
    for (const Rdate& rdate : event.rdates) {
        sign(rdate.start);
        sign(rdate.end);
        signature += QByteArray::number(rdate.days) + '.' + QByteArray::number(rdate.seconds) + '\x1f';
    }
    for (const Stamp& exdate : event.exdates)
        sign(exdate);

    // Where the event can show at all, for a quick look past it.
    event.firstWall = event.start.wall;
    event.lastWall = event.start.wall + length;
    if (!event.exception) {
        for (const Rule& rule : event.rules) {
            // An end in UTC is used here as if it were wall clock. It is off by no more than the
            // zone's offset, which kZoneRoom more than covers.
            const std::optional<qint64> end = rule.untilInstant ? rule.untilInstant : rule.recurrence.end();
            // The last occurrence may start right at the rule's end and still run for its length.
            // A rule without an end pushes the bound to the maximum, where std::max keeps it
            // whatever the other rules say.
            event.lastWall =
                end ? std::max(event.lastWall, *end + length) : std::numeric_limits<qint64>::max();
        }
        for (const Rdate& rdate : event.rdates) {
            // An RDATE may lie before DTSTART, so the lower bound has to follow it.
            event.firstWall = std::min(event.firstWall, rdate.start.wall);
            const qint64 end = rdate.end.valid     ? rdate.end.wall
                               : rdate.hasDuration ? rdate.start.wall + rdate.days * kDay + rdate.seconds
                                                   : rdate.start.wall + length;
            event.lastWall = std::max(event.lastWall, std::max(end, rdate.start.wall + length));
        }
    }
    // The maximum stands for "no end", and adding to it would overflow.
    if (event.lastWall != std::numeric_limits<qint64>::max())
        event.lastWall += kZoneRoom;
    event.firstWall -= kZoneRoom;

    // Events that share a UID, a series and its changed occurrences, add to one signature, so a
    // change to one of them marks the UID as updated.
    if (!event.uid.isEmpty()) {
        QByteArray& all = signatures[event.uid];
        all += signature;
        all += '\x1e';
    }
    // Has to come before the push below: the size is then the index this record will get, and
    // event.uid has not been moved away yet.
    byUid[event.uid].push_back(records.size());
    records.push_back(std::move(event));
}

// Appends the event's occurrences that overlap the window, given in instants. Rules run on wall
// clock over a slightly wider range, each time found becomes an instant in the event's zone,
// exclusions are taken out, and `add` makes the exact cut. What was spent is charged to the budget
// that all events of a fetch share.
void ICalendarFile::Data::expand(const EventRecord& event, qint64 windowStart, qint64 windowEnd,
                                 const CalendarZone& local, const CalCalendarPtr& calendar, Budget& budget,
                                 std::vector<CalEvent>& out) const {
    // A cancelled changed occurrence shows nothing itself, but the series still finds it in byUid
    // and leaves out the occurrence it replaces.
    if (event.uid.isEmpty() || (event.exception && event.cancelled))
        return;
    // Compares wall clocks with instants, which the two days of room on both bounds allow. It
    // spares most of the work for events far from the window.
    if (event.lastWall < windowStart || event.firstWall >= windowEnd)
        return;
    const CalendarZone& zone = event.start.zone ? *event.start.zone : local;
    const auto instant = [&](const Stamp& stamp) {
        return (stamp.zone ? *stamp.zone : local).instantOf(stamp.wall);
    };
    const qint64 first = instant(event.start);
    const qint64 exact =
        event.end.valid && !event.allDay ? std::max<qint64>(0, instant(event.end) - first) : 0;
    // Where an occurrence ends depends on how its length was written. Days are counted on the
    // local clock, so P1D across a spring change lasts 23 hours; hours are exact, so PT24H lasts
    // 24. With a DTEND, each occurrence has the same exact length as the first.
    const auto endOf = [&](qint64 wall, qint64 start) {
        if (event.allDay)
            return zone.instantOf(wall + event.allDayDays * kDay);
        if (event.end.valid)
            return start + exact;
        if (event.hasDuration)
            return (event.durationDays ? zone.instantOf(wall + event.durationDays * kDay) : start) +
                   event.durationSeconds;
        return start;
    };

    // The occurrences other components of the UID replace.
    std::set<qint64> replaced;
    // Looked up at each fetch and not at reading, because a RECURRENCE-ID without a zone becomes
    // an instant only with the fetch's local zone.
    if (event.changedElsewhere) {
        for (size_t i : byUid.value(event.uid)) {
            const EventRecord& other = records[i];
            if (other.exception && other.recurrenceId.valid)
                replaced.insert(instant(other.recurrenceId));
        }
    }

    // No more than the budget has left, so taking `added` from it at the end cannot go below zero.
    const size_t room = std::min(kMostOccurrencesPerEvent, budget.occurrences);
    size_t added = 0;
    bool cutHere = false;
    // False means that the room is used up and the caller should stop. An occurrence outside the
    // window gives true, as later ones may still reach in. The cut is noted when one too many
    // turns up, not when the room is exactly filled.
    const auto add = [&](qint64 start, qint64 end) {
        if (!overlaps(start, end, windowStart, windowEnd))
            return true;
        if (added >= room) {
            (room < kMostOccurrencesPerEvent ? budget.cut : cutHere) = true;
            return false;
        }
        CalEvent e;
        e.uid = event.uid;
        e.title = event.title;
        e.startDate = start;
        e.endDate = end;
        e.isAllDay = event.allDay;
        e.calendar = calendar;
        out.push_back(std::move(e));
        ++added;
        return true;
    };

    const bool recurring = !event.exception && (!event.rules.empty() || !event.rdates.empty());
    if (!recurring) {
        // The first occurrence is also left out when another component replaces it.
        if (!replaced.count(first))
            add(first, endOf(event.start.wall, first));
        budget.occurrences -= added;
        return;
    }

    // The wall-clock times of the rules in the window, and as long before it as an occurrence
    // lasts, DTSTART always among them. The bound counts from the first that reaches into it.
    qint64 work = std::min(kMostWorkPerEvent, budget.work);
    const qint64 workBefore = work;
    // The earliest start that still reaches into the window. An hour-long event and a window from
    // 10:00 give 09:00:01, since one from 09:00 ends as the window opens. Without a length, the
    // window's start itself counts, so nothing is added.
    qint64 countFrom = zone.wallClockOf(windowStart);
    if (event.allDay)
        countFrom -= event.allDayDays * kDay - 1;
    else if (event.end.valid && exact > 0)
        countFrom = zone.wallClockOf(windowStart - exact) + 1;
    else if (event.hasDuration && (event.durationDays > 0 || event.durationSeconds > 0))
        countFrom = zone.wallClockOf(windowStart - event.durationSeconds) - event.durationDays * kDay + 1;
    // Times between here and countFrom are fetched but do not use up the bound, so this extra room
    // cannot push out occurrences that do show.
    const qint64 from = countFrom - kOffsetChangeRoom;
    const qint64 to = zone.wallClockOf(windowEnd) + kOffsetChangeRoom;
    std::vector<qint64> walls;
    // DTSTART is an occurrence even when the rule's own pattern does not give it; if the rule
    // gives it too, the duplicate goes in expandRules.
    if (event.start.wall >= from && event.start.wall < to)
        walls.push_back(event.start.wall);
    // Fills `into` from a set of rules that share one allowance of work, then sorts it and drops
    // duplicates, since two rules can name the same time and the exclusion test is a binary
    // search. A cut counts against the fetch if the budget was the tighter bound, else against the
    // event.
    const auto expandRules = [&](const std::vector<Rule>& rules, size_t most, std::vector<qint64>& into) {
        for (const Rule& rule : rules) {
            const std::optional<qint64> until =
                rule.untilInstant ? std::optional<qint64>(zone.wallClockOf(*rule.untilInstant))
                                  : std::nullopt;
            const Recurrence::Stop stop =
                rule.recurrence.occurrences(from, to, until, most, countFrom, work, into);
            if (stop == Recurrence::Stop::Work)
                (workBefore < kMostWorkPerEvent ? budget.cut : cutHere) = true;
            else if (stop == Recurrence::Stop::Most)
                (room < kMostOccurrencesPerEvent ? budget.cut : cutHere) = true;
        }
        std::sort(into.begin(), into.end());
        into.erase(std::unique(into.begin(), into.end()), into.end());
    };
    expandRules(event.rules, room, walls);
    std::vector<qint64> excludedWalls;
    // No bound on the number here: an exclusion left out would let an occurrence show that the
    // calendar takes out. The work allowance still holds.
    expandRules(event.exrules, std::numeric_limits<size_t>::max(), excludedWalls);

    // Exclusions come in two kinds: exact instants, which match even when written in another zone
    // than the event's, and whole days on the event's own wall clock.
    std::vector<qint64> excludedInstants, excludedDays;
    for (const Stamp& exdate : event.exdates) {
        // A date among the times of a timed series takes out that day's occurrences.
        if (exdate.date && !event.allDay)
            excludedDays.push_back(wallClockDay(exdate.wall));
        else
            excludedInstants.push_back(instant(exdate));
    }
    std::sort(excludedInstants.begin(), excludedInstants.end());
    std::sort(excludedDays.begin(), excludedDays.end());
    const auto excluded = [&](qint64 start, qint64 wall) {
        return std::binary_search(excludedInstants.begin(), excludedInstants.end(), start) ||
               std::binary_search(excludedDays.begin(), excludedDays.end(), wallClockDay(wall)) ||
               replaced.count(start);
    };

    std::vector<qint64> starts; // in order: a gap can make two times one instant
    for (qint64 wall : walls) {
        // EXRULE times are compared as wall clock, since they were expanded from the same DTSTART
        // in the same zone; EXDATE and replaced occurrences are compared after the conversion
        // below.
        if (std::binary_search(excludedWalls.begin(), excludedWalls.end(), wall))
            continue;
        const qint64 start = zone.instantOf(wall);
        if ((!starts.empty() && starts.back() == start) || excluded(start, wall))
            continue;
        starts.push_back(start);
        if (!add(start, endOf(wall, start)))
            break;
    }
    // Catches RDATEs that name the same instant twice, perhaps in different zones.
    std::set<qint64> rdateStarts;
    for (const Rdate& rdate : event.rdates) {
        const qint64 start = instant(rdate.start);
        if (std::binary_search(starts.begin(), starts.end(), start) || !rdateStarts.insert(start).second ||
            excluded(start, rdate.start.wall))
            continue;
        // An RDATE may name another zone than DTSTART, and its own days are counted there. The
        // default end, from endOf, uses the event's zone.
        const CalendarZone& own = rdate.start.zone ? *rdate.start.zone : local;
        qint64 end = endOf(rdate.start.wall, start);
        // A period's end before its start is held at the start, which gives an occurrence without
        // length.
        if (rdate.end.valid)
            end = std::max(start, instant(rdate.end));
        else if (rdate.hasDuration)
            end = (rdate.days ? own.instantOf(rdate.start.wall + rdate.days * kDay) : start) + rdate.seconds;
        if (!add(start, end))
            break;
    }
    // Spent by the rules and exclusion rules together, whether or not their times ended up in the
    // window.
    budget.work -= workBefore - work;
    budget.occurrences -= added;
    if ((cutHere || event.cutWhenRead) && !event.reported) {
        event.reported = true;
        DLog("Calendar event %1 repeats too often; later occurrences are left out", event.uid);
    }
}

// ---- one file

ICalendarFile::Budget::Budget() : work(kMostWorkPerFetch) {}

// Defined here, like the destructor, because the unique_ptr to Data needs the complete type, which
// the header does not have.
ICalendarFile::ICalendarFile() : _data(std::make_unique<Data>()) {}

ICalendarFile::~ICalendarFile() = default;

// Returns null when the text holds no VCALENDAR at all. A calendar without events is still a file,
// just one that gives nothing.
std::unique_ptr<ICalendarFile> ICalendarFile::parse(const QByteArray& text, const QString& fileName) {
    prepareLibical();
    icalcomponent* top = icalparser_parse_string(text.constData());
    if (!top)
        return nullptr;
    // Text with several calendars one after another comes back from libical under an artificial
    // root, whose children they are.
    const icalcomponent_kind kind = icalcomponent_isa(top);
    std::vector<icalcomponent*> calendars;
    if (kind == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(top);
    } else if (kind == ICAL_XROOT_COMPONENT) {
        for (icalcomponent* c = icalcomponent_get_first_component(top, ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(top, ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    }
    if (calendars.empty()) {
        icalcomponent_free(top);
        return nullptr;
    }
    std::unique_ptr<ICalendarFile> file(new ICalendarFile);

    // When the file holds several calendars, the first one gives the name and colour for all of
    // them.
    const std::vector<icalproperty*> properties = propertiesOf(calendars.front());
    auto info = std::make_shared<CalCalendar>();
    info->uid = fileName;
    info->title = propertyValue(properties, "X-WR-CALNAME");
    // Falls back to the file's name without its last suffix, so "work.ics" is shown as "work".
    if (info->title.isEmpty())
        info->title = QFileInfo(fileName).completeBaseName();
    QString color = propertyValue(properties, "COLOR");
    if (color.isEmpty())
        color = propertyValue(properties, "X-APPLE-CALENDAR-COLOR");
    info->color = colorFromText(color);
    if (!info->color.isValid())
        info->color = defaultColor(fileName);
    file->_calendar = std::move(info);

    // Every event of the file, in file order, whether it holds one calendar or several.
    std::vector<icalcomponent*> events;
    // Events are gathered before the first is read, because zoneNamed looks for VTIMEZONEs with
    // the same calendar's cursor and would make this loop lose its place.
    for (icalcomponent* calendar : calendars) {
        for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
            events.push_back(c);
    }
    Data& data = *file->_data;
    for (icalcomponent* event : events)
        data.read(event);
    // The calendar's title and colour are part of each event's signature, so renaming or
    // recolouring a calendar reports its events as updated.
    const QByteArray calendarSignature = (file->_calendar->title + file->_calendar->color.name()).toUtf8();
    for (auto& [uid, signature] : data.signatures)
        signature.prepend(calendarSignature);
    // Possible only after the last event is read, as a changed occurrence may stand before or
    // after its series. The flag spares expand the look-up for series without changes.
    for (EventRecord& event : data.records) {
        if (event.exception || event.uid.isEmpty())
            continue;
        for (size_t i : data.byUid.value(event.uid))
            event.changedElsewhere = event.changedElsewhere || data.records[i].exception;
    }
    // All that is wanted is read: the parsed text goes here, on the thread that read it.
    data.zoneLookup.clear();
    // The records hold their own values by now, but zoneLookup's keys point into this tree, which
    // is why it is emptied first.
    icalcomponent_free(top);
    return file;
}

const std::map<QString, QByteArray>& ICalendarFile::eventSignatures() const {
    return _data->signatures;
}

// The budget is shared by the calls of one fetch, so events read earlier are served first when it
// runs short. An unknown UID adds nothing.
void ICalendarFile::appendEvents(qint64 start, qint64 end, const CalendarZone& local,
                                 const std::optional<QString>& uid, Budget& budget,
                                 std::vector<CalEvent>& out) const {
    const Data& data = *_data;
    if (uid) {
        for (size_t i : data.byUid.value(*uid))
            data.expand(data.records[i], start, end, local, _calendar, budget, out);
        return;
    }
    for (const EventRecord& event : data.records)
        data.expand(event, start, end, local, _calendar, budget, out);
}

// Fetches from this file alone, with a budget of its own; a cut of that budget is not reported to
// the caller.
std::vector<CalEvent> ICalendarFile::events(qint64 start, qint64 end, const QTimeZone& zone,
                                            const std::optional<QString>& uid) const {
    const SystemCalendarZone local(zone);
    Budget budget;
    std::vector<CalEvent> out;
    appendEvents(start, end, local, uid, budget, out);
    std::stable_sort(out.begin(), out.end(), earlier);
    return out;
}

// Calendars are compared by what they show and not just by pointer, since each reading of a file
// makes a new calendar object and its unchanged events should still compare equal.
bool CalEvent::operator==(const CalEvent& other) const {
    const auto sameCalendar = [](const CalCalendarPtr& a, const CalCalendarPtr& b) {
        return a == b || (a && b && a->uid == b->uid && a->title == b->title && a->color == b->color);
    };
    return uid == other.uid && title == other.title && startDate == other.startDate &&
           endDate == other.endDate && isAllDay == other.isAllDay && sameCalendar(calendar, other.calendar);
}

// Milliseconds are dropped. A time the clocks skip or pass twice follows the rules of
// CalendarZone::instantOf.
qint64 secondsOfLocalTime(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const qint64 wall = wallClockOfDay(date) + time.msecsSinceStartOfDay() / 1000;
    return SystemCalendarZone(zone).instantOf(wall);
}

// ---- the store

QString CalCalendarStore::defaultFolder() {
    return QStringLiteral("~/Library/Calendars");
}

// With FirstReading::Now the folder is read before this returns, and nothing is posted. Otherwise
// a worker reads it, the store starts out empty, and its events arrive later as inserted ones.
CalCalendarStore::CalCalendarStore(const QString& systemFolder, QObject* parent, FirstReading first)
    : QObject(parent), _folder(resolvePath(systemFolder)), _watcher(std::make_unique<QFileSystemWatcher>()),
      _pause(std::make_unique<QTimer>()), _readingWatcher(std::make_unique<QFutureWatcher<Readings>>()) {
    prepareLibical();
    _pause->setSingleShot(true);
    _pause->setInterval(kChangePauseMs);
    connect(_pause.get(), &QTimer::timeout, this, &CalCalendarStore::startReading);
    // Starting a running timer begins its pause anew, so the reading follows 150 ms after the last
    // change of a burst. A change in the folder asks for a new listing, a change of a file for
    // that path alone.
    connect(_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        _pendingScan = true;
        _pause->start();
    });
    connect(_watcher.get(), &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        _pending.insert(path);
        _pause->start();
    });
    // Connected before the first reading starts below, so that its end is not missed.
    connect(_readingWatcher.get(), &QFutureWatcherBase::finished, this, &CalCalendarStore::finishReading);
    if (first == FirstReading::Now) {
        scanFolder();
    } else {
        _pendingScan = true;
        startReading();
    }
    // Comes last so that files already read by scanFolder are watched along with the folder.
    rewatch();
}

CalCalendarStore::~CalCalendarStore() {
    // The reading runs this bundle's code: it ends before the bundle can go.
    if (_reading.isValid() && !_reading.isFinished()) {
        *_stopReading = true;
        // The flag is looked at between files, so this waits for the file being read and not for
        // the rest of the list.
        _reading.waitForFinished();
    }
}

QList<CalCalendarPtr> CalCalendarStore::calendars() const {
    QList<CalCalendarPtr> result;
    for (const auto& [path, entry] : _entries) {
        // Files that are not calendars keep an entry without a file; its time and size save
        // reading them again until they change.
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
    // One zone object and one budget serve all files, so the zone's remembered spans are reused
    // and the bounds hold for the whole fetch.
    const SystemCalendarZone local(timeZone());
    ICalendarFile::Budget budget;
    std::vector<CalEvent> result;
    for (const auto& [path, entry] : _entries) {
        if (!entry.file)
            continue;
        // An empty list in the predicate means all calendars.
        if (!predicate.calendars.isEmpty() && !predicate.calendars.contains(entry.file->calendar()))
            continue;
        entry.file->appendEvents(predicate.startDate, predicate.endDate, local, predicate.uid, budget,
                                 result);
    }
    std::stable_sort(result.begin(), result.end(), earlier);
    if (budget.cut)
        DLog("Calendar events from %1 to %2 are more than are shown; later ones are left out",
             QDateTime::fromSecsSinceEpoch(predicate.startDate, QTimeZone::utc()).toString(Qt::ISODate),
             QDateTime::fromSecsSinceEpoch(predicate.endDate, QTimeZone::utc()).toString(Qt::ISODate));
    return result;
}

QTimeZone CalCalendarStore::timeZone() const {
    // Without a zone set, the system's is asked for at each call, so a change of it shows at the
    // next fetch.
    return _zone ? *_zone : QTimeZone::systemTimeZone();
}

// ---- reading the folder

CalCalendarStore::Readings CalCalendarStore::readFiles(const QStringList& paths,
                                                       const std::shared_ptr<std::atomic<bool>>& stop) {
    // Runs on a worker thread or on the caller's, and works from its arguments alone, touching no
    // store state. Callers that wait for the result pass no stop flag.
    Readings readings;
    for (const QString& path : paths) {
        if (stop && *stop)
            break;
        Reading reading;
        reading.path = path;
        const QFileInfo info(path);
        // A file someone placed: read without blocking, a regular file within the bound, or not at all.
        if (const std::optional<QByteArray> bytes = readPlacedFile(path, kMaxPlacedFileSize)) {
            // Present but without a parsed file means "not a calendar"; not present means that the
            // path is gone or cannot be read, and its entry is to be dropped.
            reading.present = true;
            reading.entry.modified = info.lastModified().toMSecsSinceEpoch();
            reading.entry.size = info.size();
            reading.entry.file = ICalendarFile::parse(*bytes, info.fileName());
        }
        readings.push_back(std::move(reading));
    }
    return readings;
}

// Lists the folder and returns the paths that are new or whose time or size differs from the
// entry. Entries whose path is no longer listed go into `gone`.
QStringList CalCalendarStore::changedFiles(QStringList& gone) const {
    const QFileInfoList files =
        QDir(_folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name);
    QStringList changed;
    QSet<QString> present;
    for (const QFileInfo& info : files) {
        const QString path = info.absoluteFilePath();
        present.insert(path);
        const auto it = _entries.find(path);
        if (it == _entries.end() || it->second.modified != info.lastModified().toMSecsSinceEpoch() ||
            it->second.size != info.size())
            changed.append(path);
    }
    for (const auto& [path, entry] : _entries) {
        if (!present.contains(path))
            gone.append(path);
    }
    return changed;
}

// The silent first reading: it fills _entries on the calling thread and posts nothing. Missing
// files take the same way through readFiles, come back as not present, and are erased.
void CalCalendarStore::scanFolder() {
    QStringList gone;
    QStringList paths = changedFiles(gone);
    paths += gone;
    Readings readings = readFiles(paths, nullptr);
    for (Reading& reading : readings) {
        if (reading.present && !reading.entry.file)
            DLog("Calendar file %1 is not an iCalendar file; it is skipped", reading.path);
        if (reading.present)
            _entries[reading.path] = std::move(reading.entry);
        else
            _entries.erase(reading.path);
    }
}

void CalCalendarStore::startReading() {
    // One reading at a time. The pending marks stay as they are, and finishReading starts the
    // timer again when it finds them.
    if (_reading.isValid() && !_reading.isFinished())
        return; // the next one starts when it ends
    QStringList gone;
    QStringList paths = _pendingScan ? changedFiles(gone) : QStringList();
    // A path the watcher named is read even if its time and size look unchanged, which a quick
    // rewrite of equal length can cause.
    for (const QString& path : std::as_const(_pending)) {
        if (!paths.contains(path) && !gone.contains(path))
            paths.append(path);
    }
    paths += gone;
    _pendingScan = false;
    // Cleared before the worker starts, so that changes arriving while it reads are kept for the
    // next round.
    _pending.clear();
    if (paths.isEmpty())
        return;
    // A new flag for each reading, shared with the worker; the destructor sets it.
    _stopReading = std::make_shared<std::atomic<bool>>(false);
    _reading = QtConcurrent::run(&CalCalendarStore::readFiles, paths, _stopReading);
    _readingWatcher->setFuture(_reading);
}

void CalCalendarStore::finishReading() {
    // The finished signal can still arrive after processPendingChanges has taken the result;
    // _reading is empty by then, or belongs to a newer reading that is not done.
    if (!_reading.isValid() || !_reading.isFinished())
        return; // already taken in by processPendingChanges
    Readings readings = _reading.takeResult();
    // Emptied before apply, which posts a notification: an observer that calls
    // processPendingChanges must not find the same result again.
    _reading = {};
    apply(std::move(readings));
    if (_pendingScan || !_pending.isEmpty())
        _pause->start();
}

// Brings the store up to date before it returns, on the calling thread: a running reading is
// waited for and taken in first, so that its older contents cannot later overwrite newer ones,
// then what is pending is read directly.
void CalCalendarStore::processPendingChanges() {
    _pause->stop();
    if (_reading.isValid()) {
        _reading.waitForFinished();
        finishReading();
    }
    // Loops because apply can ask for another scan when it finds the folder newly watched.
    while (_pendingScan || !_pending.isEmpty()) {
        QStringList gone;
        QStringList paths = _pendingScan ? changedFiles(gone) : QStringList();
        for (const QString& path : std::as_const(_pending)) {
            if (!paths.contains(path) && !gone.contains(path))
                paths.append(path);
        }
        _pendingScan = false;
        _pending.clear();
        apply(readFiles(paths + gone, nullptr));
    }
    // finishReading or a late signal may have started the timer again, and nothing is left for it
    // to do.
    _pause->stop();
}

// Takes a round of readings in: replaces the entries, renews the watch, then compares each
// affected UID before and after, and posts what changed. The same UID may stand in several files,
// so one that leaves a file counts as deleted only if no other file holds it.
void CalCalendarStore::apply(Readings readings) {
    // The entries these readings replace, kept to see what changed.
    std::map<QString, Entry> old;
    QSet<QString> read;
    for (Reading& reading : readings) {
        read.insert(reading.path);
        if (const auto it = _entries.find(reading.path); it != _entries.end()) {
            old[reading.path] = std::move(it->second);
            // Each path read loses its old entry, and present ones get a new one below, so a path
            // that is not present is simply gone.
            _entries.erase(it);
        }
        if (!reading.present)
            continue;
        if (!reading.entry.file)
            DLog("Calendar file %1 is not an iCalendar file; it is skipped", reading.path);
        _entries[reading.path] = std::move(reading.entry);
    }
    // A folder that just appeared may have had files written before it was watched.
    if (rewatch())
        _pendingScan = true;

    // The UIDs of the files read, with what those files held of each before and after (by path),
    // against the UIDs of the files not read.
    struct Change {
        std::vector<std::pair<QString, QByteArray>> before, after;
    };
    QHash<QString, Change> changes;
    const auto note = [&changes](const QString& path, const Entry& entry, bool after) {
        if (!entry.file)
            return;
        for (const auto& [uid, signature] : entry.file->eventSignatures()) {
            Change& change = changes[uid];
            (after ? change.after : change.before).emplace_back(path, signature);
        }
    };
    for (const auto& [path, entry] : old)
        note(path, entry, false);
    QSet<QString> elsewhere;
    for (const auto& [path, entry] : _entries) {
        if (read.contains(path)) {
            note(path, entry, true);
        } else if (entry.file) {
            for (const auto& [uid, signature] : entry.file->eventSignatures())
                elsewhere.insert(uid);
        }
    }
    QStringList inserted, updated, deleted;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        Change& change = it.value();
        // Sorted so that the comparison does not depend on the order in which paths were noted.
        std::sort(change.before.begin(), change.before.end());
        std::sort(change.after.begin(), change.after.end());
        // In a file not read this time the UID stays as it was, so it existed before and exists
        // now. An event moved from a.ics to b.ics in one round has one entry on each side with
        // different paths, and so counts as updated.
        const bool kept = elsewhere.contains(it.key());
        const bool had = kept || !change.before.empty();
        const bool has = kept || !change.after.empty();
        if (!had && has)
            inserted.append(it.key());
        else if (had && !has)
            deleted.append(it.key());
        else if (change.before != change.after)
            updated.append(it.key());
    }
    // The hash gives its keys in no fixed order; sorting makes the lists the same for the same
    // changes.
    inserted.sort();
    updated.sort();
    deleted.sort();
    // A file saved again with the same events gives equal signatures, and nobody is notified.
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    // Posted last, when _entries already holds the new files, so an observer that fetches at once
    // gets the new events.
    NotificationCenter::defaultCenter()->postNotification(kCalEventsChangedExternallyNotification, this,
                                                          {{kCalInsertedRecordsKey, inserted},
                                                           {kCalUpdatedRecordsKey, updated},
                                                           {kCalDeletedRecordsKey, deleted}});
}

// Brings the watcher in line with the folder and the known files. Returns true when the folder, or
// the parent standing in for it, was not watched before, which apply answers with another scan.
bool CalCalendarStore::rewatch() {
    QStringList wanted;
    // Until the folder exists, its nearest existing parent tells when it appears.
    QString folder = _folder;
    // Climbs one level at a time and ends at the root at the latest, whose parent path is the root
    // itself.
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
        // A path that is gone by now or that the system refuses to watch is passed over; it is
        // tried again at the next call if it is still wanted.
        if (QFileInfo::exists(path) && _watcher->addPath(path))
            newFolder = newFolder || path == folder;
    }
    return newFolder;
}

} // namespace OXT_NS
