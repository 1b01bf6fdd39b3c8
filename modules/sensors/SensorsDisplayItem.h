#pragma once

// The items of the sensors module's menu-bar view and where they go, worked out from plain
// values so that the width the bar reserves and the drawing always agree: the label, a fan
// icon, the chosen sensors' texts on one line, or the same texts stacked two to a column.

#include "OXTNamespace.h"

#include <QList>

namespace OXT_NS {

enum SensorsDisplayItem : int {
    SensorsDisplayText = 0,
    SensorsDisplayFan = 2,
    SensorsDisplayStacked = 3,
    SensorsDisplayLabel = 100,
};

constexpr int kSensorsLabelWidth = 11;
constexpr int kSensorsFanWidth = 22;
constexpr int kSensorsTextGap = 4;
constexpr double kSensorsMinimumWidth = 8;
// Where stacked texts sit: the upper and the lower of a column.
constexpr int kSensorsStackedUpperY = 10;
constexpr int kSensorsStackedLowerY = 1;

struct SensorsImagePlacement {
    int item = SensorsDisplayLabel;
    int x = 0;
    bool operator==(const SensorsImagePlacement&) const = default;
};

struct SensorsTextPlacement {
    int text = 0; // index into the chosen sensors' texts
    int x = 0;
    int y = 0;
    bool stacked = false;
    bool operator==(const SensorsTextPlacement&) const = default;
};

struct SensorsDisplayLayout {
    QList<SensorsImagePlacement> images;
    QList<SensorsTextPlacement> texts;
    double width = kSensorsMinimumWidth;
};

// `codes` in order; the widths of the chosen sensors' texts in the one-line and the stacked
// attributes; `lineY` the one-line texts' height above the bottom (the font's offset + 3).
SensorsDisplayLayout sensorsDisplayLayout(const QList<int>& codes, const QList<double>& lineWidths,
                                          const QList<double>& stackedWidths, int lineY);

} // namespace OXT_NS
