// Sliced images: how the parts are cut, how they are drawn stretched, and the two caches.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "OXTPreferences.h"
#include "Paths.h"
#include "TLVImage.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// A W x H image whose every pixel has its own colour: red = x, green = y.
QImage coordinates(int width, int height, const QString& name = QString()) {
    // Red reaches 190 and green 110 at the 20 x 12 size the slicing tests use. Keep both sides at
    // 25 or less: qRgba keeps eight bits per channel, so x = 26 would wrap to red 4 and colours
    // would repeat.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 10, y * 10, 100, 255));
    // Without a name the image stays unnamed, which is what the factory test needs to get its null
    // answers.
    if (!name.isEmpty())
        setImageName(image, name);
    return image;
}

QImage drawn(const TLVImage& image, const QSize& size) {
    QImage canvas(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing to transparent makes any pixel the drawing
    // misses differ from the opaque source.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    image.drawInRect(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return canvas;
}

TEST(TLVImage, CutsThreeAndNineParts) {
    const QImage source = coordinates(20, 12);
    // A single cap width serves both ends: 4 left, 4 right, and 20 - 4 - 4 = 12 for the middle.
    const TLVImage horizontal(source, 4);
    EXPECT_FALSE(horizontal.vertical());
    EXPECT_EQ(horizontal.part(1), source.copy(0, 0, 4, 12));
    EXPECT_EQ(horizontal.part(2), source.copy(4, 0, 12, 12));
    EXPECT_EQ(horizontal.part(3), source.copy(16, 0, 4, 12));
    // Parts count from 1, and a number past the last part answers a null image.
    EXPECT_TRUE(horizontal.part(4).isNull());

    // Two cap values cut from top to bottom and may differ: 3 above, 5 below, and 12 - 3 - 5 = 4
    // rows between.
    const TLVImage vertical(source, 3, 5);
    EXPECT_TRUE(vertical.vertical());
    EXPECT_EQ(vertical.part(1), source.copy(0, 0, 20, 3)); // top cap
    EXPECT_EQ(vertical.part(2), source.copy(0, 3, 20, 4)); // middle
    EXPECT_EQ(vertical.part(3), source.copy(0, 7, 20, 5)); // bottom cap

    // The caps apply on both sides of each axis, so the centre is 20 - 2 * 4 = 12 wide and 12 - 2
    // * 3 = 6 high.
    const TLVImage nine = TLVImage::ninePart(source, 4, 3);
    EXPECT_EQ(nine.part(1), source.copy(0, 0, 4, 3));
    EXPECT_EQ(nine.part(5), source.copy(4, 3, 12, 6));
    EXPECT_EQ(nine.part(9), source.copy(16, 9, 4, 3));
}

TEST(TLVImage, NinePartsAtTheSourceSizeReproduceTheSource) {
    const QImage source = coordinates(20, 12);
    // Nothing is stretched at this size, so the comparison is exact: a gap, an overlap or a
    // blended seam between parts would show as a differing pixel.
    EXPECT_EQ(drawn(TLVImage::ninePart(source, 4, 3), source.size()), source);
    EXPECT_EQ(drawn(TLVImage(source, 4), source.size()), source);
    EXPECT_EQ(drawn(TLVImage(source, 3, 5), source.size()), source);
}

TEST(TLVImage, StretchingKeepsTheCaps) {
    const QImage source = coordinates(20, 12);
    const QImage wide = drawn(TLVImage(source, 4), QSize(60, 12));
    EXPECT_EQ(wide.copy(0, 0, 4, 12), source.copy(0, 0, 4, 12));
    // The right cap keeps its width and moves with the edge: it starts at 60 - 4 = 56 here and at
    // 20 - 4 = 16 in the source.
    EXPECT_EQ(wide.copy(56, 0, 4, 12), source.copy(16, 0, 4, 12));
    // The middle spans the rest, drawn from the source's middle columns only.
    const int red = qRed(wide.pixel(30, 6));
    // The middle comes from source columns 4 to 15, so red lies between 40 and 150. A range is
    // tested because scaling decides which column, or blend of columns, lands on x = 30.
    EXPECT_GE(red, 40);
    EXPECT_LE(red, 150);
}

TEST(TLVImage, NinePartStretchKeepsTheCorners) {
    const QImage source = coordinates(20, 12);
    const QImage big = drawn(TLVImage::ninePart(source, 4, 3), QSize(50, 40));
    EXPECT_EQ(big.copy(0, 0, 4, 3), source.copy(0, 0, 4, 3));
    // The far corner starts at (50 - 4, 40 - 3) = (46, 37) and must match the source from (16, 9).
    EXPECT_EQ(big.copy(46, 37, 4, 3), source.copy(16, 9, 4, 3));
    EXPECT_EQ(big.copy(0, 37, 4, 3), source.copy(0, 9, 4, 3));
    // The centre only takes colours of the source's centre.
    const QRgb centre = big.pixel(25, 20);
    EXPECT_GE(qRed(centre), 40);
    EXPECT_LE(qRed(centre), 150);
}

TEST(TLVImage, FactoriesCacheByNameWhateverTheCaps) {
    const QImage source = coordinates(20, 12, QStringLiteral("tlv-test-cache.tiff"));
    const TLVImage* first = TLVImage::threePartImageFromImage(source, 4);
    ASSERT_NE(first, nullptr);
    // The name alone is the key: asking for caps of 6, or for nine parts, still answers the first
    // object with its caps of 4. One name must therefore not be used with different caps.
    EXPECT_EQ(TLVImage::threePartImageFromImage(source, 6), first);
    EXPECT_EQ(first->part(1).width(), 4);
    EXPECT_EQ(TLVImage::ninePartImage(source, 2, 2), first);

    // An image without a name has no cache key, so both factories answer null and callers must be
    // ready for it.
    EXPECT_EQ(TLVImage::threePartImageFromImage(coordinates(20, 12), 4), nullptr);
    EXPECT_EQ(TLVImage::ninePartImage(coordinates(20, 12), 4, 3), nullptr);
    const TLVImage* vertical = TLVImage::threePartImageFromImageTopCapHeight(
        coordinates(20, 12, QStringLiteral("tlv-test-v.tiff")), 3);
    ASSERT_NE(vertical, nullptr);
    EXPECT_TRUE(vertical->vertical());
    // One cap height is used for the bottom as well as the top.
    EXPECT_EQ(vertical->part(3).height(), 3);
}

TEST(TLVImage, NamedImagesComeFromTheSharedBundleAndStay) {
    ScopedHome home;
    const QString resources = resolvePath(
        QStringLiteral("/Library/Application Support/Oxtal Menus 4/OxtalMenus.bundle/Contents/Resources"));
    QDir().mkpath(resources);
    OXTPreferences::resetSharedPrefs();

    EXPECT_TRUE(imageNamed(QString()).isNull());
    EXPECT_TRUE(imageNamed(QStringLiteral("tlv-later.png")).isNull());
    // Not found is not remembered: it is found once it is there.
    ASSERT_TRUE(coordinates(5, 4).save(resources + QStringLiteral("/tlv-later.png")));
    OXTPreferences::resetSharedPrefs();
    // The second argument changes neither the lookup nor the name the image carries.
    const QImage found = imageNamed(QStringLiteral("tlv-later.png"), QStringLiteral("ignored"));
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found.size(), QSize(5, 4));
    EXPECT_EQ(imageName(found), QStringLiteral("tlv-later.png"));

    // Found is remembered for the life of the process.
    QFile::remove(resources + QStringLiteral("/tlv-later.png"));
    OXTPreferences::resetSharedPrefs();
    // The file is gone by now, so the size can only come from the remembered image.
    EXPECT_EQ(imageNamed(QStringLiteral("tlv-later.png")).size(), QSize(5, 4));
    OXTPreferences::resetSharedPrefs();
}

TEST(TLVImage, WholeImageDrawingHonoursOpacity) {
    QImage white(4, 4, QImage::Format_ARGB32);
    white.fill(Qt::white);
    QImage canvas(10, 10, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    drawAtPoint(painter, white, QPointF(2, 3), 0.5f);
    drawInRect(painter, white, QRectF(0, 8, 10, 2));
    painter.end();
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::black));
    // Half-opaque white over black gives about 128; the tolerance of 2 allows for rounding. The
    // image covers x 2 to 5 and y 3 to 6, so (5, 6) is its last pixel.
    EXPECT_NEAR(canvas.pixelColor(3, 4).red(), 128, 2);
    EXPECT_NEAR(canvas.pixelColor(5, 6).red(), 128, 2);
    EXPECT_EQ(canvas.pixelColor(6, 7).red(), 0); // outside the 4 x 4 at (2, 3)
    // The 4 x 4 image is stretched over the bottom two rows at full strength, which also shows
    // that the earlier call's opacity did not stay set on the painter.
    EXPECT_EQ(canvas.pixelColor(9, 9), QColor(Qt::white));
}

} // namespace
