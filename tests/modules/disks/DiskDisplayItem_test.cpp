/*
 * Checks how a comma-separated mode string and a list of volume keys become a row of items in the
 * bar. The settings go through diskDisplayPlacements, which yields the items in drawing order with
 * their x, and through diskDisplayWidth, which yields the room they need. chosenDiskVolumes is
 * tested apart: it settles which keys such a list holds, from the preference, the root volume and
 * the known keys. Both the placements and the choice treat unknown keys differently when a known
 * one stands beside them.
 */
#include "DiskDisplayItem.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

const QString kA = "uuid-a";
const QString kB = "uuid-b";

// Both keys are known whichever volumes are asked for, so a test gets an unknown volume simply by
// naming another key.
DiskDisplaySettings settings(const QString& mode, QStringList volumes = {"uuid-a"}) {
    DiskDisplaySettings s;
    s.displayMode = mode;
    s.volumes = std::move(volumes);
    s.known = {kA, kB};
    s.percentageWidth = 31.5; // "100%" in the percentage attributes
    return s;
}

// Leaves out the x positions, so that the order and the volume of each item can be compared alone.
QList<std::pair<int, QString>> drawn(const DiskDisplaySettings& s) {
    QList<std::pair<int, QString>> out;
    for (const DiskDisplayPlacement& p : diskDisplayPlacements(s))
        out.append({p.item, p.volume});
    return out;
}

// The name becomes the suffix of the test's name, where GoogleTest accepts no spaces or dashes.
// The widths are whole numbers, so comparing doubles exactly is sound.
struct WidthCase {
    const char* name;
    const char* mode;
    bool labels;
    int graphWidth;
    double width;
};

class Widths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(Widths, OfOneVolume) {
    DiskDisplaySettings s = settings(GetParam().mode);
    s.showUFLabel = GetParam().labels;
    s.activityGraphWidth = GetParam().graphWidth;
    EXPECT_EQ(diskDisplayWidth(s), GetParam().width);
}

// An expected width is the sum of the items' advances less 4 at the end: label 11 and bar 13 give
// 20. The history advances by its graph width plus 5, so alone at 50 it takes 51. With nothing to
// draw the width is 8, not 0.
INSTANTIATE_TEST_SUITE_P(DiskDisplay, Widths,
                         ::testing::Values(WidthCase{"labelAndBar", "100,0", true, 50, 11 + 13 - 4},
                                           WidthCase{"nothing", "", true, 50, 8},
                                           WidthCase{"onlyUnknownCodes", "3,4,x", true, 50, 8},
                                           WidthCase{"pie", "5", true, 50, 22 - 4},
                                           WidthCase{"percentageTruncated", "1,0", true, 50, 35 + 13 - 4},
                                           WidthCase{"usedFree", "2", false, 50, 44 - 4},
                                           WidthCase{"usedFreeLabelled", "2", true, 50, 56 - 4},
                                           WidthCase{"activity", "6,7", true, 50, 11 + 13 - 4},
                                           WidthCase{"historyShowsItsNewestPoint", "8", true, 50, 50 + 1},
                                           WidthCase{"historyAfterLabel", "100,8", true, 30, 11 + 30 + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiskDisplay, GroupingOrdersItemsByVolumeOrByKind) {
    DiskDisplaySettings s = settings("0,1", {kA, kB});
    EXPECT_EQ(drawn(s), (QList<std::pair<int, QString>>{{0, kA}, {1, kA}, {0, kB}, {1, kB}}));
    s.groupItems = true;
    EXPECT_EQ(drawn(s), (QList<std::pair<int, QString>>{{0, kA}, {0, kB}, {1, kA}, {1, kB}}));
    // Positions follow the advances: bar 13, percentage 35.
    QList<int> xs;
    for (const DiskDisplayPlacement& p : diskDisplayPlacements(s))
        xs.append(p.x);
    // Each x is the sum of the advances before it: two bars bring the first percentage to 26, and
    // its 35 brings the second to 61.
    EXPECT_EQ(xs, (QList<int>{0, 13, 26, 61}));
}

TEST(DiskDisplay, OnceOnlyItemsAreDrawnOnceWhateverTheVolumes) {
    // Codes 100, 6, 7 and 8 come out with an empty volume, in their place among the first volume's
    // items; the second volume then adds only its bar.
    const DiskDisplaySettings s = settings("100,6,0,7,8", {kA, kB});
    EXPECT_EQ(drawn(s),
              (QList<std::pair<int, QString>>{{100, ""}, {6, ""}, {0, kA}, {7, ""}, {8, ""}, {0, kB}}));
    // In drawing order: 11 for 100, 11 for 6, 13 for the first bar, 13 for 7, 55 for the history
    // and 13 for the second bar, less 4, which makes 112.
    EXPECT_EQ(diskDisplayWidth(s), 11 + 11 + 13 + 13 + 55 + 13 - 4);
}

TEST(DiskDisplay, UnknownVolumesAreSkippedOnlyBesideOthers) {
    // Beside a known volume the unknown one takes no room.
    EXPECT_EQ(drawn(settings("0", {"gone", kB})), (QList<std::pair<int, QString>>{{0, kB}}));
    // Alone, its items draw with no volume (every figure 0).
    EXPECT_EQ(drawn(settings("0,1", {"gone"})), (QList<std::pair<int, QString>>{{0, ""}, {1, ""}}));
}

TEST(DiskDisplay, ChosenVolumes) {
    const QSet<QString> known{kA, kB};
    // No preference: the root volume.
    EXPECT_EQ(chosenDiskVolumes(std::nullopt, kB, known), QStringList{kB});
    // No preference and no root volume, an empty list, or only unknown keys: one empty key.
    EXPECT_EQ(chosenDiskVolumes(std::nullopt, QString(), known), QStringList{QString()});
    // An empty list is a preference, unlike nullopt, so the root volume does not step in even
    // though kA is known.
    EXPECT_EQ(chosenDiskVolumes(QStringList{}, kA, known), QStringList{QString()});
    EXPECT_EQ(chosenDiskVolumes(QStringList{"x", "y"}, kA, known), QStringList{QString()});
    // A list with some known keys is kept as it is; the unknown ones are skipped when drawing.
    EXPECT_EQ(chosenDiskVolumes(QStringList{"x", kA}, kB, known), (QStringList{"x", kA}));
}

} // namespace
