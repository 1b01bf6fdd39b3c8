#include "OXTDisksMenuExtraView.h"

#include "DiskModuleTestSupport.h"
#include "Extras/Common/DrawingSupport.h"

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QString kStick = "1234-ABCD";
const QString kRoot = "0f1e2d3c-aaaa-4bbb-8ccc-123456789abc";

class DisksMenuExtraView : public DiskMenuFixture {
protected:
    std::unique_ptr<OXTDisksMenuExtraView> view() {
        auto v = std::make_unique<OXTDisksMenuExtraView>(QRect(0, 0, 20, 22), nullptr);
        v->resize(int(v->size()), 22);
        return v;
    }
    QList<std::pair<int, QString>> drawnItems(OXTDisksMenuExtraView& v) {
        render(v);
        QList<std::pair<int, QString>> out;
        for (const DiskDisplayPlacement& p : v.lastPlacements())
            out.append({p.item, p.volume});
        return out;
    }
};

TEST_F(DisksMenuExtraView, TheDefaultIsTheLabelAndTheBootVolumesBar) {
    measure("laptop");
    auto v = view();
    EXPECT_EQ(v->size(), 20);
    EXPECT_EQ(drawnItems(*v), (QList<std::pair<int, QString>>{{100, ""}, {0, kRoot}}));
    EXPECT_EQ(v->drawnWidth(), 20);
    // The root volume is 60 % used (200 of 506 GB free): the bar is filled well above half its
    // height, and not to the top.
    const QImage picture = render(*v);
    keepPicture(picture, "disks-bar-default.png");
    const int x = 11 + 4;
    const auto blue = [](const QColor& c) { return c.blueF() - c.redF() > 0.2; };
    EXPECT_TRUE(blue(pixel(picture, x, 22 - 4 - 7)))
        << pixel(picture, x, 22 - 4 - 7).name(QColor::HexArgb).toStdString();
    EXPECT_FALSE(blue(pixel(picture, x, 22 - 4 - 14)))
        << pixel(picture, x, 22 - 4 - 14).name(QColor::HexArgb).toStdString();
}

TEST_F(DisksMenuExtraView, AnEmptyListIsEightWideAndDrawsNothing) {
    measure("laptop");
    set("DiskDisplayMode", "");
    auto v = view();
    EXPECT_EQ(v->size(), 8);
    const QImage picture = render(*v);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(picture.pixelColor(x, y).alpha(), 0) << x << "," << y;
}

TEST_F(DisksMenuExtraView, ChosenVolumesInTheOrderOfTheGroupingAndOnceOnlyItems) {
    measure("laptop");
    set("DisksMenubar", QStringList{kStick, "no-such-volume", kRoot});
    set("DiskDisplayMode", "0,1,6");
    auto v = view();
    EXPECT_EQ(drawnItems(*v),
              (QList<std::pair<int, QString>>{{0, kStick}, {1, kStick}, {6, ""}, {0, kRoot}, {1, kRoot}}));
    set("DiskGroupItems", true);
    EXPECT_EQ(drawnItems(*v),
              (QList<std::pair<int, QString>>{{0, kStick}, {0, kRoot}, {1, kStick}, {1, kRoot}, {6, ""}}));
}

TEST_F(DisksMenuExtraView, AVolumeAppearingChangesTheWidthOfTheNextDrawing) {
    useMachine("laptop");
    set("DiskDisplayMode", "0");
    set("DisksMenubar", QStringList{kStick, kRoot});
    auto v = view();
    render(*v);
    EXPECT_EQ(v->drawnWidth(), 9); // no volume known yet: one bar with every figure 0
    startInventory();
    DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
    space->updateStats();
    ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
    render(*v);
    EXPECT_EQ(v->drawnWidth(), 13 + 9);
}

TEST_F(DisksMenuExtraView, OneBytePerSecondLightsTheWriteDotAndArrow) {
    measure("laptop");
    driveWithRates("drive-1", "nvme0n1", 0, 1);
    set("DiskDisplayMode", "6,7");
    auto v = view();
    const QImage picture = render(*v);
    keepPicture(picture, "disks-bar-activity.png");
    // The write dot (lower, 3 to 10 from the bottom) is filled, the read dot (13 to 20) is not.
    EXPECT_GT(pixel(picture, 3, 22 - 6).alpha(), 200);
    EXPECT_LT(pixel(picture, 3, 22 - 16).alpha(), 128);
    // The write arrow's head points down in the lower half (3 to 7 from the bottom).
    EXPECT_GT(pixel(picture, 11 + 3, 22 - 6).alpha(), 200);
    EXPECT_LT(pixel(picture, 11 + 3, 22 - 17).alpha(), 128);
}

TEST_F(DisksMenuExtraView, HistoryPointHeights) {
    EXPECT_EQ(diskActivityPointHeight(1, 1e9), 2); // any traffic shows
    EXPECT_EQ(diskActivityPointHeight(0, 1e9), 1); // none: the flat line
    EXPECT_EQ(diskActivityPointHeight(0, 0), 1);   // no peak at all
    EXPECT_EQ(diskActivityPointHeight(5e8, 1e9), 4);
    EXPECT_EQ(diskActivityPointHeight(1e9, 1e9), 8);
}

TEST_F(DisksMenuExtraView, HistorySumsEveryDriveOldestFirst) {
    measure("laptop");
    driveWithRates("drive-1", "nvme0n1", 100, 0);
    driveWithRates("drive-2", "sda", 50, 7);
    const QList<DiskActivityTotals> history = diskActivityHistory(4);
    ASSERT_EQ(history.size(), 4);
    EXPECT_EQ(history.last().read, 150);
    EXPECT_EQ(history.last().write, 7);
    EXPECT_EQ(history.first().read, 0); // before the first sample
    set("DiskDisplayMode", "8");
    set("DiskActivityGraphWidth", 20);
    auto v = view();
    EXPECT_EQ(v->size(), 21); // every one of the 21 points shows
    keepPicture(render(*v), "disks-bar-history.png");
}

} // namespace

namespace {

TEST_F(DisksMenuExtraView, AnActivitySampleRedrawsTheActivityItemsAlone) {
    measure("laptop");
    auto v = view();
    EXPECT_TRUE(v->activityRects().isEmpty()); // the default items show no activity
    set("DiskDisplayMode", "100,6,0,8");
    set("DiskActivityGraphWidth", 20);
    v->resize(int(v->size()), 22);
    EXPECT_EQ(v->activityRects(), (QList<QRect>{QRect(11, 0, 11, 22), QRect(35, 0, 21, 22)}));

    // Drawn for the activity alone, the bar and the label are not drawn again.
    v->show();
    QCoreApplication::processEvents();
    QRegion region;
    for (const QRect& r : v->activityRects())
        region += r;
    v->repaint(region);
    QList<int> drawn;
    for (const DiskDisplayPlacement& p : v->lastPlacements())
        drawn.append(p.item);
    EXPECT_EQ(drawn, (QList<int>{6, 8}));
    v->repaint();
    EXPECT_EQ(v->lastPlacements().size(), 4);
}

} // namespace
