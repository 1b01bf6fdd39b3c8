/*
 * Draws the CPU item of the menu bar. The preferences become settings, the settings become a list
 * of placements, and drawContent walks that list, filling each graph, pie or text with live
 * samples read at that moment. What comes from the preferences passes through one of two caches,
 * one per menu state, while samples are never cached. Placements depend on settings and the
 * coloured series on the breakdown flag, so each pair has to be refreshed together.
 */
#include "OxtalCPUMenuExtraView.h"

#include "CPUShares.h"
#include "DisplayModeList.h"
#include "NumberTexts.h"
#include "OXTPreferences.h"
#include "StatCollectors/CPUStatCollector.h"
#include "TLVImage.h"

#include <QPainter>

#include <algorithm>
#include <vector>

namespace OXT_NS {

namespace {

const QString kLabel = QStringLiteral("menubar-label-cpu.tiff");
const QString kLabelWhite = QStringLiteral("menubar-label-cpu-white.tiff");
const QString kAttributes = QStringLiteral("CPUPercentageAttributes");
const QString kAttributesSelected = QStringLiteral("CPUPercentageAttributesSelected");
const QString kFontSize = QStringLiteral("CPUFontSize");

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

// Tells a usable set from an absent preference or one of another type; without the exact type,
// value() would hand back a default-constructed set.
bool holdsAttributes(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<OXTTextAttributes>();
}

} // namespace

OxtalCPUMenuExtraView::OxtalCPUMenuExtraView(const QRect& frame, OXTMenuExtra* extra)
    : OXTMenuExtraContentView(frame, extra) {}

// Reads every preference afresh; settings() is the caching way in. With CPUMultiple on, the count
// is fixed at 1 and the collector is not asked, so despite its name the flag selects the averaged
// CPU rather than one set per processor.
CPUDisplaySettings OxtalCPUMenuExtraView::displaySettings() {
    OXTPreferences* p = prefs();
    CPUDisplaySettings settings;
    settings.displayMode = p->objectForKey(QStringLiteral("CPUDisplayMode")).toString();
    settings.multiple = p->boolForKey(QStringLiteral("CPUMultiple"));
    settings.groupItems = p->boolForKey(QStringLiteral("CPUGroupItems"));
    settings.limitHistoryGraph = p->boolForKey(QStringLiteral("CPULimitHistoryGraph"));
    settings.graphWidth = clampedCPUGraphWidth(p->integerForKey(QStringLiteral("CPUGraphWidth")));
    // Measuring text loads the font database, which a bar without a percentage never needs.
    if (displayModeCodes(settings.displayMode).contains(CPUDisplayPercentage))
        settings.percentageWidth = sizeForPercentageAttributes().width();
    // Only per-processor sets need the processors.
    settings.processors = settings.multiple ? 1 : CPUStatCollector::sharedCPUCollector()->processors();
    return settings;
}

// Both menu states are emptied, since a changed preference affects the set that is not showing
// just as much.
void OxtalCPUMenuExtraView::dropCaches() {
    _kept[0] = Kept();
    _kept[1] = Kept();
    OXTMenuExtraContentView::dropCaches();
}

// Colours and text attributes differ while the menu is down, so each state keeps its own set and
// opening or closing the menu invalidates nothing.
OxtalCPUMenuExtraView::Kept& OxtalCPUMenuExtraView::keptForState() {
    return _kept[isMenuDown() ? 1 : 0];
}

const CPUDisplaySettings& OxtalCPUMenuExtraView::settings() {
    Kept& k = keptForState();
    // The processors are the collector's, which a new collector may count anew.
    if (k.settings && !k.settings->multiple &&
        k.settings->processors != CPUStatCollector::sharedCPUCollector()->processors()) {
        // Placements are derived from the settings and must go with them, or a count changed from
        // 8 to 4 would still place 8 processors. Colours, graph width and breakdown do not depend
        // on the count and stay.
        k.settings.reset();
        k.placements.reset();
    }
    return kept(k.settings, [this] { return displaySettings(); });
}

const QList<CPUDisplayPlacement>& OxtalCPUMenuExtraView::placements() {
    // This call has to come before the cache is looked at: it may reset placements made for
    // another processor count.
    const CPUDisplaySettings& current = settings();
    return kept(keptForState().placements, [&] { return cpuDisplayPlacements(current); });
}

// Uses the same clamp as displaySettings, so a graph is drawn exactly as wide as the room its
// placement was given.
int OxtalCPUMenuExtraView::graphWidth() {
    return kept(keptForState().graphWidth,
                [] { return clampedCPUGraphWidth(prefs()->integerForKey(QStringLiteral("CPUGraphWidth"))); });
}

bool OxtalCPUMenuExtraView::breakdown() {
    return kept(keptForState().breakdown,
                [] { return prefs()->boolForKey(QStringLiteral("CPUGraphsShowBreakdown")); });
}

const QList<GraphSeries>& OxtalCPUMenuExtraView::series() {
    const bool stacked = breakdown();
    return kept(keptForState().series, [&] { return coloredSeries(stacked); });
}

double OxtalCPUMenuExtraView::size() {
    return cpuDisplayWidth(settings());
}

int OxtalCPUMenuExtraView::percentageOffset() {
    return int(prefs()->offsetForFont(kFontSize));
}

// Builds whichever set is missing, then reads the wanted one back from the store instead of
// relying on the build. If the store still holds no attributes, the result is empty and the caller
// has to cope without them.
std::optional<OXTTextAttributes> OxtalCPUMenuExtraView::percentageAttributes() {
    OXTPreferences* p = prefs();
    if (!holdsAttributes(p->objectForKey(kAttributes)))
        p->percentageText(kAttributes, kFontSize, QStringLiteral("CPUPercentageColor"),
                          QStringLiteral("CPUShadowColor"));
    if (!holdsAttributes(p->objectForKey(kAttributesSelected)))
        p->percentageText(kAttributesSelected, kFontSize, QStringLiteral("kSelectedTextColor"), QString());
    const QVariant attributes = p->objectForKey(isMenuDown() ? kAttributesSelected : kAttributes);
    if (!holdsAttributes(attributes))
        return std::nullopt;
    return attributes.value<OXTTextAttributes>();
}

QColor OxtalCPUMenuExtraView::menubarColorWithKey(const QString& key, int defaultIndex) {
    return prefs()->colorWithOveride(QStringLiteral("CPUUseCustomGraphColors"), key, float(defaultIndex),
                                     true, isMenuDown());
}

// A sample source, when set, answers for each core and index, and the collector is not touched.
// Otherwise a core outside the collector's items gives the empty value, which covers a placement
// made for more processors than there are now.
cpuhistory OxtalCPUMenuExtraView::liveEntry(int core, int index) const {
    if (_sampleSource)
        return _sampleSource(core, index);
    const CPUStatCollector* collector = CPUStatCollector::sharedCPUCollector();
    if (core == kCPUAveraged)
        return collector->sampleAtIndex(index, HistoryStorageLive);
    const auto& items = collector->items();
    if (core < 0 || size_t(core) >= items.size())
        return CPUStatCollector::emptyValue();
    return items[size_t(core)]->sampleAtIndex(index, HistoryStorageLive);
}

// Has to give the same entries as liveEntry for indices 0 to count - 1; `out` needs room for count
// records. Reading them one at a time would let a new sample shift the indices midway, so that one
// entry could appear twice in the graph.
void OxtalCPUMenuExtraView::liveEntries(int core, int count, cpuhistory* out) const {
    if (_sampleSource) {
        for (int k = 0; k < count; ++k)
            out[k] = _sampleSource(core, k);
        return;
    }
    const CPUStatCollector* collector = CPUStatCollector::sharedCPUCollector();
    const auto& items = collector->items();
    if (core == kCPUAveraged)
        collector->copySamples(0, count, HistoryStorageLive, out);
    else if (core >= 0 && size_t(core) < items.size())
        items[size_t(core)]->storageForType(HistoryStorageLive).copyRecords(0, count, out);
    else
        std::fill(out, out + count, CPUStatCollector::emptyValue());
}

// Position matters here, not the colour's name: the callers put the total into series 0, user +
// system into 1 and user into 2. With 20% user, 10% system and 5% nice these stand for 35, 30 and
// 20, and the nice colour stays visible only between 30 and 35. Without the breakdown there is
// just series 0, so 1 and 2 must not be touched.
QList<GraphSeries> OxtalCPUMenuExtraView::coloredSeries(bool breakdown) {
    if (!breakdown) {
        GraphSeries overall;
        overall.startColor = menubarColorWithKey(QStringLiteral("CPUOverallGraphColor"), 3);
        overall.endColor = menubarColorWithKey(QStringLiteral("CPUOverallGraphColor"), 4);
        return {overall};
    }
    GraphSeries nice, system, user;
    nice.color = menubarColorWithKey(QStringLiteral("CPUNiceGraphColor"), 2);
    system.color = menubarColorWithKey(QStringLiteral("CPUSystemGraphColor"), 1);
    user.color = menubarColorWithKey(QStringLiteral("CPUUserGraphColor"), 0);
    return {nice, system, user};
}

void OxtalCPUMenuExtraView::drawHistoryGraphWithOffset(QPainter& painter, int offset, int core) {
    const int width = graphWidth();
    const bool stacked = breakdown();
    // The lists of points stay from one drawing to the next, so a sample fills them again
    // without allocating; their colours are the kept series', taken again whenever those are.
    Kept& k = keptForState();
    const QList<GraphSeries>& coloured = series();
    if (!keepsPreferences() || !k.points)
        k.points = coloured;
    QList<GraphSeries>& values = *k.points;
    // The points of the previous drawing are dropped but the list is reused. A width of 40 takes
    // 41 points, one at each end of 40 steps.
    for (GraphSeries& s : values) {
        s.values.clear();
        s.values.reserve(width + 1);
    }
    // The run of samples read at once; oldest first, so the newest sample is at the right.
    // (Kept between paints: nothing is allocated or cleared per paint.)
    static thread_local std::vector<cpuhistory> entries;
    // No more can be read than the history holds. The shared buffer only grows, so entries from
    // count onwards may be left over from a wider graph and must not be read.
    const int count = std::clamp(width + 1, 0, HistoryBuffer<cpuhistory>::Capacity);
    if (entries.size() < size_t(count))
        entries.resize(size_t(count));
    liveEntries(core, count, entries.data());
    // Counts down because index 0 is the newest. Positions the history cannot fill become empty
    // entries, so the graph keeps width + 1 points however short the history is.
    for (int i = width; i >= 0; --i) {
        const cpuhistory entry = i < count ? entries[size_t(i)] : CPUStatCollector::emptyValue();
        const CPUStackedShares shares = stackedCPUShares(entry.user, entry.system, entry.nice);
        values[0].values.append(shares.total);
        if (stacked) {
            values[1].values.append(shares.userSystem);
            values[2].values.append(shares.user);
        }
    }
    OXTMenuExtraContentView::drawHistoryGraphWithOffset(painter, offset, values, width);
}

QList<GraphSeries> OxtalCPUMenuExtraView::basicGraphDataForCore(int core) {
    const bool stacked = breakdown();
    const cpuhistory entry = liveEntry(core, 0);
    const CPUStackedShares shares = stackedCPUShares(entry.user, entry.system, entry.nice);
    // A copy, so that setting values below leaves the kept series free of them.
    QList<GraphSeries> values = series();
    values[0].value = shares.total;
    if (stacked) {
        values[1].value = shares.userSystem;
        values[2].value = shares.user;
    }
    return values;
}

void OxtalCPUMenuExtraView::drawVerticalGraphWithOffset(QPainter& painter, int offset, int core) {
    OXTMenuExtraContentView::drawVerticalGraphWithOffset(painter, offset, basicGraphDataForCore(core));
}

void OxtalCPUMenuExtraView::drawPieGraph(QPainter& painter, int offset, int core) {
    drawPieGraphWithOffset(painter, offset, basicGraphDataForCore(core));
}

QRegion OxtalCPUMenuExtraView::liveSampleRegion() {
    const QList<CPUDisplayPlacement>& items = placements();
    const bool labelFirst = !items.isEmpty() && items.first().item == CPUDisplayLabel;
    const bool text = std::any_of(items.begin(), items.end(), [](const CPUDisplayPlacement& item) {
        return item.item == CPUDisplayPercentage;
    });
    if (!labelFirst || text)
        return rect();
    // With the label at x 0 and 11 points wide, columns 0 to 10 are left out and the repaint
    // starts at column 11.
    const int labelEnd = int(items.first().x + kCPULabelWidth);
    return QRegion(rect()).subtracted(QRect(0, 0, labelEnd, height()));
}

void OxtalCPUMenuExtraView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    drawContent(painter, event->region());
}

