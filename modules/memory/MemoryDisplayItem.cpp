#include "MemoryDisplayItem.h"

#include "DisplayModeList.h"

#include <cmath>

namespace OXT_NS {

namespace {

// The placements and where the next item would start.
struct Layout {
    QList<MemoryDisplayPlacement> placements;
    int end = 0;
};

Layout layout(const MemoryDisplaySettings& settings) {
    Layout result;
    int& x = result.end;
    for (const int code : displayModeCodes(settings.displayMode)) {
        switch (code) {
        case MemoryDisplayLabel:
            result.placements.append({MemoryDisplayLabel, x});
            x += kMemoryLabelWidth;
            break;
        case MemoryDisplayHistoryGraph:
            result.placements.append({MemoryDisplayHistoryGraph, x});
            x += settings.graphWidth + kMemoryGraphMargin;
            break;
        case MemoryDisplayVerticalBar:
            result.placements.append({MemoryDisplayVerticalBar, x});
            x += kMemoryVerticalBarWidth;
            break;
        case MemoryDisplayPercentage:
            result.placements.append({MemoryDisplayPercentage, x});
            // Whatever the text, the next item starts where "100%" would end.
            x = int(std::floor(x + settings.percentageWidth + kMemoryPercentageMargin));
            break;
        case MemoryDisplayUsedFree:
            result.placements.append({MemoryDisplayUsedFree, x});
            x += (settings.showUFLabel ? kMemoryUsedFreeLabelWidth : 0) + kMemoryUsedFreeWidth;
            break;
        case MemoryDisplayPie: {
            // As the first item the pie keeps one point clear of the view's edge.
            const int at = x == 0 ? 1 : x;
            result.placements.append({MemoryDisplayPie, at});
            x = at + kMemoryPieWidth;
            break;
        }
        default:
            break;
        }
    }
    return result;
}

} // namespace

QList<MemoryDisplayPlacement> memoryDisplayPlacements(const MemoryDisplaySettings& settings) {
    return layout(settings).placements;
}

double memoryDisplayWidth(const MemoryDisplaySettings& settings) {
    const int end = layout(settings).end;
    // Every item leaves a gap of 4 after it; the last one needs none.
    return end > 0 ? end - 4 : 8;
}

} // namespace OXT_NS
