// The small views of the menu rows: divider, section header, fill bar and dots.

#include "BarGraph.h"
#include "DotImageView.h"
#include "DotView.h"
#include "DrawingSupport.h"
#include "SpacerView.h"
#include "StatInterfaceView.h"

#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace oxt;
using namespace oxt::test;

namespace {

class RowViews : public DrawingTest {};

// Rows of `image` in column `x` that hold something.
QList<int> paintedRows(const QImage& image, int x) {
    // Counts from the top. Any alpha above 0 is enough, so even a faint line is found.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y).alpha() > 0)
            rows.append(y);
    return rows;
}

TEST_F(RowViews, ADividerLiesOnePointBelowTheMiddleAcrossTheRow) {
    // Each height comes with the exact rows expected: 5 and 6 of 12, 2 and 3 of 6. The lists are
    // compared whole, so a third painted row fails as well as a missing one.
    for (const auto& [height, rows] : {std::pair{12, QList<int>{5, 6}}, std::pair{6, QList<int>{2, 3}}}) {
        SpacerView spacer(QRect(0, 0, 225, height));
        const QImage image = render(spacer);
        // Columns 0 and 224 are the first and last of the 225, so a divider with an inset at
        // either end fails.
        EXPECT_EQ(paintedRows(image, 0), rows) << height;
        EXPECT_EQ(paintedRows(image, 224), rows) << height;
        // The dark rule over the light one.
        EXPECT_LT(pixel(image, 100, rows[0]).lightness(), pixel(image, 100, rows[1]).lightness());
    }
    EXPECT_FALSE(SpacerView().highlightable());
}

TEST_F(RowViews, AHeaderStretchesItsArtworkAndCentresItsTitle) {
    HeaderView header(QRect(0, 0, 400, 21));
    header.setTitle(QStringLiteral("NETWORK"));
    const QImage image = render(header);
    keepPicture(image, QStringLiteral("header.png"));
    // The band fills the row to both ends, the rule below it.
    for (int x : {0, 200, 399}) {
        // Row 10 lies within the band and row 20 is the last of the 21, where the rule is. The
        // columns are both ends and the middle, so artwork that is not stretched leaves one of
        // them unpainted.
        EXPECT_EQ(pixel(image, x, 10).alpha(), 255) << x;
        EXPECT_TRUE(near(pixel(image, x, 20), QColor(0xa9, 0xab, 0xb3), 0.02)) << x;
    }
    // The title's dark pixels sit around the middle, below y = 3.
    int left = image.width(), right = -1, top = image.height();
    // Finds the bounds of the title by its dark pixels. The bounds start outside the image on the
    // far side, so the first hit replaces them all.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 400; ++x)
            if (pixel(image, x, y).lightness() < 120) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
    // Still -1 when no dark pixel was found. Stopping here keeps the checks below from measuring a
    // title that is not there.
    ASSERT_GE(right, 0);
    EXPECT_NEAR((left + right) / 2.0, 200, 3);
    EXPECT_GE(top, 3);
}

struct BarCase {
    int width;
    float percentage;
    int barEnd; // one past the last blue column; 2 for none
};

class Bars : public RowViews, public ::testing::WithParamInterface<BarCase> {};

// The bar has the width less four to fill, and fractions are cut off. At 195 and one half that is
// 191 * 0.5 = 95.5, so 95 columns, from 2 to 96, and column 97 is the first that must not be blue.
TEST_P(Bars, TheBarRunsFromTwoOverItsShareOfTheWidthLessFour) {
    const BarCase c = GetParam();
    // The negative share is checked by its painting alone, which has to look like an empty bar.
    if (c.percentage >= 0) {
        EXPECT_EQ(BarGraph::barWidth(c.width, c.percentage), c.barEnd - 2);
    }
    BarGraph bar(QRect(0, 0, c.width, 17));
    bar.setPercentage(c.percentage);
    const QImage image = render(bar);
    keepPicture(image, QStringLiteral("bar-%1-%2.png").arg(c.width).arg(c.percentage));
    EXPECT_FALSE(isBluish(pixel(image, 1, 8)));
    for (int x = 2; x < c.barEnd; ++x)
        ASSERT_TRUE(isBluish(pixel(image, x, 8))) << x;
    // For an empty bar barEnd is 2: the loop above does not run, and this checks that column 2 is
    // not blue either.
    EXPECT_FALSE(isBluish(pixel(image, c.barEnd, 8)));
}

INSTANTIATE_TEST_SUITE_P(Widths, Bars,
                         ::testing::Values(BarCase{195, 0.5f, 97}, BarCase{195, 1.0f, 193},
                                           BarCase{157, 0.25f, 40}, BarCase{157, 0, 2},
                                           BarCase{200, -0.5f, 2}),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so the share
                             // becomes a whole percentage and its sign a word: -0.5 at 200 gives
                             // width200_minus50.
                             const int percent = qRound(info.param.percentage * 100);
                             return "width" + std::to_string(info.param.width) +
                                    (percent < 0 ? "_minus" : "_at") + std::to_string(std::abs(percent));
                         });

