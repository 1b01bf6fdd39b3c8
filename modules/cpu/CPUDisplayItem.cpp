/*
 * Works out the width and the item positions of the CPU bar view from a settings value alone, with
 * no state kept between calls. Both calculations start from the same parsed codes and the same
 * number of passes, and both count the label once and a limited history graph for the first
 * processor only. A change to an item's width or to these rules therefore has to be made in both
 * functions.
 */
#include "CPUDisplayItem.h"

#include <algorithm>
#include <cmath>

namespace OXT_NS {

// A negative processor count gives no passes, hence no placements and a width of 8.
int cpuDisplayPasses(const CPUDisplaySettings& settings) {
    return settings.multiple ? 1 : std::max(0, settings.processors);
}

// With "100,0" and a graph width of 30, the averaged view takes 11 + 36 - 4 = 43. Two processors
// take 11 + 36 + 36 - 4 = 79, or 43 again when the history graph is limited.
double cpuDisplayWidth(const CPUDisplaySettings& settings) {
    const QList<int> codes = displayModeCodes(settings.displayMode);
    const int passes = cpuDisplayPasses(settings);
    double total = 0;
    bool label = false;
    for (int pass = 0; pass < passes; ++pass) {
        for (const int code : codes) {
            switch (code) {
            case CPUDisplayLabel:
                if (!label)
                    total += kCPULabelWidth;
                label = true;
                break;
            case CPUDisplayHistoryGraph:
                if (!(settings.limitHistoryGraph && pass > 0))
                    total += settings.graphWidth + kCPUGraphMargin;
                break;
            case CPUDisplayVerticalBar:
                total += kCPUVerticalBarWidth;
                break;
            case CPUDisplayPercentage:
                total += settings.percentageWidth + kCPUPercentageMargin;
                break;
            case CPUDisplayPie:
                total += kCPUPieWidth;
                break;
            default:
                break;
            }
        }
    }
    // Every item leaves a gap of 4 after it; the last one needs none.
    return total > 0 ? total - 4 : 8;
}

QList<CPUDisplayPlacement> cpuDisplayPlacements(const CPUDisplaySettings& settings) {
    const QList<int> codes = displayModeCodes(settings.displayMode);
    const int passes = cpuDisplayPasses(settings);
    const bool grouped = settings.groupItems;

    // Grouped: each code once per processor (0,0,0,0,2,2,2,2); else the whole set per processor.
    QList<int> drawList;
    if (grouped) {
        for (const int code : codes)
            for (int pass = 0; pass < passes; ++pass)
                drawList.append(code);
    } else {
        for (int pass = 0; pass < passes; ++pass)
            drawList.append(codes);
    }

    QList<CPUDisplayPlacement> placements;
    int counter = 0;
    int processor = 0;
    double x = 0;
    bool label = false;
    // With codes 0 and 2 and four processors, a grouped list starts again at processor 0 on the
    // fifth entry. Ungrouped, the processor goes up after every second entry.
    for (const int code : drawList) {
        // The counter finds where the next processor's items begin.
        if (grouped) {
            if (counter == passes) {
                counter = 0;
                processor = 0;
            }
        } else if (counter == codes.size()) {
            counter = 0;
            processor += 1;
        }
        if (code == CPUDisplayLabel && !label) {
            placements.append({CPUDisplayLabel, x, kCPUAveraged});
            x += kCPULabelWidth;
            label = true;
        }
        // Counted before the switch because a skipped graph leaves the loop body early. The
        // counter must still reach the number of passes, or the next kind would not start at
        // processor 0.
        counter += 1;

        const int core = settings.multiple ? kCPUAveraged : processor;
        switch (code) {
        case CPUDisplayHistoryGraph:
            // Only the first set shows the averaged graph; the others leave no room for it.
            if (settings.limitHistoryGraph && processor > 0)
                continue;
            placements.append({CPUDisplayHistoryGraph, x, settings.limitHistoryGraph ? kCPUAveraged : core});
            x += settings.graphWidth + kCPUGraphMargin;
            break;
        case CPUDisplayVerticalBar:
            placements.append({CPUDisplayVerticalBar, x, core});
            x += kCPUVerticalBarWidth;
            break;
        case CPUDisplayPie:
            placements.append({CPUDisplayPie, x, core});
            x += kCPUPieWidth;
            break;
        case CPUDisplayPercentage:
            // Rounding down starts the next item on a whole point: from x 11, with "100%" 27.3
            // wide, 42.3 becomes 42.
            placements.append({CPUDisplayPercentage, x, core});
            // Whatever the text, the next item starts where "100%" would end.
            x = std::floor(x + settings.percentageWidth + kCPUPercentageMargin);
            break;
        default:
            break;
        }
        if (grouped)
            processor += 1;
    }
    return placements;
}

} // namespace OXT_NS
