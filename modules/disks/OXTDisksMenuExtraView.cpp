/*
 * Paints the disk items of the menu bar and decides whether a new sample needs a drawing at all.
 * Preferences and the volume list become a kept layout, which gives the items' places and the
 * width; collector figures are then reduced to small comparable values: shares, texts, lit flags
 * and point heights. The sample checks and paintEvent work these out with the same functions, so a
 * check compares exactly what a drawing would show with what the last drawings left in _shown. The
 * layout's serial ties the kept figures to the layout they were made for, and a new layout makes
 * them all stale at once. Free functions at the top sum the drives' activity and scale it for the
 * graph.
 */
#include "OXTDisksMenuExtraView.h"
#include "PreferenceLists.h"

#include "DiskTexts.h"
#include "DisplayModeList.h"
#include "NumberTexts.h"
#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "StatCollectors/DiskActivityStatCollector.h"
#include "StatCollectors/DisksStatCollector.h"
#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <vector>

namespace OXT_NS {

namespace {

const QString kDisplayMode = QStringLiteral("DiskDisplayMode");
const QString kMenubarVolumes = QStringLiteral("DisksMenubar");
const QString kGroupItems = QStringLiteral("DiskGroupItems");
const QString kShowUFLabel = QStringLiteral("DiskShowUFLabel");
const QString kActivityGraphWidth = QStringLiteral("DiskActivityGraphWidth");
const QString kFontSize = QStringLiteral("DiskFontSize");
const QString kUseCustomColors = QStringLiteral("DisksUseCustomGraphColors");
const QString kSelectedTextColor = QStringLiteral("kSelectedTextColor");
// The stored "skinColor" value for which activityColor gives black without looking up the colour
// preference.
constexpr qint64 kBlackSkin = 7;

// The share the bar and pie fill, kept within 0 and 1: 45 percent gives 0.45, 120 gives 1. No
// disk, or a percentage that is not finite, gives 0, so the graph code is never handed a NaN.
double usedShare(const DiskStatCollectorItem* disk) {
    if (!disk)
        return 0;
    const double share = disk->storagePercentage() / 100.0;
    return std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0;
}

// Leaves a NaN or infinite value out of the total, so one drive without a usable rate does not
// spoil the sum of the others.
double sum(double total, double value) {
    return std::isfinite(value) ? total + value : total;
}

// Unlike usedShare this does not clamp: a finite figure above 100 reaches the text as it is, while
// the bar stops at full.
QString percentageText(const DiskStatCollectorItem* disk) {
    const double percentage = disk ? disk->storagePercentage() : 0;
    return formattedNumber("%.0f%%", std::isfinite(percentage) ? percentage : 0.0);
}

// Whole MiB.
QString usedText(const DiskStatCollectorItem* disk) {
    return diskBarSpaceText(disk ? std::trunc(disk->storageUsed()) : 0);
}

// Cut toward zero before formatting, as in usedText: 1023.9 is shown as 1023. A missing disk
// counts as 0.
QString freeText(const DiskStatCollectorItem* disk) {
    return diskBarSpaceText(disk ? std::trunc(disk->storageFree()) : 0);
}

} // namespace

// Sums the current rates of every drive in the collector, temporary ones included; with no drives
// both totals stay 0.
DiskActivityTotals currentDiskActivity() {
    DiskActivityTotals totals;
    for (const auto& item : DiskActivityStatCollector::sharedDiskActivityCollector()->items()) {
        totals.read = sum(totals.read, item->read());
        totals.write = sum(totals.write, item->write());
    }
    return totals;
}

// The result has exactly `count` entries whatever the drives hold, since slots without a sample
// keep their 0 totals. A negative count gives an empty list.
QList<DiskActivityTotals> diskActivityHistory(int count) {
    QList<DiskActivityTotals> history(std::max(count, 0));
    const auto& items = DiskActivityStatCollector::sharedDiskActivityCollector()->items();
    // Each drive's run of samples read at once, summed in the drives' order; oldest first.
    // (Kept between paints: nothing is allocated or cleared per paint.)
    static thread_local std::vector<diskactivity> run;
    // Bounded by the buffer's capacity, so a graph wider than the history cannot ask for more
    // records than there are. Indexes from `read` upwards take emptyRecord below instead of
    // reading past the run.
    const int read = std::clamp(count, 0, HistoryBuffer<diskactivity>::Capacity);
    // The run grows but never shrinks, so entries beyond `read` may be left from an earlier, wider
    // call; the index check in the loop keeps them out.
    if (run.size() < size_t(read))
        run.resize(size_t(read));
    for (const auto& item : items) {
        item->storageForType(HistoryStorageLive).copyRecords(0, read, run.data());
        for (int index = count - 1; index >= 0; --index) {
            const diskactivity sample =
                index < read ? run[size_t(index)] : HistoryBuffer<diskactivity>::emptyRecord(0);
            if (sample.empty)
                continue;
            // Sample index 0 is the newest and belongs at the end: with a count of 5, index 4 goes
            // to slot 0 and index 0 to slot 4. Drives are matched by index, not by the time of
            // their samples.
            DiskActivityTotals& totals = history[count - 1 - index];
            totals.read = sum(totals.read, sample.read);
            totals.write = sum(totals.write, sample.write);
        }
    }
    return history;
}

// With a peak of 200, a value of 50 gives 2 and 200 gives 8, while 1 scales to 0.04, floors to 0,
// is raised to 1 and then to 2. That last step keeps the smallest activity distinguishable from
// none, which stays at 1.
int diskActivityPointHeight(double value, double peak) {
    const double scaled = std::floor(value / peak * 8);
    // Clamped while still a double, because converting one outside the range of int is undefined.
    // A peak of 0 makes the quotient NaN or infinite, which counts as 0 here and so ends as height
    // 1 for an idle history.
    int k = std::isfinite(scaled) ? int(std::clamp(scaled, -1.0, 9.0)) : 0;
    k = std::clamp(k, 1, 8);
    if (k < 2 && value > 0)
        k = 2;
    return k;
}

OXTDisksMenuExtraView::OXTDisksMenuExtraView(const QRect& frame, OXTMenuExtra* extra)
    : OXTMenuExtraContentView(frame, extra) {}

// Reads everything afresh from the preferences and the space collector. layout() calls it once for
// each layout it makes, so a setting added here takes effect when layoutIsCurrent sees a change of
// the stored values.
DiskDisplaySettings OXTDisksMenuExtraView::displaySettings() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    DisksStatCollector* collector = DisksStatCollector::sharedDiskCollector();
    QString rootKey;
    DiskDisplaySettings settings;
    // Temporary volumes are neither known nor taken as the root. The first remaining volume
    // mounted at "/" gives the root key, which stays empty if there is none.
    for (const auto& item : collector->items()) {
        if (item->temporary())
            continue;
        settings.known.insert(item->key());
        if (rootKey.isEmpty() && item->path() == QLatin1String("/"))
            rootKey = item->key();
    }
    // Stays unset when nothing is stored, which chosenDiskVolumes can tell from a stored empty
    // list, where the user has chosen no volume.
    std::optional<QStringList> preference;
    const QVariant stored = prefs->objectForKey(kMenubarVolumes);
    if (stored.isValid() && !stored.isNull())
        preference = boundedList(stored.toStringList(), kMostChosenItems, "DisksMenubar");
    settings.volumes = chosenDiskVolumes(preference, rootKey, settings.known);
    settings.displayMode = prefs->objectForKey(kDisplayMode).toString();
    settings.groupItems = prefs->boolForKey(kGroupItems);
    settings.showUFLabel = prefs->boolForKey(kShowUFLabel);
    settings.activityGraphWidth = clampedMenubarGraphWidth(prefs->integerForKey(kActivityGraphWidth));
    settings.percentageWidth = sizeForPercentageAttributes().width();
    return settings;
}

