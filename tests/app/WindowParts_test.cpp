// The window's parts that float or draw: the options popover's geometry and its toggling by key,
// the overlay's placement and replacement, the page control's hit testing, the tips, the window
// controls' hover group and images, and the section background's band.

#include "AppTestSupport.h"

#include "Chrome.h"
#include "NotificationCenter.h"

#include <QImage>

using namespace oxt;
using namespace apptest;

namespace {

class WindowPartsTest : public AppTest {};

TEST_F(WindowPartsTest, PopoverSitsCentredUnderItsAnchor) {
    // A 100-point view: 160 high, its bottom 143 below the anchor's point (2 below the anchor).
    const QRect frame = OptionsPopupController::frameFor(QRect(200, 50, 60, 20), 100);
    EXPECT_EQ(frame.width(), 248);
    EXPECT_EQ(frame.height(), 160);
    EXPECT_EQ(frame.center().x() + 1, 230); // centred on x 230 (an even width's centre is left of it)
    const int anchorPoint = 50 + 20 + 2;
    EXPECT_EQ(frame.y() + frame.height() - anchorPoint, 143);
    EXPECT_EQ(anchorPoint - frame.y(), 17);
}

TEST_F(WindowPartsTest, PopoverTogglesByKeyAndMovesBetweenAnchors) {
    QWidget window;
    window.resize(600, 400);
    HelpButton help(&window);
    help.move(100, 20);
    QWidget item(&window);
    item.setGeometry(300, 20, 40, 20);
    item.setProperty("key", 3);
    window.show();
    QWidget options;
    options.resize(200, 80);

    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    EXPECT_FALSE(popover->checkWindowWithKey(-100)); // not shown: nothing to close
    popover->shoWithView(nullptr, &help);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->lastKey(), -100);
    EXPECT_EQ(popover->shownView(), popover->helpView());

    // Another anchor: it moves and swaps its content without closing.
    EXPECT_FALSE(popover->checkWindowWithKey(3));
    popover->shoWithView(&options, &item);
    EXPECT_EQ(popover->lastKey(), 3);
    EXPECT_EQ(popover->shownView(), &options);
    EXPECT_EQ(popover->window()->height(), 140);
    EXPECT_EQ(popover->window()->pos(), window.mapToGlobal(QPoint(300 - 124 + 20, 20 + 20 + 2 - 17)));
    EXPECT_EQ(options.pos(), QPoint(22, 30));

    // The same anchor again closes it (after its fade).
    EXPECT_TRUE(popover->checkWindowWithKey(3));
    EXPECT_TRUE(test::waitUntil([&] { return !popover->isShown(); }));
    options.setParent(nullptr);
}

TEST_F(WindowPartsTest, OverlayPlacesItsViewBelowTheTitleBarAndReplacesIt) {
    // 22 points above the centre.
    EXPECT_EQ(OverlayController::placementFor(QSize(600, 301)), QPoint(118, 105));
    QWidget window;
    window.resize(836, 555);
    window.show();
    OverlayController* overlay = OverlayController::sharedOverlayController();
    overlay->setParentWindow(&window);
    QWidget first, second;
    first.resize(400, 200);
    second.resize(300, 100);
    overlay->showWithView(&first);
    EXPECT_TRUE(overlay->isAttached());
    EXPECT_EQ(first.parentWidget(), overlay->window()->contentView());
    overlay->showWithView(&second);
    EXPECT_EQ(first.parentWidget(), nullptr); // handed back to its owner
    EXPECT_EQ(second.parentWidget(), overlay->window()->contentView());
    EXPECT_EQ(overlay->window()->geometry(), QRect(0, 0, 836, 555));
    overlay->remove();
    EXPECT_TRUE(test::waitUntil([&] { return !overlay->isAttached(); }));
    EXPECT_EQ(second.parentWidget(), nullptr);
}

