/*
 * Turns the collector's live samples into the menu-bar picture and tells whether a new sample
 * would alter it. Drawing walks the placements derived from the display settings; items fetch
 * samples through liveEntry and most preferences through the set kept for the current menu state.
 * A drawing of the whole view ends by recording a MemoryMenubarFrame. When a sample arrives,
 * sampleChangesPicture builds a second frame with the same helpers and compares the two. Whatever
 * drawContent shows of a sample must therefore enter currentFrame as well, or a changed figure
 * would stay undrawn.
 */
#include "OxtalMemoryMenuExtraView.h"

#include "DisplayModeList.h"
#include "MemoryFigures.h"
#include "OXTPreferences.h"
#include "StatCollectors/MemoryStatCollector.h"
#include "TLVImage.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <QVariant>

#include <cmath>
#include <tuple>

namespace OXT_NS {

namespace {

const QString kDisplayMode = QStringLiteral("MemoryDisplayMode");
const QString kGraphWidth = QStringLiteral("MemoryGraphWidth");
const QString kIncludeInactive = QStringLiteral("MemoryIncludeInactive");
const QString kShowBreakdown = QStringLiteral("MemoryGraphsShowBreakdown");
const QString kUseCustomColors = QStringLiteral("MemoryUseCustomGraphColors");
const QString kWiredColor = QStringLiteral("MemoryWiredGraphColor");
const QString kActiveColor = QStringLiteral("MemoryActiveGraphColor");
const QString kInactiveColor = QStringLiteral("MemoryInactiveGraphColor");
const QString kOverallColor = QStringLiteral("MemoryOverallGraphColor");
const QString kShowUFLabel = QStringLiteral("MemoryShowUFLabel");
const QString kFontSize = QStringLiteral("MemoryFontSize");
const QString kSelectedTextColor = QStringLiteral("kSelectedTextColor");

const QString kLabel = QStringLiteral("menubar-label-memory.tiff");
const QString kLabelWhite = QStringLiteral("menubar-label-memory-white.tiff");

// The values index the five slots of Kept::colors and go to the preference store as the built-in
// colour's index, so order and count are fixed by both uses.
enum DefaultColor : int { Wired = 0, Active = 1, Inactive = 2, OverallStart = 3, OverallEnd = 4 };

// The vertical bar as the shared drawer fills it: a full bar reaches 15 points above its base,
// which stands 4 points up from the view's bottom.
constexpr double kBarHeight = 15;
// Both numbers restate the shared drawer's geometry. If the drawer changed and they did not, two
// frames could compare equal although the bar would look different.
constexpr double kBarBase = 4;
// The raster places the corners of an antialiased fill on a grid of 1/64 of a device pixel.
constexpr double kRasterGrid = 64;
// How near a grid step's rounding edge a top may come and still be told: the drawing computes
// it along another path whose last bits may differ.
constexpr double kGridMargin = 1e-6;

// The grid step the raster puts the bar's top on. The view's place on the device and `grid`
// (device pixels per point x 64) are whole steps, so they move every top by the same whole
// number of steps. Nothing where that cannot be told.
std::optional<qint64> barTopOnGrid(double value, double grid) {
    // At ratio 2 the grid is 128: a value of 0.5 gives (7.5 + 4) x 128 = 1472 steps, and 0.5001
    // gives 1472.192, which lands on step 1472 too, so that move needs no redraw.
    const double steps = (value * kBarHeight + kBarBase) * grid;
    // A NaN would pass the margin test below, and converting a value that qint64 cannot hold is
    // undefined, so both are turned away first.
    if (!std::isfinite(steps) || std::abs(steps) > 1e12)
        return std::nullopt;
    // The raster rounds (edge - steps) half up, so steps themselves round half down.
    const double fraction = steps - std::floor(steps);
    if (std::abs(fraction - 0.5) < kGridMargin)
        return std::nullopt;
    // 1472.3 becomes 1472 and 1472.7 becomes 1473; a fraction at or beside one half has already
    // returned above.
    return qint64(std::ceil(steps - 0.5));
}

// The colour key of each built-in colour.
const QString& colorKey(int defaultIndex) {
    // Both ends of the overall gradient share one key, so only the index passed beside the key
    // tells them apart.
    switch (defaultIndex) {
    case Wired:
        return kWiredColor;
    case Active:
        return kActiveColor;
    case Inactive:
        return kInactiveColor;
    default:
        return kOverallColor;
    }
}

MemoryFractions fractionsOf(const memoryhistory& entry) {
    return memoryFractions(entry.wired, entry.active, entry.inactive, entry.total);
}

} // namespace

OxtalMemoryMenuExtraView::OxtalMemoryMenuExtraView(const QRect& frame, OXTMenuExtra* extra)
    : OXTMenuExtraContentView(frame, extra) {}

// All the sample figures the view draws or compares come through here, so a sample source replaces
// them together, and the shared collector is then not asked for at all.
memoryhistory OxtalMemoryMenuExtraView::liveEntry(int index) const {
    if (_sampleSource)
        return _sampleSource(index);
    return MemoryStatCollector::sharedMemoryCollector()->sampleAtIndex(index, HistoryStorageLive);
}

MemoryDisplaySettings OxtalMemoryMenuExtraView::displaySettings() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    MemoryDisplaySettings settings;
    settings.displayMode = prefs->objectForKey(kDisplayMode).toString();
    // Clamped by the same function as graphWidth(), so the room laid out for the graph and the
    // number of points drawn in it agree.
    settings.graphWidth = clampedMenubarGraphWidth(prefs->integerForKey(kGraphWidth));
    settings.showUFLabel = prefs->boolForKey(kShowUFLabel);
    settings.percentageWidth = sizeForPercentageAttributes().width();
    return settings;
}