// Compares identities rather than contents, so it is cheap enough for every use. The layout holds
// its own implicitly shared copy of the stored values: a write to the store's map must detach from
// that copy, so a map still shared is an unchanged one. New space figures alone do not make the
// layout stale, only a new list generation does.
bool OXTDisksMenuExtraView::layoutIsCurrent() const {
    if (!_layout)
        return false;
    const OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    if (_layout->prefs != prefs || !_layout->stored.isSharedWith(prefs->stored()) ||
        _layout->menuDown != isMenuDown())
        return false;
    const DisksStatCollector* collector = DisksStatCollector::sharedDiskCollector();
    return _layout->collector == collector && _layout->generation == collector->listGeneration();
}

// The reference points into _layout: a later call may overwrite what it refers to, and dropCaches
// destroys it. Callers that go on to draw must copy what they still need.
OXTDisksMenuExtraView::Layout& OXTDisksMenuExtraView::layout() {
    if (layoutIsCurrent())
        return *_layout;
    // What the layout is made from is taken first: a change while it is worked out shows next time.
    Layout made;
    made.prefs = OXTPreferences::sharedPrefs();
    made.stored = made.prefs->stored();
    made.collector = DisksStatCollector::sharedDiskCollector();
    made.generation = made.collector->listGeneration();
    made.menuDown = isMenuDown();
    made.settings = displaySettings();
    made.placements = diskDisplayPlacements(made.settings);
    made.width = diskDisplayWidth(made.settings);
    // The counter only goes up and dropCaches leaves it alone, so a frame or a screen record of an
    // older layout can never match a newer one by accident.
    made.serial = ++_layouts;
    _layout = std::move(made);
    return *_layout;
}

