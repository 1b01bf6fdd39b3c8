/*
 * Turns one sensor's stored history into a single scaled line with its lowest and highest values
 * written beside it. Painting looks the sensor up by key, refreshes the cached points, measures
 * their band, scales the positive values into shares of it and strokes the line. The band is kept
 * in _scale, which the two labels read afterwards, so prepareToDraw has to run before the labels
 * are drawn.
 */
#include "SensorGraph.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "NumberTexts.h"
#include "SensorsTexts.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace OXT_NS {

namespace {
const QString kValue = QStringLiteral("v");
} // namespace

SensorGraphScale sensorGraphScale(const QList<HistoryGraphPoint>& points) {
    SensorGraphScale scale;
    // Starts at the largest double so that the first positive value replaces it. A window with no
    // positive value still holds this mark after the loop and gets a low of 0.
    scale.low = std::numeric_limits<double>::max();
    for (const HistoryGraphPoint& point : points) {
        const double v = point.value(kValue);
        scale.peak = std::max(scale.peak, v);
        if (v > 0)
            scale.low = std::min(scale.low, v);
    }
    if (scale.low == std::numeric_limits<double>::max())
        scale.low = 0;
    // A nearly flat line would otherwise be stretched to the full height: 40.2 to 40.7 becomes the
    // band 39.2 to 41.7, which puts 40.2 at a share of 0.4. Values below 1 are not widened.
    if (std::floor(scale.peak) == std::floor(scale.low) && std::floor(scale.low) != 0) {
        scale.low -= 1;
        scale.peak += 1;
    }
    return scale;
}

QList<HistoryGraphPoint> sensorGraphScaled(const QList<HistoryGraphPoint>& points,
                                           const SensorGraphScale& scale) {
    const double range = scale.peak - scale.low;
    QList<HistoryGraphPoint> scaled = points;
    for (HistoryGraphPoint& point : scaled) {
        const double v = point.value(kValue);
        if (!(v > 0))
            continue;
        // With a band from sensorGraphScale the range is 0 here when the positive values are equal
        // and below 1, since other flat bands were widened.
        double share = range > 0 ? (v - scale.low) / range : 0.5;
        // Without this the lowest positive value would look the same as a reading of 0.
        if (share == 0)
            share = 0.01;
        point.values.insert(kValue, share);
    }
    return scaled;
}

SensorGraph::SensorGraph(const QRect& frame, QWidget* parent) : HistoryGraph(frame, parent) {}

void SensorGraph::setSensorKey(const QString& key) {
    _key = key;
}

SensorStatCollectorItem* SensorGraph::item() const {
    if (_key.isEmpty() || !SensorsStatCollector::exists())
        return nullptr;
    return SensorsStatCollector::sharedSensorCollector()->sensorItemWithKey(_key);
}

void SensorGraph::updateCache() {
    const SensorStatCollectorItem* sensor = item();
    const int mode = storageMode();
    updateCacheWithKeys({kValue}, [sensor, mode](double identifier) {
        HistoryGraphRecord record;
        record.sampleID = sensor ? identifier : 0;
        if (!sensor) {
            record.values.insert(kValue, 0);
            return record;
        }
        const sensorhistory entry = sensor->sampleWithIdentifier(identifier, mode);
        record.sampleID = entry.sampleID;
        record.empty = entry.empty != 0;
        // A gap is stored as 0 as well as marked empty, which keeps it out of the band's low.
        record.values.insert(kValue, record.empty ? 0.0 : double(entry.value));
        return record;
    });
}

void SensorGraph::prepareToDraw(QPainter& painter) {
    updateCache();
    _scale = sensorGraphScale(cache());
    const QList<HistoryGraphPoint> points = sensorGraphScaled(cache(), _scale);
    const QList<QPainterPath> paths =
        strokeGraphsWithSamples(points, kValue, QRectF(2, 2, width() - 3, height() - 6));
    createGraph(painter);
    drawStrokePaths(painter, paths, QColor::fromRgbF(0.18f, 0.776f, 1.0f, 1.0f));
    finishGraph(painter);
}

QString SensorGraph::minimumLabel() const {
    const SensorStatCollectorItem* sensor = item();
    // Rounded down in Celsius before the unit is applied: a low of 39.2 becomes 39, which reads
    // 102 in Fahrenheit.
    const double low = std::floor(_scale.low);
    if (!sensor || sensor->type() == SensorTypeTemperature || sensor->type() == SensorTypeDriveTemperature)
        return sensorsTemperatureValue(low, sensorsTemperatureType());
    return wholeNumberText(low);
}

QString SensorGraph::maximumLabel() const {
    const SensorStatCollectorItem* sensor = item();
    const double peak = std::ceil(_scale.peak);
    if (!sensor || sensor->type() == SensorTypeTemperature || sensor->type() == SensorTypeDriveTemperature)
        return sensorsTemperatureValue(peak, sensorsTemperatureType());
    return wholeNumberText(peak);
}

void SensorGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const SensorStatCollectorItem* sensor = item();
    setLatestSampleID(sensor ? sensor->sampleAtIndex(0, storageMode()).sampleID : 0);
    drawHistoryGraphArea(painter, *this);
    prepareToDraw(painter);
    drawMinimumString(painter, minimumLabel());
    drawMaximumString(painter, maximumLabel());
    drawRange(painter);
}

} // namespace OXT_NS
