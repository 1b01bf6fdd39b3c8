// The network menu-bar view's layout from plain values: widths and the items' places, and the
// graph's column heights.

#include "NetworkDisplayItem.h"

#include <gtest/gtest.h>

#include <limits>

using namespace oxt;

namespace {

NetworkDisplaySettings settings(const QString& mode, int decimalLevel = 1, int graphWidth = 30) {
    NetworkDisplaySettings s;
    s.displayMode = mode;
    s.decimalLevel = decimalLevel;
    s.graphWidth = graphWidth;
    return s;
}

} // namespace

TEST(NetworkDisplayItem, Widths) {
    struct Case {
        const char* mode;
        int level, graph;
        double width;
    };
    const Case cases[] = {
        {"", 1, 30, 8},       {"100", 1, 30, 8},     {"100,0", 1, 30, 61},    {"100,0", 0, 30, 53},
        {"100,0", 2, 30, 69}, {"0", 1, 30, 50},      {"1", 1, 30, 30},        {"1", 1, 50, 50},
        {"2", 1, 30, 8},      {"2,2", 1, 30, 18},    {"100,0,1,2", 1, 30, 106}, {"7,100,42", 1, 30, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(networkDisplayWidth(settings(c.mode, c.level, c.graph)), c.width) << c.mode;
}

TEST(NetworkDisplayItem, ItemsAreDrawnLeftToRightAndUnknownCodesSkipped) {
    const QList<NetworkDisplayPlacement> placements = networkDisplayPlacements(settings("2,9,0,1,100", 0, 20));
    const QList<NetworkDisplayPlacement> expected{
        {NetworkDisplayDots, 0}, {NetworkDisplayRates, 11}, {NetworkDisplayGraph, 57}, {NetworkDisplayLabel, 81}};
    EXPECT_EQ(placements, expected);
}

TEST(NetworkDisplayItem, ColumnHeights) {
    // Never below 1, never above the band; the list's end counts as 0; a peak of 0 as 1.
    EXPECT_EQ(networkColumnHeights({0, 50, 100, 200}, 100, 6, 8, 8), QList<int>({1, 4, 8, 8, 1, 1}));
    EXPECT_EQ(networkColumnHeights({0, 0}, 0, 2, 8, 8), QList<int>({1, 1}));
    EXPECT_EQ(networkColumnHeights({std::numeric_limits<double>::infinity(), -3}, 0, 2, 8, 8),
              QList<int>({1, 1}));
    // The outline's band: 18 steps, at most 17.
    EXPECT_EQ(networkColumnHeights({100, 50}, 100, 2, 18, 17), QList<int>({17, 9}));
}
