#include "OXTDisksMenuExtraView.h"

#include "DiskModuleTestSupport.h"
#include "Extras/Common/DrawingSupport.h"
#include "KeyedArchive.h"
#include "OXTMenuExtra.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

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

namespace {

// The history graph as the outline of its points filled: the drawing it must match pixel for pixel.
void referenceHistory(QPainter& painter, const QList<DiskActivityTotals>& history, int x, int width, qreal h,
                      const QColor& readColor, const QColor& writeColor) {
    double peak = 0;
    for (const DiskActivityTotals& t : history)
        peak = std::max({peak, t.read, t.write});
    for (const bool reads : {true, false}) {
        QPainterPath path;
        path.moveTo(x, h - 11);
        for (qsizetype i = 0; i < history.size(); ++i) {
            const int k = diskActivityPointHeight(reads ? history[i].read : history[i].write, peak);
            path.lineTo(x + double(i), h - (reads ? 11 + k : 11 - k));
        }
        path.lineTo(x + width, h - 11);
        path.closeSubpath();
        painter.fillPath(path, reads ? readColor : writeColor);
    }
}

TEST_F(DisksMenuExtraView, TheHistoryGraphFillsTheOutlineOfItsPoints) {
    measure("laptop");
    // Colours that let the ground show through.
    set("DiskActivityReadGraphColor", archiveColor(QColor(51, 153, 25, 200)));
    set("DiskActivityWriteGraphColor", archiveColor(QColor(230, 25, 77, 150)));
    OXTDisksMenuExtraView v(QRect(0, 0, 80, 22), nullptr);
    v.resize(80, 22);
    QList<DiskActivityTotals> history;
    v.setActivitySource([] { return DiskActivityTotals{}; }, [&history](int) { return history; });
    const QColor readColor = v.activityColor("DiskActivityReadGraphColor");
    const QColor writeColor = v.activityColor("DiskActivityWriteGraphColor");
    ASSERT_NE(readColor, writeColor);

    // Idle, a lone burst, both directions busy, peaks at the ends, and a history shorter than
    // the graph; with and without antialiasing, over a ground that shows any blending.
    const QList<QList<DiskActivityTotals>> histories = {
        QList<DiskActivityTotals>(21),
        [] {
            QList<DiskActivityTotals> h(21);
            h[10] = {5e6, 0};
            return h;
        }(),
        [] {
            QList<DiskActivityTotals> h;
            for (int i = 0; i < 21; ++i)
                h.append({double((i * 7919) % 97) * 1e5, double((i * 104729) % 89) * 3e4});
            return h;
        }(),
        [] {
            QList<DiskActivityTotals> h(21, {1, 1});
            h.first() = {9e9, 0};
            h.last() = {0, 9e9};
            return h;
        }(),
        QList<DiskActivityTotals>(5, {100, 50}),
    };
    for (const bool antialiased : {false, true}) {
        for (qsizetype n = 0; n < histories.size(); ++n) {
            history = histories[n];
            QImage drawn(80, 22, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(QColor(200, 210, 220));
            QImage expected = drawn;
            {
                QPainter painter(&drawn);
                painter.setRenderHint(QPainter::Antialiasing, antialiased);
                v.drawActivityHistory(painter, 7, 20);
                // The painter's state is as it was: a following fill uses its own brush.
                EXPECT_EQ(painter.brush().style(), Qt::NoBrush);
            }
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::Antialiasing, antialiased);
                referenceHistory(painter, history, 7, 20, 22, readColor, writeColor);
            }
            EXPECT_EQ(drawn, expected) << "history " << n << (antialiased ? " antialiased" : "");
        }
    }
}

