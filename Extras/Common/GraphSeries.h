#pragma once

// One series handed to the menu-bar graph drawers of OXTMenuExtraContentView. A drawer paints its
// series in list order, each over the previous and each from the baseline (or from 12 o'clock
// for the pie), so callers stack by passing cumulative values, the largest first.

#include "OXTNamespace.h"

#include <QColor>
#include <QList>

#include <optional>
#include <utility>

namespace OXT_NS {

struct GraphSeries {
    GraphSeries() = default;
    // A pie or bar series.
    GraphSeries(double value, const QColor& color) : value(value), color(color) {}
    // A history series.
    GraphSeries(QList<double> values, const QColor& color) : values(std::move(values)), color(color) {}

    // Pie and vertical bar: a fraction from 0 to 1.
    double value = 0;
    // History graph: one fraction from 0 to 1 per point, left to right.
    QList<double> values;
    // The fill, used when there is no start colour.
    QColor color;
    // A two-colour gradient that fills the series instead (the end colour defaults to the start).
    std::optional<QColor> startColor;
    std::optional<QColor> endColor;
};

} // namespace OXT_NS
