#include "CPUPreviews.h"
#include "ExtraLayoutContainer.h"
#include "MemoryPreviews.h"

#include "Extras/Common/DrawingSupport.h"
#include "MemoryDisplayItem.h"
#include "OXTPreferences.h"
#include "OxtalCPUMenuExtraView.h"
#include "StatCollectors/CPUStatCollector.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// An item with nothing but the empty well of a graph drawn, one point lower as previews draw it.
class EmptyWell : public ExtraLayoutItem {
public:
    explicit EmptyWell(int width, bool pie = false)
        : ExtraLayoutItem(QRect(0, 0, width, kHeight)), _pie(pie) {}

protected:
    void drawPreview(QPainter& painter) override {
        if (_pie)
            drawPieGraphWithOffset(painter, 0, {});
        else if (width() > 11)
            drawHistoryGraphWithOffset(painter, 0, {}, width() - 2);
        else
            drawVerticalGraphWithOffset(painter, 0, {});
    }

private:
    bool _pie;
};

// The first row from the top in which the preview differs from its empty well, -1 when none.
int firstDrawnRow(const QImage& preview, const QImage& well) {
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            if (preview.pixel(x, y) != well.pixel(x, y))
                return y;
    return -1;
}

class Previews : public DrawingTest {
protected:
    OXTPreferences* prefs() { return OXTPreferences::sharedPrefs(); }
};

// A preview is the bar's own item drawn one point lower: the CPU bar view shown the preview's
// newest sample draws the same picture one row up.
TEST_F(Previews, ACPUPreviewIsTheBarsDrawingOnePointLower) {
    for (const bool breakdown : {false, true}) {
        prefs()->setBool(breakdown, QStringLiteral("CPUGraphsShowBreakdown"));
        for (const int code : {int(CPUDisplayVerticalBar), int(CPUDisplayPie)}) {
            prefs()->setObject(QString::number(code), QStringLiteral("CPUDisplayMode"));
            std::unique_ptr<CPUDrawing> preview;
            if (code == CPUDisplayVerticalBar)
                preview = std::make_unique<CPUVerticalGraph>(QRect(0, 0, 9, 22));
            else
                preview = std::make_unique<CPUPieGraph>(QRect(0, 0, 17, 22));
            const cpuhistory newest = preview->sample(0);

            OxtalCPUMenuExtraView bar(QRect(0, 0, preview->width(), 22), nullptr);
            bar.setSampleSource([&](int, int) {
                cpuhistory entry;
                entry.user = newest.user * 15;
                entry.system = newest.system * 15;
                entry.nice = newest.nice * 15;
                return entry;
            });
            const QImage previewImage = preview->renderedImage();
            QImage barImage(previewImage.size(), previewImage.format());
            barImage.fill(Qt::transparent);
            bar.render(&barImage, QPoint(), QRegion(), QWidget::DrawChildren);
            for (int y = 1; y < 22; ++y)
                for (int x = 0; x < preview->width(); ++x)
                    ASSERT_EQ(previewImage.pixel(x, y), barImage.pixel(x, y - 1))
                        << "code " << code << " breakdown " << breakdown << " at " << x << "," << y;
        }
    }
}

// Three parts of at most 15 % each: no sample reaches above 45 % of the graph, 3 + 6.75 points
// from the bottom, so the rows above stay the empty well's.
TEST_F(Previews, CPUSamplesStayWithinTheLowerGraph) {
    prefs()->setInteger(40, QStringLiteral("CPUGraphWidth"));
    for (const bool breakdown : {false, true}) {
        prefs()->setBool(breakdown, QStringLiteral("CPUGraphsShowBreakdown"));
        CPUHistoryGraph graph;
        graph.setWidth(40);
        EmptyWell well(42);
        const int row = firstDrawnRow(graph.renderedImage(), well.renderedImage());
        EXPECT_GE(row, 22 - 10) << breakdown;
        EXPECT_LT(row, 22 - 3) << breakdown;
    }
}