// What the view keeps from one drawing to the next never shows an out-of-date picture: over a
// run of activity samples, a preference change, a volume coming and going and a resize, every
// picture equals that of a view drawn for the first time.
TEST_F(DisksMenuExtraView, TheKeptLayoutDrawsWhatAFreshViewDraws) {
    measure("laptop");
    set("DiskDisplayMode", "100,0,1,2,6,7,8");
    set("DisksMenubar", QStringList{kStick, kRoot});
    set("DiskActivityGraphWidth", 20);
    DiskActivityStatCollectorItem* drive = driveWithRates("drive-1", "nvme0n1", 0, 0);
    double totals = 2000, when = 102, id = 3;
    // An extra whose menu can be down.
    OXTMenuExtra extra{"test", "Test", OXTMenuExtra::Variant::SingleModule};
    extra.NSMenuExtra::initWithBundle(MenuExtraBundle{});
    QMenu menu;
    const auto made = [&extra] {
        auto made = std::make_unique<OXTDisksMenuExtraView>(QRect(0, 0, 20, 22), &extra);
        made->resize(int(made->size()), 22);
        return made;
    };
    auto v = made();
    const auto check = [&](const char* step) {
        auto fresh = made();
        EXPECT_EQ(v->size(), fresh->size()) << step;
        v->resize(fresh->QWidget::size());
        EXPECT_EQ(v->activityRects(), fresh->activityRects()) << step;
        EXPECT_EQ(render(*v), render(*fresh)) << step;
    };
    const auto sample = [&](double read, double write) {
        totals += read + write;
        drive->addSampleWithRead(totals - write, totals, 12, 12, ++when, ++id);
    };
    check("first drawing");
    for (int i = 0; i < 4; ++i) {
        sample(i * 1e6, (3 - i) * 1e5);
        check("activity sample");
    }
    set("DiskGroupItems", true);
    check("grouped");
    set("DiskShowUFLabel", false);
    set("DiskActivityReadGraphColor", archiveColor(QColor(230, 50, 25)));
    sample(5e6, 0);
    check("labels off, another colour");
    set("DiskFontSize", 16);
    check("larger percentage");
    extra.popUpMenu(&menu);
    ASSERT_TRUE(extra.isMenuDown());
    sample(0, 2e6);
    check("menu down");
    menu.hide();
    ASSERT_FALSE(extra.isMenuDown());
    check("menu up again");

    // The stick leaves the machine: its items leave the bar with the next pass.
    removeMachinePath("sys/class/block/sda");
    reportChange();
    DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
    space->updateStats();
    ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
    check("stick gone");
    const int narrower = int(v->size());

    v->resize(narrower + 30, 22);
    render(*v);
    auto wide = std::make_unique<OXTDisksMenuExtraView>(QRect(0, 0, 20, 22), &extra);
    wide->resize(narrower + 30, 22);
    EXPECT_EQ(v->activityRects(), wide->activityRects()) << "resized";
    EXPECT_EQ(render(*v), render(*wide)) << "resized";
}

} // namespace

