/*
 * Turns the display settings into item positions and a total width, and rates into column heights.
 * Both public layout functions run the same layout(), so the width matches the placements.
 */
#include "NetworkDisplayItem.h"

#include "DisplayModeList.h"

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

struct Layout {
    QList<NetworkDisplayPlacement> placements;
    int end = 0;
};

// `x` is a reference to result.end, so the running position is also the final one. For "100,0" at
// decimal level 1 the label sits at 0, the rates at 11, and the end is 11 + 50 + 4 = 65.
Layout layout(const NetworkDisplaySettings& settings) {
    Layout result;
    int& x = result.end;
    for (const int code : displayModeCodes(settings.displayMode)) {
        switch (code) {
        case NetworkDisplayLabel:
            result.placements.append({NetworkDisplayLabel, x});
            x += kNetworkLabelWidth;
            break;
        case NetworkDisplayRates:
            result.placements.append({NetworkDisplayRates, x});
            x += networkTextBoxWidth(settings.decimalLevel) + kNetworkItemGap;
            break;
        case NetworkDisplayDots:
            result.placements.append({NetworkDisplayDots, x});
            x += kNetworkDotsWidth;
            break;
        case NetworkDisplayGraph:
            result.placements.append({NetworkDisplayGraph, x});
            x += settings.graphWidth + kNetworkItemGap;
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace

int networkTextBoxWidth(int decimalLevel) {
    return decimalLevel == 0 ? 42 : decimalLevel == 1 ? 50 : 58;
}

double networkDisplayWidth(const NetworkDisplaySettings& settings) {
    int end = layout(settings).end;
    // Drops the gap after the last item: 65 becomes 61. With no items the end is 0 and the minimum
    // of 8 applies.
    if (end > 0)
        end -= kNetworkItemGap;
    return std::max(end, 8);
}

QList<NetworkDisplayPlacement> networkDisplayPlacements(const NetworkDisplaySettings& settings) {
    return layout(settings).placements;
}

QList<int> networkColumnHeights(const QList<double>& values, double peak, int width, int scale, int highest) {
    QList<int> heights;
    if (peak == 0)
        peak = 1;
    for (int i = 0; i < width; ++i) {
        const double value = i < values.size() ? values[i] : 0;
        const double k = std::floor(value / peak * scale);
        // Clamped while still a double, since casting one outside int's range is undefined.
        // `highest` must be at least 1 for the clamps to be valid.
        const int height = std::isfinite(k) ? int(std::clamp(k, -1.0, double(highest))) : 0;
        heights.append(std::clamp(height, 1, highest));
    }
    return heights;
}

} // namespace OXT_NS