// Both menu states go, since a changed preference can affect either. The record of the last
// drawing must go too: a frame holds no colours or item positions, so after a colour change it
// could still compare equal and the next sample would wrongly draw nothing.
void OxtalMemoryMenuExtraView::dropCaches() {
    _kept[0] = Kept();
    _kept[1] = Kept();
    _drawn.reset();
    OXTMenuExtraContentView::dropCaches();
}

// Colours and text attributes depend on the menu state, so each state fills its own set, and
// opening the menu does not discard what the closed state has kept.
OxtalMemoryMenuExtraView::Kept& OxtalMemoryMenuExtraView::keptForState() {
    return _kept[isMenuDown() ? 1 : 0];
}

const MemoryDisplaySettings& OxtalMemoryMenuExtraView::settings() {
    return kept(keptForState().settings, [this] { return displaySettings(); });
}

// Computed from the same settings() that size() measures, so the item positions and the view's
// width belong to one layout.
const QList<MemoryDisplayPlacement>& OxtalMemoryMenuExtraView::placements() {
    const MemoryDisplaySettings& current = settings();
    return kept(keptForState().placements, [&] { return memoryDisplayPlacements(current); });
}

int OxtalMemoryMenuExtraView::graphWidth() {
    return kept(keptForState().graphWidth, [] {
        return clampedMenubarGraphWidth(OXTPreferences::sharedPrefs()->integerForKey(kGraphWidth));
    });
}

bool OxtalMemoryMenuExtraView::includeInactive() {
    return kept(keptForState().includeInactive,
                [] { return OXTPreferences::sharedPrefs()->boolForKey(kIncludeInactive); });
}

bool OxtalMemoryMenuExtraView::showBreakdown() {
    return kept(keptForState().breakdown,
                [] { return OXTPreferences::sharedPrefs()->boolForKey(kShowBreakdown); });
}

// The index must be one of the DefaultColor values, 0 to 4, because it selects a slot of a
// five-element array without a check.
QColor OxtalMemoryMenuExtraView::graphColor(int defaultIndex) {
    return kept(keptForState().colors[defaultIndex],
                [&] { return menubarColorWithKey(colorKey(defaultIndex), defaultIndex); });
}

double OxtalMemoryMenuExtraView::size() {
    return memoryDisplayWidth(settings());
}

int OxtalMemoryMenuExtraView::percentageOffset() {
    return int(OXTPreferences::sharedPrefs()->offsetForFont(kFontSize));
}