namespace {

// The view draws only where a sample changes what the screen shows, and the screen still shows
// what a fresh view draws: over busy, repeated and idle activity samples, space passes that
// change a figure or none, a drawing that reaches only part of the activity items, a
// preference change, the menu going down and up, and a resize. The screen is kept as the bar
// keeps it: a drawing repaints only the region asked for, over the bar's ground.
TEST_F(DisksMenuExtraView, ASkippedSampleLeavesThePictureAFreshViewDraws) {
    DisksStatCollector* space = measure("laptop");
    set("DiskDisplayMode", "100,0,1,2,6,7,8");
    set("DiskActivityGraphWidth", 4); // five points: an idle stretch fills the graph soon
    DiskActivityStatCollectorItem* drive = driveWithRates("drive-1", "nvme0n1", 0, 0);
    double readTotal = 1001, writeTotal = 1001, when = 102, id = 3;
    OXTMenuExtra extra{"test", "Test", OXTMenuExtra::Variant::SingleModule};
    extra.NSMenuExtra::initWithBundle(MenuExtraBundle{});
    QMenu menu;
    const auto made = [&extra](int width) {
        auto made = std::make_unique<OXTDisksMenuExtraView>(QRect(0, 0, 20, 22), &extra);
        made->resize(width ? width : int(made->size()), 22);
        return made;
    };
    auto v = made(0);
    QImage screen;
    int drawings = 0;
    const auto repaint = [&](const QRegion& region) {
        ++drawings;
        if (screen.size() != v->QWidget::size()) {
            screen = QImage(v->QWidget::size(), QImage::Format_ARGB32);
            screen.fill(Qt::transparent);
        }
        {
            QPainter ground(&screen);
            ground.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : region)
                ground.fillRect(r, Qt::transparent);
        }
        // The region's corner goes to the offset given.
        v->render(&screen, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    };
    const auto whole = [&] { repaint(QRegion(v->rect())); };
    const auto activityRegion = [&] {
        QRegion region;
        for (const QRect& r : v->activityRects())
            region += r;
        return region;
    };
    // As the module has it: an activity sample redraws the activity items when they change, a
    // space pass the whole view when anything changes.
    const auto sample = [&](double read, double write) {
        readTotal += read;
        writeTotal += write;
        drive->addSampleWithRead(readTotal, writeTotal, 12, 12, ++when, ++id);
        if (v->activityChangesPicture())
            repaint(activityRegion());
    };
    const auto pass = [&](quint64 rootFree) {
        writeMachineFile("capacities", QByteArray("/ 506000000000 ") + QByteArray::number(rootFree) +
                                           "\n/boot/efi 535805952 500000000\n"
                                           "/media/user/MY\\040STICK 30751588352 30000000000\n");
        space->updateStats();
        ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
        if (v->sampleChangesPicture())
            whole();
    };
    const auto check = [&](const char* step, int width = 0) {
        auto fresh = made(width);
        ASSERT_EQ(screen.size(), fresh->QWidget::size()) << step;
        EXPECT_EQ(screen, render(*fresh)) << step;
    };

    EXPECT_TRUE(v->activityChangesPicture()) << "before the first drawing";
    whole();
    check("first drawing");
    for (const auto& [read, write] : {std::pair{3e6, 1e5}, {3e6, 1e5}, {0.0, 4e6}}) {
        sample(read, write);
        check("busy");
    }
    for (int i = 0; i < 5; ++i) {
        sample(0, 0);
        check("going idle");
    }
    int before = drawings;
    sample(0, 0);
    sample(0, 0);
    check("idle");
    EXPECT_EQ(drawings, before) << "an idle graph that only moves on draws nothing";
    pass(200000000000);
    check("the same space");
    EXPECT_EQ(drawings, before) << "a pass that changes no figure draws nothing";
    pass(150000000000);
    check("less free space");
    EXPECT_EQ(drawings, before + 1);

    // A drawing that reaches the dots alone leaves a mix: the next sample draws them all again.
    sample(5e6, 0);
    repaint(QRegion(v->activityRects().first()));
    EXPECT_TRUE(v->activityChangesPicture());
    repaint(activityRegion());
    check("after a part was drawn");

    // The module and the bar draw the whole view on these; each also makes the next sample draw.
    set("DiskGroupItems", true);
    set("DiskActivityReadGraphColor", archiveColor(QColor(230, 50, 25)));
    EXPECT_TRUE(v->activityChangesPicture()) << "a preference changed";
    whole();
    check("grouped, another colour");
    extra.popUpMenu(&menu);
    ASSERT_TRUE(extra.isMenuDown());
    EXPECT_TRUE(v->sampleChangesPicture()) << "the menu went down";
    whole();
    sample(0, 2e6);
    check("menu down");
    menu.hide();
    ASSERT_FALSE(extra.isMenuDown());
    EXPECT_TRUE(v->activityChangesPicture()) << "the menu went up";
    whole();
    check("menu up again");
    const int wider = int(v->size()) + 30;
    v->resize(wider, 22);
    EXPECT_TRUE(v->activityChangesPicture()) << "resized";
    whole();
    sample(1e6, 1e6);
    check("resized", wider);
    before = drawings;
    v->dropCaches();
    EXPECT_TRUE(v->sampleChangesPicture()) << "caches dropped";
}

} // namespace
