/*
 * Draws one service's download and upload history. paintEvent notes the newest sample, draws the
 * background and calls prepareToDraw, which refreshes the cache, finds the peak of each series,
 * scales the points to them and strokes the paths in the bands networkGraphBands gives for the
 * mode. The labels are drawn afterwards because they use those peaks.
 */
#include "NetworkGraph.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "NetworkTexts.h"
#include "OXTPreferences.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

const QString kDownload = QStringLiteral("d");
const QString kUpload = QStringLiteral("u");
// Floor for both peaks: it keeps the division in ratio away from zero and stops slight traffic
// from filling a band. A peak of 300 is drawn at 300 / 1024, about 0.29 of the height.
constexpr double kLeastPeak = 1024;

double ratio(double value, double peak) {
    const double r = value / peak;
    return std::isfinite(r) && r > 0 ? r : 0;
}

} // namespace

// At height 81, h is 35: mode 2 puts upload at 2 to 37 and download at 40 to 75, while mode 3
// gives both the same band, 70 high. In mode 0 the rectangles are equal too, and the direction
// flag tells the series apart. An unknown mode returns with `any` false, and nothing is stroked.
NetworkGraphBands networkGraphBands(int mode, int height, int n) {
    NetworkGraphBands bands;
    const int h = (height - 11) / 2;
    switch (mode) {
    case 0:
        bands.download = QRectF(2, 2, n, h);
        bands.downloadUpward = false;
        bands.upload = QRectF(2, 2, n, h);
        break;
    case 1:
        bands.download = QRectF(2, h + 5, n, h);
        bands.upload = QRectF(2, h + 6, n, h);
        bands.uploadUpward = false;
        break;
    case 2:
        bands.download = QRectF(2, h + 5, n, h);
        bands.upload = QRectF(2, 2, n, h);
        break;
    case 3:
        bands.download = QRectF(2, 2, n, 2 * h);
        bands.upload = QRectF(2, 2, n, 2 * h);
        bands.uploadFirst = true;
        break;
    default:
        return bands;
    }
    bands.middleLine = mode != 3;
    bands.any = true;
    return bands;
}

const NetworkStatCollectorItem* NetworkGraph::item() const {
    // The existence check comes first, so a repaint does not ask for a shared collector that has
    // been released. The item is looked up on each call instead of being stored, as it may go away
    // between paints.
    if (_serviceKey.isEmpty() || !SharedCollector<NetworkStatCollector>::exists())
        return nullptr;
    return NetworkStatCollector::sharedNetworkCollector()->itemForKey(_serviceKey);
}

int NetworkGraph::pointCount() const {
    return std::clamp(width() + 1, 0, int(CacheSize));
}

double NetworkGraph::newestSampleID() const {
    const NetworkStatCollectorItem* source = item();
    return source ? source->sampleAtIndex(0, storageMode()).sampleID : 0;
}

QString NetworkGraph::formattedBandwidth(double bytesPerSecond, bool allowKB) const {
    const int format = int(OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("NetworkDataFormat")));
    // A live graph allows kilobytes whatever the caller passes.
    return networkGraphLabel(bytesPerSecond, format, allowKB || storageMode() == HistoryStorageLive);
}

void NetworkGraph::updateCache() {
    const NetworkStatCollectorItem* source = item();
    const int mode = storageMode();
    // The lambda holds a raw pointer to the item, so it must not be kept beyond this call.
    updateCacheWithKeys({kDownload, kUpload}, [source, mode](double identifier) {
        HistoryGraphRecord record;
        record.sampleID = identifier;
        if (!source) {
            record.empty = true;
            return record;
        }
        const networkhistory sample = source->sampleWithIdentifier(identifier, mode);
        const networkhistory before = source->sampleWithIdentifier(identifier - 1, mode);
        record.sampleID = sample.sampleID;
        // A sample after a gap has no rate of its own to show: it is a gap too.
        record.empty = sample.empty != 0 || before.empty != 0;
        // Gaps store 0, so they cannot raise the peaks found in prepareToDraw.
        record.values.insert(kDownload, record.empty ? 0 : double(float(sample.download)));
        record.values.insert(kUpload, record.empty ? 0 : double(float(sample.upload)));
        return record;
    });
}

