#include "CPUDisplayItem.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

constexpr int A = kCPUAveraged;
constexpr int G = CPUDisplayHistoryGraph;
constexpr int B = CPUDisplayVerticalBar;
constexpr int T = CPUDisplayPercentage;
constexpr int P = CPUDisplayPie;
constexpr int L = CPUDisplayLabel;

// "100%" in the default 13-point percentage font is about this wide; the fraction shows where
// the drawing takes the integer part.
constexpr double kPercentWidth = 30.5;

struct LayoutCase {
    const char* name;
    QString mode;
    bool multiple;
    bool grouped;
    bool limit;
    int processors;
    double width;
    QList<CPUDisplayPlacement> placements;
};

CPUDisplaySettings settingsOf(const LayoutCase& c) {
    CPUDisplaySettings s;
    s.displayMode = c.mode;
    s.multiple = c.multiple;
    s.groupItems = c.grouped;
    s.limitHistoryGraph = c.limit;
    s.processors = c.processors;
    s.graphWidth = 30;
    s.percentageWidth = kPercentWidth;
    return s;
}

std::string describe(const QList<CPUDisplayPlacement>& placements) {
    std::string out;
    for (const auto& p : placements)
        out += "{" + std::to_string(p.item) + " @" + std::to_string(p.x) + " core " + std::to_string(p.core) +
               "} ";
    return out;
}

class CPUDisplayLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(CPUDisplayLayout, WidthAndDrawOrder) {
    const LayoutCase& c = GetParam();
    const CPUDisplaySettings s = settingsOf(c);
    EXPECT_DOUBLE_EQ(cpuDisplayWidth(s), c.width);
    const auto placements = cpuDisplayPlacements(s);
    EXPECT_EQ(placements, c.placements) << describe(placements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CPUDisplayLayout,
    testing::Values(
        // The defaults: label, then the graph of the last 31 samples; 11 + 30 + 6 - 4.
        LayoutCase{"defaults", "100,0", true, false, false, 1, 43, {{L, 0, A}, {G, 11, A}}},
        // Nothing listed: 8 points wide, nothing drawn; with processors too.
        LayoutCase{"empty", "", true, false, false, 1, 8, {}},
        LayoutCase{"emptyPerProcessor", "", false, true, false, 4, 8, {}},
        // Graph and text per processor, repeated as a set; each text reserves "100%" + 4 and the
        // next item starts at the integer part.
        LayoutCase{"ungrouped4",
                   "0,2",
                   false,
                   false,
                   false,
                   4,
                   4 * 36 + 4 * (kPercentWidth + 4) - 4,
                   {{G, 0, 0},
                    {T, 36, 0},
                    {G, 70, 1},
                    {T, 106, 1},
                    {G, 140, 2},
                    {T, 176, 2},
                    {G, 210, 3},
                    {T, 246, 3}}},
        // Grouped by kind: four graphs, then four texts.
        LayoutCase{"grouped4",
                   "0,2",
                   false,
                   true,
                   false,
                   4,
                   4 * 36 + 4 * (kPercentWidth + 4) - 4,
                   {{G, 0, 0},
                    {G, 36, 1},
                    {G, 72, 2},
                    {G, 108, 3},
                    {T, 144, 0},
                    {T, 178, 1},
                    {T, 212, 2},
                    {T, 246, 3}}},
        // One averaged graph only, then the bars of the four processors, either way; the graph
        // is counted once.
        LayoutCase{"limitGrouped",
                   "0,1",
                   false,
                   true,
                   true,
                   4,
                   36 + 4 * 13 - 4,
                   {{G, 0, A}, {B, 36, 0}, {B, 49, 1}, {B, 62, 2}, {B, 75, 3}}},
        LayoutCase{"limitUngrouped",
                   "0,1",
                   false,
                   false,
                   true,
                   4,
                   36 + 4 * 13 - 4,
                   {{G, 0, A}, {B, 36, 0}, {B, 49, 1}, {B, 62, 2}, {B, 75, 3}}},
        // Averaged with the limit: the same as without it.
        LayoutCase{"limitAveraged", "0,3", true, false, true, 4, 36 + 22 - 4, {{G, 0, A}, {P, 36, A}}},
        // The label is drawn and counted once, wherever it is listed and however many sets.
        LayoutCase{"labelTwice", "100,1,100", true, false, false, 1, 11 + 13 - 4, {{L, 0, A}, {B, 11, A}}},
        LayoutCase{"labelPerProcessor",
                   "100,3",
                   false,
                   false,
                   false,
                   2,
                   11 + 2 * 22 - 4,
                   {{L, 0, A}, {P, 11, 0}, {P, 33, 1}}},
        LayoutCase{"labelGrouped",
                   "1,100",
                   false,
                   true,
                   false,
                   2,
                   2 * 13 + 11 - 4,
                   {{B, 0, 0}, {B, 13, 1}, {L, 26, A}}},
        // Unknown codes take no room; empty entries are no codes, so the processors of the
        // later sets stay right.
        LayoutCase{"unknownAndEmpty",
                   "0,,7,2,",
                   false,
                   false,
                   false,
                   2,
                   2 * 36 + 2 * (kPercentWidth + 4) - 4,
                   {{G, 0, 0}, {T, 36, 0}, {G, 70, 1}, {T, 106, 1}}},
        // Per-processor mode without processors (a failed reading) shows nothing.
        LayoutCase{"noProcessors", "100,0", false, false, false, 0, 8, {}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(CPUDisplayLayout, GraphWidthFollowsTheSetting) {
    CPUDisplaySettings s;
    s.displayMode = QStringLiteral("0,1");
    s.graphWidth = 50;
    EXPECT_DOUBLE_EQ(cpuDisplayWidth(s), 56 + 13 - 4);
    EXPECT_EQ(cpuDisplayPlacements(s), (QList<CPUDisplayPlacement>{{G, 0, A}, {B, 56, A}}));
}

// The graph reads w + 1 of the 602 live entries: a stored width past 601 is held at 601, and a
// negative one at 0.
TEST(CPUDisplayLayout, GraphWidthIsClampedToTheBuffers) {
    EXPECT_EQ(clampedCPUGraphWidth(30), 30);
    EXPECT_EQ(clampedCPUGraphWidth(601), 601);
    EXPECT_EQ(clampedCPUGraphWidth(602), 601);
    EXPECT_EQ(clampedCPUGraphWidth(100000), 601);
    EXPECT_EQ(clampedCPUGraphWidth(-40), 0);
}

} // namespace
