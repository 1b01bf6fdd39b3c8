#pragma once

// The load-average graph of the CPU menu's uptime submenu: the 1-, 5- and 15-minute load
// averages as lines over a scale that starts at 1 and is otherwise rounded up to a multiple of
// 5. The live and hour graphs show all three lines, the day and week graphs the 1-minute line.

#include "OXTNamespace.h"

#include "HistoryGraph.h"

namespace OXT_NS {

class LoadStatCollector;

// The top of the scale for the cached points (keys "1", "5", "15"): 1 while no load is above
// it, else the largest load rounded up to a multiple of 5. Loads that are not finite numbers
// are left out.
float loadAverageScale(const QList<HistoryGraphPoint>& cache);

class LoadAverageGraph : public HistoryGraph {
    Q_OBJECT
public:
    using HistoryGraph::HistoryGraph;

    // Cache points carry "1", "5", "15".
    void updateCache() override;
    void prepareToDraw(QPainter& painter) override;

    // The top of the scale at the last preparation.
    float maximum() const { return _maximum; }
    // The points drawn, in cache order: "one", "five", "fifteen" as fractions of the scale.
    QList<HistoryGraphPoint> graphPoints() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LoadStatCollector* loadCollector() const;

    float _maximum = 1;
};

} // namespace OXT_NS
