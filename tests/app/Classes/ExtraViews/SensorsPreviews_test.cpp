// The sensors previews are the bar's own drawing: the stacked texts and the fan icon pixel for
// pixel where the bar puts them, the line centred in the width of "100%" at the bar's height.

#include "SensorsPreviews.h"

#include "ExtraLayoutContainer.h"
#include "Extras/Common/DrawingSupport.h"
#include "OXTPreferences.h"
#include "OXTSensorsMenuExtraView.h"
#include "SensorsDisplayItem.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

// The bar showing `texts` with the display list `mode`, drawn at the preview's size, moved
// `dx` to the right.
QImage barPicture(const QString& mode, const QStringList& texts, const QImage& like, double dx = 0) {
    prefs()->setObject(mode, QStringLiteral("SensorsDisplayMode"));
    OXTSensorsMenuExtraView bar(QRect(0, 0, like.width(), like.height()), nullptr);
    bar.setTextSource([texts] { return texts; });
    QImage image(like.size(), like.format());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(dx, 0);
    bar.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int drawnCount(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// The rows holding drawn pixels.
QList<int> drawnRows(const QImage& image) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                rows << y;
                break;
            }
    return rows;
}

class SensorsPreviews : public DrawingTest {};

TEST_F(SensorsPreviews, TheSamplesEndInTheOrdinalIndicator) {
    for (const QString& sample : {kSensorsLineSample, kSensorsUpperSample, kSensorsLowerSample})
        EXPECT_EQ(sample.back(), QChar(0x00BA)) << sample.toStdString();
}

// "45º" over "75º", where the bar sets the first and the second of a column.
TEST_F(SensorsPreviews, StackedTextIsTheBarsColumn) {
    SensorsStackedText preview(QRect(0, 0, 36, 22));
    const QImage picture = preview.renderedImage();
    EXPECT_GT(drawnCount(picture), 20);
    EXPECT_EQ(picture, barPicture("3", {kSensorsUpperSample, kSensorsLowerSample}, picture));
}

TEST_F(SensorsPreviews, FanIconIsTheBarsIcon) {
    auto items = makeSensorsPreviewItems();
    ExtraLayoutItem* fan = items.value(3);
    ASSERT_EQ(fan->key(), SensorsDisplayFan);
    ASSERT_FALSE(fan->image().isNull());
    const QImage picture = fan->renderedImage();
    EXPECT_GT(drawnCount(picture), 10);
    EXPECT_EQ(picture, barPicture("2", {}, picture));
    qDeleteAll(items);
}

// The line is as wide as "100%"; "100º" stands in its middle, on the bar's line, and both follow
// the font size once the pane drops the attributes and updates the strip's text items.
TEST_F(SensorsPreviews, TheLineIsCentredInTheWidthOfAPercentage) {
    auto* preview = new SensorsText(QRect(0, 0, 36, 22));
    preview->setKey(SensorsDisplayText);
    auto* stacked = new SensorsStackedText(QRect(0, 0, 36, 22));
    stacked->setKey(SensorsDisplayStacked);
    ExtraLayoutContainer strip;
    strip.resize(300, 26);
    strip.addObject(preview);
    strip.addObject(stacked);
    QList<int> widths, stackedWidths;
    QList<QList<int>> rows;
    for (const int size : {9, 16}) {
        prefs()->setInteger(size, QStringLiteral("TempFontSize"));
        prefs()->resetValueForKey(QStringLiteral("SensorsTextAttributes"));
        prefs()->resetValueForKey(QStringLiteral("SensorsStackedTextAttributes"));
        strip.updateTextItems();
        const OXTTextAttributes attributes = preview->textAttributes().value_or(OXTTextAttributes{});
        const int width = std::abs(int(attributes.sizeOfString(QStringLiteral("100%")).width()));
        EXPECT_EQ(preview->width(), width) << size;
        widths << preview->width();
        stackedWidths << stacked->width();

        const QImage picture = preview->renderedImage();
        const double dx = (width - attributes.sizeOfString(kSensorsLineSample).width()) / 2;
        EXPECT_GT(dx, 0);
        EXPECT_EQ(picture, barPicture("0", {kSensorsLineSample}, picture, dx)) << size;
        rows << drawnRows(picture);
    }
    EXPECT_LT(widths[0] + 3, widths[1]);
    EXPECT_EQ(stackedWidths[0], stackedWidths[1]);
    EXPECT_NE(rows[0].last(), rows[1].last());
}

// Every sensors preview in a strip, for looking at.
TEST_F(SensorsPreviews, Picture) {
    ExtraLayoutContainer strip;
    strip.resize(200, 26);
    for (ExtraLayoutItem* item : makeSensorsPreviewItems())
        strip.addObject(item);
    strip.updateTextItems();
    const QImage picture = render(strip);
    EXPECT_GT(drawnCount(picture), 0);
    keepPicture(picture, QStringLiteral("sensors-previews.png"));
}

} // namespace
