#include "MemoryDisplayItem.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

constexpr int G = MemoryDisplayHistoryGraph;
constexpr int B = MemoryDisplayVerticalBar;
constexpr int T = MemoryDisplayPercentage;
constexpr int U = MemoryDisplayUsedFree;
constexpr int P = MemoryDisplayPie;
constexpr int L = MemoryDisplayLabel;

// "100%" in the default 13-point percentage font is about this wide; the fraction shows where
// the layout takes the integer part.
constexpr double kPercentWidth = 30.5;

struct LayoutCase {
    const char* name;
    QString mode;
    int graphWidth;
    bool label;
    double width;
    QList<MemoryDisplayPlacement> placements;
};

std::string describe(const QList<MemoryDisplayPlacement>& placements) {
    std::string out;
    for (const auto& p : placements)
        out += "{" + std::to_string(p.item) + " @" + std::to_string(p.x) + "} ";
    return out;
}

class MemoryDisplayLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(MemoryDisplayLayout, WidthAndDrawOrder) {
    const LayoutCase& c = GetParam();
    MemoryDisplaySettings s;
    s.displayMode = c.mode;
    s.graphWidth = c.graphWidth;
    s.showUFLabel = c.label;
    s.percentageWidth = kPercentWidth;
    EXPECT_DOUBLE_EQ(memoryDisplayWidth(s), c.width);
    const auto placements = memoryDisplayPlacements(s);
    EXPECT_EQ(placements, c.placements) << describe(placements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryDisplayLayout,
    testing::Values(
        // The defaults: 11 + 13 - 4, the bar right after the label.
        LayoutCase{"defaults", "100,1", 30, true, 20, {{L, 0}, {B, 11}}},
        // The pie alone keeps a point clear of the edge; after the label it does not.
        LayoutCase{"pieAlone", "6", 30, true, 19, {{P, 1}}},
        LayoutCase{"labelPie", "100,6", 30, true, 29, {{L, 0}, {P, 11}}},
        LayoutCase{"twoPies", "6,6", 30, true, 41, {{P, 1}, {P, 23}}},
        // Nothing that is an item: 8 points, nothing drawn.
        LayoutCase{"empty", "", 30, true, 8, {}}, LayoutCase{"noItems", "4,5,7,abc", 30, true, 8, {}},
        // A graph of width 30 takes 36.
        LayoutCase{"graph", "0", 30, true, 32, {{G, 0}}},
        LayoutCase{"labelGraph", "100,0", 30, true, 43, {{L, 0}, {G, 11}}},
        // The text reserves "100%" + 4 and the next item starts at the integer part.
        LayoutCase{"percentLabel", "2,100", 30, true, 41, {{T, 0}, {L, 34}}},
        // The used/free text: 56 with its labels, 44 without.
        LayoutCase{"usedFreeLabelled", "100,3", 30, true, 63, {{L, 0}, {U, 11}}},
        LayoutCase{"usedFreePlain", "3,1", 30, false, 53, {{U, 0}, {B, 44}}},
        // Empty entries are skipped; every label occurrence is drawn.
        LayoutCase{"gapsAndLabels", "100,,100,1", 30, true, 31, {{L, 0}, {L, 11}, {B, 22}}},
        // Everything: 11, 36, 13, floor(30.5 + 4), 56, 22.
        LayoutCase{"everything",
                   "100,0,1,2,3,6",
                   30,
                   true,
                   168,
                   {{L, 0}, {G, 11}, {B, 47}, {T, 60}, {U, 94}, {P, 150}}},
        // The widest graph the live history allows.
        LayoutCase{"widestGraph", "0", 601, true, 603, {{G, 0}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

} // namespace