// Apart from the label, each placement is drawn whatever the region; the painter's clip discards
// what falls outside it. The label is tested against the bounding rectangle, which may be larger
// than the region itself, so it can be drawn needlessly but is not missed.
void OxtalCPUMenuExtraView::drawContent(QPainter& painter, const QRegion& region) {
    const QRect area = region.boundingRect();
    for (const CPUDisplayPlacement& item : placements()) {
        const int x = int(item.x);
        switch (item.item) {
        case CPUDisplayLabel: {
            const QImage label = artwork(isMenuDown() ? kLabelWhite : kLabel);
            const QPointF at = unflippedPoint(QPointF(x, 2), label.height(), height());
            // Not at all when none of it is to be painted (a live sample's repaint).
            if (area.intersects(QRectF(at, QSizeF(label.size())).toAlignedRect()))
                drawAtPoint(painter, label, at);
            break;
        }
        case CPUDisplayHistoryGraph:
            drawHistoryGraphWithOffset(painter, x, item.core);
            break;
        case CPUDisplayVerticalBar:
            drawVerticalGraphWithOffset(painter, x, item.core);
            break;
        case CPUDisplayPie:
            drawPieGraph(painter, x, item.core);
            break;
        case CPUDisplayPercentage: {
            const cpuhistory entry = liveEntry(item.core, 0);
            // Rounds to the nearest whole number, so 12.3 shows as 12%, whereas the menu's user,
            // system and nice figures round up.
            const float total = cpuBusyPercent(entry.user, entry.system, entry.nice);
            drawPecentage(painter, formattedNumber("%.0f%%", double(total)), x);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace OXT_NS
