/*
 * Turns instants in seconds since 1970 into localized text, local calendar fields, zone offsets
 * and week numbers, mostly through ICU. An empty zone ID stands for the system zone, which is
 * detected once and remembered. One formatter serves all patterns and zones: format records what
 * was last applied to it and changes only what differs. The rise and set helpers at the end work
 * on hours of the day, where negative values stand for events that do not happen.
 */
#include "OXTDateAndTimeUtilities.h"

#include "CalendarMath.h"
#include "OXTPreferences.h"

#include <QDate>
#include <QVariant>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

namespace OXT_NS {

namespace {

std::unique_ptr<OXTDateAndTimeUtilities>& sharedUtilitiesSlot() {
    static std::unique_ptr<OXTDateAndTimeUtilities> shared;
    return shared;
}

// Both sides hold UTF-16, so the code units carry over unconverted; the explicit length keeps
// embedded nulls.
icu::UnicodeString toUnicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromUnicode(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QString& name) {
    return name.isEmpty() ? icu::Locale::getDefault() : icu::Locale(name.toUtf8().constData());
}

} // namespace

OXTDateAndTimeUtilities* OXTDateAndTimeUtilities::sharedUtilities() {
    auto& shared = sharedUtilitiesSlot();
    if (!shared)
        shared = std::make_unique<OXTDateAndTimeUtilities>();
    return shared.get();
}

void OXTDateAndTimeUtilities::resetSharedUtilities() {
    sharedUtilitiesSlot().reset();
}

OXTDateAndTimeUtilities::OXTDateAndTimeUtilities() = default;
OXTDateAndTimeUtilities::~OXTDateAndTimeUtilities() = default;

QString OXTDateAndTimeUtilities::systemTimeZoneID() {
    if (_systemZone.isEmpty()) {
        std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        if (host)
            host->getID(id);
        _systemZone = id.isEmpty() ? QStringLiteral("UTC") : fromUnicode(id);
    }
    return _systemZone;
}

// An empty ID makes the next systemTimeZoneID detect the host zone again.
void OXTDateAndTimeUtilities::setSystemTimeZone(const QString& zoneId) {
    _systemZone = zoneId;
}

void OXTDateAndTimeUtilities::resetSystemTimeZone() {
    _systemZone.clear();
    // Makes the next format call set the zone again, even when detection yields the same ID.
    _formatterZone.clear();
}

void OXTDateAndTimeUtilities::setLocale(const QString& locale) {
    _locale = locale;
    // The formatter is bound to its locale when built, so the next use must build another.
    _formatter.reset();
}

// The reference points into the cache, which owns the zone. An ID that ICU does not recognise gets
// the system zone, stored under the requested ID.
const icu::TimeZone& OXTDateAndTimeUtilities::zone(const QString& zoneId) {
    const QString id = zoneId.isEmpty() ? systemTimeZoneID() : zoneId;
    auto found = _zones.constFind(id);
    if (found == _zones.constEnd()) {
        std::shared_ptr<icu::TimeZone> made(icu::TimeZone::createTimeZone(toUnicode(id)));
        if (*made == icu::TimeZone::getUnknown())
            made.reset(icu::TimeZone::createTimeZone(toUnicode(systemTimeZoneID())));
        found = _zones.insert(id, made);
    }
    return **found;
}

bool OXTDateAndTimeUtilities::isKnownZone(const QString& zoneId) {
    if (zoneId.isEmpty())
        return false;
    // ICU answers an unrecognised ID with its "unknown" zone rather than with null, hence the
    // comparison.
    std::unique_ptr<icu::TimeZone> made(icu::TimeZone::createTimeZone(toUnicode(zoneId)));
    return made && *made != icu::TimeZone::getUnknown();
}

icu::SimpleDateFormat* OXTDateAndTimeUtilities::formatter() {
    if (!_formatter) {
        UErrorCode status = U_ZERO_ERROR;
        _formatter =
            std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), icuLocale(_locale), status);
        if (U_FAILURE(status)) {
            _formatter.reset();
            return nullptr;
        }
        // A new formatter has neither the recorded pattern nor the recorded zone; clearing both
        // makes format apply them again.
        _formatterPattern.clear();
        _formatterZone.clear();
    }
    return _formatter.get();
}

QString OXTDateAndTimeUtilities::format(const QString& pattern, double time, const QString& zoneId) {
    icu::SimpleDateFormat* formatter = this->formatter();
    if (!formatter || pattern.isEmpty())
        return QString();
    // Resolved before the comparison, so a changed system zone is noticed even when callers keep
    // passing an empty ID.
    const QString id = zoneId.isEmpty() ? systemTimeZoneID() : zoneId;
    if (id != _formatterZone) {
        formatter->setTimeZone(zone(id));
        _formatterZone = id;
    }
    if (pattern != _formatterPattern) {
        formatter->applyPattern(toUnicode(pattern));
        _formatterPattern = pattern;
    }
    icu::UnicodeString out;
    // ICU dates count milliseconds.
    formatter->format(UDate(time * 1000.0), out);
    return fromUnicode(out);
}

