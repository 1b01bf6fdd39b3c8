// The kept layouts of the rate texts draw the very pixels a fresh drawText draws: for texts of
// every unit, with and without a shadow, at fractional positions, over an opaque graded ground
// and a transparent one, at one and two pixels a point, and in a rectangle too narrow for its text.

#include "Extras/Common/DrawingSupport.h"
#include "NetworkTextLayouts.h"
#include "OXTTextAttributes.h"

#include <QLinearGradient>
#include <QPainter>

#include <functional>

using namespace oxt;
using namespace oxt::test;

namespace {

// Every comparison is a pair of QImages made by picture(): one drawn by OXTTextAttributes::draw as
// the reference, one by NetworkTextLayouts::draw. They are compared for exact equality, with no
// tolerance for a shade or a shifted pixel.
class NetworkTextLayoutsTest : public DrawingTest {
protected:
    // Right alignment is part of what gets a text laid out: the second test shows that
    // left-aligned and centred copies of these attributes are turned down by laysOut.
    static OXTTextAttributes attributes(bool shadow) {
        OXTTextAttributes a;
        a.font = QFont();
        a.font.setPointSizeF(9);
        a.font.setBold(true);
        a.color = QColor(20, 60, 200);
        a.alignment = Qt::AlignRight;
        if (shadow)
            a.shadow = TextShadow{QPointF(0, -1), QColor(255, 255, 255, 160)};
        return a;
    }

    // A 70 x 22 point picture of `draw` at `ratio` pixels a point.
    static QImage picture(qreal ratio, bool ground, const std::function<void(QPainter&)>& draw) {
        // The size is in device pixels, so ratio 2 makes a 140 x 44 image. The device pixel ratio
        // set next lets the painter go on working in points, and the same rectangle then covers
        // the same part of the picture at either ratio.
        QImage image(QSize(70, 22) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels. Without this fill two pictures could differ where
        // nothing was drawn, above all in the runs without a ground.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (ground) {
            QLinearGradient gradient(0, 0, 0, 22);
            gradient.setColorAt(0, QColor(0xf7, 0xf7, 0xf7));
            gradient.setColorAt(1, QColor(0x3d, 0x5d, 0xdf));
            painter.fillRect(QRectF(0, 0, 70, 22), gradient);
        }
        draw(painter);
        return image;
    }
};

TEST_F(NetworkTextLayoutsTest, KeptLayoutsDrawWhatDrawTextDraws) {
    const QStringList texts{"0.0KB/s", "0.1KB/s", "12.5MB/s", "999.9Kb/s", "1.00GB/s", "512.0B/s", "0KB/s"};
    NetworkTextLayouts layouts;
    // Counts the comparisons that passed, so that the test can't succeed with a loop that never
    // ran.
    int compared = 0;
    for (const qreal ratio : {1.0, 2.0})
        for (const bool ground : {true, false})
            for (const bool shadow : {true, false})
                for (const qreal x : {0.0, 0.3, 0.5, 7.75})
                    for (const QString& text : texts) {
                        const OXTTextAttributes a = attributes(shadow);
                        const QSizeF size = a.sizeOfString(text);
                        // As the view places them, and once a little too narrow (clipped).
                        for (const qreal narrower : {0.0, 3.0}) {
                            // The rectangle has the text's own measured size, less 3 points of
                            // width in the second round, while x adds the fractional start.
                            const QRectF rect(QPointF(x, 3), size - QSizeF(narrower, 0));
                            const QImage expected =
                                picture(ratio, ground, [&](QPainter& p) { a.draw(p, rect, text); });
                            // Twice: laid out afresh, then from the kept layout.
                            for (int pass = 0; pass < 2; ++pass) {
                                const QImage drawn = picture(
                                    ratio, ground, [&](QPainter& p) { layouts.draw(p, a, rect, text); });
                                // ASSERT rather than EXPECT: the first mismatch ends the test
                                // instead of repeating itself over hundreds of combinations.
                                ASSERT_EQ(drawn, expected)
                                    << text.toStdString() << " ratio " << ratio << " x " << x << " shadow "
                                    << shadow << " pass " << pass;
                                ++compared;
                            }
                        }
                    }
    // 2 ratios, 2 grounds, 2 shadows, 4 positions, 7 texts, 2 widths and 2 passes make 896
    // comparisons. A value added to one of the lists above has to be counted here too.
    EXPECT_EQ(compared, 2 * 2 * 2 * 4 * 7 * 2 * 2);
    // One object served all the combinations, so this bound shows that old entries are dropped as
    // new ones come in.
    EXPECT_LE(layouts.kept(), 8) << "only the last few strings are kept";
}

TEST_F(NetworkTextLayoutsTest, OtherTextsAndPaintersDrawAsBefore) {
    const OXTTextAttributes right = attributes(true);
    OXTTextAttributes left = right;
    left.alignment = std::nullopt;
    OXTTextAttributes centred = right;
    centred.alignment = Qt::AlignHCenter;
    // laidOut is the answer expected from laysOut. A text it turns down must still be drawn by
    // draw(), with the same pixels as the reference.
    const struct {
        const char* name;
        OXTTextAttributes attributes;
        QString text;
        Qt::LayoutDirection direction;
        bool laidOut;
    } cases[] = {
        {"a rate", right, "4.5KB/s", Qt::LeftToRight, true},
        {"with a space", right, "4.5 KB/s", Qt::LeftToRight, false},
        {"two lines", right, "4.5\nKB/s", Qt::LeftToRight, false},
        {"a tab", right, "4.5\tKB/s", Qt::LeftToRight, false},
        {"empty", right, "", Qt::LeftToRight, false},
        {"left-aligned", left, "4.5KB/s", Qt::LeftToRight, false},
        {"centred", centred, "4.5KB/s", Qt::LeftToRight, false},
        {"right to left", right, "4.5KB/s", Qt::RightToLeft, false},
    };
    NetworkTextLayouts layouts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 4 spare points make alignment visible: the text starts 0 points in when
        // left-aligned, 2 when centred and 4 when right-aligned. In an exact fit the three would
        // look alike.
        const QRectF rect(QPointF(2.5, 3), c.attributes.sizeOfString(c.text) + QSizeF(4, 0));
        const QImage expected = picture(1, true, [&](QPainter& p) {
            // The direction belongs to the painter, and picture() makes a new one for each image,
            // so both callbacks have to set it.
            p.setLayoutDirection(c.direction);
            c.attributes.draw(p, rect, c.text);
        });
        const QImage drawn = picture(1, true, [&](QPainter& p) {
            p.setLayoutDirection(c.direction);
            // Asked inside the callback because the answer depends on the painter's direction as
            // well as on the attributes and the text.
            EXPECT_EQ(NetworkTextLayouts::laysOut(p, c.attributes, c.text), c.laidOut);
            layouts.draw(p, c.attributes, rect, c.text);
        });
        EXPECT_EQ(drawn, expected);
    }
    EXPECT_EQ(layouts.kept(), 1) << "only the plain rate was laid out and kept";
}

} // namespace