void NetworkGraph::prepareToDraw(QPainter& painter) {
    updateCache();
    const int n = pointCount();
    _peakDownload = 0;
    _peakUpload = 0;
    const QList<HistoryGraphPoint>& points = cache();
    const qsizetype shown = std::min<qsizetype>(n, points.size());
    // Each series has its own peak, taken over the shown points alone. A download peak of 1048576
    // and an upload peak of 2048 therefore both reach full height, and the two curves cannot be
    // compared by height.
    for (qsizetype i = 0; i < shown; ++i) {
        _peakDownload = std::max(_peakDownload, points[i].value(kDownload));
        _peakUpload = std::max(_peakUpload, points[i].value(kUpload));
    }
    _peakDownload = std::max(_peakDownload, kLeastPeak);
    _peakUpload = std::max(_peakUpload, kLeastPeak);

    QList<HistoryGraphPoint> scaled;
    scaled.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        HistoryGraphPoint point;
        point.id = points[i].id;
        point.empty = points[i].empty;
        point.values.insert(kDownload, ratio(points[i].value(kDownload), _peakDownload));
        point.values.insert(kUpload, ratio(points[i].value(kUpload), _peakUpload));
        scaled.append(point);
    }

    const int mode = int(OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("NetworkGraphMode")));
    const NetworkGraphBands bands = networkGraphBands(mode, height(), n);
    // Leaves after the peaks are set, so paintEvent still has values for its labels when the mode
    // draws nothing.
    if (!bands.any)
        return;
    const QColor downColor = QColor::fromRgbF(0.18f, 0.776f, 1.0f, 1);
    const QColor upColor = QColor::fromRgbF(1.0f, 0.165f, 0.165f, 1);
    const QList<QPainterPath> down = strokeGraphsWithSamples(scaled, kDownload, bands.download);
    const QList<QPainterPath> up = strokeGraphsWithSamples(scaled, kUpload, bands.upload);
    const auto stroke = [&](const QList<QPainterPath>& paths, bool upward, const QColor& color) {
        createGraph(painter, upward);
        drawStrokePaths(painter, paths, color);
        finishGraph(painter);
    };
    // What is stroked last lies on top, which matters in mode 3, where the bands coincide.
    if (bands.uploadFirst) {
        stroke(up, bands.uploadUpward, upColor);
        stroke(down, bands.downloadUpward, downColor);
    } else {
        stroke(down, bands.downloadUpward, downColor);
        stroke(up, bands.uploadUpward, upColor);
    }
    if (bands.middleLine) {
        // Must stay the same formula as in networkGraphBands, or the line would leave the space
        // between the bands. At height 81 it is painted at y = 81 - 40 - 1 = 40 from the top.
        const int h = (height() - 11) / 2;
        // (2, h + 5) from the bottom left.
        painter.fillRect(QRectF(2, height() - (h + 5) - 1, width() - 4, 1), QColor::fromRgbF(1, 1, 1, 0.15f));
    }
}

void NetworkGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    setLatestSampleID(newestSampleID());
    drawHistoryGraphArea(painter, *this);
    prepareToDraw(painter);
    // The download peak decides for both labels: from 1048576 up, kilobytes are ruled out for the
    // upload label as well, except in a live graph.
    const bool allowKB = _peakDownload < 1048576;
    // The minimum and maximum label places carry the two peaks here, upload in the first and
    // download in the second.
    drawMinimumString(painter, formattedBandwidth(_peakUpload, allowKB));
    drawMaximumString(painter, formattedBandwidth(_peakDownload, allowKB));
    drawRange(painter);
}

} // namespace OXT_NS
