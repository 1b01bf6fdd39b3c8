/*
 * Keeps a newest-first cache of samples and turns it into mirrored, clipped graph drawings with
 * labels. Each paint calls the subclass's prepareToDraw, which updates the cache, builds paths
 * from it and draws them between createGraph and finishGraph. Paths are built with x growing
 * towards older points; the painter's transform, not the path code, puts the newest at the right.
 * A cache lives until clearCache, so a change of item or period has to drop it first.
 */
#include "HistoryGraph.h"

#include "OXTLocalizedString.h"
#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

// Points drawn closer to the baseline than this are lifted to it, so an idle history shows.
constexpr double kLowest = 2;
constexpr double kLabelHeight = 17;

// Sample numbers are doubles that hold whole numbers, hence fmod rather than the integer
// remainder.
bool isEven(double sampleID) {
    return std::fmod(sampleID, 2.0) == 0;
}

} // namespace

// Chosen so that the caller's halving comes out right: a = 0, b = 0.4 returns 0.4 and the mean
// stays 0.4; a = 0.6, b = 0 returns 1.2, which halves to 0.6.
double containGraphValue(double a, double b) {
    double r = (a == 0 && b > 0) ? b : a;
    if (b == 0 && r > 0)
        r *= 2;
    return r;
}

void drawHistoryGraphArea(QPainter& painter, const QWidget& graph) {
    const QImage area = imageNamed(graph.width() == 304 ? QStringLiteral("stats-historygrapharea-300-69.tiff")
                                                        : QStringLiteral("stats-historygrapharea-195.tiff"));
    drawAtPoint(painter, area, unflippedPoint(QPointF(0, 0), area.height(), graph.height()));
}

HistoryGraph::HistoryGraph(QWidget* parent) : QWidget(parent) {}

HistoryGraph::HistoryGraph(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

HistoryGraph::~HistoryGraph() = default;

// A hidden graph skips the request; showEvent makes up for it when the graph appears.
void HistoryGraph::draw() {
    if (isVisible())
        update();
}

void HistoryGraph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    draw();
}

void HistoryGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    prepareToDraw(painter);
}

void HistoryGraph::clearCache() {
    _cache.clear();
    _hasCache = false;
}

void HistoryGraph::prepareCacheWithKeys(const QStringList& keys) {
    if (_hasCache)
        return;
    // The filler points keep id 0, so the first update counts everything from sample 1 on as new.
    HistoryGraphPoint gap;
    for (const QString& key : keys)
        gap.values.insert(key, 0);
    gap.empty = true;
    _cache = QList<HistoryGraphPoint>(CacheSize, gap);
    _hasCache = true;
}

void HistoryGraph::updateCacheWithKeys(const QStringList& keys,
                                       const std::function<HistoryGraphRecord(double)>& fetch) {
    prepareCacheWithKeys(keys);
    // With a fresh cache and latest sample 1000, behind is 1000, so k is 601 and the loop reads
    // samples 400 to 1000, oldest first, as prepending requires.
    const double newest = _cache.isEmpty() ? 0 : _cache.first().id;
    const double behind = _latestSampleID - newest;
    // A jump too far (or back, when the collector's numbers restarted) reads the last 601.
    const int k = (behind > MaximumFetch || behind < 0) ? MaximumFetch : int(behind);
    for (int step = k; step >= 1; --step) {
        const HistoryGraphRecord record = fetch(_latestSampleID - (step - 1));
        // Skips what the cache already held on entry, so that no sample is merged into a point
        // twice.
        if (record.sampleID <= newest)
            continue;
        // Samples pair up: an odd number opens a point and the even one after it is averaged in,
        // so 7 and 8 share a point. Samples 400 to 1000 thus fill 301 points, 400 going into the
        // newest filler gap.
        if (_useAllSamples && isEven(record.sampleID) && !_cache.isEmpty()) {
            HistoryGraphPoint& point = _cache.first();
            for (const QString& key : keys) {
                const double old = point.value(key);
                point.values.insert(key, (containGraphValue(record.values.value(key), old) + old) / 2);
            }
            // One real sample is enough to make the pair a real point; an empty one leaves the
            // flag as it was.
            if (!record.empty)
                point.empty = false;
            point.id = record.sampleID;
        } else {
            HistoryGraphPoint point;
            for (const QString& key : keys)
                point.values.insert(key, record.values.value(key));
            point.id = record.sampleID;
            point.empty = record.empty;
            _cache.prepend(point);
        }
    }
    // The newest are in front, so cutting the tail drops the oldest points.
    if (_cache.size() > CacheSize)
        _cache.resize(CacheSize);
}

void HistoryGraph::drawStrokePaths(QPainter& painter, const QList<QPainterPath>& paths, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    for (const QPainterPath& path : paths) {
        if (!path.isEmpty())
            painter.drawPath(path);
    }
    painter.restore();
}

void HistoryGraph::drawFillPaths(QPainter& painter, const QList<QPainterPath>& paths, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPainterPath& path : paths) {
        if (!path.isEmpty())
            painter.fillPath(path, color);
    }
    painter.restore();
}

