#include "RiseSet.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
