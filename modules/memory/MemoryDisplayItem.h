#pragma once

// The items of the memory module's menu-bar view and where they go. "MemoryDisplayMode" lists
// item codes joined by "," from left to right. The layout is worked out here from plain values,
// so that the view's width and its drawing always agree.

#include "OXTNamespace.h"

#include <QList>
#include <QString>

namespace OXT_NS {

enum MemoryDisplayItem : int {
    MemoryDisplayHistoryGraph = 0,
    MemoryDisplayVerticalBar = 1,
    MemoryDisplayPercentage = 2,
    MemoryDisplayUsedFree = 3,
    // 4 and 5 name no item.
    MemoryDisplayPie = 6,
    MemoryDisplayLabel = 100,
};

// Widths the items reserve, each with the gap of 4 that follows it.
constexpr int kMemoryLabelWidth = 11;
constexpr int kMemoryVerticalBarWidth = 13;
constexpr int kMemoryPieWidth = 22;
// A history graph of width w takes w + 6; a percentage the width of "100%" + 4.
constexpr int kMemoryGraphMargin = 6;
constexpr int kMemoryPercentageMargin = 4;
// The used/free text: two lines ending 40 points in, and 12 more for the "U:"/"F:" labels.
constexpr int kMemoryUsedFreeWidth = 44;
constexpr int kMemoryUsedFreeLabelWidth = 12;

struct MemoryDisplaySettings {
    QString displayMode = QStringLiteral("100,1"); // "MemoryDisplayMode"
    int graphWidth = 30;                           // "MemoryGraphWidth", clamped
    bool showUFLabel = true;                       // "MemoryShowUFLabel"
    double percentageWidth = 0;                    // width of "100%" in the percentage attributes
};

// One item to draw: its code and where it is drawn.
struct MemoryDisplayPlacement {
    int item = MemoryDisplayLabel;
    int x = 0;

    bool operator==(const MemoryDisplayPlacement&) const = default;
};

// The view's width: the items' widths less the gap after the last, or 8 when nothing shows.
double memoryDisplayWidth(const MemoryDisplaySettings& settings);
// The items in drawing order, left to right; codes that are not items are left out.
QList<MemoryDisplayPlacement> memoryDisplayPlacements(const MemoryDisplaySettings& settings);

} // namespace OXT_NS
