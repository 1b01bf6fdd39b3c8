#include "RiseSet.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace oxt;

namespace {

constexpr double kMinute = 1.0 / 60;

double hours(int h, int m) {
    return h + m * kMinute;
}

bool isHour(double value) {
    return value >= 0 && value <= 24;
}

struct Place {
    double latitude, longitude;
};

constexpr Place kLondon{51.5072, -0.1275};
constexpr Place kLapland{67.5, 25};
constexpr Place kLongyearbyen{78.22, 15.65};
constexpr Place kReykjavik{64.1466, -21.9426};

TEST(RiseSet, ModifiedJulianDate) {
    struct Case {
        int day, month, year;
        float mjd;
    };
    const Case cases[] = {
        {17, 11, 1858, 0},   {1, 1, 2000, 51544},  {29, 2, 2012, 55986},
        {1, 3, 2012, 55987}, {21, 6, 2012, 56099},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mjd(c.day, c.month, c.year, 0), c.mjd) << c.day << "." << c.month << "." << c.year;
    EXPECT_FLOAT_EQ(mjd(1, 1, 2000, 12), 51544.5f);
}

// Published sunrise and sunset (and the hours the method itself gives), local time.
TEST(RiseSet, SunMatchesPublishedTimes) {
    struct Case {
        const char* name;
        Place place;
        int day, month, year;
        double zone;
        double rise, set, tolerance;
    };
    const Case cases[] = {
        {"London, midsummer", kLondon, 21, 6, 2012, 1, hours(4, 43), hours(21, 22), 2 * kMinute},
        {"London, midsummer (method)", kLondon, 21, 6, 2012, 1, 4.716, 21.365, 0.002},
        {"London, midwinter", kLondon, 21, 12, 2012, 0, hours(8, 4), hours(15, 54), 2 * kMinute},
        {"67.5 N, December", kLapland, 10, 12, 2012, 1, hours(10, 29), hours(11, 57), 3 * kMinute},
        {"67.5 N, December (method)", kLapland, 10, 12, 2012, 1, 10.48, 11.94, 0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RiseSetRecord r = sunEventsForDate(mjd(c.day, c.month, c.year, 0), c.zone, c.place.longitude,
                                                 c.place.latitude, kSunriseAltitudeSine);
        EXPECT_NEAR(r.rise, c.rise, c.tolerance);
        EXPECT_NEAR(r.set, c.set, c.tolerance);
        EXPECT_FALSE(r.status.has_value());
    }
}

// Rise and set 88 minutes apart fall in one two-hour sampling step (10 to 12) and are both found.
TEST(RiseSet, RiseAndSetWithinOneStep) {
    const RiseSetRecord r = sunEventsForDate(mjd(10, 12, 2012, 0), 1, kLapland.longitude, kLapland.latitude,
                                             kSunriseAltitudeSine);
    ASSERT_TRUE(isHour(r.rise) && isHour(r.set));
    EXPECT_EQ(std::floor(r.rise / 2), std::floor(r.set / 2));
    EXPECT_LT(r.rise, r.set);
}

TEST(RiseSet, PolarDayAndNight) {
    const Place p = kLongyearbyen;
    for (double sinH0 : {kSunriseAltitudeSine, kCivilTwilightAltitudeSine}) {
        const RiseSetRecord day = sunEventsForDate(mjd(21, 6, 2012, 0), 2, p.longitude, p.latitude, sinH0);
        EXPECT_EQ(day.rise, RiseSetUpAllDay);
        EXPECT_EQ(day.set, RiseSetUpAllDay);
        EXPECT_EQ(day.status, RiseSetStatusUpAllDay);

        const RiseSetRecord night = sunEventsForDate(mjd(21, 12, 2012, 0), 1, p.longitude, p.latitude, sinH0);
        EXPECT_EQ(night.rise, RiseSetDownAllDay);
        EXPECT_EQ(night.set, RiseSetDownAllDay);
        EXPECT_EQ(night.status, RiseSetStatusDownAllDay);
    }
}

// Spring near the polar circle: sunset creeps past local midnight (a day with a rise and no set),
// then the sun stays up for a run of days, then sets again.
TEST(RiseSet, SunsetPassingMidnightBeforeThePolarDay) {
    const float first = mjd(15, 5, 2012, 0);
    int noSetDay = -1, firstUpDay = -1, lastUpDay = -1;
    for (int i = 0; i < 75; ++i) {
        SCOPED_TRACE(i);
        const RiseSetRecord r = sunEventsForDate(first + float(i), 3, 25, 67.0, kSunriseAltitudeSine);
        if (r.rise == RiseSetUpAllDay) {
            EXPECT_EQ(r.set, RiseSetUpAllDay);
            EXPECT_EQ(r.status, RiseSetStatusUpAllDay);
            if (firstUpDay < 0)
                firstUpDay = i;
            EXPECT_TRUE(lastUpDay < 0 || lastUpDay == i - 1) << "the polar day is one run";
            lastUpDay = i;
            continue;
        }
        EXPECT_TRUE(isHour(r.rise)) << r.rise;
        EXPECT_FALSE(r.status.has_value());
        if (r.set == RiseSetNoSet)
            noSetDay = i;
        else
            EXPECT_TRUE(isHour(r.set)) << r.set;
    }
    ASSERT_GE(noSetDay, 0);
    EXPECT_LT(noSetDay, firstUpDay);
    EXPECT_LT(lastUpDay, 74);
}

TEST(RiseSet, TwilightFramesTheDay) {
    const float day = mjd(21, 12, 2012, 0);
    const RiseSetRecord sun =
        sunEventsForDate(day, 0, kLondon.longitude, kLondon.latitude, kSunriseAltitudeSine);
    const RiseSetRecord civil =
        sunEventsForDate(day, 0, kLondon.longitude, kLondon.latitude, kCivilTwilightAltitudeSine);
    // Civil twilight lasts about 40 minutes at London in midwinter.
    EXPECT_NEAR(sun.rise - civil.rise, 40 * kMinute, 5 * kMinute);
    EXPECT_NEAR(civil.set - sun.set, 40 * kMinute, 5 * kMinute);
}

// Solar noon is the sun's transit, also where sunset falls after midnight (Reykjavik in June:
// the day's own sunset is after midnight, and the one before midnight belongs to the day before).
TEST(RiseSet, SolarNoonIsTheTransit) {
    struct Case {
        const char* name;
        Place place;
        int day, month, year;
        double zone;
        double noon;
    };
    const Case cases[] = {
        {"London, midsummer", kLondon, 21, 6, 2012, 1, hours(13, 2)},
        {"London, midwinter", kLondon, 21, 12, 2012, 0, hours(11, 59)},
        {"Reykjavik, midsummer", kReykjavik, 21, 6, 2012, 0, hours(13, 30)},
        {"Longyearbyen, polar day", kLongyearbyen, 21, 6, 2012, 2, hours(12, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float day = mjd(c.day, c.month, c.year, 0);
        const double noon = sunTransitForDate(day, c.zone, c.place.longitude);
        EXPECT_NEAR(noon, c.noon, 1.5 * kMinute);
        const RiseSetRecord r =
            sunEventsForDate(day, c.zone, c.place.longitude, c.place.latitude, kSunriseAltitudeSine);
        if (isHour(r.rise) && isHour(r.set) && r.rise < r.set) {
            EXPECT_NEAR(noon, (r.rise + r.set) / 2, kMinute);
        }
    }
    const RiseSetRecord reykjavik = sunEventsForDate(mjd(21, 6, 2012, 0), 0, kReykjavik.longitude,
                                                     kReykjavik.latitude, kSunriseAltitudeSine);
    EXPECT_LT(reykjavik.set, reykjavik.rise);
}

// Zones far from their meridian (UTC+14 at 157 W, UTC-11 at 170 E) still have their noon inside
// the local day: the mean noon a whole day off, plus the equation of time (12.5 minutes on 1 March).
TEST(RiseSet, SolarNoonWithinTheDayInEveryZone) {
    const float day = mjd(1, 3, 2013, 0);
    EXPECT_NEAR(sunTransitForDate(day, 14, -157.4), 12 + 14 + 157.4 / 15 - 24 + 12.5 * kMinute, kMinute);
    EXPECT_NEAR(sunTransitForDate(day, -11, 170), 12 - 11 - 170.0 / 15 + 24 + 12.5 * kMinute, kMinute);
}

// The moon rises about 50 minutes later each day, so once a month a local day has no moonrise and
// once none has a moonset.
TEST(RiseSet, MoonMissesOneRiseAndOneSetAMonth) {
    const float first = mjd(1, 12, 2012, 0);
    int noRise = 0, noSet = 0;
    for (int i = 0; i < 31; ++i) {
        SCOPED_TRACE(i + 1);
        const RiseSetRecord r = moonEventsForDate(first + float(i), 0, kLondon.longitude, kLondon.latitude);
        EXPECT_FALSE(r.status.has_value());
        if (r.rise == RiseSetNoRise)
            ++noRise;
        else
            EXPECT_TRUE(isHour(r.rise)) << r.rise;
        if (r.set == RiseSetNoSet)
            ++noSet;
        else
            EXPECT_TRUE(isHour(r.set)) << r.set;
    }
    EXPECT_EQ(noRise, 1);
    EXPECT_EQ(noSet, 1);

    // 6 December 2012, the last quarter: the moon rises just after midnight on the 7th.
    const RiseSetRecord lastQuarter =
        moonEventsForDate(mjd(6, 12, 2012, 0), 0, kLondon.longitude, kLondon.latitude);
    EXPECT_EQ(lastQuarter.rise, RiseSetNoRise);
    EXPECT_NEAR(lastQuarter.set, 12, 0.5);
}

// Two days after new moon the moon follows the sun by about two hours.
TEST(RiseSet, MoonFollowsTheYoungMoonSun) {
    const float day = mjd(21, 6, 2012, 0);
    const RiseSetRecord moon = moonEventsForDate(day, 1, kLondon.longitude, kLondon.latitude);
    const RiseSetRecord sun =
        sunEventsForDate(day, 1, kLondon.longitude, kLondon.latitude, kSunriseAltitudeSine);
    EXPECT_NEAR(moon.rise - sun.rise, 2, 0.5);
    EXPECT_NEAR(moon.set - sun.set, 1, 0.5);
}

TEST(RiseSet, MoonNeitherRisingNorSetting) {
    const RiseSetRecord r =
        moonEventsForDate(mjd(21, 6, 2012, 0), 2, kLongyearbyen.longitude, kLongyearbyen.latitude);
    EXPECT_EQ(r.rise, RiseSetUpAllDay);
    EXPECT_EQ(r.set, RiseSetDownAllDay);
    EXPECT_FALSE(r.status.has_value());
}

// ---- a year against the NOAA solar calculator

// The reference: the equations of the NOAA solar calculator (NOAA Global Monitoring Laboratory,
// after Meeus, "Astronomical Algorithms"), worked out here on their own: the sun's declination and
// the equation of time at an instant, and from them the instants of rise (zenith 90.833 degrees),
// set and transit, each found again at its own instant until it settles.
namespace noaa {

double rad(double degrees) {
    return degrees * M_PI / 180;
}
double deg(double radians) {
    return radians * 180 / M_PI;
}

struct Sun {
    double declination;    // degrees
    double equationOfTime; // minutes
};

Sun sunAt(double julianDay) {
    const double t = (julianDay - 2451545.0) / 36525.0;
    const double l0 = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double m = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double e = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double c = std::sin(rad(m)) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                     std::sin(rad(2 * m)) * (0.019993 - 0.000101 * t) + std::sin(rad(3 * m)) * 0.000289;
    const double omega = 125.04 - 1934.136 * t;
    const double apparent = l0 + c - 0.00569 - 0.00478 * std::sin(rad(omega));
    const double seconds = 21.448 - t * (46.8150 + t * (0.00059 - t * 0.001813));
    const double obliquity = 23.0 + (26.0 + seconds / 60.0) / 60.0 + 0.00256 * std::cos(rad(omega));
    double y = std::tan(rad(obliquity) / 2);
    y *= y;
    const double eot = y * std::sin(2 * rad(l0)) - 2 * e * std::sin(rad(m)) +
                       4 * e * y * std::sin(rad(m)) * std::cos(2 * rad(l0)) -
                       0.5 * y * y * std::sin(4 * rad(l0)) - 1.25 * e * e * std::sin(2 * rad(m));
    return {deg(std::asin(std::sin(rad(obliquity)) * std::sin(rad(apparent)))), 4 * deg(eot)};
}

enum class Event { Rise, Set, Noon };

// Minutes after 0h UT of the day starting at `julianDay0`, or none when the sun does not cross
// the horizon.
std::optional<double> eventUTC(Event event, double julianDay0, double latitude, double longitude) {
    double minutes = 720 - 4 * longitude;
    for (int pass = 0; pass < 4; ++pass) {
        const Sun sun = sunAt(julianDay0 + minutes / 1440);
        double hourAngle = 0;
        if (event != Event::Noon) {
            const double cosH =
                std::cos(rad(90.833)) / (std::cos(rad(latitude)) * std::cos(rad(sun.declination))) -
                std::tan(rad(latitude)) * std::tan(rad(sun.declination));
            if (cosH < -1 || cosH > 1)
                return std::nullopt;
            hourAngle = deg(std::acos(cosH)) * (event == Event::Rise ? 1 : -1);
        }
        minutes = 720 - 4 * (longitude + hourAngle) - sun.equationOfTime;
    }
    return minutes;
}

} // namespace noaa

struct SweepPlace {
    const char* name;
    double latitude, longitude;
    const char* zone;
};

struct Sweep {
    double worstRise = 0, worstSet = 0, worstNoon = 0; // minutes
    int compared = 0, polarDays = 0, edgeDays = 0;
};

// Julian Day of 0h UT of a date.
double julianDay(const QDate& date) {
    return double(date.toJulianDay()) - 0.5;
}

// The reference's events of one kind within the local day: hours after its local midnight. A
// day near the polar circle can hold two sunsets (just after midnight and just before the next).
std::vector<double> referenceEvents(noaa::Event event, const QDate& date, double zone, const SweepPlace& p) {
    std::vector<double> hours;
    const double midnight = julianDay(date) - zone / 24;
    for (int offset = -2; offset <= 1; ++offset) {
        const double day0 = julianDay(date.addDays(offset));
        if (const auto minutes = noaa::eventUTC(event, day0, p.latitude, p.longitude)) {
            const double hour = (day0 + *minutes / 1440 - midnight) * 24;
            if (hour >= 0 && hour < 24)
                hours.push_back(hour);
        }
    }
    return hours;
}

// How far `hour` is from the nearest of `hours`, in minutes.
double minutesFromNearest(double hour, const std::vector<double>& hours) {
    double nearest = 1e9;
    for (double h : hours)
        nearest = std::min(nearest, std::abs(hour - h) * 60);
    return nearest;
}

Sweep sweepYear(const SweepPlace& p, int year) {
    Sweep sweep;
    const QTimeZone zone(QByteArray(p.zone));
    for (QDate date(year, 1, 1); date.year() == year; date = date.addDays(1)) {
        const double offset = zone.offsetFromUtc(QDateTime(date, QTime(12, 0), zone)) / 3600.0;
        const float day = mjd(date.day(), date.month(), date.year(), 0);
        const RiseSetRecord r = sunEventsForDate(day, offset, p.longitude, p.latitude, kSunriseAltitudeSine);
        const auto rises = referenceEvents(noaa::Event::Rise, date, offset, p);
        const auto sets = referenceEvents(noaa::Event::Set, date, offset, p);
        const auto noons = referenceEvents(noaa::Event::Noon, date, offset, p);
        const QString what = date.toString(Qt::ISODate);

        // The transit is solar noon on every day, polar ones included.
        EXPECT_EQ(noons.size(), 1u) << qPrintable(what);
        if (!noons.empty())
            sweep.worstNoon = std::max(
                sweep.worstNoon, minutesFromNearest(sunTransitForDate(day, offset, p.longitude), noons));

        if (rises.empty() && sets.empty()) {
            // The reference sees the sun neither rise nor set: the method says up or down all day.
            ++sweep.polarDays;
            if (r.rise >= 0 || r.set >= 0) {
                ++sweep.edgeDays;
                continue;
            }
            // Up all day when the sun stands above the horizon at its transit.
            const double declination = noaa::sunAt(julianDay(date) + (12 - offset) / 24).declination;
            const bool upAllDay = 90 - std::abs(p.latitude - declination) > -0.833;
            EXPECT_EQ(r.status, upAllDay ? RiseSetStatusUpAllDay : RiseSetStatusDownAllDay)
                << qPrintable(what);
            continue;
        }
        for (const auto& [mine, theirs, worst] :
             {std::tuple{r.rise, &rises, &sweep.worstRise}, std::tuple{r.set, &sets, &sweep.worstSet}}) {
            if (mine >= 0 && !theirs->empty()) {
                *worst = std::max(*worst, minutesFromNearest(mine, *theirs));
                ++sweep.compared;
            } else if ((mine >= 0) != !theirs->empty()) {
                // One sees an event the other does not: the day the sun first or last fails to
                // set or rise, when the event grazes the horizon.
                ++sweep.edgeDays;
            }
        }
    }
    return sweep;
}

// A year of sunrises, sunsets and solar noons at four places (London; 67.5 N, with its polar day
// and night; Reykjavik, whose June sunsets fall after midnight; Kiritimati, at UTC+14 on 157 W by
// the date line) against the NOAA solar calculator. Measured for 2026: within 0.4 minutes at
// London, Reykjavik and Kiritimati, 2.1 at 67.5 N where the sun grazes the horizon, noon within
// 0.1; the sun's polar days and nights fall on the same days.
TEST(RiseSet, AYearAgainstTheNOAASolarCalculator) {
    struct Case {
        SweepPlace place;
        double riseSetBound, noonBound; // minutes
        int edgeDaysBound;
    };
    const Case cases[] = {
        {{"London", 51.5072, -0.1275, "Europe/London"}, 1, 0.25, 0},
        {{"67.5 N", 67.5, 25.0, "Europe/Helsinki"}, 3, 0.25, 2},
        {{"Reykjavik", 64.1466, -21.9426, "Atlantic/Reykjavik"}, 1, 0.25, 0},
        {{"Kiritimati", 1.8721, -157.4278, "Pacific/Kiritimati"}, 1, 0.25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place.name);
        const Sweep sweep = sweepYear(c.place, 2026);
        std::printf("%-10s worst error: rise %.2f min, set %.2f min, noon %.2f min; %d events compared, "
                    "%d polar days, %d edge days\n",
                    c.place.name, sweep.worstRise, sweep.worstSet, sweep.worstNoon, sweep.compared,
                    sweep.polarDays, sweep.edgeDays);
        EXPECT_LE(sweep.worstRise, c.riseSetBound);
        EXPECT_LE(sweep.worstSet, c.riseSetBound);
        EXPECT_LE(sweep.worstNoon, c.noonBound);
        EXPECT_LE(sweep.edgeDays, c.edgeDaysBound);
        EXPECT_GT(sweep.compared, 600);
    }
}

} // namespace