// Dropping _shown also makes the next sample check answer true, so the view is drawn again even if
// no figure has changed. _width is kept: a redraw at the same width does not ask the extra to lay
// out the bar again.
void OXTDisksMenuExtraView::dropCaches() {
    OXTMenuExtraContentView::dropCaches();
    _layout.reset();
    _activityColors = {};
    _shown.reset();
    _latestActivity.reset();
}

// Goes through the layout, so it may differ from drawnWidth() until the next drawing has caught up
// with a change.
double OXTDisksMenuExtraView::size() {
    return layout().width;
}

int OXTDisksMenuExtraView::percentageOffset() {
    return int(OXTPreferences::sharedPrefs()->offsetForFont(kFontSize));
}

// Passes the menu state on with both keys, so the normal and the selected style are kept apart.
// `build` is handed the key to fill and whether it is the selected style.
std::optional<OXTTextAttributes>
OXTDisksMenuExtraView::cachedAttributes(const QString& key, const QString& selectedKey,
                                        const std::function<void(const QString&, bool)>& build) {
    return OXTPreferences::sharedPrefs()->cachedTextAttributes(key, selectedKey, isMenuDown(), build);
}

std::optional<OXTTextAttributes> OXTDisksMenuExtraView::percentageAttributes() {
    return cachedAttributes(
        QStringLiteral("DisksPercentageAttributes"), QStringLiteral("DisksPercentageAttributesSelected"),
        [](const QString& key, bool selected) {
            // The selected style takes the selected text colour and an empty shadow key; the
            // normal one uses the disk module's own colour and shadow preferences. The used and
            // free styles below follow the same pattern.
            OXTPreferences::sharedPrefs()->percentageText(
                key, kFontSize, selected ? kSelectedTextColor : QStringLiteral("DiskPercentageColor"),
                selected ? QString() : QStringLiteral("DiskShadowColor"));
        });
}

std::optional<OXTTextAttributes> OXTDisksMenuExtraView::usedAttributes() {
    return cachedAttributes(QStringLiteral("DisksUsedAttributes"),
                            QStringLiteral("DisksUsedAttributesSelected"),
                            [](const QString& key, bool selected) {
                                OXTPreferences::sharedPrefs()->smallText(
                                    key, selected ? kSelectedTextColor : QStringLiteral("DiskUsedColor"),
                                    selected ? QString() : QStringLiteral("DiskShadowColorU"));
                            });
}

std::optional<OXTTextAttributes> OXTDisksMenuExtraView::freeAttributes() {
    return cachedAttributes(QStringLiteral("DisksFreeAttributes"),
                            QStringLiteral("DisksFreeAttributesSelected"),
                            [](const QString& key, bool selected) {
                                OXTPreferences::sharedPrefs()->smallText(
                                    key, selected ? kSelectedTextColor : QStringLiteral("DiskFreeColor"),
                                    selected ? QString() : QStringLiteral("DiskShadowColorF"));
                            });
}

QColor OXTDisksMenuExtraView::menubarColorWithKey(const QString& key, int defaultIndex) {
    return OXTPreferences::sharedPrefs()->colorWithOveride(kUseCustomColors, key, defaultIndex, true,
                                                           isMenuDown());
}

