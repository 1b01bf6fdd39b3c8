/*
 * Places the menu-bar items from left to right in one pass, carrying a single x across all
 * batteries, so each item starts where the advances before it end. It reads no preferences or
 * fonts; the caller passes in the text widths.
 */
#include "BatteryDisplayItem.h"

#include <algorithm>

namespace OXT_NS {

BatteryDisplayLayout batteryDisplayLayout(const QList<BatteryDisplayGroup>& groups, bool collectorEmpty) {
    BatteryDisplayLayout layout;
    int x = 0;
    for (int battery = 0; battery < groups.size(); ++battery) {
        const BatteryDisplayGroup& group = groups[battery];
        for (int code : group.codes) {
            int advance = 0;
            switch (code) {
            case BatteryDisplayLabel:
                advance = kBatteryLabelWidth;
                break;
            case BatteryDisplayPercentage:
                advance = int(group.percentageTextWidth + kBatteryTextMargin);
                break;
            case BatteryDisplayTime:
                // A text 30.6 wide advances by 37: the sum 37.6 is truncated.
                advance = int(group.timeTextWidth + kBatteryTextMargin);
                break;
            case BatteryDisplayMonoHorizontal:
            case BatteryDisplayColorHorizontal:
                advance = kBatteryHorizontalWidth;
                break;
            case BatteryDisplayMonoVertical:
            case BatteryDisplayColorVertical:
                advance = kBatteryVerticalWidth;
                break;
            default:
                continue; // draws nothing, takes no room
            }
            layout.placements.append({battery, code, x});
            x += advance;
        }
    }
    // An empty collector gives width 15 - 4 = 11. Groups without items in a collector that has
    // some give no symbol and the minimum 8.
    if (collectorEmpty) {
        layout.noBattery = true;
        layout.noBatteryX = x;
        x += kBatteryNoBatteryWidth;
    }
    // The gap after the last item is not the view's.
    layout.width = std::max(double(x > 0 ? x - 4 : x), kBatteryMinimumWidth);
    return layout;
}

} // namespace OXT_NS
