#pragma once

// The module's date and time service: one ICU date formatter, reused for every token of every
// clock (the caller names the pattern and the zone on each call), the system time zone and
// locale, calendar fields of an instant in a zone, and the rise, noon and set texts.
// One shared instance per process, main thread only.

#include "OXTNamespace.h"

#include <QHash>
#include <QLocale>
#include <QString>

#include <memory>
#include <optional>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
class TimeZone;
U_NAMESPACE_END

namespace OXT_NS {

// The wall-clock fields of an instant in a zone (month 1-12).
struct LocalFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class OXTDateAndTimeUtilities {
public:
    static OXTDateAndTimeUtilities* sharedUtilities();
    // Tests drop the shared instance so the next one starts from the system's zone and locale.
    static void resetSharedUtilities();

    OXTDateAndTimeUtilities();
    ~OXTDateAndTimeUtilities();

    // The instant (seconds since 1970) formatted with a Unicode date pattern in `zoneId` (the
    // system zone when empty or unknown). A pattern the formatter cannot read gives nothing.
    QString format(const QString& pattern, double time, const QString& zoneId = QString());

    // The system zone: the host's (TZ, /etc/localtime), or the one a test set.
    QString systemTimeZoneID();
    void setSystemTimeZone(const QString& zoneId);
    // Forgets the zone found so far (the system changed it); the next use detects it anew.
    void resetSystemTimeZone();
    // The ICU locale name the formatter and the week rules follow ("en_US"); empty: the system's.
    void setLocale(const QString& locale);
    QString locale() const { return _locale; }

    // True when the zone database knows the name.
    bool isKnownZone(const QString& zoneId);
    // The zone's offset from GMT at the instant, in seconds (the system zone when `zoneId` is empty).
    int offsetFromGMT(double time, const QString& zoneId = QString());
    LocalFields fieldsAt(double time, const QString& zoneId = QString());
    // The week of the year in the system zone, with the locale's first weekday and at least four
    // days in the first week: the month calendar's week column for the same day.
    int weekOfYear(double time);
    // The locale's first weekday, 1 Sunday ... 7 Saturday, as Qt's locale of the same name (the
    // system's when none is set) gives it, which is what the month calendar lays its rows by.
    int firstWeekday();

    // The text of a rise, noon or set time given in hours after local midnight, or of a sentinel.
    // `twentyFourHour` is whether the world-clock list holds the token "HH".
    QString formattedStringForValue(double hours, bool useAlways, bool twentyFourHour);
    QString formattedStringForValue(double hours, bool useAlways);
    // The length of a day in seconds from its rise and set hours; `status` 1 is a polar night.
    static double lengthFromDay(double rise, double set, std::optional<int> status = std::nullopt);

private:
    QLocale weekLocale() const;
    const icu::TimeZone& zone(const QString& zoneId);
    icu::SimpleDateFormat* formatter();

    QString _locale;
    QString _systemZone;
    std::unique_ptr<icu::SimpleDateFormat> _formatter;
    QString _formatterPattern;
    QString _formatterZone;
    QHash<QString, std::shared_ptr<icu::TimeZone>> _zones;
};

} // namespace OXT_NS
