#pragma once

// The CPU history graph of the CPU menu: user, system and nice time as three stacked bands, for
// the averaged CPU (the live graph, the summary graph, the hour, day and week graphs) or for one
// processor's live history (the cores submenu). The collector is the CPU collector in both
// cases; a processor's graph also names the processor.

#include "OXTNamespace.h"

#include "CPUDisplayItem.h"
#include "HistoryGraph.h"

namespace OXT_NS {

class CPUStatCollector;

class CPUGraph : public HistoryGraph {
    Q_OBJECT
public:
    using HistoryGraph::HistoryGraph;

    // The index of the processor among the collector's items, or kCPUAveraged (the default).
    // A processor's graph reads its item's live history whatever the storage mode. The item is
    // looked up on every update, so the graph never holds on to one its collector dropped.
    int processor() const { return _processor; }
    void setProcessor(int index) { _processor = index; }

    // Cache points carry "u", "s", "n": user, system and nice percent.
    void updateCache() override;
    void prepareToDraw(QPainter& painter) override;

    // The points drawn, in cache order: "u" = user, "s" = user + system, "n" = user + system +
    // nice, as fractions of the whole stacked on each other; with "id" and gaps as cached.
    QList<HistoryGraphPoint> graphPoints() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CPUStatCollector* cpuCollector() const;
    // The collector's newest sample number of the shown history; 0 without a collector.
    double newestSampleID() const;

    int _processor = kCPUAveraged;
};

} // namespace OXT_NS