// The white of an open menu is returned before the cache is touched, so it never mixes with the
// kept colours, and closing the menu needs no clearing.
QColor OXTDisksMenuExtraView::activityColor(const QString& key) {
    if (isMenuDown())
        return Qt::white;
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    ActivityColors& kept = _activityColors;
    // The same sharing test as in layoutIsCurrent. The list must be cleared before the lookup
    // below, or a colour from the old preferences would be returned.
    if (kept.prefs != prefs || !kept.stored.isSharedWith(prefs->stored())) {
        kept.prefs = prefs;
        kept.stored = prefs->stored();
        kept.colors.clear();
    }
    // A plain search is enough: this view asks for six keys at most, two each for the dots, the
    // arrows and the graph.
    for (const auto& [known, color] : std::as_const(kept.colors))
        if (known == key)
            return color;
    const QColor color = prefs->integerForKey(QStringLiteral("skinColor")) == kBlackSkin
                             ? QColor(Qt::black)
                             : prefs->colorForKey(key).value_or(QColor(Qt::black));
    // The fallback black is kept as well, so a key without a stored colour is not looked up on
    // every drawing.
    kept.colors.append({key, color});
    return color;
}

// Each function may be empty, and its figures then come from the collector again. Setting either
// one is enough to turn off the reuse of frames in activityFrame.
void OXTDisksMenuExtraView::setActivitySource(ActivityNow now, ActivityHistory history) {
    _activityNow = std::move(now);
    _activityHistory = std::move(history);
}

DiskActivityTotals OXTDisksMenuExtraView::activityNow() const {
    return _activityNow ? _activityNow() : currentDiskActivity();
}

QList<DiskActivityTotals> OXTDisksMenuExtraView::activityHistory(int count) const {
    return _activityHistory ? _activityHistory(count) : diskActivityHistory(count);
}

// Both ends of the gradient use the same preference key; only the index of the built-in colour, 3
// or 4, tells them apart.
QList<GraphSeries> OXTDisksMenuExtraView::usageSeries(double share) {
    GraphSeries series;
    series.value = share;
    series.startColor = menubarColorWithKey(QStringLiteral("DisksVerticalGraphColor"), 3);
    series.endColor = menubarColorWithKey(QStringLiteral("DisksVerticalGraphColor"), 4);
    return {series};
}

// This and the other single-item functions below read the disk directly and leave _shown and
// _lastPlacements alone. paintEvent does not call them; it draws figures worked out beforehand
// through the same helpers.
void OXTDisksMenuExtraView::drawVerticalGraph(QPainter& painter, int x, const DiskStatCollectorItem* disk) {
    drawVerticalGraphWithOffset(painter, x, usageSeries(usedShare(disk)));
}

void OXTDisksMenuExtraView::drawPieGraph(QPainter& painter, int x, const DiskStatCollectorItem* disk) {
    drawPieGraphWithOffset(painter, x, usageSeries(usedShare(disk)));
}

void OXTDisksMenuExtraView::drawPercentage(QPainter& painter, int x, const DiskStatCollectorItem* disk) {
    drawPecentage(painter, percentageText(disk), x);
}

void OXTDisksMenuExtraView::drawUsedFree(QPainter& painter, int x, const DiskStatCollectorItem* disk,
                                         bool labels) {
    drawUsed(painter, usedText(disk), freeText(disk), labels, x);
}

// A dot lights for any rate other than 0, while an arrow needs one above 0. activityFrame applies
// the same two tests and must stay in step with this and drawActivityArrows.
void OXTDisksMenuExtraView::drawActivityDots(QPainter& painter, int x) {
    const DiskActivityTotals now = activityNow();
    drawDots(painter, x, now.write != 0, now.read != 0);
}

// The write dot sits at 3 and the read dot at 13. The overlay is drawn at both places whether or
// not a dot is lit, so an idle disk still shows the empty dots.
void OXTDisksMenuExtraView::drawDots(QPainter& painter, int x, bool writeLit, bool readLit) {
    const qreal h = height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (writeLit) {
        painter.setBrush(activityColor(QStringLiteral("DiskActivityDotWrite")));
        painter.drawEllipse(unflippedRect(QRectF(x, 3, 7, 7), h));
    }
    if (readLit) {
        painter.setBrush(activityColor(QStringLiteral("DiskActivityDotRead")));
        painter.drawEllipse(unflippedRect(QRectF(x, 13, 7, 7), h));
    }
    // Restored before the overlays, so they are drawn without the brush and the antialiasing set
    // for the dots.
    painter.restore();
    const QImage overlay = imageNamed(QStringLiteral("menubar-diskactivity-dots-overlay.tiff"));
    drawAtPoint(painter, overlay, unflippedPoint(QPointF(x, 1), overlay.height(), h));
    drawAtPoint(painter, overlay, unflippedPoint(QPointF(x, 11), overlay.height(), h));
}