// The builder receives the key to store under and whether it is the selected one. Key names used
// with this method also belong in the module's textAttributeKeys, the list it passes on when the
// preferences change.
std::optional<OXTTextAttributes>
OxtalMemoryMenuExtraView::cachedAttributes(const QString& key, const QString& selectedKey,
                                           const std::function<void(const QString&, bool)>& build) {
    return OXTPreferences::sharedPrefs()->cachedTextAttributes(key, selectedKey, isMenuDown(), build);
}

std::optional<OXTTextAttributes> OxtalMemoryMenuExtraView::percentageAttributes() {
    return cachedAttributes(
        QStringLiteral("MemoryPercentageAttributes"), QStringLiteral("MemoryPercentageAttributesSelected"),
        [](const QString& key, bool selected) {
            // The selected set takes the common selected text colour; only the normal set uses
            // this item's own colour and shadow keys.
            OXTPreferences::sharedPrefs()->percentageText(
                key, kFontSize, selected ? kSelectedTextColor : QStringLiteral("MemoryPercentageColor"),
                selected ? QString() : QStringLiteral("MemoryShadowColor"));
        });
}

std::optional<OXTTextAttributes> OxtalMemoryMenuExtraView::usedAttributes() {
    return cachedAttributes(QStringLiteral("MemoryUsedAttributes"),
                            QStringLiteral("MemoryUsedAttributesSelected"),
                            [](const QString& key, bool selected) {
                                OXTPreferences::sharedPrefs()->smallText(
                                    key, selected ? kSelectedTextColor : QStringLiteral("MemoryUsedColor"),
                                    selected ? QString() : QStringLiteral("MemoryShadowColorU"));
                            });
}

std::optional<OXTTextAttributes> OxtalMemoryMenuExtraView::freeAttributes() {
    return cachedAttributes(QStringLiteral("MemoryFreeAttributes"),
                            QStringLiteral("MemoryFreeAttributesSelected"),
                            [](const QString& key, bool selected) {
                                OXTPreferences::sharedPrefs()->smallText(
                                    key, selected ? kSelectedTextColor : QStringLiteral("MemoryFreeColor"),
                                    selected ? QString() : QStringLiteral("MemoryShadowColorF"));
                            });
}

QColor OxtalMemoryMenuExtraView::menubarColorWithKey(const QString& key, int defaultIndex) {
    return OXTPreferences::sharedPrefs()->colorWithOveride(kUseCustomColors, key, defaultIndex, true,
                                                           isMenuDown());
}

QString OxtalMemoryMenuExtraView::convertB(double kilobytes) const {
    return compactSizeText(kilobytes);
}

// Gathers the four running lists in one pass over the history, then picks those the settings call
// for: a single gradient series, or two or three stacked layers.
QList<GraphSeries> OxtalMemoryMenuExtraView::graphData() {
    const int n = graphWidth();
    // With the preference on, inactive memory counts as free, so the breakdown leaves out its
    // layer.
    const bool inactiveIsFree = includeInactive();

    // Oldest first: n + 1 points, the newest at the right.
    QList<double> wired, wiredActive, all, used;
    // Entry 0 is the newest, so counting down appends in time order: a width of 30 reads entries
    // 30 to 0, which makes 31 points.
    for (int index = n; index >= 0; --index) {
        // Fractions of 0.25 wired, 0.30 active and 0.15 inactive are stored as 0.25, 0.55 and
        // 0.70. Drawn from the largest down, the strips left visible are the three classes.
        const MemoryFractions f = fractionsOf(liveEntry(index));
        wired.append(f.wired);
        wiredActive.append(f.wired + f.active);
        all.append(f.wired + f.active + f.inactive);
        used.append(f.used(inactiveIsFree));
    }

    QList<GraphSeries> series;
    if (!showBreakdown()) {
        GraphSeries overall;
        overall.values = used;
        overall.startColor = graphColor(OverallStart);
        overall.endColor = graphColor(OverallEnd);
        series.append(overall);
    } else {
        // Cumulative layers, the largest first, each drawn over the one before.
        if (!inactiveIsFree) {
            GraphSeries inactive;
            inactive.values = all;
            inactive.color = graphColor(Inactive);
            series.append(inactive);
        }
        GraphSeries active;
        active.values = wiredActive;
        active.color = graphColor(Active);
        series.append(active);
        GraphSeries wiredLayer;
        wiredLayer.values = wired;
        wiredLayer.color = graphColor(Wired);
        series.append(wiredLayer);
    }
    return series;
}

