#include "RiseSet.h"

#include <cmath>

// The method is Montenbruck and Pfleger's, "Astronomy on the Personal Computer" (Springer),
// chapter 3: their sunrise and moonrise program, which samples the altitude over the day in
// two-hour steps and fits a parabola through each three samples, with the low-precision solar and
// lunar coordinates MiniSun and MiniMoon (series coefficients as published there). Mean sidereal
// time is Meeus, "Astronomical Algorithms", formula 12.4.

namespace OXT_NS {

namespace {

constexpr double kPi2 = 2 * M_PI;
constexpr double kRiseSetRadiansPerDegree = 0.0174532925;
constexpr double kArcSecondsPerRadian = 206264.8062;
// Obliquity of the ecliptic, fixed as the low-precision series take it.
constexpr double kCosObliquity = 0.91748;
constexpr double kSinObliquity = 0.39778;

enum class Body { Moon = 1, Sun = 2 };

double frac(double x) {
    x -= std::trunc(x);
    return x < 0 ? x + 1 : x;
}

// Degrees into 0 (inclusive) to 360.
double range(double degrees) {
    const double r = std::fmod(degrees, 360.0);
    return r < 0 ? r + 360 : r;
}

struct Equatorial {
    double declination;    // degrees
    double rightAscension; // hours, 0 to 24
};

// Ecliptic longitude and latitude (radians) to equatorial coordinates of date.
Equatorial equatorialOf(double longitude, double latitude) {
    const double cb = std::cos(latitude);
    const double x = cb * std::cos(longitude);
    const double v = cb * std::sin(longitude);
    const double w = std::sin(latitude);
    const double y = kCosObliquity * v - kSinObliquity * w;
    const double z = kSinObliquity * v + kCosObliquity * w;
    const double rho = std::sqrt(1 - z * z);
    Equatorial e;
    e.declination = (360 / kPi2) * std::atan(z / rho);
    e.rightAscension = (48 / kPi2) * std::atan(y / (x + rho));
    if (e.rightAscension < 0)
        e.rightAscension += 24;
    return e;
}

// T: Julian centuries from J2000.0.
Equatorial miniSun(double t) {
    const double m = kPi2 * frac(0.993133 + 99.997361 * t);
    const double dl = 6893 * std::sin(m) + 72 * std::sin(2 * m);
    const double l = kPi2 * frac(0.7859453 + m / kPi2 + (6191.2 * t + dl) / 1296000);
    return equatorialOf(l, 0);
}

Equatorial miniMoon(double t) {
    const double l0 = frac(0.606433 + 1336.855225 * t);       // mean longitude (revolutions)
    const double l = kPi2 * frac(0.374897 + 1325.552410 * t); // moon's mean anomaly
    const double ls = kPi2 * frac(0.993133 + 99.997361 * t);  // sun's mean anomaly
    const double d = kPi2 * frac(0.827361 + 1236.853086 * t); // elongation from the sun
    const double f = kPi2 * frac(0.259086 + 1342.227825 * t); // argument of latitude

    // Perturbations in longitude (arc seconds).
    const double dL = 22640 * std::sin(l) - 4586 * std::sin(l - 2 * d) + 2370 * std::sin(2 * d) +
                      769 * std::sin(2 * l) - 668 * std::sin(ls) - 412 * std::sin(2 * f) -
                      212 * std::sin(2 * l - 2 * d) - 206 * std::sin(l + ls - 2 * d) +
                      192 * std::sin(l + 2 * d) - 165 * std::sin(ls - 2 * d) - 125 * std::sin(d) -
                      110 * std::sin(l + ls) + 148 * std::sin(l - ls) - 55 * std::sin(2 * f - 2 * d);
    // Latitude.
    const double s = f + (dL + 412 * std::sin(2 * f) + 541 * std::sin(ls)) / kArcSecondsPerRadian;
    const double h = f - 2 * d;
    const double n = -526 * std::sin(h) + 44 * std::sin(l + h) - 31 * std::sin(-l + h) -
                     23 * std::sin(ls + h) + 11 * std::sin(-ls + h) - 25 * std::sin(-2 * l + f) +
                     21 * std::sin(-l + f);

    const double longitude = kPi2 * frac(l0 + dL / 1296000);
    const double latitude = (18520.0 * std::sin(s) + n) / kArcSecondsPerRadian;
    return equatorialOf(longitude, latitude);
}

// Days from J2000.0 of an hour after mjd0.
double daysFromJ2000(double mjd0, double hour) {
    return mjd0 + hour / 24 - 51544.5;
}

// Local mean sidereal time in hours (not reduced: the longitude term may take it past 24).
double localSiderealTime(double d, double longitude) {
    const double t = d / 36525;
    const double gmst =
        range(280.46061837 + 360.98564736629 * d + 0.000387933 * t * t - t * t * t / 38710000);
    return gmst / 15 + longitude / 15;
}

double sinAlt(Body body, double mjd0, double hour, double longitude, double cosLatitude, double sinLatitude) {
    const double d = daysFromJ2000(mjd0, hour);
    const double t = d / 36525;
    const Equatorial e = body == Body::Moon ? miniMoon(t) : miniSun(t);
    const double tau = 15 * (localSiderealTime(d, longitude) - e.rightAscension);
    const double dec = e.declination * kRiseSetRadiansPerDegree;
    return sinLatitude * std::sin(dec) + cosLatitude * std::cos(dec) * std::cos(tau * kRiseSetRadiansPerDegree);
}

struct Parabola {
    int roots = 0;
    double z1 = 0, z2 = 0; // roots, at x = -1 ... 1 when counted
    double xe = 0, ye = 0; // extremum
};

// The parabola through (-1, ym), (0, y0), (1, yp).
Parabola quad(double ym, double y0, double yp) {
    Parabola p;
    const double a = (ym + yp) / 2 - y0;
    const double b = (yp - ym) / 2;
    // Three samples exactly on a line (not met in practice) count as no crossing, rather than
    // roots of infinity and not-a-number.
    if (a == 0)
        return p;
    p.xe = -b / (2 * a);
    p.ye = (a * p.xe + b) * p.xe + y0;
    const double discriminant = b * b - 4 * a * y0;
    if (discriminant < 0)
        return p;
    const double dx = std::sqrt(discriminant) / (2 * std::abs(a));
    p.z1 = p.xe - dx;
    p.z2 = p.xe + dx;
    if (std::abs(p.z1) <= 1)
        ++p.roots;
    if (std::abs(p.z2) <= 1)
        ++p.roots;
    if (p.z1 < -1)
        p.z1 = p.z2;
    return p;
}

RiseSetRecord eventsForDate(Body body, float day, double zone, double longitude, double latitude,
                            double sinH0) {
    // The UT instant of the local midnight, so that the hours below count local time.
    const double mjd0 = double(day) - zone / 24;
    const double cosLatitude = std::cos(latitude * kRiseSetRadiansPerDegree);
    const double sinLatitude = std::sin(latitude * kRiseSetRadiansPerDegree);
    const auto y = [&](double hour) {
        return sinAlt(body, mjd0, hour, longitude, cosLatitude, sinLatitude) - sinH0;
    };

    const double atMidnight = y(0);
    double ym = atMidnight;
    bool rises = false, sets = false;
    double rise = 0, set = 0;
    for (int hour = 1; hour <= 23 && !(rises && sets); hour += 2) {
        const double y0 = y(hour);
        const double yp = y(hour + 1);
        const Parabola p = quad(ym, y0, yp);
        if (p.roots == 1) {
            if (ym < 0) {
                rise = hour + p.z1;
                rises = true;
            } else {
                set = hour + p.z1;
                sets = true;
            }
        } else if (p.roots == 2) {
            rise = hour + (p.ye < 0 ? p.z2 : p.z1);
            set = hour + (p.ye < 0 ? p.z1 : p.z2);
            rises = sets = true;
        }
        ym = yp;
    }

    RiseSetRecord record;
    if (rises || sets) {
        record.rise = rises ? rise : RiseSetNoRise;
        record.set = sets ? set : RiseSetNoSet;
    } else if (body == Body::Moon) {
        record.rise = RiseSetUpAllDay;
        record.set = RiseSetDownAllDay;
    } else if (atMidnight > 0) {
        record.rise = record.set = RiseSetUpAllDay;
        record.status = RiseSetStatusUpAllDay;
    } else {
        record.rise = record.set = RiseSetDownAllDay;
        record.status = RiseSetStatusDownAllDay;
    }
    return record;
}

} // namespace

float mjd(int day, int month, int year, int hour) {
    if (month <= 2) {
        month += 12;
        year -= 1;
    }
    const int days =
        365 * year - 679004 + year / 400 - year / 100 + year / 4 + int(30.6001 * (month + 1)) + day;
    return float(days) + float(hour) / 24;
}

RiseSetRecord sunEventsForDate(float day, double zone, double longitude, double latitude, double sinH0) {
    return eventsForDate(Body::Sun, day, zone, longitude, latitude, sinH0);
}

RiseSetRecord moonEventsForDate(float day, double zone, double longitude, double latitude) {
    return eventsForDate(Body::Moon, day, zone, longitude, latitude, kMoonriseAltitudeSine);
}

double sunTransitForDate(float day, double zone, double longitude) {
    const double mjd0 = double(day) - zone / 24;
    // The sun's hour angle runs at one turn per solar day, so stepping back by it lands on the
    // meridian; the sun's slow drift in right ascension is caught by a second and third pass. The
    // transit nearest local noon is taken, which lies within the day for every zone in use.
    double hour = 12;
    for (int pass = 0; pass < 3; ++pass) {
        const double d = daysFromJ2000(mjd0, hour);
        const Equatorial sun = miniSun(d / 36525);
        const double hourAngle = std::remainder(localSiderealTime(d, longitude) - sun.rightAscension, 24.0);
        hour -= hourAngle;
    }
    return hour;
}

} // namespace OXT_NS