void OXTDisksMenuExtraView::drawArrow(QPainter& painter, double px, double py, bool flipped,
                                      const QColor& color) {
    // The arrow in the view's own coordinates (y upwards); flipped, mirrored about y = 9.
    const qreal h = height();
    // Unflipped, the tip is 4 below py and the arrow points down; flipped it points up. With the
    // values of drawArrows, the write arrow (py 7) runs from 9 down to its tip at 3, and the read
    // arrow (py 2) from 14 up to its tip at 20. In a view 22 high those tips land at widget y 19
    // and 2.
    const auto toView = [&](double ax, double ay) {
        const double y = flipped ? 18 - ay : ay;
        return QPointF(ax, h - y);
    };
    QPainterPath path;
    path.moveTo(toView(px, py));
    path.lineTo(toView(px + 2, py));
    path.lineTo(toView(px + 2, py + 2));
    path.lineTo(toView(px + 5, py + 2));
    path.lineTo(toView(px + 5, py));
    path.lineTo(toView(px + 7, py));
    path.lineTo(toView(px + 3.5, py - 4));
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    painter.restore();
}

void OXTDisksMenuExtraView::drawActivityArrows(QPainter& painter, int x) {
    const DiskActivityTotals now = activityNow();
    drawArrows(painter, x, now.write > 0, now.read > 0);
}

// The order matters: the base picture first, then the lit arrows over it, then the two overlays on
// top of the colour.
void OXTDisksMenuExtraView::drawArrows(QPainter& painter, int x, bool writeLit, bool readLit) {
    const qreal h = height();
    const auto image = [&](const QString& name, double y) {
        const QImage picture = imageNamed(name);
        drawAtPoint(painter, picture, unflippedPoint(QPointF(x, y), picture.height(), h));
    };
    image(QStringLiteral("menubar-diskactivity-arrows.tiff"), 2);
    if (writeLit)
        drawArrow(painter, x, 7, false, activityColor(QStringLiteral("DiskActivityArrowWrite")));
    if (readLit)
        drawArrow(painter, x, 2, true, activityColor(QStringLiteral("DiskActivityArrowRead")));
    image(QStringLiteral("menubar-diskactivity-arrows-down-overlay.tiff"), 2);
    image(QStringLiteral("menubar-diskactivity-arrows-up-overlay.tiff"), 11);
}

// Asks for one sample more than the width, because a graph of `width` columns has a point at both
// its edges. Reads and writes share one peak, so their heights can be compared with each other;
// the tallest point of either sets the scale for both.
void OXTDisksMenuExtraView::historyHeights(int width, QList<int>& reads, QList<int>& writes) const {
    const QList<DiskActivityTotals> history = activityHistory(width + 1);
    double peak = 0;
    for (const DiskActivityTotals& t : history)
        peak = std::max({peak, t.read, t.write});
    reads.resize(history.size());
    writes.resize(history.size());
    for (qsizetype i = 0; i < history.size(); ++i) {
        reads[i] = diskActivityPointHeight(history[i].read, peak);
        writes[i] = diskActivityPointHeight(history[i].write, peak);
    }
}

void OXTDisksMenuExtraView::drawActivityHistory(QPainter& painter, int x, int width) {
    QList<int> reads, writes;
    historyHeights(width, reads, writes);
    drawHistoryHeights(painter, x, width, reads, writes);
}

void OXTDisksMenuExtraView::drawHistoryHeights(QPainter& painter, int x, int width,
                                               const QList<int>& readHeights,
                                               const QList<int>& writeHeights) {
    const qreal h = height();
    // The middle line, counted from the bottom. In a view 22 high it lies at widget y 11, a read
    // height of 8 reaches up to 3 and a write height of 8 down to 19. Heights are at least 1, so
    // an idle graph still shows a thin band.
    const double v = 11;
    // Each series is one polygon from the middle line through its points and back, filled in the
    // painter's state with no outline.
    const qsizetype count = std::min(readHeights.size(), writeHeights.size());
    // The points and the two ends on the middle line. Both series write into this one buffer in
    // turn, so each must be drawn before the next one fills it.
    QPolygonF polygon(count + 2);
    QPointF* points = polygon.data();
    const auto series = [&](bool reads) {
        const QList<int>& heights = reads ? readHeights : writeHeights;
        points[0] = QPointF(x, h - v);
        for (qsizetype i = 0; i < count; ++i) {
            const int k = heights[i];
            // Reads rise above the middle line, writes hang below it.
            points[i + 1] = QPointF(x + double(i), h - (reads ? v + k : v - k));
        }
        points[count + 1] = QPointF(x + width, h - v);
        const QColor color = isMenuDown()
                                 ? QColor(Qt::white)
                                 : activityColor(reads ? QStringLiteral("DiskActivityReadGraphColor")
                                                       : QStringLiteral("DiskActivityWriteGraphColor"));
        painter.setBrush(color);
        painter.drawPolygon(points, int(count + 2));
    };
    painter.save();
    painter.setPen(Qt::NoPen);
    series(true);
    series(false);
    painter.restore();
}