void OxtalMemoryMenuExtraView::drawGraph(QPainter& painter, int offset) {
    drawHistoryGraphWithOffset(painter, offset, graphData(), graphWidth());
}

// Gives one value per series where graphData gives a list. currentFrame compares the bar's layers
// by position, so their order has to be the same from call to call.
QList<GraphSeries> OxtalMemoryMenuExtraView::basicGraphData() {
    const MemoryFractions f = fractionsOf(liveEntry(0));
    QList<GraphSeries> series;
    if (!showBreakdown()) {
        // The single bar shows everything the page classes hold, inactive memory included.
        GraphSeries overall;
        overall.value = f.wired + f.active + f.inactive;
        overall.startColor = graphColor(OverallStart);
        overall.endColor = graphColor(OverallEnd);
        series.append(overall);
        return series;
    }
    if (!includeInactive()) {
        GraphSeries inactive;
        inactive.value = f.wired + f.active + f.inactive;
        inactive.color = graphColor(Inactive);
        series.append(inactive);
    }
    GraphSeries active;
    active.value = f.wired + f.active;
    active.color = graphColor(Active);
    series.append(active);
    GraphSeries wired;
    wired.value = f.wired;
    wired.color = graphColor(Wired);
    series.append(wired);
    return series;
}

void OxtalMemoryMenuExtraView::drawVerticalGraphWithOffset(QPainter& painter, int offset) {
    // Three arguments select the base's overload, which the header's using-declaration keeps
    // visible beside this one.
    drawVerticalGraphWithOffset(painter, offset, basicGraphData());
}

void OxtalMemoryMenuExtraView::drawPieGraph(QPainter& painter, int offset) {
    drawPieGraphWithOffset(painter, offset, basicGraphData());
}

// The frame records this text and not the sample behind it, so a change too small to show in the
// text leaves the frame equal.
QString OxtalMemoryMenuExtraView::percentageText() {
    const memoryhistory newest = liveEntry(0);
    return memoryPercentageText(newest.wired, newest.active, newest.inactive, newest.total,
                                includeInactive());
}

std::pair<QString, QString> OxtalMemoryMenuExtraView::usedFreeTexts() {
    const memoryhistory newest = liveEntry(0);
    const MemoryUsedFree sizes =
        memoryUsedFree(newest.wired, newest.active, newest.inactive, newest.total, includeInactive());
    // Used comes first and free second; both callers unpack the pair by position.
    return {convertB(sizes.used), convertB(sizes.free)};
}

// Collects only what the placed items show of the samples, so a change in a figure that is not on
// display does not cause a redraw. Nothing is returned as soon as one part cannot be told.
std::optional<MemoryMenubarFrame> OxtalMemoryMenuExtraView::currentFrame(qreal ratio) {
    const double grid = ratio * kRasterGrid;
    // A ratio of 1.5 gives 96 and passes; 1.1 gives 70.4 and is refused, as tops would no longer
    // move by whole steps. The negated test also refuses a NaN.
    if (!(grid > 0) || grid != std::floor(grid))
        return std::nullopt;
    MemoryMenubarFrame frame;
    frame.menuDown = isMenuDown();
    // Qualified because this class's own size() is the width of the items, not the widget's size.
    frame.size = QWidget::size();
    frame.ratio = ratio;
    bool bar = false, pie = false, graph = false, percentage = false, usedFree = false;
    for (const MemoryDisplayPlacement& placement : placements()) {
        switch (placement.item) {
        case MemoryDisplayVerticalBar:
            bar = true;
            break;
        case MemoryDisplayPie:
            pie = true;
            break;
        case MemoryDisplayHistoryGraph:
            graph = true;
            break;
        case MemoryDisplayPercentage:
            percentage = true;
            break;
        case MemoryDisplayUsedFree:
            usedFree = true;
            break;
        // The label ends here: its image depends on the menu state alone, which the frame already
        // holds.
        default:
            break;
        }
    }
    // Each item once, however often the list names it: copies draw the same.
    if (bar || pie) {
        // One set of series serves both items. The bar records grid steps and so ignores tiny
        // moves, while the pie records the exact values, so any change in them counts.
        for (const GraphSeries& series : basicGraphData()) {
            if (bar) {
                const std::optional<qint64> top = barTopOnGrid(series.value, grid);
                if (!top)
                    return std::nullopt;
                frame.barTops.append(*top);
            }
            if (pie)
                frame.values.append(series.value);
        }
    }
    // The graph's points follow the pie's values in the same list. That stays unambiguous because
    // frames are compared only under the same kept preferences. A new sample shifts the history by
    // one point, so the frames match only where the shifted points equal the old ones.
    if (graph) {
        for (const GraphSeries& series : graphData())
            frame.values.append(series.values);
    }
    if (percentage)
        frame.percentage = percentageText();
    if (usedFree)
        std::tie(frame.used, frame.free) = usedFreeTexts();
    return frame;
}