class Pages : public TLVPageControlDelegate {
public:
    void pageControlSelectedPage(TLVPageControl*, int page) override { chosen.push_back(page); }
    std::vector<int> chosen;
};

TEST_F(WindowPartsTest, PageControlPicksTheLowerPageOnABoundary) {
    TLVPageControl control;
    control.resize(200, 19);
    Pages pages;
    control.setDelegate(&pages);
    const int x0 = 100 - (4 * 19) / 2;
    EXPECT_EQ(control.firstIndicatorX(), x0);
    EXPECT_EQ(control.pageAt(x0 + 19), 0); // the boundary between 0 and 1
    EXPECT_EQ(control.pageAt(x0 + 20), 1);
    EXPECT_EQ(control.pageAt(x0 - 1), -1);
    control.clickAt(x0 + 5); // the selected page: the delegate is not told
    control.clickAt(x0 + 19 * 2 + 5);
    control.clickAt(x0 - 10);
    EXPECT_EQ(pages.chosen, std::vector<int>{2});
    EXPECT_EQ(control.selectedPage(), 2);
}

TEST_F(WindowPartsTest, TipsSlideForwardAndBack) {
    QWidget holder;
    TipsController tips(&holder);
    EXPECT_EQ(tips.oldPage(), 0);
    EXPECT_TRUE(tips.tip(0)->isVisibleTo(tips.view()));
    tips.selectTip(0); // the same page again: shown at once, in place
    EXPECT_EQ(tips.tip(0)->pos(), QPoint(0, 0));
    tips.selectTip(2);
    EXPECT_EQ(tips.tip(2)->x(), 535); // comes in from the right
    EXPECT_TRUE(test::waitUntil([&] { return tips.tip(2)->x() == 0 && tips.tip(0)->x() == -535; }));
    EXPECT_FALSE(tips.tip(1)->isVisibleTo(tips.view()));
    tips.selectTip(1);
    EXPECT_EQ(tips.tip(1)->x(), -535); // back: from the left
    EXPECT_TRUE(test::waitUntil([&] { return tips.tip(2)->x() == 535; }));
}

TEST_F(WindowPartsTest, WindowControlsHoverTogether) {
    QWidget group;
    OXTImageButton close(&group), minimise(&group);
    const QImage hoverClose(14, 14, QImage::Format_ARGB32), hoverMinimise(14, 14, QImage::Format_RGB32);
    close.setHoverImage(hoverClose);
    minimise.setHoverImage(hoverMinimise);
    OXTImageButton plain(&group); // no hover image: stays as it is
    NotificationCenter::defaultCenter()->postNotification(QLatin1String(kButtonDidHover));
    EXPECT_EQ(close.image(), hoverClose);
    EXPECT_EQ(minimise.image(), hoverMinimise);
    EXPECT_TRUE(plain.image().isNull());
    // A click made by the program ends the hover of both.
    int clicks = 0;
    QObject::connect(&close, &QAbstractButton::clicked, [&] { ++clicks; });
    close.performClick();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(close.image().isNull());
    EXPECT_TRUE(minimise.image().isNull());

    // The group's look: disabled in the background, graphite with that tint.
    const bool active = applicationIsActive();
    const QString expected =
        !active ? QStringLiteral("traffic-all-disabled") : QStringLiteral("traffic-all-graphite");
    setGraphiteControlTint(true);
    EXPECT_EQ(OXTWindowControlsView::currentImageName(), expected);
    setGraphiteControlTint(false);
}

TEST_F(WindowPartsTest, SectionBackgroundLeavesItsBandUnpainted) {
    SectionBackground background;
    background.resize(100, 200);
    EXPECT_EQ(background.paintedBandHeight(), 101); // offset 0
    background.setGradientOffset(40);
    EXPECT_EQ(background.paintedBandHeight(), 40);
    QImage picture(100, 200, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    background.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(picture.pixel(50, 39)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(50, 41)), 255);
}

} // namespace
