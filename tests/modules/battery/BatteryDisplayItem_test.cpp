/*
 * Checks on plain numbers, with no widget or font, how batteryDisplayLayout turns groups of item
 * codes and measured text widths into a total width and the x of each placed item.
 */
#include "BatteryDisplayItem.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

TEST(BatteryDisplayLayout, WidthsOfTheItems) {
    struct Case {
        const char* what;
        QList<BatteryDisplayGroup> groups;
        bool empty;
        double width;
    };
    const Case cases[] = {
        // 25 for the symbol, the truncated text width + 7, less the last gap of 4.
        {"symbol and time", {{{2, 1}, 20, 26.6}}, false, 25 + 33 - 4},
        {"a battery and a UPS side by side", {{{3, 0}, 30.9, 0}, {{4}, 0, 0}}, false, 15 + 37 + 25 - 4},
        {"the label and a code that is no item", {{{100, 9, 5}, 0, 0}}, false, 11 + 15 - 4},
        {"an empty list", {{{}, 0, 0}}, false, 8},
        {"only device batteries", {}, false, 8},
        {"nothing at all: the no-battery symbol", {}, true, 11},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(batteryDisplayLayout(c.groups, c.empty).width, c.width) << c.what;
}

TEST(BatteryDisplayLayout, PlacesTheGroupsInOrder) {
    // A placement holds the group's index, the item's code and its x, the sum of the widths before
    // it: the time starts at 25, and its 26.6 + 7 truncates to 33, so the second group starts at
    // 58.
    const BatteryDisplayLayout layout = batteryDisplayLayout({{{2, 1}, 0, 26.6}, {{0}, 30, 0}}, false);
    EXPECT_EQ(layout.placements, (QList<BatteryDisplayPlacement>{{0, 2, 0}, {0, 1, 25}, {1, 0, 58}}));
    EXPECT_FALSE(layout.noBattery);
    const BatteryDisplayLayout none = batteryDisplayLayout({}, true);
    EXPECT_TRUE(none.noBattery);
    EXPECT_EQ(none.noBatteryX, 0);
}

} // namespace
