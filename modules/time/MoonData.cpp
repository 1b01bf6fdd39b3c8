#include "MoonData.h"

#include <cmath>

// Sources:
// - Age and illumination: Duffett-Smith, "Practical Astronomy with Your Calculator", 2nd edition:
//   the sun's and moon's positions for the epoch 1980 January 0.0, with the evection, the annual
//   equation, the equation of the centre and the variation of the moon.
// - Instants of the principal phases: Meeus, "Astronomical Formulae for Calculators", the chapter
//   on the phases of the moon: the mean phase from the lunation number (epoch 1900 January 0.5)
//   and the periodic terms of the true new and full moons and of the quarters, as tabulated there.
// - Julian Days: Meeus's conversion to and from the Gregorian calendar.

namespace OXT_NS {

namespace {

constexpr double kRadiansPerDegree = M_PI / 180;
constexpr double kUnixEpochJulianDay = 2440587.5;

double dsin(double degrees) {
    return std::sin(degrees * kRadiansPerDegree);
}
double dcos(double degrees) {
    return std::cos(degrees * kRadiansPerDegree);
}
double fixangle(double degrees) {
    return degrees - 360 * std::floor(degrees / 360);
}

// Whole seconds, as the calendar fields of an instant carry them.
double julianDayOfInstant(double date) {
    return kUnixEpochJulianDay + std::floor(date) / 86400;
}

// The instant of a Julian Day, to the nearest second.
double instantOfJulianDay(double jd) {
    const double dayNumber = std::floor(jd + 0.5);
    const double seconds = std::floor((jd + 0.5 - dayNumber) * 86400 + 0.5);
    return (dayNumber - kUnixEpochJulianDay - 0.5) * 86400 + seconds;
}

struct CalendarMonth {
    int year;
    int month; // 1 to 12
};

// Year and month of a Julian Day (Meeus's inverse, Gregorian from JD 2299161 on).
CalendarMonth jyear(double jd) {
    jd += 0.5;
    const double z = std::floor(jd);
    double a = z;
    if (z >= 2299161) {
        const double alpha = std::floor((z - 1867216.25) / 36524.25);
        a = z + 1 + alpha - std::floor(alpha / 4);
    }
    const double b = a + 1524;
    const double c = std::floor((b - 122.1) / 365.25);
    const double d = std::floor(365.25 * c);
    const double e = std::floor((b - d) / 30.6001);
    const int month = int(e < 14 ? e - 1 : e - 13);
    const int year = int(month > 2 ? c - 4716 : c - 4715);
    return {year, month};
}

struct MoonState {
    double fraction;     // of the lunation, 0 to below 1
    double age;          // days
    double illumination; // 0 to 1
};

// Duffett-Smith's constants for the epoch 1980 January 0.0 (JD 2444238.5).
constexpr double kEpoch = 2444238.5;
constexpr double kSunEclipticLongitudeAtEpoch = 278.833540;
constexpr double kSunPerigeeLongitude = 282.596403;
constexpr double kEarthEccentricity = 0.016718;
constexpr double kMoonMeanLongitudeAtEpoch = 64.975464;
constexpr double kMoonPerigeeMeanLongitudeAtEpoch = 349.383063;

// Eccentric anomaly (radians) of a mean anomaly (radians), by Newton's iteration.
double kepler(double m, double eccentricity) {
    double e = m;
    for (;;) {
        const double delta = e - eccentricity * std::sin(e) - m;
        e -= delta / (1 - eccentricity * std::cos(e));
        if (std::abs(delta) <= 1e-6)
            return e;
    }
}

MoonState phase(double jd) {
    const double day = jd - kEpoch;

    // The sun.
    const double n = fixangle(360 / 365.2422 * day);
    const double m = fixangle(n + kSunEclipticLongitudeAtEpoch - kSunPerigeeLongitude);
    const double ec = kepler(m * kRadiansPerDegree, kEarthEccentricity);
    const double trueAnomaly =
        2 * std::atan(std::sqrt((1 + kEarthEccentricity) / (1 - kEarthEccentricity)) * std::tan(ec / 2)) /
        kRadiansPerDegree;
    const double sunLongitude = fixangle(trueAnomaly + kSunPerigeeLongitude);

    // The moon.
    const double ml = fixangle(13.1763966 * day + kMoonMeanLongitudeAtEpoch);
    const double mm = fixangle(ml - 0.1114041 * day - kMoonPerigeeMeanLongitudeAtEpoch);
    const double evection = 1.2739 * dsin(2 * (ml - sunLongitude) - mm);
    const double annualEquation = 0.1858 * dsin(m);
    const double a3 = 0.37 * dsin(m);
    const double correctedAnomaly = mm + evection - annualEquation - a3;
    const double centre = 6.2886 * dsin(correctedAnomaly);
    const double a4 = 0.214 * dsin(2 * correctedAnomaly);
    const double lp = ml + evection + centre - annualEquation + a4;
    const double variation = 0.6583 * dsin(2 * (lp - sunLongitude));
    const double trueLongitude = lp + variation;

    const double ageAngle = trueLongitude - sunLongitude;
    MoonState s;
    s.illumination = (1 - dcos(ageAngle)) / 2;
    s.fraction = fixangle(ageAngle) / 360;
    s.age = kSynodicMonth * s.fraction;
    return s;
}

// Meeus's mean new moon of lunation k (counted from 1900 January), with T the time of `date` in
// Julian centuries from 1900.
double meanPhase(double date, double k) {
    const double t = (date - 2415020.0) / 36525;
    const double t2 = t * t;
    return 2415020.75933 + kSynodicMonth * k + 0.0001178 * t2 - 0.000000155 * t2 * t +
           0.00033 * dsin(166.56 + 132.87 * t - 0.009173 * t2);
}

// The lunation whose mean new moon starts at or before jd and ends after it.
double lunationstart(double jd) {
    const double sdate = jd - 45;
    const CalendarMonth ym = jyear(sdate);
    double k = std::floor((ym.year + (ym.month - 1) / 12.0 - 1900) * 12.3685);
    double adate = sdate;
    double nt1 = meanPhase(adate, k);
    for (;;) {
        adate += kSynodicMonth;
        const double nt2 = meanPhase(adate, k + 1);
        if (nt1 <= jd && nt2 > jd)
            return k;
        nt1 = nt2;
        k += 1;
    }
}

// Julian Day (dynamical time, taken as UT) of the true principal phase q (0, 0.25, 0.5, 0.75) of
// lunation k; any other q gives the mean phase.
double truephase(double k, double q) {
    k += q;
    const double t = k / 1236.85;
    const double t2 = t * t;
    const double t3 = t2 * t;
    double pt = 2415020.75933 + kSynodicMonth * k + 0.0001178 * t2 - 0.000000155 * t3 +
                0.00033 * dsin(166.56 + 132.87 * t - 0.009173 * t2);
    const double m = 359.2242 + 29.10535608 * k - 0.0000333 * t2 - 0.00000347 * t3;   // sun's anomaly
    const double mp = 306.0253 + 385.81691806 * k + 0.0107306 * t2 + 0.00001236 * t3; // moon's anomaly
    const double f = 21.2964 + 390.67050646 * k - 0.0016528 * t2 - 0.00000239 * t3;   // argument of latitude

    if (q < 0.01 || std::abs(q - 0.5) < 0.01) {
        // New and full moon.
        pt += (0.1734 - 0.000393 * t) * dsin(m) + 0.0021 * dsin(2 * m) - 0.4068 * dsin(mp) +
              0.0161 * dsin(2 * mp) - 0.0004 * dsin(3 * mp) + 0.0104 * dsin(2 * f) - 0.0051 * dsin(m + mp) -
              0.0074 * dsin(m - mp) + 0.0004 * dsin(2 * f + m) - 0.0004 * dsin(2 * f - m) -
              0.0006 * dsin(2 * f + mp) + 0.0010 * dsin(2 * f - mp) + 0.0005 * dsin(m + 2 * mp);
    } else if (std::abs(q - 0.25) < 0.01 || std::abs(q - 0.75) < 0.01) {
        // First and last quarter.
        pt += (0.1721 - 0.0004 * t) * dsin(m) + 0.0021 * dsin(2 * m) - 0.6280 * dsin(mp) +
              0.0089 * dsin(2 * mp) - 0.0004 * dsin(3 * mp) + 0.0079 * dsin(2 * f) - 0.0119 * dsin(m + mp) -
              0.0047 * dsin(m - mp) + 0.0003 * dsin(2 * f + m) - 0.0004 * dsin(2 * f - m) -
              0.0006 * dsin(2 * f + mp) + 0.0021 * dsin(2 * f - mp) + 0.0003 * dsin(m + 2 * mp) +
              0.0004 * dsin(m - 2 * mp) - 0.0003 * dsin(2 * m + mp);
        const double quarter = 0.0028 - 0.0004 * dcos(m) + 0.0003 * dcos(mp);
        pt += q < 0.5 ? quarter : -quarter;
    }
    return pt;
}

// The principal phase a fraction of the lunation is on its way to.
double nextPrincipalFraction(double p) {
    if (p >= 0.75)
        return 0;
    if (p >= 0.5)
        return 0.75;
    if (p >= 0.25)
        return 0.5;
    return 0.25;
}

int principalPhaseIndex(double q) {
    if (q >= 0.75)
        return MoonPhaseLastQuarter;
    if (q >= 0.5)
        return MoonPhaseFull;
    if (q >= 0.25)
        return MoonPhaseFirstQuarter;
    return MoonPhaseNew;
}

} // namespace

MoonPhaseIndex moonPhaseIndexOfFraction(double p) {
    if (p >= 0.76)
        return MoonPhaseWaningCrescent;
    if (p >= 0.75 && p <= 0.7525)
        return MoonPhaseLastQuarter;
    if (p >= 0.51)
        return MoonPhaseWaningGibbous;
    if (p >= 0.5 && p <= 0.5025)
        return MoonPhaseFull;
    if (p >= 0.26)
        return MoonPhaseWaxingGibbous;
    if (p >= 0.25 && p <= 0.2525)
        return MoonPhaseFirstQuarter;
    if (p >= 0.01)
        return MoonPhaseWaxingCrescent;
    return MoonPhaseNew;
}

MoonPhaseIndex currentPhase(double& age, double& illumination, double date) {
    const double jd = julianDayOfInstant(date);
    const MoonState s = phase(jd);
    age = s.age;
    illumination = s.illumination;

    // The principal phase the moon is heading for. The lunation number counts from mean new
    // moons, which run up to half a day apart from the true ones: between a true new moon and the
    // mean one the count is still the old lunation, whose first quarter lies weeks back. Taking the
    // target nearest the instant keeps it the one ahead (or just reached).
    const double q = nextPrincipalFraction(s.fraction);
    double k = lunationstart(jd) + (q == 0 ? 1 : 0);
    double target = truephase(k, q);
    if (target < jd - kSynodicMonth / 2)
        target = truephase(k + 1, q);
    else if (target > jd + kSynodicMonth / 2)
        target = truephase(k - 1, q);

    const double p = instantOfJulianDay(target) <= std::floor(date) ? q : s.fraction;
    return moonPhaseIndexOfFraction(p);
}

MoonData& MoonData::sharedMoon() {
    static MoonData moon;
    return moon;
}

std::vector<MoonPhaseEntry> MoonData::findNextPhases(int count, double date) const {
    std::vector<MoonPhaseEntry> entries;
    if (count <= 0)
        return entries;
    entries.reserve(size_t(count));
    // The first entry is chosen from the same instants the list shows: walking the true phases
    // from the new moon that opens the lunation of the mean-new-moon count, the first one after
    // the instant. The lunation fraction of the age calculation runs up to hours apart from these
    // instants, so starting from it could pass over a phase minutes away. No phase of the
    // lunation before can still be ahead: its last quarter lies a week before the mean new moon.
    const double jd = julianDayOfInstant(date);
    const double k = lunationstart(jd);
    const double after = std::floor(date);
    for (int i = 0; int(entries.size()) < count; ++i) {
        const double q = 0.25 * (i % 4);
        const double time = instantOfJulianDay(truephase(k + i / 4, q));
        if (time <= after)
            continue;
        entries.push_back({principalPhaseIndex(q), time});
    }
    return entries;
}

QString MoonData::nameOfPhase(int index) const {
    switch (index) {
    case MoonPhaseNew:
        return QStringLiteral("New Moon");
    case MoonPhaseWaxingCrescent:
        return QStringLiteral("Waxing Crescent");
    case MoonPhaseFirstQuarter:
        return QStringLiteral("First Quarter");
    case MoonPhaseWaxingGibbous:
        return QStringLiteral("Waxing Gibbous");
    case MoonPhaseFull:
        return QStringLiteral("Full Moon");
    case MoonPhaseWaningGibbous:
        return QStringLiteral("Waning Gibbous");
    case MoonPhaseLastQuarter:
        return QStringLiteral("Last Quarter");
    case MoonPhaseWaningCrescent:
        return QStringLiteral("Waning Crescent");
    default:
        return {};
    }
}

} // namespace OXT_NS
