/*
 * Draws CPU history as three bands stacked on each other, for the averaged CPU or for one
 * processor. On each paint the newest sample number is taken from the collector, the cache is
 * updated with raw percentages, and graphPoints turns these into stacked fractions from which the
 * fill and line paths are made. The collector and the processor's item are looked up anew each
 * time, and a missing one leads to a cache prepared without samples.
 */
#include "CPUGraph.h"

#include "CPUShares.h"
#include "StatCollectors/CPUStatCollector.h"

#include <QPainter>

namespace OXT_NS {

namespace {

// The same keys serve two kinds of points: in _cache they hold each part's own percentage, in
// graphPoints the running sum up to that part.
const QString kUser = QStringLiteral("u");
const QString kSystem = QStringLiteral("s");
const QString kNice = QStringLiteral("n");

// The plot area, in the graph's own units: 301 points from x 2, y 2 up to 3 below the top.
QRectF plotRect(const QWidget& graph) {
    return QRectF(2, 2, HistoryGraph::CacheSize, graph.height() - 5);
}

QColor deviceWhite(double white) {
    return QColor::fromRgbF(float(white), float(white), float(white), 1);
}

QColor deviceRGB(double red, double green, double blue) {
    return QColor::fromRgbF(float(red), float(green), float(blue), 1);
}

HistoryGraphRecord recordOf(const cpuhistory& entry) {
    HistoryGraphRecord record;
    record.values.insert(kUser, entry.user);
    record.values.insert(kSystem, entry.system);
    record.values.insert(kNice, entry.nice);
    record.sampleID = entry.sampleID;
    record.empty = entry.empty != 0;
    return record;
}

} // namespace

// Null when no collector is set or when it is of another class; the callers treat both alike.
CPUStatCollector* CPUGraph::cpuCollector() const {
    return dynamic_cast<CPUStatCollector*>(collector());
}

double CPUGraph::newestSampleID() const {
    const CPUStatCollector* cpu = cpuCollector();
    if (!cpu)
        return 0;
    if (_processor == kCPUAveraged)
        return cpu->idForInterval(storageMode());
    const auto& items = cpu->items();
    // The averaged case, -1, has returned above, so any other negative index is out of range here,
    // as is one past the last item.
    if (_processor < 0 || size_t(_processor) >= items.size())
        return 0;
    return items[size_t(_processor)]->idForInterval(storageMode());
}

void CPUGraph::updateCache() {
    const QStringList keys{kUser, kSystem, kNice};
    const CPUStatCollector* cpu = cpuCollector();
    const CPUStatCollectorItem* item = nullptr;
    if (cpu && _processor != kCPUAveraged) {
        const auto& items = cpu->items();
        if (_processor >= 0 && size_t(_processor) < items.size())
            item = items[size_t(_processor)].get();
        else
            cpu = nullptr; // a processor the collector does not have: nothing to show
    }
    // Reached without a collector and for a processor out of range. The keys are still prepared,
    // so drawing goes on with the same three series.
    if (!cpu) {
        prepareCacheWithKeys(keys);
        return;
    }
    const int mode = storageMode();
    updateCacheWithKeys(keys, [&](double identifier) {
        return recordOf(item ? item->sampleWithIdentifier(identifier, mode)
                             : cpu->sampleWithIdentifier(identifier, mode));
    });
}

// A record of 20 user, 10 system and 5 nice becomes 0.2, 0.3 and 0.35. The cache itself stays in
// percent, so calling this again does not stack the values twice.
QList<HistoryGraphPoint> CPUGraph::graphPoints() const {
    QList<HistoryGraphPoint> points;
    points.reserve(_cache.size());
    for (const HistoryGraphPoint& cached : _cache) {
        const CPUStackedShares shares =
            stackedCPUShares(cached.value(kUser), cached.value(kSystem), cached.value(kNice));
        HistoryGraphPoint point;
        point.values.insert(kUser, shares.user);
        point.values.insert(kSystem, shares.userSystem);
        point.values.insert(kNice, shares.total);
        point.id = cached.id;
        point.empty = cached.empty;
        points.append(point);
    }
    return points;
}

void CPUGraph::prepareToDraw(QPainter& painter) {
    updateCache();
    const QList<HistoryGraphPoint> points = graphPoints();
    const QRectF rect = plotRect(*this);
    const auto fillN = fillGraphsWithSamples(points, kNice, rect);
    const auto fillS = fillGraphsWithSamples(points, kSystem, rect);
    const auto fillU = fillGraphsWithSamples(points, kUser, rect);
    const auto strokeN = strokeGraphsWithSamples(points, kNice, rect);
    const auto strokeS = strokeGraphsWithSamples(points, kSystem, rect);
    const auto strokeU = strokeGraphsWithSamples(points, kUser, rect);

    createGraph(painter);
    // The largest band first: each later one paints over the one it sits on.
    drawFillPaths(painter, fillN, deviceWhite(0.424));
    drawFillPaths(painter, fillS, deviceRGB(0.498, 0.082, 0.082));
    drawFillPaths(painter, fillU, deviceRGB(0.09, 0.388, 0.498));
    // Lines come after all the fills, or a lower band's fill would cover part of them. Where lines
    // meet, the user line ends up on top.
    drawStrokePaths(painter, strokeN, deviceWhite(0.851));
    drawStrokePaths(painter, strokeS, deviceRGB(1.0, 0.165, 0.165));
    drawStrokePaths(painter, strokeU, deviceRGB(0.18, 0.776, 1.0));
    finishGraph(painter);
}

void CPUGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The number is set before prepareToDraw, which updates the cache.
    setLatestSampleID(newestSampleID());
    drawHistoryGraphArea(painter, *this);
    prepareToDraw(painter);
    drawRange(painter);
}

} // namespace OXT_NS