TEST_F(RowViews, ABarExactly157WideUsesTheNarrowTrack) {
    // The narrow track ends in its rim at x = 156; the wide one would still be inside there.
    BarGraph narrow(QRect(0, 0, 157, 17));
    // One point wider is enough to change the track, so the two bars pin the limit from both
    // sides.
    BarGraph wider(QRect(0, 0, 158, 17));
    const QColor rim = pixel(render(narrow), 156, 8);
    const QColor inside = pixel(render(wider), 156, 8);
    // The margin of 40 keeps small differences in shading from passing for the rim.
    EXPECT_LT(rim.lightness() + 40, inside.lightness());
}

TEST_F(RowViews, ADotIsItsColourTwoPointsUpUnderTheOverlay) {
    DotView dot(QRect(0, 0, 7, 11));
    dot.setColor(Qt::red);
    const QImage image = render(dot);
    // The dot spans y = 2 to 9 from the bottom: rows 2 to 8 from the top.
    EXPECT_TRUE(isReddish(pixel(image, 3, 5)));
    // Rows 0 and 10 are the first and last of the 11, both outside the dot.
    EXPECT_FALSE(isReddish(pixel(image, 3, 0)));
    EXPECT_FALSE(isReddish(pixel(image, 3, 10)));
}

TEST_F(RowViews, ALabelDotTakesTheImageOfItsTag) {
    // In the order of the tags, which count from 1, so tag 3 is at index 2.
    const char* names[] = {"stats-label-blue.tiff", "stats-label-red.tiff", "stats-label-darkgrey.tiff",
                           "stats-label-lightgrey.tiff"};
    for (int tag = 1; tag <= 4; ++tag) {
        DotImageView dot;
        dot.setTag(tag);
        // The tag is set first, since the image is chosen from it here.
        awakeFromNib(&dot);
        const QImage expected =
            OXTPreferences::sharedPrefs()->imageNamed(QString::fromLatin1(names[tag - 1]));
        // Two null images compare equal, so a missing resource would otherwise let the comparison
        // below pass.
        ASSERT_FALSE(expected.isNull()) << names[tag - 1];
        EXPECT_EQ(dot.pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                  expected.convertToFormat(QImage::Format_ARGB32))
            << tag;
    }
    QImage own(5, 5, QImage::Format_ARGB32);
    own.fill(Qt::green);
    DotImageView kept;
    kept.setPixmap(QPixmap::fromImage(own));
    // A tag outside 1 to 4 names no image, and the pixmap set beforehand has to survive
    // awakeFromNib().
    kept.setTag(9);
    awakeFromNib(&kept);
    EXPECT_EQ(kept.pixmap().toImage().convertToFormat(QImage::Format_ARGB32), own);
}

} // namespace
