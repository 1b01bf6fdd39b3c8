/*
 * Draws the three load averages as lines over a scale that follows the data. Each paint updates
 * the cache with raw loads, derives _maximum from it, and divides the loads by that value to get
 * the points to draw. The steps depend on each other in this order, and the label at the top reads
 * the same _maximum, so it has to be drawn after them.
 */
#include "LoadAverageGraph.h"

#include "CPUGraph.h"
#include "NumberTexts.h"
#include "StatCollectors/LoadAverageStatCollector.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

// Digits name raw loads in the cache, words name the scaled values in graphPoints, so the two
// kinds of points can't be mixed up.
const QString kOne = QStringLiteral("1");
const QString kFive = QStringLiteral("5");
const QString kFifteen = QStringLiteral("15");
const QString kOnePoint = QStringLiteral("one");
const QString kFivePoint = QStringLiteral("five");
const QString kFifteenPoint = QStringLiteral("fifteen");

HistoryGraphRecord recordOf(const loadhistory& entry) {
    HistoryGraphRecord record;
    record.values.insert(kOne, entry.one);
    record.values.insert(kFive, entry.five);
    record.values.insert(kFifteen, entry.fifteen);
    record.sampleID = entry.sampleID;
    record.empty = entry.empty != 0;
    return record;
}

} // namespace

// A largest load of 0.8 leaves the scale at 1, 1.5 makes it 5 and 7.2 makes it 10. An empty cache
// gives 1 too, so the result can be divided by.
float loadAverageScale(const QList<HistoryGraphPoint>& cache) {
    float scale = 1;
    for (const HistoryGraphPoint& point : cache) {
        float largest = 0;
        for (const QString& key : {kOne, kFive, kFifteen}) {
            const float load = float(point.value(key));
            if (std::isfinite(load))
                largest = std::max(largest, load);
        }
        if (largest > scale)
            scale = std::ceil(largest / 5) * 5;
    }
    // The scale is 1 or a multiple of 5; nothing in between.
    if (scale > 1 && scale < 5)
        scale = 5;
    return scale;
}

// Null for a missing collector or one of another class; updateCache then prepares the keys without
// samples.
LoadStatCollector* LoadAverageGraph::loadCollector() const {
    return dynamic_cast<LoadStatCollector*>(collector());
}

void LoadAverageGraph::updateCache() {
    const QStringList keys{kOne, kFive, kFifteen};
    const LoadStatCollector* load = loadCollector();
    if (!load) {
        prepareCacheWithKeys(keys);
        return;
    }
    const int mode = storageMode();
    updateCacheWithKeys(
        keys, [&](double identifier) { return recordOf(load->sampleWithIdentifier(identifier, mode)); });
}

QList<HistoryGraphPoint> LoadAverageGraph::graphPoints() const {
    QList<HistoryGraphPoint> points;
    points.reserve(_cache.size());
    for (const HistoryGraphPoint& cached : _cache) {
        HistoryGraphPoint point;
        point.values.insert(kOnePoint, cached.value(kOne) / _maximum);
        point.values.insert(kFivePoint, cached.value(kFive) / _maximum);
        point.values.insert(kFifteenPoint, cached.value(kFifteen) / _maximum);
        point.id = cached.id;
        point.empty = cached.empty;
        points.append(point);
    }
    return points;
}

void LoadAverageGraph::prepareToDraw(QPainter& painter) {
    updateCache();
    // Must follow updateCache and precede graphPoints, which divides by it. It takes in all three
    // loads, even where only the 1-minute line is drawn.
    _maximum = loadAverageScale(_cache);
    const QList<HistoryGraphPoint> points = graphPoints();
    const QRectF rect(2, 2, CacheSize, height() - 5);
    const auto one = strokeGraphsWithSamples(points, kOnePoint, rect);
    const auto five = strokeGraphsWithSamples(points, kFivePoint, rect);
    const auto fifteen = strokeGraphsWithSamples(points, kFifteenPoint, rect);

    createGraph(painter);
    // The day and week graphs show the 1-minute line only.
    if (storageMode() < HistoryStorageDay) {
        drawStrokePaths(painter, fifteen, QColor::fromRgbF(0.851f, 0.851f, 0.851f, 1));
        drawStrokePaths(painter, five, QColor::fromRgbF(1.0f, 0.165f, 0.165f, 1));
    }
    // Drawn last, so the 1-minute line lies over the other two.
    drawStrokePaths(painter, one, QColor::fromRgbF(0.18f, 0.776f, 1.0f, 1));
    finishGraph(painter);
}

void LoadAverageGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const LoadStatCollector* load = loadCollector();
    setLatestSampleID(load ? load->idForInterval(storageMode()) : 0);
    drawHistoryGraphArea(painter, *this);
    prepareToDraw(painter);
    drawMinimumString(painter, QStringLiteral("0"));
    // Drawn before prepareToDraw, this would show the scale of the previous paint.
    drawMaximumString(painter, wholeNumberText(double(_maximum)));
    drawRange(painter);
}

} // namespace OXT_NS