// The save here is undone by finishGraph, so the two must be paired, and labels belong outside
// them or they come out mirrored. In a view 304 by 69, the point (1, 5) lands at (303, 64) in Qt's
// coordinates when upward and at (303, 5) when not.
void HistoryGraph::createGraph(QPainter& painter, bool upward) {
    painter.save();
    const qreal w = width(), h = height();
    // Into the system's coordinates (y upwards from the bottom edge) ...
    painter.translate(0, h);
    painter.scale(1, -1);
    // ... then mirrored, so that the newest point (x = 0) lands at the right edge.
    if (upward) {
        painter.translate(w, 0);
        painter.scale(-1, 1);
    } else {
        painter.translate(w, h);
        painter.scale(-1, -1);
    }
    // Set after the mirroring, but the margins are equal on opposite sides, so both directions
    // clip to the same area. Intersecting keeps a clip the painter already had.
    painter.setClipRect(QRectF(2, 3, w - 4, h - 6), Qt::IntersectClip);
}

void HistoryGraph::finishGraph(QPainter& painter) {
    painter.restore();
}

QList<QPainterPath> HistoryGraph::strokeGraphsWithSamples(const QList<HistoryGraphPoint>& points,
                                                          const QString& key, const QRectF& rect) const {
    QList<QPainterPath> paths;
    // One point per unit of width.
    const int n = int(rect.width());
    if (n < 1)
        return paths;
    // However wide the rectangle, only the points there are.
    const int count = std::min<qsizetype>(n, points.size());
    const qreal x = rect.x(), y = rect.y(), h = rect.height();
    bool open = false;
    for (int i = 0; i < count; ++i) {
        const HistoryGraphPoint& point = points[i];
        // A gap ends the current path, and the next real point starts another, so no line bridges
        // missing samples.
        if (point.empty) {
            open = false;
            continue;
        }
        // With a height of 50, 0.01 gives 0.5 and is lifted to 2, as is 0 itself; a negative value
        // stays on the baseline.
        double v = point.value(key) * h;
        if (v < 0)
            v = 0;
        else if (v < kLowest)
            v = kLowest;
        if (!open) {
            paths.append(QPainterPath());
            // Starts one unit early, so that a lone sample still shows as a dash: for i = 3 it
            // runs from x + 2 to x + 4.
            paths.last().moveTo(i + x - 1, v + y);
            open = true;
        }
        paths.last().lineTo(i + 1 + x, v + y);
    }
    return paths;
}

QList<QPainterPath> HistoryGraph::fillGraphsWithSamples(const QList<HistoryGraphPoint>& points,
                                                        const QString& key, const QRectF& rect) const {
    QPainterPath path;
    const int n = int(rect.width());
    const int count = std::max(0, int(std::min<qsizetype>(n, points.size())));
    const qreal x = rect.x(), y = rect.y(), h = rect.height();
    for (int i = 0; i < count; ++i) {
        const HistoryGraphPoint& point = points[i];
        double v = point.value(key) * h;
        // Gaps are not lifted, so the area drops to the baseline there and stays a single shape.
        if (!point.empty && v < kLowest)
            v = kLowest;
        if (i == 0)
            path.moveTo(i + x, v + y);
        path.lineTo(i + 1 + x, v + y);
    }
    if (count > 0) {
        // The area closes where its points end.
        path.lineTo(count + x, y);
        path.lineTo(x, y);
        path.closeSubpath();
    }
    // With no points the path is empty, and drawFillPaths skips it.
    return {path};
}

QString HistoryGraph::range() const {
    const char* key = nullptr;
    switch (_storageMode) {
    case 0:
        // The live period is labelled only on request; otherwise the null string makes drawRange
        // draw nothing.
        key = _forceLabel ? "5 Mins" : nullptr;
        break;
    case 1:
        key = "Hour";
        break;
    case 2:
        key = "24 Hours";
        break;
    case 3:
        key = "7 Days";
        break;
    default:
        break;
    }
    if (!key)
        return QString();
    return OXTLocalizedString(QString::fromLatin1(key), QString(), QStringLiteral("general"));
}

void HistoryGraph::drawRange(QPainter& painter) {
    const QString label = range();
    if (label.isNull())
        return;
    const qreal labelWidth = QFontMetricsF(font()).horizontalAdvance(label);
    // drawString makes its box 9 wider than the text, so this offset puts the box's right end
    // exactly on the view's edge.
    drawString(painter, label, QPointF(width() - labelWidth - 9, height() - kLabelHeight));
}

QFont HistoryGraph::font() const {
    QFont system = QApplication::font();
    system.setPixelSize(10);
    return system;
}

void HistoryGraph::drawMinimumString(QPainter& painter, const QString& string) {
    drawString(painter, string, QPointF(0, 1));
}

void HistoryGraph::drawMaximumString(QPainter& painter, const QString& string) {
    drawString(painter, string, QPointF(0, height() - kLabelHeight));
}

void HistoryGraph::drawString(QPainter& painter, const QString& string, const QPointF& point) {
    const QFont labelFont = font();
    const QFontMetricsF metrics(labelFont);
    const qreal textWidth = metrics.horizontalAdvance(string);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.5f));
    painter.drawRoundedRect(
        unflippedRect(QRectF(point.x(), point.y(), textWidth + 9, kLabelHeight), height()), 6, 6);
    // Drawn at a point: the point is the bottom left of the text's line.
    painter.setFont(labelFont);
    painter.setPen(Qt::white);
    // Of the 9 extra points of the box, 5 lie left of the text and 4 right of it.
    const QRectF line =
        unflippedRect(QRectF(point.x() + 5, point.y() + 1, textWidth + 1, metrics.height()), height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, string);
    painter.restore();
}

} // namespace OXT_NS
