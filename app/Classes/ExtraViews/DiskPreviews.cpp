/*
 * Draws the disk items' previews by lending the painter to a disk menu-bar view that belongs to
 * the item and is built on first use. Usage items pass that view fixed figures. Activity items
 * give it two callbacks instead, the history one answering from random samples taken in the
 * constructor, so the pattern stays the same from one repaint to the next. makeDiskPreviewItems
 * builds the set with keys and starting widths; a strip later asks activeSize for widths that
 * depend on preferences.
 */
#include "DiskPreviews.h"

#include "DiskDisplayItem.h"
#include "DisplayModeList.h"
#include "OXTDisksMenuExtraView.h"
#include "OXTPreferences.h"
#include "PreviewSamples.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

// The activity history draws each figure scaled to 15 %; only the shape relative to the peak
// shows, as in the bar.
constexpr double kActivityScale = 0.15;
// A volume half full.
constexpr double kUsedShare = 0.5;

std::unique_ptr<OXTDisksMenuExtraView> makeDrawer() {
    return std::make_unique<OXTDisksMenuExtraView>(
        QRect(0, 0, ExtraLayoutItem::kHeight, ExtraLayoutItem::kHeight), nullptr);
}

} // namespace

DiskDrawing::DiskDrawing(const QRect& frame) : ExtraLayoutItem(frame) {}

// Defined here because the header only forward-declares OXTDisksMenuExtraView, and the unique_ptr
// needs the complete class to delete it.
DiskDrawing::~DiskDrawing() = default;

OXTDisksMenuExtraView& DiskDrawing::drawer() {
    if (!_drawer)
        _drawer = makeDrawer();
    return *_drawer;
}

void DiskVerticalGraph::drawPreview(QPainter& painter) {
    drawLowered(painter,
                [&] { drawer().drawVerticalGraphWithOffset(painter, 0, drawer().usageSeries(kUsedShare)); });
}

void DiskPieGraph::drawPreview(QPainter& painter) {
    drawLowered(painter,
                [&] { drawer().drawPieGraphWithOffset(painter, 0, drawer().usageSeries(kUsedShare)); });
}

int DiskText::widthForCurrentAttributes() {
    // The fraction is cut off before the sign is dropped, so a width of 31.7 gives 31.
    return std::abs(int(drawer().sizeForPercentageAttributes().width()));
}

void DiskText::drawPreview(QPainter& painter) {
    drawer().drawPecentage(painter, QStringLiteral("100%"), 0);
}

double DiskUsedFree::activeSize() {
    // makeDiskPreviewItems starts this item at 40 whatever the preference says; the strip's
    // updateTextItems then applies the width answered here.
    return OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("DiskShowUFLabel")) ? 52 : 40;
}

void DiskUsedFree::drawPreview(QPainter& painter) {
    drawer().drawUsed(painter, QStringLiteral("156.4GB"), QStringLiteral("23.5GB"),
                      OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("DiskShowUFLabel")), 0);
}

DiskActivityDrawing::DiskActivityDrawing(const QRect& frame) : ExtraLayoutItem(frame), _activity(kSamples) {
    for (Sample& entry : _activity) {
        // Truncation keeps whole figures: a random fraction of 0.427 becomes 42.
        entry.read = std::trunc(100 * previewRandomFraction());
        entry.write = std::trunc(100 * previewRandomFraction());
    }
}

DiskActivityDrawing::~DiskActivityDrawing() = default;

OXTDisksMenuExtraView& DiskActivityDrawing::drawer() {
    if (!_drawer) {
        // The history callback holds a plain pointer to this item. It stays valid because the item
        // owns the view, and _drawer, declared after _activity, is destroyed before the samples.
        _drawer = makeDrawer();
        // Reads and writes always under way: the dots and arrows show both.
        _drawer->setActivitySource(
            [] {
                return DiskActivityTotals{1, 1};
            },
            [this](int count) {
                QList<DiskActivityTotals> history;
                // Sample 0 is the newest, so counting down hands over the oldest first. A count of
                // 60 gives samples 59 to 0, a count above 200 gives 200 entries, and 0 or less
                // gives an empty list.
                for (int index = std::min(count, kSamples) - 1; index >= 0; --index)
                    history.append({_activity[size_t(index)].read * kActivityScale,
                                    _activity[size_t(index)].write * kActivityScale});
                return history;
            });
    }
    return *_drawer;
}

void DiskActivityHistoryGraph::drawPreview(QPainter& painter) {
    // Clamped as a 64-bit value before the narrowing to int, so a huge stored number ends at 115
    // instead of wrapping.
    const int width = int(std::clamp<qint64>(
        OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("DiskActivityGraphWidth")), 0, 115));
    drawLowered(painter, [&] { drawer().drawActivityHistory(painter, 0, width); });
}

void DiskActivityDots::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawActivityDots(painter, 0); });
}

void DiskActivityArrows::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawActivityArrows(painter, 0); });
}

QList<ExtraLayoutItem*> makeDiskPreviewItems() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    auto* label = new ItemLabel(QRect(0, 0, 7, ExtraLayoutItem::kHeight));
    label->setKey(DiskDisplayLabel);
    label->setImage(prefs->imageNamed(QStringLiteral("menubar-label-diskusage.tiff")));

    auto* bar = new DiskVerticalGraph(QRect(0, 0, 9, ExtraLayoutItem::kHeight));
    bar->setKey(DiskDisplayVerticalBar);
    auto* pie = new DiskPieGraph(QRect(0, 0, 17, ExtraLayoutItem::kHeight));
    pie->setKey(DiskDisplayPie);
    auto* text = new DiskText(QRect(0, 0, 36, ExtraLayoutItem::kHeight));
    text->setKey(DiskDisplayPercentage);
    auto* usedFree = new DiskUsedFree(QRect(0, 0, 40, ExtraLayoutItem::kHeight));
    usedFree->setKey(DiskDisplayUsedFree);
    auto* dots = new DiskActivityDots(QRect(0, 0, 7, ExtraLayoutItem::kHeight));
    dots->setKey(DiskDisplayActivityDots);
    auto* arrows = new DiskActivityArrows(QRect(0, 0, 7, ExtraLayoutItem::kHeight));
    arrows->setKey(DiskDisplayActivityArrows);

    auto* history = new DiskActivityHistoryGraph();
    history->setKey(DiskDisplayActivityHistory);
    history->setResizable(true);
    history->setMinimumWidth(9);
    history->setMaximumWidth(115);
    // The same limits as for resizing: a stored 0 starts the item at 9 and a stored 300 at 115.
    history->setWidth(
        int(std::clamp<qint64>(prefs->integerForKey(QStringLiteral("DiskActivityGraphWidth")), 9, 115)));
    return {label, bar, pie, text, usedFree, dots, arrows, history};
}

} // namespace OXT_NS
