/*
 * Compares the pictures that preview items draw for a pane with those the menu bar views draw from
 * the same samples and settings, pixel by pixel for the graphs and activity drawings. The tests
 * write preferences, make or redraw items, and judge the result by matching rows, by counting
 * pixels of a colour or by widths in a strip. A match is accepted only if something was drawn,
 * since two empty pictures would agree as well. The bar views get their history from callbacks
 * that hand them the preview's own samples.
 */
#include "BatteryPreviews.h"
#include "DiskPreviews.h"
#include "ExtraLayoutContainer.h"
#include "NetworkPreviews.h"

#include "BatteryDisplayItem.h"
#include "DiskDisplayItem.h"
#include "Extras/Common/DrawingSupport.h"
#include "KeyedArchive.h"
#include "NetworkDisplayItem.h"
#include "OXTDisksMenuExtraView.h"
#include "OXTPreferences.h"
#include "OxtalNetworkMenuExtraView.h"
#include "modules/disks/DiskModuleTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

// The bar's picture at the size and in the format of the preview's.
QImage renderAt(QWidget& bar, const QImage& preview) {
    QImage image(preview.size(), preview.format());
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the pixels the bar does not draw
    // transparent; a filled background would show up as a difference from the preview.
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The preview is the bar's picture one row lower.
::testing::AssertionResult oneRowBelow(const QImage& preview, const QImage& bar) {
    // Counts the preview's pixels that are not fully transparent. Two blank pictures would match
    // at every pixel, so a count of 0 is a failure.
    int drawn = 0;
    // Starts at 1, because row y of the preview is held against row y - 1 of the bar: row 1
    // against row 0. Row 0 of the preview and the bar's last row have no partner and are not
    // compared.
    for (int y = 1; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) {
            if (preview.pixel(x, y) != bar.pixel(x, y - 1))
                return ::testing::AssertionFailure() << "differs at " << x << "," << y;
            drawn += qAlpha(preview.pixel(x, y)) > 0;
        }
    if (drawn == 0)
        return ::testing::AssertionFailure() << "nothing drawn";
    return ::testing::AssertionSuccess();
}

bool drawsNothing(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return false;
    return true;
}

// Counts the pixels that pass the test in rows top to bottom - 1; a negative bottom stands for the
// image's height. Since the end is exclusive, 0, 11 and 11, 22 split a picture of 22 rows without
// sharing one.
int countPixels(const QImage& image, const std::function<bool(const QColor&)>& test, int top = 0,
                int bottom = -1) {
    int count = 0;
    for (int y = top; y < (bottom < 0 ? image.height() : bottom); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixelColor(x, y));
    return count;
}

void setColour(const QString& key, const QColor& colour) {
    prefs()->setObject(archiveColor(colour), key);
}

bool isDark(const QColor& c) {
    // The alpha test keeps fully transparent pixels out, whose colour parts can be 0 as well.
    return c.alpha() > 200 && c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

// The disk items on the laptop fixture: the bar's activity drawing fed with a preview's samples.
class DiskPreviews : public DiskMenuFixture {};

TEST_F(DiskPreviews, ActivityPreviewsAreTheBarsDrawingOnePointLower) {
    measure("laptop");
    set("DiskActivityGraphWidth", 40);
    const std::pair<int, int> cases[] = {
        {DiskDisplayActivityDots, 7}, {DiskDisplayActivityArrows, 7}, {DiskDisplayActivityHistory, 42}};
    for (const auto& [code, width] : cases) {
        set("DiskDisplayMode", QString::number(code));
        // A fresh preview per code. It must live until the bar has been drawn, because the history
        // callback refers to it.
        std::unique_ptr<DiskActivityDrawing> preview;
        if (code == DiskDisplayActivityDots)
            preview = std::make_unique<DiskActivityDots>(QRect(0, 0, width, 22));
        else if (code == DiskDisplayActivityArrows)
            preview = std::make_unique<DiskActivityArrows>(QRect(0, 0, width, 22));
        else
            preview = std::make_unique<DiskActivityHistoryGraph>(QRect(0, 0, width, 22));

        OXTDisksMenuExtraView bar(QRect(0, 0, width, 22), nullptr);
        bar.setActivitySource(
            [] {
                return DiskActivityTotals{5, 5};
            },
            [&](int count) {
                QList<DiskActivityTotals> history;
                // Filled from the highest sample index down, so sample 0 comes last: a count of 3
                // gives samples 2, 1, 0.
                for (int i = count - 1; i >= 0; --i)
                    history.append({preview->sample(i).read, preview->sample(i).write});
                return history;
            });
        const QImage picture = preview->renderedImage();
        EXPECT_TRUE(oneRowBelow(picture, renderAt(bar, picture))) << "code " << code;
    }
}

// On the black skin the activity items are black whatever colours are stored.
TEST_F(DiskPreviews, TheBlackSkinDrawsActivityBlack) {
    for (const char* key :
         {"DiskActivityDotWrite", "DiskActivityDotRead", "DiskActivityArrowWrite", "DiskActivityArrowRead",
          "DiskActivityWriteGraphColor", "DiskActivityReadGraphColor"})
        setColour(QString::fromLatin1(key), Qt::red);
    for (const qint64 skin : {0, 7}) {
        prefs()->setInteger(skin, QStringLiteral("skinColor"));
        DiskActivityDots dots(QRect(0, 0, 7, 22));
        DiskActivityArrows arrows(QRect(0, 0, 7, 22));
        DiskActivityHistoryGraph history(QRect(0, 0, 42, 22));
        for (ExtraLayoutItem* item : std::initializer_list<ExtraLayoutItem*>{&dots, &arrows, &history}) {
            const QImage picture = item->renderedImage();
            // The stored red must show on skin 0 and must not show on skin 7; the dark pixels
            // asked for below rule out that the picture is simply empty.
            EXPECT_EQ(countPixels(picture, isReddish) > 0, skin == 0) << skin;
            if (skin == 7) {
                EXPECT_GT(countPixels(picture, isDark), 0);
            }
        }
    }
}

class ModulePreviews : public DrawingTest {};

// Text previews take their measured widths (or the fixed boxes of their settings) in a strip.
TEST_F(ModulePreviews, TextPreviewWidthsFollowTheirSettings) {
    // One text preview and the preference that changes its width, with two values to try in turn.
    // The item passes to the strip made for its case.
    struct Case {
        ExtraLayoutItem* item;
        int code;
        QString key;
        QVariant first, second;
        QString cache;               // the attribute set a pane drops after the change
        int firstWidth, secondWidth; // 0: measured, the second wider than the first
    };
    // The network box grows by 8 for each decimal: 42, 50, 58. The used and free box loses 12
    // without its label, 52 to 40.
    const Case cases[] = {
        {new DiskText(), DiskDisplayPercentage, "DiskFontSize", 9, 16, "DisksPercentageAttributes", 0, 0},
        {new DiskUsedFree(), DiskDisplayUsedFree, "DiskShowUFLabel", true, false, "", 52, 40},
        {new NetworkText(), NetworkDisplayRates, "NetworkDecimalLevel", 0, 1, "", 42, 50},
        {new NetworkText(), NetworkDisplayRates, "NetworkDecimalLevel", 1, 2, "", 50, 58},
        {new BatteryPercentageText(), BatteryDisplayPercentage, "BatteryPercentageFontSize", 9, 16,
         "BatPercentageAttributes", 0, 0},
        {new BatteryTimeText(), BatteryDisplayTime, "BatteryTimeFontSize", 8, 16, "BatTimeAttributes", 0, 0},
    };
    for (const Case& c : cases) {
        ExtraLayoutContainer strip;
        strip.resize(300, 26);
        c.item->setGeometry(0, 0, 36, 22);
        c.item->setKey(c.code);
        strip.addObject(c.item);
        QList<int> widths;
        for (const QVariant& value : {c.first, c.second}) {
            // The order matters: the value is written, the attribute set made from the old value
            // is dropped, and then the strip measures again.
            prefs()->setObject(value, c.key);
            if (!c.cache.isEmpty())
                prefs()->resetValueForKey(c.cache);
            strip.updateTextItems();
            widths.append(c.item->width());
        }
        if (c.firstWidth) {
            EXPECT_EQ(widths, (QList<int>{c.firstWidth, c.secondWidth})) << c.key.toStdString();
        } else {
            EXPECT_GT(widths[0], 0) << c.key.toStdString();
            // The second width has to exceed the first by more than 3, so a difference from
            // rounding does not pass as growth: 20 and 23 fail, 20 and 24 pass.
            EXPECT_LT(widths[0] + 3, widths[1]) << c.key.toStdString();
        }
    }
}

// Every graph mode: the preview is the bar's graph of the same samples, one point lower; an
// unknown mode draws nothing.
TEST_F(ModulePreviews, NetworkGraphIsTheBarsGraphOnePointLower) {
    prefs()->setObject(QStringLiteral("1"), QStringLiteral("NetworkDisplayMode"));
    prefs()->setInteger(40, QStringLiteral("NetworkGraphWidth"));
    for (const qint64 mode : {0, 1, 2, 3, 9}) {
        prefs()->setInteger(mode, QStringLiteral("NetworkGraphMode"));
        NetworkHistoryGraph preview;
        preview.setWidth(40);
        OxtalNetworkMenuExtraView bar(QRect(0, 0, preview.width(), 22), nullptr);
        bar.setHistorySource([&](int width) { return preview.graphs(width); });
        const QImage picture = preview.renderedImage();
        // oneRowBelow() fails on a blank picture, so the unknown mode 9 is checked here and skips
        // the comparison.
        if (mode == 9) {
            EXPECT_TRUE(drawsNothing(picture));
            continue;
        }
        EXPECT_TRUE(oneRowBelow(picture, renderAt(bar, picture))) << "mode " << mode;
    }
}

// Rates are 0 to 15 bytes per second: the peak stays 10 at least, so small rates draw low.
TEST_F(ModulePreviews, NetworkGraphPeakIsAtLeastTen) {
    NetworkHistoryGraph preview;
    const NetworkMenubarHistory data = preview.graphs(40);
    // One more than the width, for samples 40 down to 0: entry 0 is sample 40 and entry 40 is
    // sample 0.
    ASSERT_EQ(data.download.size(), 41);
    ASSERT_EQ(data.upload.size(), 41);
    double largest = 0;
    for (int i = 0; i <= 40; ++i) {
        EXPECT_EQ(data.download[i], preview.sample(40 - i).download);
        largest = std::max({largest, data.download[i], data.upload[i]});
    }
    // With a largest rate of 7 the peak is 10; with 14 it is 14.
    EXPECT_EQ(data.peak, std::max(largest, 10.0));
}

// Download on the lower line, upload on the upper one; both dots lit.
TEST_F(ModulePreviews, NetworkTextAndDotsPlaceDownloadBelowUpload) {
    setColour(QStringLiteral("NetworkRxColor"), Qt::red);
    setColour(QStringLiteral("NetworkTxColor"), Qt::blue);
    setColour(QStringLiteral("NetworkDotDownload"), Qt::red);
    setColour(QStringLiteral("NetworkDotUpload"), Qt::blue);
    NetworkText text(QRect(0, 0, 42, 22));
    NetworkDots dots(QRect(0, 0, 11, 22));
    // Rows 0 to 10 are the upper half and 11 to 21 the lower. Each colour is looked for in its own
    // half and must be missing from the other, so swapped lines would fail.
    for (ExtraLayoutItem* item : std::initializer_list<ExtraLayoutItem*>{&text, &dots}) {
        const QImage picture = item->renderedImage();
        EXPECT_GT(countPixels(picture, isReddish, 11, 22), 0);
        EXPECT_EQ(countPixels(picture, isReddish, 0, 11), 0);
        EXPECT_GT(countPixels(picture, isBluish, 0, 11), 0);
        EXPECT_EQ(countPixels(picture, isBluish, 11, 22), 0);
    }
}

// Custom colours fill the coloured symbols with the draining colour; the monochrome ones keep
// their picture.
TEST_F(ModulePreviews, BatteryCustomColoursChangeOnlyTheColouredSymbols) {
    setColour(QStringLiteral("BatteryColoredGraphDrainingColor"), Qt::blue);
    BatteryMonoHorizontalGraph monoH(QRect(0, 0, 21, 22));
    BatteryMonoVerticalGraph monoV(QRect(0, 0, 9, 22));
    BatteryColoredHorizontalGraph colourH(QRect(0, 0, 21, 22));
    BatteryColoredVerticalGraph colourV(QRect(0, 0, 9, 22));
    // Drawn with the blue already stored but the switch still off, so these pictures show that the
    // colour alone changes nothing.
    QList<QImage> before;
    for (ExtraLayoutItem* item : std::initializer_list<ExtraLayoutItem*>{&monoH, &monoV, &colourH, &colourV})
        before.append(item->renderedImage());
    prefs()->setBool(true, QStringLiteral("BatteryColoredGraphUseCustomColors"));
    EXPECT_EQ(monoH.renderedImage(), before[0]);
    EXPECT_EQ(monoV.renderedImage(), before[1]);
    for (ExtraLayoutItem* item : std::initializer_list<ExtraLayoutItem*>{&colourH, &colourV}) {
        EXPECT_EQ(countPixels(before[item == &colourH ? 2 : 3], isBluish), 0);
        // The whole fill, 17 × 9 or 7 × 13 points.
        EXPECT_GE(countPixels(item->renderedImage(), isBluish), 80);
    }
}

// Every disk, network and battery preview in strips, for looking at.
TEST_F(ModulePreviews, Pictures) {
    for (const auto& [name, items] : {std::pair{QStringLiteral("disks"), makeDiskPreviewItems()},
                                      std::pair{QStringLiteral("network"), makeNetworkPreviewItems()},
                                      std::pair{QStringLiteral("battery"), makeBatteryPreviewItems()}}) {
        ExtraLayoutContainer strip;
        strip.resize(360, 26);
        for (ExtraLayoutItem* item : items)
            strip.addObject(item);
        // Runs before the picture is taken, so that text items are drawn at their measured widths.
        strip.updateTextItems();
        const QImage picture = render(strip);
        EXPECT_FALSE(drawsNothing(picture)) << name.toStdString();
        keepPicture(picture, name + QStringLiteral("-previews.png"));
    }
}

} // namespace
