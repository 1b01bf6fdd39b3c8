/*
 * Holds the drawing and measuring of text attributes to Qt's own results, with no tolerance. For
 * drawing, each case is painted once by QPainter::drawText as the reference and twice through the
 * attributes, on fresh images of the same size and density, and the images must be equal. For
 * measuring, the size of a string must equal what QFontMetricsF gives for the same font. Both
 * checks ask twice in a row, so a result that was kept is tested as well as a new one.
 */
#include "OXTTextAttributes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using namespace oxt;

namespace {

// Larger than the rectangles used below, which end at 60 across and 30 down at most, so text that
// escapes its rectangle on the right lands on the image and shows up as a difference.
constexpr QSize kCanvas(96, 30);

QImage canvas(int dpi = 96) {
    QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Without the fill, two images with the same drawing could
    // still compare unequal.
    image.fill(Qt::transparent);
    // QImage stores its density in dots per metre, and an inch is 0.0254 m: 96 dpi becomes 3780
    // and 144 dpi becomes 5669. Fonts sized in points take their pixel size from this, so it has
    // to be set before a painter opens on the image.
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

// What drawing a string has always been: QPainter::drawText for the shadow, then for the text.
// An image's painter leaves the direction to the text; a widget's reads left to right.
QImage drawnByDrawText(const OXTTextAttributes& attributes, const QRectF& rect, const QString& text, int dpi,
                       Qt::LayoutDirection direction) {
    QImage image = canvas(dpi);
    QPainter painter(&image);
    painter.setLayoutDirection(direction);
    Qt::Alignment flags = attributes.alignment.value_or(Qt::AlignLeft);
    // An alignment may name only one axis, and the other then falls back to left or top.
    // Qt::AlignHCenter alone becomes centred at the top, and no alignment at all becomes top left.
    if (!(flags & Qt::AlignHorizontal_Mask))
        flags |= Qt::AlignLeft;
    if (!(flags & Qt::AlignVertical_Mask))
        flags |= Qt::AlignTop;
    painter.setFont(attributes.font);
    if (attributes.shadow) {
        painter.setPen(attributes.shadow->color);
        // A shadow's offset counts upwards while the painter's y grows downwards, hence the minus
        // sign: (0, -1) lands one pixel below the text, and (1.5, 0.5) lands 1.5 to the right and
        // 0.5 above. The whole rectangle moves, so the shadow is also clipped to the moved one.
        painter.drawText(rect.translated(attributes.shadow->offset.x(), -attributes.shadow->offset.y()),
                         int(flags), text);
    }
    painter.setPen(attributes.color);
    painter.drawText(rect, int(flags), text);
    return image;
}

QImage drawnByAttributes(const OXTTextAttributes& attributes, const QRectF& rect, const QString& text,
                         int dpi, Qt::LayoutDirection direction = Qt::LayoutDirectionAuto) {
    QImage image = canvas(dpi);
    QPainter painter(&image);
    painter.setLayoutDirection(direction);
    attributes.draw(painter, rect, text);
    return image;
}

QFont fontOf(qreal pointSize, bool bold, bool underline = false) {
    QFont font;
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// Filled by position in the tables below, so the order of the fields matters. The last two may be
// left off, but a row that gives a direction must also write out the density before it.
struct Case {
    QString text;
    QFont font;
    std::optional<Qt::Alignment> alignment;
    std::optional<TextShadow> shadow;
    QRectF rect;
    int dpi = 96;
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
};

std::string describe(const Case& c) {
    // The five strings go in with one call, so a per cent sign in the text under test is not taken
    // for the place of another of them. The alignment is in hexadecimal, as the flags are bits:
    // right with vertical centre reads 82.
    return QStringLiteral("'%1' %2pt%3 align %4 shadow %5 rect %6,%7 %8x%9 dpi %10")
               .arg(c.text, QString::number(c.font.pointSizeF()),
                    c.font.bold() ? QStringLiteral(" bold") : QString(),
                    c.alignment ? QString::number(int(*c.alignment), 16) : QStringLiteral("none"),
                    c.shadow ? QStringLiteral("%1,%2").arg(c.shadow->offset.x()).arg(c.shadow->offset.y())
                             : QStringLiteral("none"))
               .arg(c.rect.x())
               .arg(c.rect.y())
               .arg(c.rect.width())
               .arg(c.rect.height())
               .arg(c.dpi)
               .toStdString() +
           " direction " + std::to_string(int(c.direction));
}

// The assertions return from this function at the first case that fails, so a failure reports one
// case and leaves the rest of the list untried.
void expectSameAsDrawText(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        OXTTextAttributes attributes;
        attributes.font = c.font;
        attributes.color = QColor(20, 30, 200);
        attributes.alignment = c.alignment;
        attributes.shadow = c.shadow;
        const QImage expected = drawnByDrawText(attributes, c.rect, c.text, c.dpi, c.direction);
        // Two blank images would be equal and the case would pass without testing anything, so the
        // reference must have left some mark.
        ASSERT_NE(expected, canvas(c.dpi)) << describe(c) << ": the reference draws nothing";
        // Twice: the first draw lays the string out, the second reuses that layout.
        for (int pass = 0; pass < 2; ++pass) {
            const QImage actual = drawnByAttributes(attributes, c.rect, c.text, c.dpi, c.direction);
            ASSERT_EQ(actual, expected) << describe(c) << " pass " << pass;
        }
    }
}

// One shadow moves by a whole pixel and the other by fractions, which brings in positions between
// pixels. Both are translucent, so a shadow painted twice would come out denser and fail the
// comparison.
const TextShadow kShadowBelow{QPointF(0, -1), QColor(255, 255, 255, 160)};
const TextShadow kShadowAside{QPointF(1.5, 0.5), QColor(0, 0, 0, 200)};

} // namespace

TEST(OXTTextAttributes, DrawsWhatDrawTextDrawsForTheBarsStrings) {
    const std::vector<std::optional<Qt::Alignment>> alignments = {
        std::nullopt,
        Qt::AlignLeft,
        Qt::AlignHCenter,
        Qt::AlignRight,
        Qt::AlignLeft | Qt::AlignVCenter,
        Qt::AlignHCenter | Qt::AlignVCenter,
        Qt::AlignRight | Qt::AlignVCenter,
        Qt::AlignRight | Qt::AlignBottom,
    };
    const std::vector<std::optional<TextShadow>> shadows = {std::nullopt, kShadowBelow, kShadowAside};
    // Digits of changing widths, so a layout kept for one string must not serve its neighbour.
    const QStringList texts = {QStringLiteral("100º"),     QStringLiteral("0.0 KB/s"),
                               QStringLiteral("1.1 KB/s"), QStringLiteral("18.7 MB/s"),
                               QStringLiteral("7%"),       QStringLiteral("42º")};
    const std::vector<QFont> fonts = {fontOf(9, false), fontOf(9, true),   fontOf(11, false),
                                      fontOf(12, true), fontOf(14, false), fontOf(14, true)};
    // The fractional origins and sizes make the rounding of the text's position count, which whole
    // numbers alone would leave untested.
    const std::vector<QRectF> rects = {QRectF(0, 0, 60, 18), QRectF(2.5, 1.25, 57.5, 17.5),
                                       QRectF(10.3, 3.7, 41.2, 14.9)};
    // All combinations are tried: 6 texts, 8 alignments, 3 shadows, 3 rectangles, 6 fonts and 2
    // directions make 5184 cases.
    std::vector<Case> cases;
    for (const QString& text : texts)
        for (const auto& alignment : alignments)
            for (const auto& shadow : shadows)
                for (const QRectF& rect : rects)
                    // The font innermost: the same string in each font in turn.
                    for (const QFont& font : fonts)
                        for (const Qt::LayoutDirection direction : {Qt::LayoutDirectionAuto, Qt::LeftToRight})
                            cases.push_back({text, font, alignment, shadow, rect, 96, direction});
    expectSameAsDrawText(cases);
}

TEST(OXTTextAttributes, DrawsWhatDrawTextDrawsAtTheEdges) {
    // At 96 dpi 12 points are 16 pixels, twice the height of the 8-pixel rectangle below. At 144
    // dpi they are 24 pixels, so glyphs laid out for the first density would be too small on the
    // second.
    const QFont regular = fontOf(12, false);
    const QFont bold = fontOf(10, true);
    const Qt::Alignment right = Qt::AlignRight;
    const Qt::Alignment centre = Qt::AlignHCenter | Qt::AlignVCenter;
    expectSameAsDrawText({
        // Wider or taller than its rectangle: clipped to it, the shadow to its own.
        {QStringLiteral("12345.6 KB/s"), regular, std::nullopt, kShadowBelow, QRectF(3.5, 2, 30, 16)},
        {QStringLiteral("12345.6 KB/s"), regular, right, kShadowAside, QRectF(3.5, 2, 30, 16)},
        {QStringLiteral("100º"), regular, centre, kShadowBelow, QRectF(4.25, 4.5, 40, 8)},
        // Stacked text: one line per line break, as many lines as the height holds.
        {QStringLiteral("12 KB/s\n3 KB/s"), bold, right, kShadowBelow, QRectF(0.5, 0.5, 60, 29)},
        {QStringLiteral("12 KB/s\n3 KB/s"), bold, right, std::nullopt, QRectF(0.5, 0.5, 60, 20)},
        {QStringLiteral("12 KB/s\r\n3 KB/s"), bold, centre, kShadowAside, QRectF(0, 0, 60, 29)},
        // Spaces that lead, trail or stand in for a tab.
        {QStringLiteral(" 7% "), regular, right, std::nullopt, QRectF(0, 0, 60, 18)},
        {QStringLiteral("7\t%"), regular, centre, kShadowBelow, QRectF(0, 0, 60, 18)},
        // The same string and font on a denser device, after the first.
        {QStringLiteral("100º"), regular, right, kShadowBelow, QRectF(0, 0, 60, 18), 96},
        {QStringLiteral("100º"), regular, right, kShadowBelow, QRectF(0, 0, 60, 18), 144},
        // A font drawing its own lines, and mnemonic characters.
        {QStringLiteral("100º"), fontOf(11, false, true), centre, kShadowBelow, QRectF(0, 0, 60, 18)},
        {QStringLiteral("R&D"), regular, std::nullopt, kShadowBelow, QRectF(0, 0, 60, 18)},
        // Right to left, by the painter or by the text.
        {QStringLiteral(" 42% "), regular, right, kShadowBelow, QRectF(0, 0, 60, 18), 96, Qt::RightToLeft},
        {QStringLiteral("\u05e9\u05dc\u05d5\u05dd 42 "), regular, right, kShadowBelow, QRectF(0, 0, 60, 18)},
        {QStringLiteral("\u05e9\u05dc\u05d5\u05dd 42 "), regular, right, kShadowBelow, QRectF(0, 0, 60, 18),
         96, Qt::LeftToRight},
    });
}

TEST(OXTTextAttributes, DrawsNothingForAnEmptyString) {
    OXTTextAttributes attributes;
    // With a shadow set, both the shadow and the text have to leave the image untouched. The
    // comparison is with a blank canvas because the shared helper refuses a blank reference.
    attributes.shadow = kShadowBelow;
    EXPECT_EQ(drawnByAttributes(attributes, QRectF(0, 0, 60, 18), QString(), 96), canvas());
}

TEST(OXTTextAttributes, MeasuresWhatTheFontsMetricsMeasure) {
    const QStringList texts = {QStringLiteral("100º"), QStringLiteral("0.0 KB/s"),
                               QStringLiteral("18.7 MB/s"), QStringLiteral(" 7% "), QStringLiteral("7\t%"),
                               QStringLiteral("12 KB/s\n3 KB/s"), QStringLiteral("a\r\nb\nc"),
                               QStringLiteral("R&D"), QString(),
                               // Right-to-left text is measured by the font's metrics themselves.
                               QStringLiteral("\u05e9\u05dc\u05d5\u05dd 42")};
    for (const QFont& font : {fontOf(9, false), fontOf(9, true), fontOf(12, false), fontOf(14, true)}) {
        // One object measures all the texts of a font in turn, so a size kept for one string must
        // not be returned for the next.
        OXTTextAttributes attributes;
        attributes.font = font;
        for (const QString& text : texts)
            for (int pass = 0; pass < 2; ++pass) {
                // Flags of 0 let line breaks start new lines and leave the ampersand of R&D an
                // ordinary character that adds to the width.
                const QSizeF expected = QFontMetricsF(font).size(0, text);
                const QSizeF actual = attributes.sizeOfString(text);
                // Exact equality is meant: even a fraction of a pixel from the font's metrics
                // counts as a failure.
                EXPECT_EQ(actual.width(), expected.width())
                    << text.toStdString() << " " << font.pointSize() << "pt";
                EXPECT_EQ(actual.height(), expected.height())
                    << text.toStdString() << " " << font.pointSize() << "pt";
            }
    }
}
