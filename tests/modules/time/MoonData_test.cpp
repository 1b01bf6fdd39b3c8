#include "MoonData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace oxt;

namespace {

constexpr double kMinute = 60;
constexpr double kDay = 86400;

// Seconds since 1970 of a UT date and time.
double ut(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return double(date.time_since_epoch().count()) * kDay + hour * 3600 + minute * kMinute;
}

double lunationFraction(double age) {
    return age / kSynodicMonth;
}

// 15 December 2012 12:00 UT, the instant the published figures are given for.
const double kReference = ut(2012, 12, 15, 12);

TEST(MoonData, PhaseAtTheReferenceInstant) {
    double age = -1, illumination = -1;
    EXPECT_EQ(currentPhase(age, illumination, kReference), MoonPhaseWaxingCrescent);
    EXPECT_NEAR(age, 2.47, 0.005);
    EXPECT_NEAR(lunationFraction(age), 0.0837, 0.0001);
    EXPECT_NEAR(illumination, 0.0675, 0.0001);
}

TEST(MoonData, ComingPhasesAfterTheReferenceInstant) {
    struct Expected {
        int phase;
        double method;    // the method's own instant, to the minute
        double published; // published (UT), where listed
    };
    const Expected expected[] = {
        {MoonPhaseFirstQuarter, ut(2012, 12, 20, 5, 19), ut(2012, 12, 20, 5, 19)},
        {MoonPhaseFull, ut(2012, 12, 28, 10, 22), ut(2012, 12, 28, 10, 21)},
        {MoonPhaseLastQuarter, ut(2013, 1, 5, 3, 58), ut(2013, 1, 5, 3, 58)},
        {MoonPhaseNew, ut(2013, 1, 11, 19, 45), ut(2013, 1, 11, 19, 44)},
        {MoonPhaseFirstQuarter, ut(2013, 1, 18, 23, 45), ut(2013, 1, 18, 23, 45)},
        {MoonPhaseFull, ut(2013, 1, 27, 4, 40), ut(2013, 1, 27, 4, 38)},
        {MoonPhaseLastQuarter, ut(2013, 2, 3, 13, 57), 0},
        {MoonPhaseNew, ut(2013, 2, 10, 7, 22), 0},
    };
    const std::vector<MoonPhaseEntry> entries = MoonData::sharedMoon().findNextPhases(8, kReference);
    ASSERT_EQ(entries.size(), 8u);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].phase, expected[i].phase);
        EXPECT_EQ(std::floor(entries[i].time / kMinute) * kMinute, expected[i].method);
        if (expected[i].published > 0) {
            EXPECT_NEAR(entries[i].time, expected[i].published, 3 * kMinute);
        }
    }
}

TEST(MoonData, IndexOfFraction) {
    struct Case {
        double fraction;
        MoonPhaseIndex index;
    };
    const Case cases[] = {
        {0, MoonPhaseNew},
        {0.0099, MoonPhaseNew},
        {0.01, MoonPhaseWaxingCrescent},
        {0.25, MoonPhaseFirstQuarter},
        {0.2525, MoonPhaseFirstQuarter},
        {0.255, MoonPhaseWaxingCrescent},
        {0.26, MoonPhaseWaxingGibbous},
        {0.5, MoonPhaseFull},
        {0.505, MoonPhaseWaxingGibbous},
        {0.51, MoonPhaseWaningGibbous},
        {0.75, MoonPhaseLastQuarter},
        {0.755, MoonPhaseWaningGibbous},
        {0.76, MoonPhaseWaningCrescent},
        {0.995, MoonPhaseWaningCrescent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moonPhaseIndexOfFraction(c.fraction), c.index) << c.fraction;
}

// A principal phase shows from its instant on, while the fraction of the lunation (a different,
// lower-precision method) still reads just short of it.
TEST(MoonData, PrincipalPhaseShowsFromItsInstant) {
    struct Case {
        const char* name;
        double before; // an instant shortly before the phase
        int phase;
        MoonPhaseIndex justBefore;
        double fractionAfter; // the fraction of the lunation a minute after the phase is below it
    };
    const Case cases[] = {
        {"full moon, 8 March 2012", ut(2012, 3, 8, 8), MoonPhaseFull, MoonPhaseWaxingGibbous, 0.5},
        {"new moon, 22 March 2012", ut(2012, 3, 22, 13), MoonPhaseNew, MoonPhaseWaningCrescent, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MoonPhaseEntry> next = MoonData::sharedMoon().findNextPhases(1, c.before);
        ASSERT_EQ(next.size(), 1u);
        ASSERT_EQ(next[0].phase, c.phase);
        ASSERT_LT(next[0].time - c.before, 3 * 3600);

        double age = 0, illumination = 0;
        EXPECT_EQ(currentPhase(age, illumination, next[0].time - kMinute), c.justBefore);
        EXPECT_EQ(currentPhase(age, illumination, next[0].time + kMinute), MoonPhaseIndex(c.phase));
        EXPECT_LT(lunationFraction(age), c.fractionAfter);
        EXPECT_NEAR(illumination, c.phase == MoonPhaseFull ? 1 : 0, 0.001);
    }
}

// Between a true new moon and the mean new moon that follows it (hours, here), the lunation count
// is still the old one; the phase must still read as new, then waxing, never as its first quarter.
TEST(MoonData, HoursAfterNewMoonIsNotFirstQuarter) {
    double age = 0, illumination = 0;
    EXPECT_EQ(currentPhase(age, illumination, ut(2012, 1, 23, 12)), MoonPhaseNew);
    EXPECT_EQ(currentPhase(age, illumination, ut(2012, 1, 23, 15)), MoonPhaseWaxingCrescent);
}

// Just after a last quarter, the rest of the lunation is past: the list starts with the next new moon.
TEST(MoonData, ComingPhasesSkipThePast) {
    const std::vector<MoonPhaseEntry> lastQuarter = MoonData::sharedMoon().findNextPhases(1, ut(2013, 1, 5));
    ASSERT_EQ(lastQuarter.size(), 1u);
    ASSERT_EQ(lastQuarter[0].phase, MoonPhaseLastQuarter);

    const double after = lastQuarter[0].time + 3600;
    double age = 0, illumination = 0;
    currentPhase(age, illumination, after);
    ASSERT_GT(lunationFraction(age), 0.75);
    const std::vector<MoonPhaseEntry> next = MoonData::sharedMoon().findNextPhases(2, after);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].phase, MoonPhaseNew);
    EXPECT_NEAR(next[0].time, ut(2013, 1, 11, 19, 44), 3 * kMinute);
    EXPECT_EQ(next[1].phase, MoonPhaseFirstQuarter);

    // At the very instant of a phase it is no longer coming.
    const std::vector<MoonPhaseEntry> atIt = MoonData::sharedMoon().findNextPhases(1, lastQuarter[0].time);
    ASSERT_EQ(atIt.size(), 1u);
    EXPECT_EQ(atIt[0].phase, MoonPhaseNew);

    EXPECT_TRUE(MoonData::sharedMoon().findNextPhases(0, after).empty());
}

