/*
 * Turns collector history into cached graph points and paints them, one graph for a volume's fill
 * level and one for a drive's read and write rates. A paint looks the item up by key, sets the
 * latest sample ID, draws the area, and then prepareToDraw refreshes the cache and builds the
 * paths from it. The activity graph adds a step between cache and paths: it finds the peaks and
 * scales the points to them, and its labels need those same peaks.
 */
#include "DiskGraph.h"

#include "DiskTexts.h"
#include "StatCollectors/DiskActivityStatCollector.h"
#include "StatCollectors/DisksStatCollector.h"
#include "ViewGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

const QString kUsage = QStringLiteral("usage");
const QString kRead = QStringLiteral("r");
const QString kWrite = QStringLiteral("w");
// At or below 1 KB/s a peak is raised to it, so that idle traffic is not drawn full height.
constexpr double kLeastPeak = 1024;

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

// Checks that the shared collector exists before asking for it, and returns null when there is no
// key or no collector. Callers handle null as "no item" and go on drawing with empty records.
const DiskStatCollectorItem* volumeWithKey(const QString& key) {
    if (key.isEmpty() || !SharedCollector<DisksStatCollector>::exists())
        return nullptr;
    return DisksStatCollector::sharedDiskCollector()->itemWithKey(key);
}

const DiskActivityStatCollectorItem* driveWithKey(const QString& key) {
    if (key.isEmpty() || !SharedCollector<DiskActivityStatCollector>::exists())
        return nullptr;
    return DiskActivityStatCollector::sharedDiskActivityCollector()->itemWithKey(key);
}

} // namespace

HistoryGraphRecord diskGraphRecord(const diskhistory& entry) {
    HistoryGraphRecord record;
    record.sampleID = entry.sampleID;
    record.empty = entry.empty != 0;
    // A size of 0 divides to infinity or NaN, which the check below turns into 0. The sign of used
    // is tested on its own because a negative used over a negative size would come out as a
    // positive share. For example, 250 of 1000 gives 0.25.
    float usage = float(entry.used) / float(entry.size);
    if (record.empty || !std::isfinite(usage) || entry.used < 0 || usage < 0)
        usage = 0;
    record.values.insert(kUsage, usage);
    return record;
}

HistoryGraphRecord diskActivityGraphRecord(const diskactivity& current, const diskactivity& previous,
                                           bool preconverted) {
    HistoryGraphRecord record;
    record.sampleID = current.sampleID;
    // A rate needs both ends of the interval, so a gap in either record makes the result a gap.
    record.empty = current.empty != 0 || previous.empty != 0;
    double r = 0, w = 0;
    if (!record.empty) {
        if (preconverted) {
            r = float(current.read);
            w = float(current.write);
        } else if (!(previous.read > current.read) && previous.read != 0) {
            const double elapsed = current.time - previous.time;
            // Dividing by a tiny interval would inflate the rate, and a previous time of 0 would
            // make the interval huge, so both cases divide by 1. A read counter going from 1000 to
            // 5096 in 2 seconds gives 2048 bytes per second; over 0.25 seconds it gives 4096.
            const double divisor = elapsed >= 0.5 && previous.time > 0 ? elapsed : 1;
            r = float(current.read - previous.read) / divisor;
            w = float(current.write - previous.write) / divisor;
        }
    }
    record.values.insert(kRead, finiteOrZero(r));
    record.values.insert(kWrite, finiteOrZero(w));
    return record;
}

// ---- DiskGraph

int DiskGraph::pointCount() const {
    // The lower bound matters for very narrow views: at width 2 the count would be -1, which
    // QList::mid takes as "all the rest" instead of none.
    return std::clamp(width() - 3, 0, int(CacheSize));
}

QRectF DiskGraph::plotRect() const {
    return QRectF(2, 2, width() - 3, height() - 5);
}

void DiskGraph::updateCache() {
    const DiskStatCollectorItem* volume = volumeWithKey(_itemKey);
    const int mode = storageMode();
    updateCacheWithKeys({kUsage}, [volume, mode](double identifier) {
        diskhistory entry =
            volume ? volume->sampleWithIdentifier(identifier, mode) : DiskStatCollectorItem::emptyValue();
        // The empty value is stamped with the identifier asked for, so that the record still
        // belongs to its place in the history.
        if (!volume)
            entry.sampleID = identifier;
        return diskGraphRecord(entry);
    });
}

void DiskGraph::prepareToDraw(QPainter& painter) {
    updateCache();
    const QList<HistoryGraphPoint> points = cache().mid(0, pointCount());
    const QRectF plot = plotRect();
    const QList<QPainterPath> fill = fillGraphsWithSamples(points, kUsage, plot);
    const QList<QPainterPath> stroke = strokeGraphsWithSamples(points, kUsage, plot);
    createGraph(painter);
    // The fill goes first so that the brighter line lies on top of its edge.
    drawFillPaths(painter, fill, QColor::fromRgbF(0.09f, 0.388f, 0.498f, 1));
    drawStrokePaths(painter, stroke, QColor::fromRgbF(0.18f, 0.776f, 1.0f, 1));
    finishGraph(painter);
}

void DiskGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const DiskStatCollectorItem* volume = volumeWithKey(_itemKey);
    // Set before prepareToDraw refreshes the cache; 0 is used when the key finds no volume.
    setLatestSampleID(volume ? volume->sampleAtIndex(0, storageMode()).sampleID : 0);
    drawHistoryGraphArea(painter, *this);
    prepareToDraw(painter);
    drawRange(painter);
}

// ---- DiskActivityGraph

QString DiskActivityGraph::formattedBandwidth(double bytesPerSecond) {
    return diskBandwidthText(bytesPerSecond);
}

int DiskActivityGraph::halfHeight() const {
    // At height 61 each half gets 25 points. The middle line then sits at offset 30, with the read
    // plot starting at 31 and the write plot at 32.
    return int((height() - 11) * 0.5);
}

void DiskActivityGraph::updateCache() {
    const DiskActivityStatCollectorItem* drive = driveWithKey(_itemKey);
    const int mode = storageMode();
    const bool preconverted = _preconverted;
    updateCacheWithKeys({kRead, kWrite}, [drive, mode, preconverted](double identifier) {
        if (!drive) {
            diskactivity none;
            none.empty = 1;
            none.sampleID = identifier;
            return diskActivityGraphRecord(none, none, preconverted);
        }
        // Each point pairs a sample with the one whose identifier is one lower, as counter records
        // only give a rate as a difference: sample 120 is measured against 119.
        return diskActivityGraphRecord(drive->sampleWithIdentifier(identifier, mode),
                                       drive->sampleWithIdentifier(identifier - 1, mode), preconverted);
    });
}

void DiskActivityGraph::updatePeaks() {
    // Reset on each call so that a peak which has left the cache no longer sets the scale. The
    // whole cache is searched, not just the part that fits the width.
    _peakRead = 0;
    _peakWrite = 0;
    for (const HistoryGraphPoint& point : cache()) {
        _peakRead = std::max(_peakRead, point.value(kRead));
        _peakWrite = std::max(_peakWrite, point.value(kWrite));
    }
    // A peak of 300 becomes 1024, so that traffic is drawn at about 0.29 of the half height. A
    // peak of 0 stays 0, which makes its label read "-".
    if (_peakRead > 0 && _peakRead < kLeastPeak)
        _peakRead = kLeastPeak;
    if (_peakWrite > 0 && _peakWrite < kLeastPeak)
        _peakWrite = kLeastPeak;
}

// Relies on updatePeaks having run on the current cache. A rate of 512 with a peak of 1024 becomes
// 0.5; with a peak of 0 the division gives NaN, which finiteOrZero turns into a flat line at 0.
QList<HistoryGraphPoint> DiskActivityGraph::drawingPoints() const {
    QList<HistoryGraphPoint> points;
    points.reserve(cache().size());
    for (const HistoryGraphPoint& source : cache()) {
        HistoryGraphPoint point;
        point.id = source.id;
        point.empty = source.empty;
        point.values.insert(kRead, finiteOrZero(source.value(kRead) / _peakRead));
        point.values.insert(kWrite, finiteOrZero(source.value(kWrite) / _peakWrite));
        points.append(point);
    }
    return points;
}

void DiskActivityGraph::prepareToDraw(QPainter& painter) {
    // The order is fixed: peaks come from the refreshed cache, and the drawing points are divided
    // by those peaks.
    updateCache();
    updatePeaks();
    const QList<HistoryGraphPoint> points = drawingPoints();
    const int h = halfHeight();
    const QList<QPainterPath> reads = strokeGraphsWithSamples(points, kRead, QRectF(2, h + 6, CacheSize, h));
    const QList<QPainterPath> writes =
        strokeGraphsWithSamples(points, kWrite, QRectF(2, h + 7, CacheSize, h));

    painter.save();
    QColor middle(Qt::white);
    middle.setAlphaF(0.15f);
    painter.fillRect(unflippedRect(QRectF(2, h + 5, width() - 4, 1), height()), middle);
    painter.restore();

    // Mirrored both ways: the read line hangs from the middle into the lower half.
    createGraph(painter, false);
    drawStrokePaths(painter, reads, QColor::fromRgbF(0.18f, 0.776f, 1.0f, 1));
    finishGraph(painter);
    // Mirrored sideways only: the write line rises from the middle into the upper half.
    createGraph(painter);
    drawStrokePaths(painter, writes, QColor::fromRgbF(1.0f, 0.165f, 0.165f, 1));
    finishGraph(painter);
}

void DiskActivityGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const DiskActivityStatCollectorItem* drive = driveWithKey(_itemKey);
    setLatestSampleID(drive ? drive->sampleAtIndex(0, storageMode()).sampleID : 0);
    drawHistoryGraphArea(painter, *this);
    prepareToDraw(painter);
    // Drawn after prepareToDraw, which computes the peaks. The upper label carries the write peak
    // and the lower one the read peak, matching the halves their lines are drawn in.
    drawMaximumString(painter, formattedBandwidth(_peakWrite));
    drawMinimumString(painter, formattedBandwidth(_peakRead));
    drawRange(painter);
}

} // namespace OXT_NS
