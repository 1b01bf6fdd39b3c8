// The bar as it shows on the screen: its extras' views lay the bar's background under
// themselves, so a repaint of one extra paints nothing of the bar, and what the window holds
// after any run of such repaints is the picture of the bar drawn afresh, pixel for pixel.

#include "support/TestEnvironment.h"
#include "support/WindowBuffer.h"

#include "MenuBar.h"
#include "NSMenuExtra.h"
#include "NSMenuExtraView.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Draws as a module's view does: see-through, antialiased, text, changing with each sample.
class SampleView : public QWidget {
public:
    int sample = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(20, 60, 200, 60 + (sample * 37) % 150));
        painter.drawEllipse(QRectF(1.5, 2.5 + sample % 5, width() - 3.2, 13.3));
        painter.fillRect(QRectF(0.5, 18.25, (sample % 7) * 2.6, 2.5), QColor(200, 30, 30, 140));
        painter.setPen(QColor(0, 0, 0, 170));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(sample * 7 % 100));
    }
};

// The extra's own view: the selection band while its menu is open, as the extras draw it.
class ExtraView : public NSMenuExtraView {
public:
    using NSMenuExtraView::NSMenuExtraView;

protected:
    void paintEvent(QPaintEvent* event) override {
        if (_menuExtra && _menuExtra->isMenuDown()) {
            QPainter painter(this);
            _menuExtra->drawMenuBackground(painter, true);
        }
        NSMenuExtraView::paintEvent(event);
    }
};

struct Extra {
    NSMenuExtra extra;
    SampleView left, right;

    explicit Extra(int length) {
        extra.initWithBundle({});
        extra.setView(std::make_unique<ExtraView>(QRect(0, 0, length, 22), &extra));
        extra.setLength(length);
        layOut(length);
        extra.view()->addSubview(&left);
        extra.view()->addSubview(&right);
    }
    ~Extra() {
        NSMenuExtraView::removeFromSuperview(&left);
        NSMenuExtraView::removeFromSuperview(&right);
    }
    void layOut(int length) {
        extra.view()->resize(length, 22);
        left.setGeometry(2, 0, length / 2 - 2, 22);
        right.setGeometry(length / 2 + 3, 1, length - length / 2 - 3, 20);
    }
    void nextSample() {
        ++left.sample;
        right.sample += 3;
        left.update();
        right.update();
    }
};

// Counts the paint events the bar itself gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// `draw` run as a bar with plain views draws: every view painted over the bar's background.
// The views get their backdrops back untouched, so nothing is repainted.
template <typename Draw> QImage withoutBackdrops(const std::vector<Extra*>& extras, Draw&& draw) {
    std::vector<std::pair<QPixmap, QPoint>> kept;
    for (Extra* extra : extras) {
        kept.emplace_back(extra->extra.view()->backdrop(), extra->extra.view()->pos());
        extra->extra.view()->setBackdrop(QPixmap(), QPoint());
    }
    const QImage picture = draw();
    for (size_t i = 0; i < extras.size(); ++i)
        extras[i]->extra.view()->setBackdrop(kept[i].first, kept[i].second);
    return picture;
}

// Headless the bar is as wide as its extras; on a screen it spans it, the extras at its end.
class MenuBarRepaints : public testing::TestWithParam<bool> {};

TEST_P(MenuBarRepaints, LeaveThePictureOfTheBarDrawnAfresh) {
    const bool onScreen = GetParam();
    Extra first(30), second(41);
    MenuBar bar(onScreen);
    bar.addExtra(&first.extra);
    bar.addExtra(&second.extra);
    bar.show();
    ASSERT_TRUE(waitUntil([&] { return bar.windowHandle() && bar.windowHandle()->isExposed(); }));
    const std::vector<Extra*> extras{&first, &second};
    PaintCounter counter;
    bar.installEventFilter(&counter);

    auto expectSame = [&](const char* step) {
        const QImage shown = inWindowBuffer(bar);
        const QImage afresh = withoutBackdrops(extras, [&] { return grabbed(bar); });
        ASSERT_EQ(shown.size(), afresh.size()) << step;
        EXPECT_TRUE(shown == afresh) << step;
        EXPECT_TRUE(grabbed(bar) == afresh) << step;
    };
    expectSame("shown");

    // Samples of one extra, then of the other, then a part of a view repainted: the bar itself
    // is not painted.
    auto barPaintsFor = [&](const std::function<void()>& step) {
        counter.paints = 0;
        step();
        settlePaints();
        return counter.paints;
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(barPaintsFor([&] { first.nextSample(); }), 0);
        expectSame("first's sample");
    }
    EXPECT_EQ(barPaintsFor([&] { second.nextSample(); }), 0);
    expectSame("second's sample");
    EXPECT_EQ(barPaintsFor([&] { second.left.update(QRect(3, 4, 6, 9)); }), 0);
    expectSame("a part of a view");

    // The menu opening and closing over a sample.
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    first.extra.popUpMenu(&menu);
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    ASSERT_TRUE(first.extra.isMenuDown());
    expectSame("menu down");
    first.nextSample();
    expectSame("sample while the menu is down");
    menu.hide();
    ASSERT_FALSE(first.extra.isMenuDown());
    expectSame("menu up");

    // The first extra grows: the second moves along, the bar widens.
    first.layOut(52);
    first.extra.setLength(52);
    expectSame("wider");
    first.nextSample();
    second.nextSample();
    expectSame("samples after the resize");
    if (!onScreen) {
        EXPECT_EQ(bar.width(), 8 + 52 + 8 + 41 + 8);
    }

    // And shrinks again.
    first.layOut(25);
    first.extra.setLength(25);
    second.nextSample();
    expectSame("narrower");

    // Drawn through a caller's painter, moved and scaled, into an image: as drawn afresh so.
    auto throughPainter = [&] {
        QImage picture(2 * bar.width() + 9, 2 * MenuBar::kHeight + 7, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.translate(5, 3);
        painter.scale(2, 2);
        bar.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return picture;
    };
    EXPECT_TRUE(throughPainter() == withoutBackdrops(extras, throughPainter));
}

INSTANTIATE_TEST_SUITE_P(MenuBar, MenuBarRepaints, testing::Values(false, true));

TEST(MenuBar, AViewOutOfTheBarHasNoBackdrop) {
    Extra first(30);
    {
        MenuBar bar(false);
        bar.addExtra(&first.extra);
        EXPECT_FALSE(first.extra.view()->backdrop().isNull());
        EXPECT_TRUE(first.extra.view()->testAttribute(Qt::WA_OpaquePaintEvent));
        bar.removeExtra(&first.extra);
        EXPECT_TRUE(first.extra.view()->backdrop().isNull());
        EXPECT_FALSE(first.extra.view()->testAttribute(Qt::WA_OpaquePaintEvent));
        bar.addExtra(&first.extra);
    }
    EXPECT_TRUE(first.extra.view()->backdrop().isNull());
    EXPECT_EQ(first.extra.view()->parentWidget(), nullptr);
}

} // namespace