namespace {

bool isActivityItem(int item) {
    return item == DiskDisplayActivityDots || item == DiskDisplayActivityArrows ||
           item == DiskDisplayActivityHistory;
}

// The columns each placement may draw in: from its x to the next one's, the last to the end.
QList<QRect> placementRects(const QList<DiskDisplayPlacement>& placements, int end, int height) {
    QList<QRect> rects;
    // With items at 0 and 20 and an end of 50, the columns are 0 to 19 and 20 to 49. The lower
    // bound of 1 keeps a column from being empty when two items share an x, as an empty rectangle
    // would never meet a paint region.
    for (qsizetype i = 0; i < placements.size(); ++i) {
        const int right =
            i + 1 < placements.size() ? placements[i + 1].x : std::max(end, placements[i].x + 1);
        rects.append(QRect(placements[i].x, 0, std::max(right - placements[i].x, 1), height));
    }
    return rects;
}

} // namespace

// The columns are kept apart from the layout's own check because a resize changes them without
// making the settings stale. A layout just made has an invalid viewSize, so its columns are always
// filled in on first use.
const OXTDisksMenuExtraView::Layout& OXTDisksMenuExtraView::layoutWithRects() {
    Layout& kept = layout();
    const QSize now = QWidget::size();
    if (kept.viewSize != now || kept.rects.size() != kept.placements.size()) {
        kept.viewSize = now;
        // The last column reaches to the larger of the view's and the layout's width, so it covers
        // its item even before the bar has given the view its new size.
        kept.rects = placementRects(kept.placements, std::max(width(), int(kept.width)), height());
        kept.activityRects.clear();
        for (qsizetype i = 0; i < kept.placements.size(); ++i)
            if (isActivityItem(kept.placements[i].item))
                kept.activityRects.append(kept.rects[i]);
    }
    return kept;
}

QList<QRect> OXTDisksMenuExtraView::activityRects() {
    return layoutWithRects().activityRects;
}

void OXTDisksMenuExtraView::updateActivity(QWidget* host) {
    for (const QRect& rect : activityRects()) {
        update(rect);
        if (host && host != this) {
            // The rectangle can be mapped only to an ancestor; any other host is marked whole, as
            // there is no position to translate.
            if (host->isAncestorOf(this))
                host->update(QRect(mapTo(host, rect.topLeft()), rect.size()));
            else
                host->update();
        }
    }
}

namespace {

bool isVolumeItem(int item) {
    return item == DiskDisplayVerticalBar || item == DiskDisplayPie || item == DiskDisplayPercentage ||
           item == DiskDisplayUsedFree;
}

} // namespace

// One entry for each volume item, in placement order and with the other items left out. paintEvent
// relies on this order to find an item's figures by counting. A key without a record yields the
// figures of a missing disk, all zero.
QList<DiskVolumeFigures> OXTDisksMenuExtraView::volumeFigures(const Layout& kept) const {
    QList<DiskVolumeFigures> figures;
    const DisksStatCollector* collector = DisksStatCollector::sharedDiskCollector();
    for (const DiskDisplayPlacement& placement : kept.placements) {
        if (!isVolumeItem(placement.item))
            continue;
        const DiskStatCollectorItem* disk =
            placement.volume.isEmpty() ? nullptr : collector->itemWithKey(placement.volume);
        DiskVolumeFigures shown;
        switch (placement.item) {
        case DiskDisplayPercentage:
            shown.text = percentageText(disk);
            break;
        case DiskDisplayUsedFree:
            shown.text = usedText(disk);
            shown.secondText = freeText(disk);
            break;
        default:
            // Bar and pie compare by the exact share, so a change too small to see still counts as
            // a change, whereas the text items differ only once their text does.
            shown.share = usedShare(disk);
            break;
        }
        figures.append(shown);
    }
    return figures;
}

