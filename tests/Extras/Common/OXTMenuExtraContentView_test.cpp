#include "OXTMenuExtraContentView.h"

#include "DrawingSupport.h"
#include "OXTMenuExtra.h"
#include "TLVImage.h"

#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <functional>

using namespace oxt;
using namespace oxt::test;

namespace {

// A menu-bar view that draws whatever the test asks, with attributes the test sets.
class DrawingView : public OXTMenuExtraContentView {
public:
    DrawingView(int width, OXTMenuExtra* extra) : OXTMenuExtraContentView(QRect(0, 0, width, 22), extra) {}

    std::function<void(DrawingView&, QPainter&)> paint;
    int offset = 0;
    std::optional<OXTTextAttributes> percentage, free, used;

    int percentageOffset() override { return offset; }
    std::optional<OXTTextAttributes> percentageAttributes() override { return percentage; }
    std::optional<OXTTextAttributes> freeAttributes() override { return free; }
    std::optional<OXTTextAttributes> usedAttributes() override { return used; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (paint)
            paint(*this, painter);
    }
};

OXTTextAttributes textIn(const QColor& colour) {
    OXTTextAttributes attributes;
    attributes.font = QFont(QStringLiteral("DejaVu Sans"));
    attributes.font.setPixelSize(9);
    attributes.color = colour;
    return attributes;
}

// The bounds of the pixels that `wanted` picks.
QRect inkOf(const QImage& image, const std::function<bool(const QColor&)>& wanted) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (wanted(image.pixelColor(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Fills `path` with the series' colour, or its gradient across the path's bounds.
void fillAsAPath(QPainter& painter, const QPainterPath& path, const GraphSeries& series, bool bottomToTop) {
    if (!series.startColor) {
        painter.fillPath(path, series.color);
        return;
    }
    QLinearGradient shade = bottomToTop ? QLinearGradient(0, 1, 0, 0) : QLinearGradient(0, 0, 1, 0);
    shade.setCoordinateMode(QGradient::ObjectMode);
    shade.setColorAt(0, *series.startColor);
    shade.setColorAt(1, *series.endColor);
    painter.fillPath(path, shade);
}

// The named artwork at x 3, two points up from the bottom of a 22-point view, at the graph opacity.
void drawArtworkFor(QPainter& painter, const char* name) {
    const QImage shared = imageNamed(QString::fromLatin1(name));
    drawAtPoint(painter, shared, QPointF(3, 22 - 2 - shared.height()),
                OXTPreferences::sharedPrefs()->floatForKey(QStringLiteral("MenubarGraphOpacity")));
}

class MenuBarViews : public DrawingTest {
protected:
    // An extra with a plain view, so that its menu can be down.
    OXTMenuExtra extra{QStringLiteral("test"), QStringLiteral("Test"), OXTMenuExtra::Variant::SingleModule};
    QMenu menu;

    void SetUp() override {
        DrawingTest::SetUp();
        extra.NSMenuExtra::initWithBundle(MenuExtraBundle{});
    }
    void setMenuDown(bool down) {
        if (down)
            extra.popUpMenu(&menu);
        else
            menu.hide();
        ASSERT_EQ(extra.isMenuDown(), down);
    }
};

TEST_F(MenuBarViews, APieAtAQuarterFillsTheTopRightQuadrant) {
    DrawingView view(20, &extra);
    view.paint = [](DrawingView& v, QPainter& p) {
        v.drawPieGraphWithOffset(p, 0, {GraphSeries(0.25, Qt::green)});
    };
    const QImage image = render(view);
    keepPicture(image, QStringLiteral("pie-25.png"));
    // The centre lies at (8.5, 11.5) from the bottom: (8.5, 10.5) from the top.
    EXPECT_TRUE(isGreenish(pixel(image, 12, 6)));
    EXPECT_TRUE(isGreenish(pixel(image, 9, 4)));   // just right of 12 o'clock
    EXPECT_TRUE(isGreenish(pixel(image, 14, 10))); // just above 3 o'clock
    EXPECT_FALSE(isGreenish(pixel(image, 5, 6)));
    EXPECT_FALSE(isGreenish(pixel(image, 12, 14)));
    EXPECT_FALSE(isGreenish(pixel(image, 5, 14)));
}

TEST_F(MenuBarViews, PieSlicesRunClockwiseFromTwelveAndStackInOrder) {
    DrawingView view(20, &extra);
    view.paint = [](DrawingView& v, QPainter& p) {
        v.drawPieGraphWithOffset(p, 0, {GraphSeries(1.0, Qt::red), GraphSeries(0.5, Qt::green)});
    };
    const QImage image = render(view);
    EXPECT_TRUE(isGreenish(pixel(image, 12, 10))); // the half on top covers the right
    EXPECT_TRUE(isReddish(pixel(image, 5, 10)));   // the whole one shows on the left
    EXPECT_TRUE(isReddish(pixel(image, 5, 5)));
}

TEST_F(MenuBarViews, AVerticalBarIsSevenWideFromOnePointInAndUpToItsShareOfFifteen) {
    DrawingView view(30, &extra);
    view.paint = [](DrawingView& v, QPainter& p) {
        v.drawVerticalGraphWithOffset(p, 10, {GraphSeries(0.5, Qt::red)});
    };
    const QImage image = render(view);
    keepPicture(image, QStringLiteral("vertical-bar-50.png"));
    // From x = 11 to 18 and from y = 4 to 11.5 above the bottom: rows 10.5 to 18 from the top.
    const QRect bar = inkOf(image, isReddish);
    EXPECT_EQ(bar.left(), 11);
    EXPECT_EQ(bar.right(), 17);
    EXPECT_EQ(bar.bottom(), 17);
    EXPECT_NEAR(bar.top(), 11, 1);
}

TEST_F(MenuBarViews, AHistoryAreaStartsAtTheFirstValueAboveZeroAndKeepsLaterZerosOnTheBaseline) {
    DrawingView view(40, &extra);
    QList<double> values = {0, 0, 1, 1, 1, 0, 0, 0, 1, 1};
    view.paint = [values](DrawingView& v, QPainter& p) {
        v.drawHistoryGraphWithOffset(p, 5, {GraphSeries(values, Qt::red)}, int(values.size()));
    };
    const QImage image = render(view);
    keepPicture(image, QStringLiteral("history-area.png"));
    // Point i stands at x = 5 + 1 + i; full height is 15 above the baseline at 4 (rows 3 to 18).
    const int middle = 22 - 12;
    EXPECT_FALSE(isReddish(pixel(image, 7, middle))); // leading zeros: nothing
    EXPECT_TRUE(isReddish(pixel(image, 8, middle)));
    EXPECT_TRUE(isReddish(pixel(image, 9, 4)));
    EXPECT_FALSE(isReddish(pixel(image, 12, middle))); // back on the baseline
    EXPECT_TRUE(isReddish(pixel(image, 14, middle)));  // rises again within the same area
    EXPECT_FALSE(isReddish(pixel(image, 9, 1)));       // a value of 1 stops at 19
}

TEST_F(MenuBarViews, EmptyOrAllZeroSeriesDrawOnlyTheWell) {
    DrawingView empty(30, &extra), zeros(30, &extra);
    empty.paint = [](DrawingView& v, QPainter& p) {
        v.drawHistoryGraphWithOffset(p, 0, {GraphSeries{}}, 20);
    };
    zeros.paint = [](DrawingView& v, QPainter& p) {
        v.drawHistoryGraphWithOffset(p, 0, {GraphSeries(QList<double>(20, 0.0), Qt::red)}, 20);
    };
    const QImage a = render(empty), b = render(zeros);
    EXPECT_EQ(a, b);
    EXPECT_GT(pixel(a, 10, 15).alpha(), 0); // the well is there
}

TEST_F(MenuBarViews, AGradientRunsFromItsStartColourAtTheBottomToItsEndAtTheTop) {
    DrawingView view(30, &extra);
    view.paint = [](DrawingView& v, QPainter& p) {
        GraphSeries series(QList<double>(20, 1.0), Qt::black);
        series.startColor = QColor(Qt::red);
        series.endColor = QColor(Qt::blue);
        v.drawHistoryGraphWithOffset(p, 0, {series}, 20);
    };
    const QImage image = render(view);
    const QColor bottom = pixel(image, 10, 17), top = pixel(image, 10, 4);
    EXPECT_GT(bottom.red(), bottom.blue());
    EXPECT_GT(top.blue(), top.red());
}

struct WellCase {
    const char* drawer;
    bool down;
    bool white;
    double opacity; // of the well's fill at an empty spot of the plot
};

class Wells : public MenuBarViews, public ::testing::WithParamInterface<WellCase> {};

TEST_P(Wells, TheWellsUseTheGraphOpacityAndTurnWhileTheMenuIsDown) {
    const WellCase c = GetParam();
    DrawingView view(30, &extra);
    const QString drawer = QString::fromLatin1(c.drawer);
    view.paint = [drawer](DrawingView& v, QPainter& p) {
        if (drawer == "history")
            v.drawHistoryGraphWithOffset(p, 0, {}, 20);
        else if (drawer == "bar")
            v.drawVerticalGraphWithOffset(p, 0, {});
        else
            v.drawPieGraphWithOffset(p, 0, {});
    };
    setMenuDown(c.down);
    const QImage image = render(view);
    keepPicture(image, QStringLiteral("well-%1-%2.png").arg(drawer).arg(c.down ? "down" : "up"));
    // A spot of the lower plot area, where the overlay is clear: the well's fill alone.
    const QColor spot = pixel(image, drawer == "pie" ? 8 : 4, 16);
    // The dark fill is 85 % opaque, the white one 25 %.
    EXPECT_NEAR(spot.alphaF(), (c.white ? 0.25 : 0.85) * c.opacity, 0.03);
    EXPECT_EQ(spot.lightness() > 200, c.white);
    setMenuDown(false);
}

INSTANTIATE_TEST_SUITE_P(
    States, Wells,
    ::testing::Values(WellCase{"history", false, false, 0.5}, WellCase{"history", true, true, 0.5},
                      WellCase{"bar", false, false, 0.5}, WellCase{"bar", true, true, 1.0},
                      WellCase{"pie", false, false, 0.5}, WellCase{"pie", true, true, 1.0}),
    [](const auto& info) {
        return std::string(info.param.drawer) + (info.param.down ? "_down" : "") +
               (info.param.white ? "_white" : "");
    });

TEST_F(MenuBarViews, TheGraphOpacityIsReadAtEveryDrawUnlessKept) {
    DrawingView view(30, &extra);
    view.paint = [](DrawingView& v, QPainter& p) { v.drawVerticalGraphWithOffset(p, 0, {}); };
    EXPECT_NEAR(pixel(render(view), 4, 16).alphaF(), 0.85 * 0.5, 0.03);
    OXTPreferences::sharedPrefs()->setFloat(1.0f, QStringLiteral("MenubarGraphOpacity"));
    EXPECT_FLOAT_EQ(view.alpha(), 1.0f);
    EXPECT_NEAR(pixel(render(view), 4, 16).alphaF(), 0.85, 0.03);

    // A view that keeps its preferences reads the opacity again only once they are dropped.
    view.setKeepsPreferences(true);
    const QImage kept = render(view);
    OXTPreferences::sharedPrefs()->setFloat(0.5f, QStringLiteral("MenubarGraphOpacity"));
    EXPECT_EQ(render(view), kept);
    view.dropCaches();
    EXPECT_NEAR(pixel(render(view), 4, 16).alphaF(), 0.85 * 0.5, 0.03);
}

// The view's premultiplied copy of the shared artwork blends exactly as the shared image does,
// over opaque and translucent grounds and at any opacity.
TEST_F(MenuBarViews, KeptArtworkDrawsAsTheSharedImage) {
    DrawingView view(30, &extra);
    QLinearGradient shade(0, 0, 0, 22);
    shade.setColorAt(0, QColor(250, 240, 230));
    shade.setColorAt(1, QColor(90, 110, 140, 170));
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage ground(30, 22, format);
        ground.fill(Qt::transparent);
        QPainter(&ground).fillRect(ground.rect(), shade);
        for (const char* name : {"menubar-graph.tiff", "menubar-graph-ontop.tiff", "menubar-graph-white.tiff",
                                 "menubar-piegraph.tiff", "menubar-piegraph-ontop.tiff",
                                 "menubar-piegraph-white.tiff", "menubar-label-cpu.tiff"}) {
            const QImage shared = imageNamed(QString::fromLatin1(name));
            ASSERT_FALSE(shared.isNull()) << name;
            for (const float opacity : {1.0f, 0.5f, 0.3f}) {
                QImage expected = ground.copy(), drawn = ground.copy();
                {
                    QPainter painter(&expected);
                    drawAtPoint(painter, shared, QPointF(3, 1), opacity);
                }
                {
                    QPainter painter(&drawn);
                    drawAtPoint(painter, view.artwork(QString::fromLatin1(name)), QPointF(3, 1), opacity);
                }
                EXPECT_EQ(drawn, expected) << name << " at " << opacity;
            }
        }
    }
}

// Draws `reference` and `drawing` over the same grounds (opaque and translucent, at pixel ratios 1
// and 2), at graph opacities 1, 0.5 and 0.3, under a painter at full opacity and at 0.7: the
// same pixels each time.
void expectTheSamePixelsOnEveryGround(const std::function<void(QPainter&, float, qreal)>& reference,
                                      const std::function<void(QPainter&)>& drawing, const char* what) {
    QLinearGradient shade(0, 0, 0, 22);
    shade.setColorAt(0, QColor(250, 240, 230));
    shade.setColorAt(1, QColor(90, 110, 140, 170));
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const qreal ratio : {1.0, 2.0}) {
            QImage ground(QSize(30, 22) * ratio, format);
            ground.setDevicePixelRatio(ratio);
            ground.fill(Qt::transparent);
            QPainter(&ground).fillRect(QRectF(0, 0, 30, 22), shade);
            for (const float opacity : {1.0f, 0.5f, 0.3f}) {
                OXTPreferences::sharedPrefs()->setFloat(opacity, QStringLiteral("MenubarGraphOpacity"));
                for (const qreal painterOpacity : {1.0, 0.7}) {
                    QImage expected = ground.copy(), drawn = ground.copy();
                    {
                        QPainter painter(&expected);
                        painter.setOpacity(painterOpacity);
                        reference(painter, opacity, ratio);
                    }
                    {
                        QPainter painter(&drawn);
                        painter.setOpacity(painterOpacity);
                        drawing(painter);
                    }
                    EXPECT_EQ(drawn, expected) << what << ", format " << format << ", ratio " << ratio
                                               << ", opacity " << opacity << " under " << painterOpacity;
                }
            }
        }
    }
}

// The history graph keeps its well and overlay faded to the graph opacity: they leave the pixels
// the stretched artwork leaves when a painter fades it, over any ground, at any pixel ratio, and
// under a painter that is faded itself.
TEST_F(MenuBarViews, KeptFadedWellsDrawAsTheArtworkFadedByThePainter) {
    DrawingView view(30, &extra);
    const TLVImage well(imageNamed(QStringLiteral("menubar-graph.tiff")), 4);
    const TLVImage overlay(imageNamed(QStringLiteral("menubar-graph-ontop.tiff")), 4);
    const QRectF rect(0, 1, 22, 19); // a 20-point graph at 0: its well, two points up from the bottom
    expectTheSamePixelsOnEveryGround(
        [&](QPainter& painter, float opacity, qreal ratio) {
            for (const TLVImage* part : {&well, &overlay}) {
                QImage whole(QSize(22, 19) * ratio, QImage::Format_ARGB32_Premultiplied);
                whole.setDevicePixelRatio(ratio);
                whole.fill(Qt::transparent);
                {
                    QPainter stretch(&whole);
                    part->drawInRect(stretch, QRectF(0, 0, 22, 19));
                }
                drawInRect(painter, whole, rect, opacity);
            }
        },
        [&](QPainter& painter) { view.drawHistoryGraphWithOffset(painter, 0, {}, 20); }, "history");
}

// The history area is filled as the path through its points would be: the same pixels for
// plain colours and gradients, leading zeros skipped, at any height.
TEST_F(MenuBarViews, AHistoryAreaFillsAsThePathThroughItsPoints) {
    DrawingView view(50, &extra);
    const TLVImage well(imageNamed(QStringLiteral("menubar-graph.tiff")), 4);
    const TLVImage overlay(imageNamed(QStringLiteral("menubar-graph-ontop.tiff")), 4);
    OXTPreferences::sharedPrefs()->setFloat(0.5f, QStringLiteral("MenubarGraphOpacity"));
    QList<double> jagged;
    for (int i = 0; i <= 40; ++i)
        jagged << double((i * 37) % 17) / 16.0;
    QList<double> late(41, 0.0);
    late.back() = 0.6;
    QList<double> rising;
    for (int i = 0; i <= 40; ++i)
        rising << (i < 5 ? 0.0 : double(i) / 40.0);
    for (const QList<double>& values : {jagged, late, rising, QList<double>(41, 1.0)}) {
        for (const bool gradient : {false, true}) {
            GraphSeries series(values, QColor(30, 120, 220));
            if (gradient) {
                series.startColor = QColor(200, 40, 40, 230);
                series.endColor = QColor(40, 200, 90, 180);
            }
            const auto wellPart = [&](QPainter& painter, const TLVImage& part) {
                QImage whole(QSize(42, 19), QImage::Format_ARGB32_Premultiplied);
                whole.fill(Qt::transparent);
                {
                    QPainter stretch(&whole);
                    part.drawInRect(stretch, QRectF(0, 0, 42, 19));
                }
                drawInRect(painter, whole, QRectF(0, 1, 42, 19), 0.5f);
            };
            QImage expected(50, 22, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::transparent);
            {
                QPainter painter(&expected);
                wellPart(painter, well);
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                bool started = false;
                for (int i = 0; i < values.size(); ++i) {
                    const double h = values[i] * 15;
                    if (!started && h <= 0)
                        continue;
                    if (!started)
                        path.moveTo(1 + i, 22 - 4);
                    started = true;
                    path.lineTo(1 + i, 22 - (h + 4));
                }
                path.lineTo(values.size(), 22 - 4);
                path.lineTo(1, 22 - 4);
                path.closeSubpath();
                fillAsAPath(painter, path, series, true);
                painter.restore();
                wellPart(painter, overlay);
            }
            QImage drawn(50, 22, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            {
                QPainter painter(&drawn);
                view.drawHistoryGraphWithOffset(painter, 0, {series}, 40);
            }
            EXPECT_EQ(drawn, expected) << "gradient " << gradient << ", first value " << values.front();
        }
    }
}

// A vertical bar is filled as the path round it: the same pixels at any share, either fill.
TEST_F(MenuBarViews, AVerticalBarFillsAsThePathRoundIt) {
    DrawingView view(30, &extra);
    for (const double share : {0.0, 0.013, 0.25, 0.5371, 0.999, 1.0}) {
        for (const bool gradient : {false, true}) {
            GraphSeries series(QList<double>{}, QColor(30, 120, 220));
            series.value = share;
            if (gradient) {
                series.startColor = QColor(200, 40, 40, 230);
                series.endColor = QColor(40, 200, 90, 180);
            }
            QImage expected(30, 22, QImage::Format_ARGB32_Premultiplied), drawn = expected;
            expected.fill(Qt::transparent);
            drawn.fill(Qt::transparent);
            {
                QPainter painter(&expected);
                drawArtworkFor(painter, "menubar-graph.tiff");
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                const double top = share * 15 + 4;
                QPainterPath path;
                path.moveTo(3 + 1, 22 - 4.0);
                path.lineTo(3 + 1, 22 - top);
                path.lineTo(3 + 8, 22 - top);
                path.lineTo(3 + 8, 22 - 4.0);
                path.closeSubpath();
                fillAsAPath(painter, path, series, false);
                painter.restore();
                drawArtworkFor(painter, "menubar-graph-ontop.tiff");
            }
            {
                QPainter painter(&drawn);
                view.drawVerticalGraphWithOffset(painter, 3, {series});
            }
            EXPECT_EQ(drawn, expected) << "share " << share << ", gradient " << gradient;
        }
    }
}

// The bar and the pie keep their artwork faded to the graph opacity too, with the same pixels.
TEST_F(MenuBarViews, KeptFadedArtworkDrawsAsTheArtworkFadedByThePainter) {
    DrawingView view(30, &extra);
    const struct {
        const char* well;
        const char* overlay;
        std::function<void(QPainter&)> draw;
    } drawers[] = {
        {"menubar-graph.tiff", "menubar-graph-ontop.tiff",
         [&](QPainter& p) { view.drawVerticalGraphWithOffset(p, 3, {}); }},
        {"menubar-piegraph.tiff", "menubar-piegraph-ontop.tiff",
         [&](QPainter& p) { view.drawPieGraphWithOffset(p, 3, {}); }},
    };
    for (const auto& drawer : drawers) {
        expectTheSamePixelsOnEveryGround(
            [&](QPainter& painter, float opacity, qreal) {
                for (const char* name : {drawer.well, drawer.overlay}) {
                    const QImage shared = imageNamed(QString::fromLatin1(name));
                    ASSERT_FALSE(shared.isNull()) << name;
                    drawAtPoint(painter, shared, QPointF(3, 22 - 2 - shared.height()), opacity);
                }
            },
            drawer.draw, drawer.well);
    }
}

TEST_F(MenuBarViews, WhatTheViewKeepsFollowsWhatItWasMadeFrom) {
    // The same view drawn again with another width, state, gradient or font draws that, kept
    // caches or not; dropping them changes nothing drawn.
    DrawingView view(40, &extra);
    int width = 10;
    double level = 1.0;
    QColor end = Qt::blue;
    view.paint = [&](DrawingView& v, QPainter& p) {
        GraphSeries series(QList<double>(width + 1, level), Qt::black);
        series.startColor = QColor(Qt::red);
        series.endColor = end;
        v.drawHistoryGraphWithOffset(p, 0, {series}, width);
    };
    const QImage narrow = render(view);
    width = 30;
    const QImage wide = render(view);
    EXPECT_EQ(pixel(wide, 25, 16), pixel(wide, 5, 16)) << "the wider well is stretched, not the narrow one";
    EXPECT_NE(pixel(narrow, 25, 16), pixel(wide, 25, 16));
    end = Qt::green;
    const QImage green = render(view);
    EXPECT_GT(pixel(green, 10, 4).green(), pixel(green, 10, 4).blue());
    level = 0.2; // the well shows above the fill
    const QImage up = render(view);
    setMenuDown(true);
    const QImage down = render(view);
    EXPECT_GT(pixel(down, 10, 5).lightness(), pixel(up, 10, 5).lightness() + 50)
        << "white while the menu is down";
    setMenuDown(false);
    view.dropCaches();
    EXPECT_EQ(render(view), up);

    view.percentage = textIn(Qt::black);
    const QSizeF small = view.sizeForPercentageAttributes();
    view.percentage->font.setPixelSize(18);
    EXPECT_GT(view.sizeForPercentageAttributes().width(), small.width());
}

TEST_F(MenuBarViews, APercentageSitsInItsBoxThreePointsUpPlusTheOffset) {
    DrawingView view(60, &extra);
    view.percentage = textIn(Qt::black);
    view.paint = [](DrawingView& v, QPainter& p) { v.drawPecentage(p, QStringLiteral("100%"), 10); };
    const QSizeF box = view.sizeForPercentageAttributes();
    EXPECT_EQ(box, view.percentage->sizeOfString(QStringLiteral("100%")));
    const auto dark = [](const QColor& c) { return c.alpha() > 128; };
    const QRect atZero = inkOf(render(view), dark);
    view.offset = 4;
    const QRect raised = inkOf(render(view), dark);
    ASSERT_FALSE(atZero.isEmpty());
    keepPicture(render(view), QStringLiteral("percentage.png"));
    EXPECT_GE(atZero.left(), 10);
    EXPECT_LE(atZero.right(), 10 + box.width());
    // The box's bottom is 3 points above the view's bottom.
    EXPECT_LE(atZero.bottom(), 22 - 3);
    EXPECT_GE(atZero.top(), 22 - 3 - box.height());
    EXPECT_EQ(raised.translated(0, 4), atZero);
}

TEST_F(MenuBarViews, UsedAndFreeEndAtFortyAndTheLabelsShiftThemTwelve) {
    DrawingView view(80, &extra);
    view.free = textIn(Qt::green);
    view.used = textIn(Qt::red);
    bool label = false;
    view.paint = [&label](DrawingView& v, QPainter& p) {
        v.drawUsed(p, QStringLiteral("7.5G"), QStringLiteral("1.2G"), label, 6);
    };
    const QImage plain = render(view);
    label = true;
    const QImage labelled = render(view);
    keepPicture(labelled, QStringLiteral("used-free-labelled.png"));

    const QRect used = inkOf(plain, isReddish), free = inkOf(plain, isGreenish);
    ASSERT_FALSE(used.isEmpty());
    ASSERT_FALSE(free.isEmpty());
    EXPECT_LT(used.bottom(), free.top() + 2); // the used value is the upper line
    EXPECT_LE(free.right(), 6 + 40);
    EXPECT_GE(free.right(), 6 + 40 - 3);
    EXPECT_NEAR(used.right(), free.right(), 2);

    // With the labels both values move 12 to the right and "U:" / "F:" stand at the offset.
    const QRect usedLabelled = inkOf(labelled, isReddish), freeLabelled = inkOf(labelled, isGreenish);
    EXPECT_EQ(usedLabelled.right(), used.right() + 12);
    EXPECT_EQ(freeLabelled.right(), free.right() + 12);
    EXPECT_LE(usedLabelled.left(), 6 + 1);
    EXPECT_LE(freeLabelled.left(), 6 + 1);
}

} // namespace