TEST_F(Previews, TextPreviewsTakeTheWidthOfTheirFont) {
    ExtraLayoutContainer strip;
    strip.resize(300, 26);
    auto* cpu = new CPUText(QRect(0, 0, 36, 22));
    cpu->setKey(CPUDisplayPercentage);
    auto* memory = new MemoryText(QRect(0, 0, 36, 22));
    memory->setKey(MemoryDisplayPercentage);
    strip.addObject(cpu);
    strip.addObject(memory);
    QList<int> widths;
    for (const int size : {9, 16}) {
        prefs()->setInteger(size, QStringLiteral("CPUFontSize"));
        prefs()->setInteger(size, QStringLiteral("MemoryFontSize"));
        // What the pane does after a font change.
        prefs()->resetValueForKey(QStringLiteral("CPUPercentageAttributes"));
        prefs()->resetValueForKey(QStringLiteral("MemoryPercentageAttributes"));
        strip.updateTextItems();
        EXPECT_EQ(cpu->width(), memory->width());
        widths.append(cpu->width());
        EXPECT_EQ(memory->x(), 21 + cpu->width() + 8);
    }
    EXPECT_LT(widths[0] + 5, widths[1]);
    keepPicture(render(strip), QStringLiteral("text-previews.png"));
}

// The bar and the pie show fixed shares: with inactive memory counted as used three layers up
// to 80 %, with it counted as free two up to 60 %; the bar's top is 3 + 15 v from the bottom.
TEST_F(Previews, MemoryBarLayersFollowTheInactiveSetting) {
    prefs()->setBool(true, QStringLiteral("MemoryGraphsShowBreakdown"));
    const std::pair<bool, int> cases[] = {{false, 22 - 15}, {true, 22 - 12}};
    for (const auto& [inactiveIsFree, top] : cases) {
        prefs()->setBool(inactiveIsFree, QStringLiteral("MemoryIncludeInactive"));
        MemoryVerticalGraph bar(QRect(0, 0, 9, 22));
        EmptyWell well(9);
        EXPECT_EQ(firstDrawnRow(bar.renderedImage(), well.renderedImage()), top) << inactiveIsFree;
    }
    prefs()->setBool(false, QStringLiteral("MemoryGraphsShowBreakdown"));
    MemoryVerticalGraph overall(QRect(0, 0, 9, 22));
    EXPECT_EQ(firstDrawnRow(overall.renderedImage(), EmptyWell(9).renderedImage()), 22 - 15);
}

TEST_F(Previews, UsedAndFreeTakeFiftyTwoPointsWithLabelsAndFortyWithout) {
    for (const auto& [labels, width] : {std::pair{true, 52}, std::pair{false, 40}}) {
        prefs()->setBool(labels, QStringLiteral("MemoryShowUFLabel"));
        prefs()->setInteger(labels ? 9 : 16, QStringLiteral("MemoryFontSize"));
        ExtraLayoutContainer strip;
        auto* item = new MemoryUsedFree(QRect(0, 0, 40, 22));
        item->setKey(MemoryDisplayUsedFree);
        strip.addObject(item);
        strip.updateTextItems();
        EXPECT_EQ(item->width(), width);
    }
}

// Every CPU and memory preview, in a pair of strips, for looking at.
TEST_F(Previews, Pictures) {
    for (const bool breakdown : {false, true}) {
        prefs()->setBool(breakdown, QStringLiteral("CPUGraphsShowBreakdown"));
        prefs()->setBool(breakdown, QStringLiteral("MemoryGraphsShowBreakdown"));
        for (const auto& [name, items] : {std::pair{QStringLiteral("cpu"), makeCPUPreviewItems()},
                                          std::pair{QStringLiteral("memory"), makeMemoryPreviewItems()}}) {
            ExtraLayoutContainer strip;
            strip.resize(320, 26);
            for (ExtraLayoutItem* item : items)
                strip.addObject(item);
            strip.updateTextItems();
            const QImage picture = render(strip);
            EXPECT_FALSE(picture.isNull());
            keepPicture(picture,
                        QStringLiteral("%1-previews%2.png").arg(name, breakdown ? "-breakdown" : ""));
        }
    }
}

} // namespace
