#pragma once

// The charge bar of the battery menu's rows: the menus' bar, red while the level is below the
// first warning ("BatteryFirstWarningPercentage").

#include "OXTNamespace.h"

#include "BarGraph.h"

namespace OXT_NS {

class BatteryBarGraph : public BarGraph {
    Q_OBJECT
public:
    using BarGraph::BarGraph;

    // Whether a bar of `fraction` (0 to 1) is drawn red.
    static bool isLow(float fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace OXT_NS
