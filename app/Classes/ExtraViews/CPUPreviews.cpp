/*
 * Draws CPU previews with the menu-bar view's own routines, fed from made-up samples instead of
 * live readings. Each item fills its samples once when constructed, and its view, created at first
 * use, fetches them through a callback that scales them down. The factory at the end builds the
 * palette's items and takes the history graph's width from the preferences.
 */
#include "CPUPreviews.h"

#include "OXTPreferences.h"
#include "OxtalCPUMenuExtraView.h"
#include "StatCollectors/CPUStatCollector.h"

#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace OXT_NS {

namespace {

// The divisor is 2^31 - 1, which is RAND_MAX in glibc; there the result runs from 0 to 1, both
// included.
float randomFraction() {
    return float(double(std::rand()) / 2147483647.0);
}

// Each part of a sample takes at most 15 % of the graph.
constexpr double kSampleScale = 0.15;

// Turns a fraction into a percentage of the graph: 0.8 becomes 12. A value that is not finite
// counts as 0.
double scaledPercent(double fraction) {
    return std::isfinite(fraction) ? fraction * kSampleScale * 100 : 0;
}

} // namespace

// The samples are made here and not while drawing, so a repaint shows the same graph again.
CPUDrawing::CPUDrawing(const QRect& frame) : ExtraLayoutItem(frame), _usage(kSamples) {
    for (cpuhistory& entry : _usage) {
        entry.user = randomFraction();
        entry.system = randomFraction();
        entry.nice = randomFraction();
    }
}

CPUDrawing::~CPUDrawing() = default;

// The index is not checked: it must be from 0 to kSamples - 1.
const cpuhistory& CPUDrawing::sample(int index) const {
    return _usage[size_t(index)];
}

OxtalCPUMenuExtraView& CPUDrawing::drawer() {
    if (!_drawer) {
        _drawer = std::make_unique<OxtalCPUMenuExtraView>(QRect(0, 0, kHeight, kHeight), nullptr);
        // The callback captures this object, which owns the view; _drawer is declared after
        // _usage, so it is destroyed before the samples it reads. The first argument is ignored:
        // whatever it is, the same samples are returned.
        _drawer->setSampleSource([this](int, int index) {
            cpuhistory entry;
            // An index outside the 200 samples gets a default entry instead of reading past the
            // vector.
            if (index < 0 || index >= kSamples)
                return entry;
            const cpuhistory& s = _usage[size_t(index)];
            entry.user = scaledPercent(s.user);
            entry.system = scaledPercent(s.system);
            entry.nice = scaledPercent(s.nice);
            return entry;
        });
    }
    return *_drawer;
}

void CPUHistoryGraph::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawHistoryGraphWithOffset(painter, 0, kCPUAveraged); });
}

void CPUVerticalGraph::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawVerticalGraphWithOffset(painter, 0, kCPUAveraged); });
}

void CPUPieGraph::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawPieGraph(painter, 0, kCPUAveraged); });
}

int CPUText::widthForCurrentAttributes() {
    return std::abs(int(drawer().sizeForPercentageAttributes().width()));
}

// Drawn without drawLowered, unlike the other three CPU drawings.
void CPUText::drawPreview(QPainter& painter) {
    drawer().drawPecentage(painter, QStringLiteral("100%"), 0);
}

QList<ExtraLayoutItem*> makeCPUPreviewItems() {
    auto* label = new ItemLabel(QRect(0, 0, 7, ExtraLayoutItem::kHeight));
    label->setKey(CPUDisplayLabel);
    label->setImage(OXTPreferences::sharedPrefs()->imageNamed(QStringLiteral("menubar-label-cpu.tiff")));

    auto* graph = new CPUHistoryGraph();
    graph->setKey(CPUDisplayHistoryGraph);
    graph->setResizable(true);
    graph->setMinimumWidth(9);
    graph->setMaximumWidth(115);
    const qint64 width = OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("CPUGraphWidth"));
    // Clamped while still 64 bits wide, so a huge stored number cannot wrap when cast to int. 0
    // gives 9 and 500 gives 115, the same limits as set on the graph above.
    graph->setWidth(int(std::clamp<qint64>(width, 9, 115)));

    auto* bar = new CPUVerticalGraph(QRect(0, 0, 9, ExtraLayoutItem::kHeight));
    bar->setKey(CPUDisplayVerticalBar);
    auto* text = new CPUText(QRect(0, 0, 36, ExtraLayoutItem::kHeight));
    text->setKey(CPUDisplayPercentage);
    auto* pie = new CPUPieGraph(QRect(0, 0, 17, ExtraLayoutItem::kHeight));
    pie->setKey(CPUDisplayPie);
    return {label, graph, bar, text, pie};
}

} // namespace OXT_NS