DiskActivityFrame OXTDisksMenuExtraView::activityFrame(const Layout& kept) {
    // From the collector's figures, the frame worked out last stays good while they stay.
    std::vector<ActivityDrive> drives;
    // A source set from outside gives nothing to compare cheaply, so its frame is worked out on
    // every call and not kept.
    const bool ownSource = _activityNow || _activityHistory;
    if (!ownSource) {
        const auto& items = DiskActivityStatCollector::sharedDiskActivityCollector()->items();
        drives.reserve(items.size());
        for (const auto& item : items) {
            const diskactivity newest = item->sampleAtIndex(0, HistoryStorageLive);
            // The pointer serves only to tell drives apart and is never followed, so it may
            // outlive its drive. A NaN among the rates never equals itself, which merely means
            // working the frame out again.
            drives.push_back({item.get(), item->temporary(), item->read(), item->write(), newest.sampleID,
                              newest.time, newest.empty});
        }
        if (_latestActivity && _latestActivity->layout == kept.serial && _latestActivity->drives == drives)
            return _latestActivity->frame;
    }
    DiskActivityFrame frame;
    std::optional<DiskActivityTotals> now;
    for (const DiskDisplayPlacement& placement : kept.placements) {
        switch (placement.item) {
        case DiskDisplayActivityDots:
            // The totals are read at most once per frame, so dots and arrows shown together always
            // agree.
            if (!now)
                now = activityNow();
            frame.writeDot = now->write != 0;
            frame.readDot = now->read != 0;
            break;
        case DiskDisplayActivityArrows:
            if (!now)
                now = activityNow();
            frame.writeArrow = now->write > 0;
            frame.readArrow = now->read > 0;
            break;
        case DiskDisplayActivityHistory:
            historyHeights(kept.settings.activityGraphWidth, frame.readHeights, frame.writeHeights);
            break;
        default:
            break;
        }
    }
    if (ownSource)
        _latestActivity.reset();
    else
        _latestActivity = LatestActivity{kept.serial, std::move(drives), frame};
    return frame;
}

// A record made for another layout or size says nothing about the present picture, so both checks
// take its absence as a reason to draw.
const OXTDisksMenuExtraView::Shown* OXTDisksMenuExtraView::shownNow(const Layout& kept) const {
    return _shown && _shown->layout == kept.serial && _shown->size == QWidget::size() ? &*_shown : nullptr;
}

bool OXTDisksMenuExtraView::activityChangesPicture() {
    const Layout& kept = layoutWithRects();
    const Shown* shown = shownNow(kept);
    // A half of the record left unset means its items were last redrawn in part or not yet, and
    // the answer is then yes without comparing. Otherwise the frame worked out here is kept, and
    // the drawing that follows can take it over as long as the drives' figures stay the same.
    return !shown || !shown->activity || *shown->activity != activityFrame(kept);
}

bool OXTDisksMenuExtraView::sampleChangesPicture() {
    const Layout& kept = layoutWithRects();
    const Shown* shown = shownNow(kept);
    // The volume figures are compared first, so the activity frame is not worked out when they
    // already differ.
    return !shown || !shown->volumes || !shown->activity || *shown->volumes != volumeFigures(kept) ||
           *shown->activity != activityFrame(kept);
}