// Over a year, six hours at a time: the coming phases always begin with the very next one (never
// skipping one, whatever the lunation count), in rotation, a quarter lunation apart.
TEST(MoonData, ComingPhasesOverAYear) {
    const double start = ut(2013, 1, 1);
    std::vector<MoonPhaseEntry> previous = MoonData::sharedMoon().findNextPhases(8, start);
    for (double t = start + 6 * 3600; t < ut(2014, 1, 1); t += 6 * 3600) {
        const std::vector<MoonPhaseEntry> entries = MoonData::sharedMoon().findNextPhases(8, t);
        ASSERT_EQ(entries.size(), 8u);
        ASSERT_GT(entries[0].time, t);
        const bool same = entries[0].time == previous[0].time;
        ASSERT_TRUE(same || entries[0].time == previous[1].time) << t;
        ASSERT_TRUE(same || previous[0].time <= t) << t;
        for (size_t i = 1; i < entries.size(); ++i) {
            ASSERT_EQ(entries[i].phase, (entries[i - 1].phase + 2) % 8);
            ASSERT_NEAR(entries[i].time - entries[i - 1].time, kSynodicMonth / 4 * kDay, 1.2 * kDay);
        }
        previous = entries;
    }
}

// Around every principal phase of two years, from hours to a second before it: the list starts
// with that very phase at its instant, the rest following in rotation; from its instant on it
// starts with the one after. The lunation fraction of the age calculation runs up to hours apart
// from these instants, so it cannot be what picks the first entry.
TEST(MoonData, ComingPhasesAroundEachQuarter) {
    const std::vector<MoonPhaseEntry> phases = MoonData::sharedMoon().findNextPhases(100, ut(2026, 1, 1));
    ASSERT_EQ(phases.size(), 100u);
    int checked = 0;
    for (size_t i = 0; i + 4 <= phases.size(); ++i) {
        const MoonPhaseEntry& phase = phases[i];
        for (double before : {12 * 3600.0, 3 * 3600.0, 30 * kMinute, 5 * kMinute, kMinute, 1.0}) {
            const std::vector<MoonPhaseEntry> list =
                MoonData::sharedMoon().findNextPhases(4, phase.time - before);
            ASSERT_EQ(list.size(), 4u);
            ASSERT_EQ(list[0].phase, phase.phase) << phase.time << " - " << before;
            ASSERT_EQ(list[0].time, phase.time) << before;
            for (size_t j = 1; j < list.size(); ++j)
                ASSERT_EQ(list[j].time, phases[i + j].time);
            ++checked;
        }
        for (double after : {0.0, kMinute, 3 * 3600.0}) {
            const std::vector<MoonPhaseEntry> list =
                MoonData::sharedMoon().findNextPhases(1, phase.time + after);
            ASSERT_EQ(list.size(), 1u);
            ASSERT_EQ(list[0].time, phases[i + 1].time) << phase.time << " + " << after;
            ASSERT_EQ(list[0].phase, (phase.phase + 2) % 8);
        }
    }
    EXPECT_EQ(checked, 97 * 6);
}

TEST(MoonData, PhaseNames) {
    const char* names[] = {"New Moon",  "Waxing Crescent", "First Quarter", "Waxing Gibbous",
                           "Full Moon", "Waning Gibbous",  "Last Quarter",  "Waning Crescent"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(MoonData::sharedMoon().nameOfPhase(i), QString::fromLatin1(names[i]));
    EXPECT_TRUE(MoonData::sharedMoon().nameOfPhase(-1).isEmpty());
    EXPECT_TRUE(MoonData::sharedMoon().nameOfPhase(8).isEmpty());
}

} // namespace
