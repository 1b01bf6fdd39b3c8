#pragma once

// The base of the history graphs in the modules' menus. A graph shows one history (live, hour,
// day or week) of one collector from a cache of 301 points, newest first, that the subclass
// brings up to date from the collector each time the graph draws (on the main thread, while its
// menu draws). The base turns one value key of the cache into stroke paths or a filled area,
// mirrors the drawing so that the newest point is at the right edge, clips it to the plot area,
// and draws the period and scale labels.
//
// Geometry is given as the system gives it, from the bottom-left corner of the view. A subclass
// fills `updateCache` (usually with updateCacheWithKeys) and `prepareToDraw`, in this shape:
//   updateCache(); paths = strokeGraphsWithSamples(cache(), key, QRectF(0, y, 301, h));
//   createGraph(painter); drawFillPaths(...); drawStrokePaths(...); finishGraph(painter);

#include "OXTNamespace.h"

#include "StatCollector.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace OXT_NS {

// The well behind a menu's history graphs, at the view's bottom left: the wide one for graphs
// 304 points wide, the narrow one for any other.
void drawHistoryGraphArea(QPainter& painter, const QWidget& graph);

// One point of the cache: the graph's values by key, "id" (the number of the newest sample in
// the point) and whether it is a gap.
struct HistoryGraphPoint {
    QHash<QString, double> values;
    double id = 0;
    bool empty = false;

    double value(const QString& key) const { return values.value(key); }
};

// A history record as a graph reads it from its collector (or item): its values by key, its
// sample number and whether it is empty. A number the collector no longer holds comes back
// empty, carrying the number asked for.
struct HistoryGraphRecord {
    QHash<QString, double> values;
    double sampleID = 0;
    bool empty = false;
};

// How a graph merges a new value `a` into a point holding the previous value `b`: the point
// becomes (containGraphValue(a, b) + b) / 2, the mean of both, or the one that is not 0.
double containGraphValue(double a, double b);

class HistoryGraph : public QWidget {
    Q_OBJECT
public:
    static constexpr int CacheSize = 301;
    // The most records one update reads: a full cache of paired samples.
    static constexpr int MaximumFetch = 601;

    explicit HistoryGraph(QWidget* parent = nullptr);
    explicit HistoryGraph(const QRect& frame, QWidget* parent = nullptr);
    ~HistoryGraph() override;

    // ---- Hooks ---------------------------------------------------------------------------
    // Brings the cache up to latestSampleID.
    virtual void updateCache() {}
    // Updates the cache and draws the graph with `painter` (on this view).
    virtual void prepareToDraw([[maybe_unused]] QPainter& painter) {}

    // ---- Operations ----------------------------------------------------------------------
    // Redraws the graph (prepareToDraw runs as it paints) when the view is in a window.
    void draw();
    // Drops the cache, so that the next update rebuilds it (another item or period).
    void clearCache();
    // Only when there is no cache yet: 301 gap points with every key 0.
    void prepareCacheWithKeys(const QStringList& keys);
    // Strokes (line width 1) or fills every path that is not empty.
    void drawStrokePaths(QPainter& painter, const QList<QPainterPath>& paths, const QColor& color);
    void drawFillPaths(QPainter& painter, const QList<QPainterPath>& paths, const QColor& color);
    // Saves the painter and mirrors it so that x runs from the right edge to the left (and, when
    // not upward, y from the top down); then clips to (2, 3, width - 4, height - 6).
    void createGraph(QPainter& painter, bool upward = true);
    void finishGraph(QPainter& painter);
    // One path per run of points that are not gaps; at most `rect.width()` points, never past
    // the cache's end.
    QList<QPainterPath> strokeGraphsWithSamples(const QList<HistoryGraphPoint>& points, const QString& key,
                                                const QRectF& rect) const;
    // One closed area over the points, gaps on the baseline.
    QList<QPainterPath> fillGraphsWithSamples(const QList<HistoryGraphPoint>& points, const QString& key,
                                              const QRectF& rect) const;
    // The translated label of the shown period; null when there is none.
    QString range() const;
    void drawRange(QPainter& painter);
    // The labels' font: the system font, 10 points (this hides QWidget::font).
    QFont font() const;
    void drawMinimumString(QPainter& painter, const QString& string);
    void drawMaximumString(QPainter& painter, const QString& string);
    // A dark rounded label with the white text, its bottom-left corner at `point`.
    void drawString(QPainter& painter, const QString& string, const QPointF& point);

    // ---- Fields --------------------------------------------------------------------------
    StatCollector* collector() const { return _collector; }
    void setCollector(StatCollector* collector) { _collector = collector; }
    int storageMode() const { return _storageMode; }
    void setStorageMode(int mode) { _storageMode = mode; }
    double latestSampleID() const { return _latestSampleID; }
    void setLatestSampleID(double identifier) { _latestSampleID = identifier; }
    bool useAllSamples() const { return _useAllSamples; }
    void setUseAllSamples(bool all) { _useAllSamples = all; }
    bool forceLabel() const { return _forceLabel; }
    void setForceLabel(bool force) { _forceLabel = force; }
    // The points, index 0 the newest; empty until first prepared.
    const QList<HistoryGraphPoint>& cache() const { return _cache; }
    bool hasCache() const { return _hasCache; }

protected:
    // Brings the cache up to latestSampleID with the graph's keys, reading each record with
    // `fetch` (the collector's record of a sample number in the history of storageMode).
    void updateCacheWithKeys(const QStringList& keys, const std::function<HistoryGraphRecord(double)>& fetch);

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

    QList<HistoryGraphPoint> _cache;
    bool _hasCache = false;

private:
    QPointer<StatCollector> _collector;
    int _storageMode = 0;
    double _latestSampleID = 0;
    bool _useAllSamples = false;
    bool _forceLabel = false;
};

} // namespace OXT_NS
