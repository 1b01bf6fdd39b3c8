#pragma once

// The items of the network module's menu-bar view and where they go. "NetworkDisplayMode"
// lists item codes joined by "," from left to right. The layout and the graph's column heights
// are worked out here from plain values, so the view's width and its drawing always agree.

#include "OXTNamespace.h"

#include <QList>
#include <QString>

namespace OXT_NS {

enum NetworkDisplayItem : int {
    NetworkDisplayRates = 0,
    NetworkDisplayGraph = 1,
    NetworkDisplayDots = 2,
    NetworkDisplayLabel = 100,
};

// Widths the items reserve, each with the gap of 4 that follows it.
constexpr int kNetworkLabelWidth = 11;
constexpr int kNetworkDotsWidth = 11;
constexpr int kNetworkItemGap = 4;
// A dot shows activity above this rate (bytes per second).
constexpr double kNetworkDotThreshold = 1024;

struct NetworkDisplaySettings {
    QString displayMode = QStringLiteral("100,0"); // "NetworkDisplayMode"
    int decimalLevel = 1;                          // "NetworkDecimalLevel"
    int graphWidth = 30;                           // "NetworkGraphWidth"

    bool operator==(const NetworkDisplaySettings&) const = default;
};

// The rate texts' box: 42, 50 or 58 points for decimal level 0, 1 or more.
int networkTextBoxWidth(int decimalLevel);

struct NetworkDisplayPlacement {
    int item = NetworkDisplayLabel;
    int x = 0;

    bool operator==(const NetworkDisplayPlacement&) const = default;
};

// The view's width: the items' widths less the gap after the last, at least 8.
double networkDisplayWidth(const NetworkDisplaySettings& settings);
// The items in drawing order, left to right; codes that are not items are left out.
QList<NetworkDisplayPlacement> networkDisplayPlacements(const NetworkDisplaySettings& settings);

// The column heights of a menu-bar graph series: one per column 0 .. width - 1 (values past
// the list's end count as 0), floor(value / peak * scale) held between 1 and `highest`; a peak
// of 0 counts as 1 and a result that is no number as 0 (then 1).
QList<int> networkColumnHeights(const QList<double>& values, double peak, int width, int scale, int highest);

} // namespace OXT_NS
