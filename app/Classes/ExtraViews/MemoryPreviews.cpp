/*
 * Draws the memory module's previews with the module's own view, fed with samples instead of live
 * readings. Each preview can build two such views when first needed: one on random samples, used
 * by the history graph and the texts, and one on fixed shares, used by the bar and the pie. Each
 * kind's drawPreview picks one of them, and makeMemoryPreviewItems creates one item of each kind
 * with its code and starting frame.
 */
#include "MemoryPreviews.h"

#include "OXTPreferences.h"
#include "OxtalMemoryMenuExtraView.h"
#include "StatCollectors/MemoryStatCollector.h"

#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace OXT_NS {

namespace {

double randomMemoryFraction() {
    return double(std::rand()) / 2147483647.0;
}

// Three shares of up to 1 each then add up to at most 0.45 of the whole.
constexpr double kMemorySampleScale = 0.15;

double scaledShare(double fraction) {
    // A share that is infinite or not a number counts as 0, so it can't spoil the drawing.
    return std::isfinite(fraction) ? fraction * kMemorySampleScale : 0;
}

std::unique_ptr<OxtalMemoryMenuExtraView> makeDrawer(OxtalMemoryMenuExtraView::SampleSource source) {
    // Created without a parent, so the unique_ptr is its only owner.
    auto drawer = std::make_unique<OxtalMemoryMenuExtraView>(
        QRect(0, 0, ExtraLayoutItem::kHeight, ExtraLayoutItem::kHeight), nullptr);
    drawer->setSampleSource(std::move(source));
    return drawer;
}

} // namespace

MemoryDrawing::MemoryDrawing(const QRect& frame) : ExtraLayoutItem(frame), _usage(kSamples) {
    // The samples are chosen once here, so repainting shows the same graph each time.
    for (memoryhistory& entry : _usage) {
        entry.wired = randomMemoryFraction();
        entry.active = randomMemoryFraction();
        entry.inactive = randomMemoryFraction();
    }
}

// Defined here because the unique_ptr members need the complete view type to delete it.
MemoryDrawing::~MemoryDrawing() = default;

OxtalMemoryMenuExtraView& MemoryDrawing::drawer() {
    if (!_drawer) {
        // Shares of a whole of 1.
        _drawer = makeDrawer([this](int index) {
            memoryhistory entry;
            // An index outside the samples gets a default entry. The lambda may hold `this`, as
            // the item owns the drawer that calls it.
            if (index < 0 || index >= kSamples)
                return entry;
            const memoryhistory& s = _usage[size_t(index)];
            entry.wired = scaledShare(s.wired);
            entry.active = scaledShare(s.active);
            entry.inactive = scaledShare(s.inactive);
            entry.total = 1;
            return entry;
        });
    }
    return *_drawer;
}

OxtalMemoryMenuExtraView& MemoryDrawing::fixedDrawer() {
    if (!_fixedDrawer) {
        // Cumulatively 0.2, 0.6 and 0.8 of the whole.
        _fixedDrawer = makeDrawer([](int) {
            memoryhistory entry;
            entry.wired = 0.2;
            entry.active = 0.4;
            entry.inactive = 0.2;
            entry.total = 1;
            return entry;
        });
    }
    return *_fixedDrawer;
}

void MemoryHistoryGraph::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawGraph(painter, 0); });
}

void MemoryVerticalGraph::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { fixedDrawer().drawVerticalGraphWithOffset(painter, 0); });
}

void MemoryPieGraph::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { fixedDrawer().drawPieGraph(painter, 0); });
}

int MemoryText::widthForCurrentAttributes() {
    // The fraction is cut off and the sign dropped: 35.6 and -35.6 both give 35.
    return std::abs(int(drawer().sizeForPercentageAttributes().width()));
}

void MemoryText::drawPreview(QPainter& painter) {
    // Not wrapped in drawLowered, unlike the graphs, so the text keeps its height.
    drawer().drawPecentage(painter, QStringLiteral("100%"), 0);
}

double MemoryUsedFree::activeSize() {
    // The item starts with a frame 40 wide whatever the preference says; the 52 for the labelled
    // form comes only from here.
    return OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("MemoryShowUFLabel")) ? 52 : 40;
}

void MemoryUsedFree::drawPreview(QPainter& painter) {
    const bool label = OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("MemoryShowUFLabel"));
    drawer().drawUsed(painter, QStringLiteral("2.54GB"), QStringLiteral("1.46GB"), label, 0);
}

QList<ExtraLayoutItem*> makeMemoryPreviewItems() {
    auto* label = new ItemLabel(QRect(0, 0, 7, ExtraLayoutItem::kHeight));
    label->setKey(MemoryDisplayLabel);
    label->setImage(OXTPreferences::sharedPrefs()->imageNamed(QStringLiteral("menubar-label-memory.tiff")));

    auto* graph = new MemoryHistoryGraph();
    graph->setKey(MemoryDisplayHistoryGraph);
    graph->setResizable(true);
    graph->setMinimumWidth(8);
    graph->setMaximumWidth(115);
    const qint64 width = OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("MemoryGraphWidth"));
    // Clamped as 64 bits before the cast, so a huge stored value can't wrap around. A stored 0
    // becomes 8 and a frame of 11; 200 becomes 115 and a frame of 117.
    graph->setWidth(int(std::clamp<qint64>(width, 8, 115)));

    auto* bar = new MemoryVerticalGraph(QRect(0, 0, 9, ExtraLayoutItem::kHeight));
    bar->setKey(MemoryDisplayVerticalBar);
    auto* text = new MemoryText(QRect(0, 0, 36, ExtraLayoutItem::kHeight));
    text->setKey(MemoryDisplayPercentage);
    auto* usedFree = new MemoryUsedFree(QRect(0, 0, 40, ExtraLayoutItem::kHeight));
    usedFree->setKey(MemoryDisplayUsedFree);
    auto* pie = new MemoryPieGraph(QRect(0, 0, 17, ExtraLayoutItem::kHeight));
    pie->setKey(MemoryDisplayPie);
    // The items have no parent, so the caller must take ownership of them.
    return {label, graph, bar, text, usedFree, pie};
}

} // namespace OXT_NS
