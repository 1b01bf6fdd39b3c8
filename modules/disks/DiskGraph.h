#pragma once

// The history graphs of the disk menu. Each shows one item of a shared disk collector, named by
// its key and looked up on every update, so a graph never holds a volume or a drive its
// collector dropped (with none, every record reads as empty).
//
// - DiskGraph: how full one volume was, the used share of its size as a filled area, from the
//   space collector's history (the menu shows the day and the week).
// - DiskActivityGraph: how fast one drive read and wrote, the write rate as a line rising from
//   the middle and the read rate hanging from it, each scaled to its own peak with the peaks as
//   labels, from the activity collector's history (live, hour, day and week).

#include "OXTNamespace.h"

#include "HistoryGraph.h"

#include <QList>
#include <QRectF>
#include <QString>

namespace OXT_NS {

struct diskactivity;
struct diskhistory;

// A space record as the graph caches it: "usage" = used / size, 0 for an empty record, a size
// of 0, a negative used value or anything that is not a finite number.
HistoryGraphRecord diskGraphRecord(const diskhistory& entry);
// An activity record as the graph caches it: "r" and "w" in bytes per second. `preconverted`:
// the records hold rates; otherwise the rates are the counters' increase from `previous` over
// the time between them (at least half a second apart, else over 1), and 0 when the counter went
// back or had not moved before. Empty when either record is.
HistoryGraphRecord diskActivityGraphRecord(const diskactivity& current, const diskactivity& previous,
                                           bool preconverted);

class DiskGraph : public HistoryGraph {
    Q_OBJECT
public:
    using HistoryGraph::HistoryGraph;

    // The volume shown: a key of the shared space collector.
    const QString& itemKey() const { return _itemKey; }
    void setItemKey(const QString& key) { _itemKey = key; }

    int pointCount() const;
    QRectF plotRect() const;

    void updateCache() override;
    void prepareToDraw(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _itemKey;
};

class DiskActivityGraph : public HistoryGraph {
    Q_OBJECT
public:
    using HistoryGraph::HistoryGraph;

    // The drive shown: a key of the shared activity collector.
    const QString& itemKey() const { return _itemKey; }
    void setItemKey(const QString& key) { _itemKey = key; }
    bool preconverted() const { return _preconverted; }
    void setPreconverted(bool preconverted) { _preconverted = preconverted; }
    // The peaks of the last drawing: the largest rate among the cached points, at least 1 KB/s
    // when above 0.
    double peakRead() const { return _peakRead; }
    double peakWrite() const { return _peakWrite; }
    // The scale label of a rate.
    static QString formattedBandwidth(double bytesPerSecond);

    // The half height each line has: (height - 11) / 2, whole points.
    int halfHeight() const;
    // The peaks from the cache, and the drawing points scaled to them.
    void updatePeaks();
    QList<HistoryGraphPoint> drawingPoints() const;

    void updateCache() override;
    void prepareToDraw(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _itemKey;
    bool _preconverted = false;
    double _peakRead = 0;
    double _peakWrite = 0;
};

} // namespace OXT_NS
