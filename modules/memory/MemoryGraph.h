#pragma once

// The history graph of the memory menu: stacked areas of wired, active and inactive memory,
// each as a share of physical memory, for one history of the memory collector. The dropdown
// shows its live history in one and the hour, day and week histories (304 x 70, every sample)
// in three more.

#include "OXTNamespace.h"

#include "HistoryGraph.h"

#include <QList>
#include <QRectF>

namespace OXT_NS {

struct memoryhistory;

// A memory record as the graph caches it: "w", "a", "i" and "t" in kilobytes, none below 0;
// an empty record holds zeros.
HistoryGraphRecord memoryGraphRecord(const memoryhistory& entry);

// The first `count` cache points as drawn: "w" = wired, "a" = wired + active and
// "i" = wired + active + inactive, each a fraction of "t" (0 without a total).
QList<HistoryGraphPoint> memoryDrawingPoints(const QList<HistoryGraphPoint>& cache, int count);

class MemoryGraph : public HistoryGraph {
    Q_OBJECT
public:
    using HistoryGraph::HistoryGraph;

    // The number of points drawn: one per point of width less 3, never more than the cache's 301.
    int pointCount() const;
    // Where the areas are drawn, from the bottom left: (2, 2, width - 3, height - 5).
    QRectF plotRect() const;

    void updateCache() override;
    void prepareToDraw(QPainter& painter) override;

protected:
    // Background, graph and period label.
    void paintEvent(QPaintEvent* event) override;
};

} // namespace OXT_NS
