#pragma once

// The moon's phase: its age and lit fraction at an instant, the named phase the menus show, and
// the instants of the coming new moons, quarters and full moons. Pure computations on instants
// given as seconds since 1970 (UTC); the local time zone plays no part.

#include "OXTNamespace.h"

#include <QString>

#include <vector>

namespace OXT_NS {

enum MoonPhaseIndex : int {
    MoonPhaseNew = 0,
    MoonPhaseWaxingCrescent = 1,
    MoonPhaseFirstQuarter = 2,
    MoonPhaseWaxingGibbous = 3,
    MoonPhaseFull = 4,
    MoonPhaseWaningGibbous = 5,
    MoonPhaseLastQuarter = 6,
    MoonPhaseWaningCrescent = 7,
};

// The synodic month, new moon to new moon, in days.
inline constexpr double kSynodicMonth = 29.53058868;

// One coming principal phase.
struct MoonPhaseEntry {
    int phase = MoonPhaseNew; // MoonPhaseNew, MoonPhaseFirstQuarter, MoonPhaseFull or MoonPhaseLastQuarter
    double time = 0;          // seconds since 1970 of the instant
};

// The phase at `date` (seconds since 1970); writes the moon's age (days since new moon) and its
// illuminated fraction (0 to 1). A principal phase shows from its instant on, even while the
// lunation fraction still reads just short of it.
MoonPhaseIndex currentPhase(double& age, double& illumination, double date);

// The named phase of a lunation fraction (0 new, 0.25 first quarter, 0.5 full, 0.75 last
// quarter): a principal phase holds for a quarter of a hundredth past its fraction.
MoonPhaseIndex moonPhaseIndexOfFraction(double fraction);

class MoonData {
public:
    static MoonData& sharedMoon();

    // The next `count` principal phases after `date`, in time order.
    std::vector<MoonPhaseEntry> findNextPhases(int count, double date) const;
    // The English name of a phase ("New Moon" ... "Waning Crescent"), empty for any other index.
    // Callers translate it with the table "time".
    QString nameOfPhase(int index) const;
};

} // namespace OXT_NS