// Works in three steps: find which kinds of item the region reaches, take their figures once, then
// draw and record what the screen now shows. The record must hold the very figures that were
// drawn; reading the collectors again afterwards could store newer ones and hide a needed redraw.
void OXTDisksMenuExtraView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Copies (shared, not copied): drawing may find the layout out of date and make it again.
    const Layout& kept = layoutWithRects();
    const quint64 serial = kept.serial;
    const QList<DiskDisplayPlacement> placements = kept.placements;
    const QList<QRect> rects = kept.rects;
    const bool showUFLabel = kept.settings.showUFLabel;
    const int activityGraphWidth = kept.settings.activityGraphWidth;
    const double width = kept.width;
    const QRegion region = event ? event->region() : QRegion(rect());
    const auto reaches = [&](qsizetype i) { return !event || region.intersects(rects[i]); };

    // Which of the volume items and of the activity items this drawing reaches, and whether it
    // redraws all of what shows of them; what they show is worked out once, before drawing.
    struct Reach {
        bool any = false;     // items of the kind are placed
        bool touched = false; // the drawing reaches one of them
        bool whole = true;    // it redraws every one of them whole
    } volumes, activity;
    for (qsizetype i = 0; i < placements.size(); ++i) {
        const int item = placements[i].item;
        if (!isVolumeItem(item) && !isActivityItem(item))
            continue;
        Reach& reach = isVolumeItem(item) ? volumes : activity;
        const bool touched = reaches(i);
        reach.any = true;
        reach.touched = reach.touched || touched;
        // The part of a column outside the view does not count, since it cannot be painted. A
        // column only partly inside the region clears the flag for its whole kind.
        reach.whole = reach.whole && touched && (QRegion(rects[i] & rect()) - region).isEmpty();
    }
    // A kind with no items placed counts as needed too: its empty figures are then recorded as
    // shown. Left unset, they would make sampleChangesPicture ask for a drawing at every sample.
    const auto needed = [](const Reach& reach) { return reach.touched || !reach.any; };
    std::optional<QList<DiskVolumeFigures>> figures;
    if (needed(volumes))
        figures = volumeFigures(kept);
    std::optional<DiskActivityFrame> frame;
    if (needed(activity))
        frame = activityFrame(kept);

    _lastPlacements.clear();
    qsizetype volumeIndex = -1;
    for (qsizetype i = 0; i < placements.size(); ++i) {
        const DiskDisplayPlacement& placement = placements[i];
        // Counted before the skip below, because the figures hold an entry for skipped volume
        // items as well. With a pie and a percentage where only the second is reached, the index
        // must be 1 at the percentage.
        if (isVolumeItem(placement.item))
            ++volumeIndex;
        // An activity sample redraws the activity items alone: the others are not drawn again.
        if (!reaches(i))
            continue;
        _lastPlacements.append(placement);
        const int x = placement.x;
        switch (placement.item) {
        case DiskDisplayVerticalBar:
            // The figures are certain to be there: an item drawn here was reached, which made its
            // kind needed. The same holds for the frame in the activity cases.
            drawVerticalGraphWithOffset(painter, x, usageSeries(figures->at(volumeIndex).share));
            break;
        case DiskDisplayPie:
            drawPieGraphWithOffset(painter, x, usageSeries(figures->at(volumeIndex).share));
            break;
        case DiskDisplayPercentage:
            drawPecentage(painter, figures->at(volumeIndex).text, x);
            break;
        case DiskDisplayUsedFree:
            drawUsed(painter, figures->at(volumeIndex).text, figures->at(volumeIndex).secondText, showUFLabel,
                     x);
            break;
        case DiskDisplayLabel: {
            const QImage label =
                imageNamed(isMenuDown() ? QStringLiteral("menubar-label-diskusage-white.tiff")
                                        : QStringLiteral("menubar-label-diskusage.tiff"));
            drawAtPoint(painter, label, unflippedPoint(QPointF(x, 2), label.height(), height()));
            break;
        }
        case DiskDisplayActivityDots:
            drawDots(painter, x, frame->writeDot, frame->readDot);
            break;
        case DiskDisplayActivityArrows:
            drawArrows(painter, x, frame->writeArrow, frame->readArrow);
            break;
        case DiskDisplayActivityHistory:
            drawHistoryHeights(painter, x, activityGraphWidth, frame->readHeights, frame->writeHeights);
            break;
        default:
            break;
        }
    }

    // What the screen shows now: a kind redrawn whole shows this drawing's figures, one redrawn
    // in part a mix, one not reached what it showed before.
    if (!_shown || _shown->layout != serial || _shown->size != QWidget::size())
        _shown = Shown{serial, QWidget::size(), std::nullopt, std::nullopt};
    // A partial redraw forgets the figures, so the next check asks for a full one. A kind not
    // reached keeps its earlier record, which still describes the screen.
    if (needed(volumes))
        _shown->volumes = volumes.whole ? figures : std::nullopt;
    if (needed(activity))
        _shown->activity = activity.whole ? frame : std::nullopt;

    // The width is stored before the extra is told, so drawnWidth() is already right if it is
    // asked for during the update, and a drawing at the same width does not ask again.
    if (width != _width) {
        _width = width;
        if (_extra)
            _extra->updateSize();
    }
}

} // namespace OXT_NS