int OXTDateAndTimeUtilities::offsetFromGMT(double time, const QString& zoneId) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    // The false says that the time is UTC, not local. Both parts come in milliseconds: one hour of
    // standard offset plus one of daylight saving gives 7200 seconds.
    zone(zoneId).getOffset(UDate(time * 1000.0), false, raw, dst, status);
    return U_FAILURE(status) ? 0 : (raw + dst) / 1000;
}

LocalFields OXTDateAndTimeUtilities::fieldsAt(double time, const QString& zoneId) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the user's locale from influencing the fields.
    icu::GregorianCalendar calendar(zone(zoneId), icu::Locale::getRoot(), status);
    calendar.setTime(UDate(time * 1000.0), status);
    LocalFields fields;
    if (U_FAILURE(status))
        return fields;
    fields.year = calendar.get(UCAL_YEAR, status);
    if (calendar.get(UCAL_ERA, status) == icu::GregorianCalendar::BC)
        fields.year = 1 - fields.year;
    fields.month = calendar.get(UCAL_MONTH, status) + 1;
    fields.day = calendar.get(UCAL_DATE, status);
    fields.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    fields.minute = calendar.get(UCAL_MINUTE, status);
    fields.second = calendar.get(UCAL_SECOND, status);
    return fields;
}

QLocale OXTDateAndTimeUtilities::weekLocale() const {
    return _locale.isEmpty() ? QLocale() : QLocale(_locale);
}

// The month calendar's week column counts the same way (CalendarMath.h): one first weekday, taken
// from the same locale, and one rule. ICU's default locale may name another first weekday than
// the system locale does (Sunday for the C locale, where Qt has Monday).
int OXTDateAndTimeUtilities::firstWeekday() {
    return firstWeekdayOf(weekLocale());
}

int OXTDateAndTimeUtilities::weekOfYear(double time) {
    const LocalFields local = fieldsAt(time);
    const QDate date(local.year, local.month, local.day);
    // 0 stands for a date that QDate rejects, such as one in year 0.
    return date.isValid() ? OXT_NS::weekOfYear(date, firstWeekday()) : 0;
}

QString OXTDateAndTimeUtilities::formattedStringForValue(double hours, bool useAlways) {
    const QStringList tokens =
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("WorldClockDisplayMode")).toStringList();
    return formattedStringForValue(hours, useAlways, tokens.contains(QStringLiteral("HH")));
}

QString OXTDateAndTimeUtilities::formattedStringForValue(double hours, bool useAlways, bool twentyFourHour) {
    // Truncation comes first, so -0.5 counts as 0 and is shown as a time; codes start at -1.
    if (std::trunc(hours) < 0) {
        switch (int(std::trunc(hours))) {
        case -1:
            return QStringLiteral("No Rise");
        case -2:
            return QStringLiteral("No Set");
        case -3:
            return useAlways ? QStringLiteral("Always Up") : QStringLiteral("No Rise");
        case -4:
            return useAlways ? QStringLiteral("Always Down") : QStringLiteral("No Set");
        default:
            return QStringLiteral("-");
        }
    }
    // Adds half a minute so that the floors below round to the nearest minute: 6.51 hours is 390.6
    // minutes, becomes 391.1 and shows as 6:31. 23.995 hours rounds up to 24:00 and shows as
    // midnight.
    const double x = (hours * 60.0 + 0.5) / 60.0;
    const double h = std::floor(x);
    const double m = std::floor((x - h) * 60.0);
    double instant = h * 3600.0 + m * 60.0;
    // The formatter adds the system zone's offset, so it is taken off here first. At two hours
    // ahead of GMT, 6:31 is 23460 seconds, becomes 16260 and is formatted as 6:31 again.
    instant -= offsetFromGMT(instant);
    if (twentyFourHour)
        return format(QStringLiteral("HH:mm"), instant);
    QString amPm = format(QStringLiteral("a"), instant);
    // Markers of four or more characters are cut to three; shorter ones stay whole.
    if (amPm.size() >= 4)
        amPm.truncate(3);
    return format(QStringLiteral("h:mm"), instant) + QLatin1Char(' ') + amPm;
}

// Hours from rise to set, returned in seconds: 6 and 18.5 give 45000. A missing rise counts from
// midnight and a missing set runs to 24.
double OXTDateAndTimeUtilities::lengthFromDay(double rise, double set, std::optional<int> status) {
    double length;
    if (rise < 0 && set < 0)
        length = 24;
    else if (rise < 0)
        length = set;
    else
        length = (set < 0 ? 24 : set) - rise;
    // With neither event the day is all light or all dark, and only the status can tell: 1 means
    // no length at all. Without a status the full 24 hours stand.
    if (length == 24 && status)
        length = *status == 1 ? 0 : 24;
    // A set earlier than the rise gives 0, not a negative length or a span across midnight.
    if (set >= 0 && rise > set)
        return 0;
    return length * 3600.0;
}

} // namespace OXT_NS
