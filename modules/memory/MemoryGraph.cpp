/*
 * Turns memory samples into three stacked areas and paints them. Each paint records the
 * collector's latest sample ID, draws the background, refreshes the cache, and only then builds
 * and draws the paths, with the period label last. The cache holds the raw amounts and the total;
 * shares are worked out anew from it at each paint, so the cached points are never altered by
 * drawing.
 */
#include "MemoryGraph.h"

#include "HistoryGraph.h"
#include "StatCollectors/MemoryStatCollector.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

const QString kWired = QStringLiteral("w");
const QString kActive = QStringLiteral("a");
const QString kInactive = QStringLiteral("i");
const QString kTotal = QStringLiteral("t");

// NaN fails the comparison as well, so it becomes 0 just like a negative amount.
double notNegative(double value) {
    return value > 0 ? value : 0;
}

// A zero total gives NaN or infinity, which would spoil the path coordinates, so such a share
// counts as 0.
double share(double part, double total) {
    const double value = part / total;
    return std::isfinite(value) ? value : 0;
}

} // namespace

HistoryGraphRecord memoryGraphRecord(const memoryhistory& entry) {
    HistoryGraphRecord record;
    // The ID is kept even for an empty record, so a blank sample still holds its place in the
    // history.
    record.sampleID = entry.sampleID;
    record.empty = entry.empty != 0;
    const bool blank = record.empty;
    record.values.insert(kWired, blank ? 0 : notNegative(entry.wired));
    record.values.insert(kActive, blank ? 0 : notNegative(entry.active));
    record.values.insert(kInactive, blank ? 0 : notNegative(entry.inactive));
    record.values.insert(kTotal, blank ? 0 : notNegative(entry.total));
    return record;
}

// With w = 4, a = 2, i = 2 and t = 16 the point becomes 0.25, 0.375 and 0.5. The total is used up
// here and not passed on. A count below 0 or beyond the cache is clamped, so the indexing stays in
// range.
QList<HistoryGraphPoint> memoryDrawingPoints(const QList<HistoryGraphPoint>& cache, int count) {
    QList<HistoryGraphPoint> points;
    const qsizetype n = std::clamp<qsizetype>(count, 0, cache.size());
    points.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const HistoryGraphPoint& source = cache[i];
        const double w = source.value(kWired), a = source.value(kActive), in = source.value(kInactive);
        const double t = source.value(kTotal);
        HistoryGraphPoint point;
        point.id = source.id;
        point.empty = source.empty;
        point.values.insert(kWired, share(w, t));
        point.values.insert(kActive, share(w + a, t));
        point.values.insert(kInactive, share(w + a + in, t));
        points.append(point);
    }
    return points;
}

int MemoryGraph::pointCount() const {
    // A view wider than the cache is drawn with the points there are.
    return std::clamp(width() - 3, 0, int(CacheSize));
}

QRectF MemoryGraph::plotRect() const {
    // A 304 x 70 view gives a plot of 301 x 65, as wide as the number of points pointCount()
    // returns for it.
    return QRectF(2, 2, width() - 3, height() - 5);
}

void MemoryGraph::updateCache() {
    // Null when there is no collector or it is of another type; the lambda then answers each
    // requested identifier with an empty record.
    const auto* source = dynamic_cast<const MemoryStatCollector*>(collector());
    const int mode = storageMode();
    updateCacheWithKeys({kWired, kActive, kInactive, kTotal}, [source, mode](double identifier) {
        if (!source) {
            memoryhistory none = MemoryStatCollector::emptyValue();
            none.sampleID = identifier;
            return memoryGraphRecord(none);
        }
        return memoryGraphRecord(source->sampleWithIdentifier(identifier, mode));
    });
}

void MemoryGraph::prepareToDraw(QPainter& painter) {
    updateCache();
    const QList<HistoryGraphPoint> points = memoryDrawingPoints(cache(), pointCount());
    const QRectF plot = plotRect();

    const QList<QPainterPath> fillWired = fillGraphsWithSamples(points, kWired, plot);
    const QList<QPainterPath> fillActive = fillGraphsWithSamples(points, kActive, plot);
    const QList<QPainterPath> fillInactive = fillGraphsWithSamples(points, kInactive, plot);
    const QList<QPainterPath> strokeWired = strokeGraphsWithSamples(points, kWired, plot);
    const QList<QPainterPath> strokeActive = strokeGraphsWithSamples(points, kActive, plot);
    const QList<QPainterPath> strokeInactive = strokeGraphsWithSamples(points, kInactive, plot);

    createGraph(painter);
    // The areas are cumulative: inactive above active above wired, each painted over the last.
    drawFillPaths(painter, fillInactive, QColor::fromRgbF(0.424f, 0.424f, 0.424f, 1));
    drawFillPaths(painter, fillActive, QColor::fromRgbF(0.498f, 0.082f, 0.082f, 1));
    drawFillPaths(painter, fillWired, QColor::fromRgbF(0.09f, 0.388f, 0.498f, 1));
    // The outlines come after all the fills, since a lower area's fill would otherwise cover part
    // of them.
    drawStrokePaths(painter, strokeInactive, QColor::fromRgbF(0.851f, 0.851f, 0.851f, 1));
    drawStrokePaths(painter, strokeActive, QColor::fromRgbF(1.0f, 0.165f, 0.165f, 1));
    drawStrokePaths(painter, strokeWired, QColor::fromRgbF(0.18f, 0.776f, 1.0f, 1));
    finishGraph(painter);
}

void MemoryGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    setLatestSampleID(collector() ? collector()->idForInterval(storageMode()) : 0);
    // The same wells as the CPU graphs: the wide one at 304 points, the narrow one otherwise.
    drawHistoryGraphArea(painter, *this);
    prepareToDraw(painter);
    drawRange(painter);
}

} // namespace OXT_NS
