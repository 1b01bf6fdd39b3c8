#pragma once

// The history graph of one network service in the network menu: its download rate in blue and
// its upload rate in red, in two bands (toward a middle line, away from it, or stacked) or
// overlaid in one, as "NetworkGraphMode" chooses, with the peak rates of the shown stretch as
// its labels. The graph reads the service's item of the shared network collector by key, so a
// service that goes away, or a collector that is released, only leaves it empty.

#include "OXTNamespace.h"

#include "HistoryGraph.h"

#include <QRectF>
#include <QString>

namespace OXT_NS {

class NetworkStatCollectorItem;

// Where a mode draws its two series (from the bottom left) in a view `height` high with `n`
// points: h = floor((height - 11) / 2).
struct NetworkGraphBands {
    QRectF download, upload;
    bool downloadUpward = true, uploadUpward = true;
    bool uploadFirst = false; // mode 3: upload drawn first, download over it
    bool middleLine = false;
    bool any = false; // a mode that draws
};
NetworkGraphBands networkGraphBands(int mode, int height, int n);

class NetworkGraph : public HistoryGraph {
    Q_OBJECT
public:
    using HistoryGraph::HistoryGraph;

    // The service shown, by its key; empty for none.
    const QString& serviceKey() const { return _serviceKey; }
    void setServiceKey(const QString& key) { _serviceKey = key; }
    // The item of that key in the shared collector, or null.
    const NetworkStatCollectorItem* item() const;

    bool preconverted() const { return _preconverted; }
    void setPreconverted(bool preconverted) { _preconverted = preconverted; }
    double peakDownload() const { return _peakDownload; }
    double peakUpload() const { return _peakUpload; }

    // The points drawn: the view's width + 1, at most the cache's 301.
    int pointCount() const;
    // The newest record number of the item in the graph's history (0 without an item).
    double newestSampleID() const;
    // A label's text for this graph's period.
    QString formattedBandwidth(double bytesPerSecond, bool allowKB) const;

    void updateCache() override;
    void prepareToDraw(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _serviceKey;
    bool _preconverted = false;
    double _peakDownload = 1024;
    double _peakUpload = 1024;
};

} // namespace OXT_NS
