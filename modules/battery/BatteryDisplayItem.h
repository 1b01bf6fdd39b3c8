#pragma once

// The items of the battery module's menu-bar view and where they go, worked out from plain
// values so that the width the bar reserves and the drawing always agree. Every battery and UPS
// of the collector draws its own list of items, side by side in list order.

#include "OXTNamespace.h"

#include <QList>

namespace OXT_NS {

enum BatteryDisplayItem : int {
    BatteryDisplayPercentage = 0,
    BatteryDisplayTime = 1,
    BatteryDisplayMonoHorizontal = 2,
    BatteryDisplayMonoVertical = 3,
    BatteryDisplayColorHorizontal = 4,
    BatteryDisplayColorVertical = 5,
    BatteryDisplayLabel = 100,
};

// What each item advances; a text takes its width + 7, truncated.
constexpr int kBatteryLabelWidth = 11;
constexpr int kBatteryHorizontalWidth = 25;
constexpr int kBatteryVerticalWidth = 15;
constexpr int kBatteryTextMargin = 7;
// The symbol shown when the collector has no item at all.
constexpr int kBatteryNoBatteryWidth = 15;
// The width of a view that draws nothing.
constexpr double kBatteryMinimumWidth = 8;

// One battery's items, with the widths its two texts take in their attributes.
struct BatteryDisplayGroup {
    QList<int> codes;
    double percentageTextWidth = 0;
    double timeTextWidth = 0;
};

struct BatteryDisplayPlacement {
    int battery = 0; // index into the groups
    int item = BatteryDisplayLabel;
    int x = 0;
    bool operator==(const BatteryDisplayPlacement&) const = default;
};

struct BatteryDisplayLayout {
    QList<BatteryDisplayPlacement> placements;
    // The no-battery symbol is drawn at noBatteryX.
    bool noBattery = false;
    int noBatteryX = 0;
    double width = kBatteryMinimumWidth;
};

// `collectorEmpty`: the collector has no item at all (not even a device battery), which is
// when the no-battery symbol shows.
BatteryDisplayLayout batteryDisplayLayout(const QList<BatteryDisplayGroup>& groups, bool collectorEmpty);

} // namespace OXT_NS
