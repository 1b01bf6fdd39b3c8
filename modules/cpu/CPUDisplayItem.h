#pragma once

// The items of the CPU module's menu-bar view and where they go. "CPUDisplayMode" lists item
// codes joined by "," from left to right; the view shows them once for the averaged CPU or once
// per processor, repeated as a set or grouped by kind. The layout is worked out here from plain
// values, so that the view's width and its drawing always agree.

#include "OXTNamespace.h"

#include "DisplayModeList.h"

#include <QList>
#include <QString>

namespace OXT_NS {

enum CPUDisplayItem : int {
    CPUDisplayHistoryGraph = 0,
    CPUDisplayVerticalBar = 1,
    CPUDisplayPercentage = 2,
    CPUDisplayPie = 3,
    CPUDisplayLabel = 100,
};

// Widths the view reserves besides the history graph's and the percentage's.
constexpr double kCPULabelWidth = 11;
constexpr double kCPUVerticalBarWidth = 13;
constexpr double kCPUPieWidth = 22;
// A history graph of width w takes w + 6; a percentage the width of "100%" + 4.
constexpr double kCPUGraphMargin = 6;
constexpr double kCPUPercentageMargin = 4;

// The "CPUGraphWidth" as drawn: kept within what the live history holds, like every
// menu-bar history graph.
constexpr int kCPUMaximumGraphWidth = kMaximumMenubarGraphWidth;
inline int clampedCPUGraphWidth(qint64 storedWidth) {
    return clampedMenubarGraphWidth(storedWidth);
}

// Averaged CPU rather than one processor.
constexpr int kCPUAveraged = -1;

struct CPUDisplaySettings {
    QString displayMode = QStringLiteral("100,0"); // "CPUDisplayMode"
    bool multiple = true;                          // "CPUMultiple"
    bool groupItems = false;                       // "CPUGroupItems"
    bool limitHistoryGraph = false;                // "CPULimitHistoryGraph"
    int graphWidth = 30;                           // "CPUGraphWidth", clamped
    double percentageWidth = 0;                    // width of "100%" in the percentage attributes
    int processors = 1;                            // the CPU collector's processor count
};

// One item to draw: its code, its left edge and the processor it shows (kCPUAveraged for the
// averaged CPU, and for the label, which shows no processor).
struct CPUDisplayPlacement {
    int item = CPUDisplayLabel;
    double x = 0;
    int core = kCPUAveraged;

    bool operator==(const CPUDisplayPlacement&) const = default;
};

// How many sets of items the view shows: 1 averaged, else one per processor.
int cpuDisplayPasses(const CPUDisplaySettings& settings);
// The view's width: the items' widths less the gap after the last, or 8 when nothing shows.
double cpuDisplayWidth(const CPUDisplaySettings& settings);
// The items in drawing order, left to right; codes that are not items are left out.
QList<CPUDisplayPlacement> cpuDisplayPlacements(const CPUDisplaySettings& settings);

} // namespace OXT_NS
