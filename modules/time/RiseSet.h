#pragma once

// Rise and set of the sun and the moon over one local day, for the world clocks. Pure
// computations: a place, a day and a zone offset in, hours of local time out; nothing is kept
// between calls, and any thread may call them.
//
// Latitude is in degrees, north positive; longitude in degrees, east positive; a zone offset is
// the local time's offset from UTC in hours, east positive, and may be fractional. Hours count
// from the local midnight that starts the day (0 to 24).

#include "OXTNamespace.h"

#include <optional>

namespace OXT_NS {

// What "rise" and "set" hold when there is no hour to give (whole numbers, never an hour).
inline constexpr double RiseSetNoRise = -1;     // the body does not rise that day
inline constexpr double RiseSetNoSet = -2;      // it does not set that day
inline constexpr double RiseSetUpAllDay = -3;   // the sun is up all day (in both); the moon neither
                                                // rises nor sets ("rise")
inline constexpr double RiseSetDownAllDay = -4; // the sun is down all day (in both); the moon neither
                                                // rises nor sets ("set")

// "status" of a sun that neither rises nor sets.
enum RiseSetStatus : int {
    RiseSetStatusUpAllDay = 0,
    RiseSetStatusDownAllDay = 1,
};

// One body's rise and set of one local day: each an hour after local midnight or a sentinel.
struct RiseSetRecord {
    double rise = RiseSetNoRise;
    double set = RiseSetNoSet;
    // The sun only, and only on a day it neither rises nor sets.
    std::optional<int> status;
};

// Sines of the altitudes at which the events happen (the centre of the body crossing them).
inline constexpr double kSunriseAltitudeSine = -0.01453808048588594;      // -0.833 degrees
inline constexpr double kCivilTwilightAltitudeSine = -0.1045284631486492; // -6 degrees
inline constexpr double kMoonriseAltitudeSine = 0.00232710356629117;      // +8 arc minutes

// Modified Julian Date of a Gregorian calendar date (month 1 to 12) at a whole hour; callers pass
// hour 0 for the day itself. Dates before October 1582 are outside its range.
float mjd(int day, int month, int year, int hour);

// The sun's rise and set on the local day that starts at the local midnight of `day` (an mjd()
// value), with the event altitude given as its sine (kSunriseAltitudeSine, or
// kCivilTwilightAltitudeSine for twilight).
RiseSetRecord sunEventsForDate(float day, double zone, double longitude, double latitude, double sinH0);

// The moon's rise and set on that local day. A day on which the moon neither rises nor sets gives
// "rise" RiseSetUpAllDay and "set" RiseSetDownAllDay and no status, whatever its altitude.
RiseSetRecord moonEventsForDate(float day, double zone, double longitude, double latitude);

// The hour of local time at which the sun crosses the meridian on that local day: solar noon.
// Unlike the midpoint of rise and set it holds on days whose sunset falls after midnight.
double sunTransitForDate(float day, double zone, double longitude);

} // namespace OXT_NS