// Only compares and leaves the record alone, since the screen still shows the recorded frame until
// the next drawing.
bool OxtalMemoryMenuExtraView::sampleChangesPicture() {
    // Without kept preferences a setting may have changed since the last drawing, and the frame
    // would not reveal it.
    if (!_drawn || !keepsPreferences())
        return true;
    // No painter is at hand here, so the ratio of the recorded drawing is used again. A frame that
    // cannot be told counts as changed: that costs one drawing, whereas a wrong "unchanged" would
    // leave an old picture standing.
    const std::optional<MemoryMenubarFrame> now = currentFrame(_drawn->ratio);
    return !now || *now != *_drawn;
}

void OxtalMemoryMenuExtraView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    drawContent(painter, event->region());
}

// Draws the items in placement order and then renews or drops the record, so each call leaves
// _drawn either matching this drawing or empty.
void OxtalMemoryMenuExtraView::drawContent(QPainter& painter, const QRegion& region) {
    const bool showUFLabel = settings().showUFLabel;
    for (const MemoryDisplayPlacement& placement : placements()) {
        const int x = placement.x;
        switch (placement.item) {
        case MemoryDisplayLabel: {
            const QImage label = artwork(isMenuDown() ? kLabelWhite : kLabel);
            drawAtPoint(painter, label, unflippedPoint(QPointF(x, 2), label.height(), height()));
            break;
        }
        case MemoryDisplayHistoryGraph:
            drawGraph(painter, x);
            break;
        case MemoryDisplayVerticalBar:
            drawVerticalGraphWithOffset(painter, x);
            break;
        case MemoryDisplayPercentage:
            drawPecentage(painter, percentageText(), x);
            break;
        case MemoryDisplayUsedFree: {
            const auto [used, free] = usedFreeTexts();
            drawUsed(painter, used, free, showUFLabel, x);
            break;
        }
        case MemoryDisplayPie:
            drawPieGraph(painter, x);
            break;
        default:
            break;
        }
    }
    // Only a drawing of the whole view leaves all of the frame on the screen; and only one
    // that stands on whole grid steps of the device can be told again from the samples.
    const QTransform device = painter.deviceTransform();
    // The vertical scale serves as the ratio; the test below requires the horizontal one to equal
    // it.
    const qreal ratio = device.m22();
    // An offset of 10.5 device pixels is 672 grid steps and passes; 10.3 is 659.2 and does not.
    const auto onGrid = [](qreal v) { return v * kRasterGrid == std::floor(v * kRasterGrid); };
    // The type test rules out rotation and shear, and the offsets must be whole steps because
    // barTopOnGrid leaves the view's place out of its sum. After a partial drawing the screen may
    // mix old and new samples, so the record is dropped and the next sample redraws.
    if (keepsPreferences() && paintsWholeView(region) && device.type() <= QTransform::TxScale &&
        device.m11() == ratio && ratio > 0 && onGrid(ratio) && onGrid(device.dx()) && onGrid(device.dy()))
        _drawn = currentFrame(ratio);
    else
        _drawn.reset();
}

} // namespace OXT_NS
