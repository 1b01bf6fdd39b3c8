#pragma once

// The items of the disk module's menu-bar view and where they go. "DiskDisplayMode" lists item
// codes joined by "," from left to right; the volume items are drawn for every volume chosen in
// "DisksMenubar", the activity items and the label once. The layout is worked out here from plain
// values, so that the view's width and its drawing always agree.

#include "OXTNamespace.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace OXT_NS {

enum DiskDisplayItem : int {
    DiskDisplayVerticalBar = 0,
    DiskDisplayPercentage = 1,
    DiskDisplayUsedFree = 2,
    // 3 and 4 name no item.
    DiskDisplayPie = 5,
    DiskDisplayActivityDots = 6,
    DiskDisplayActivityArrows = 7,
    DiskDisplayActivityHistory = 8,
    DiskDisplayLabel = 100,
};

// Widths the items reserve (each with the gap of 4 that follows it).
constexpr int kDiskVerticalBarWidth = 13;
constexpr int kDiskPieWidth = 22;
constexpr int kDiskPercentageMargin = 4;
constexpr int kDiskUsedFreeWidth = 44;
constexpr int kDiskUsedFreeLabelWidth = 12;
constexpr int kDiskLabelWidth = 11;
constexpr int kDiskActivityDotsWidth = 11;
constexpr int kDiskActivityArrowsWidth = 13;
// The history graph of width w takes w + 5: its w + 1 points and the gap.
constexpr int kDiskActivityHistoryMargin = 5;

// The volume keys the bar shows. `preference` is "DisksMenubar" (nothing when it is not set),
// `rootKey` the key of the first volume mounted at "/" (empty when none), `known` the keys the
// space collector has. Without a preference the root volume is chosen; when that leaves nothing,
// or none of the keys is known, the list is one empty key, so that the items still draw (every
// figure 0).
QStringList chosenDiskVolumes(const std::optional<QStringList>& preference, const QString& rootKey,
                              const QSet<QString>& known);

struct DiskDisplaySettings {
    QString displayMode = QStringLiteral("100,0"); // "DiskDisplayMode"
    QStringList volumes{QString()};                // chosenDiskVolumes
    QSet<QString> known;                           // keys the space collector has
    bool groupItems = false;                       // "DiskGroupItems"
    bool showUFLabel = true;                       // "DiskShowUFLabel"
    double percentageWidth = 0;                    // width of "100%" in the percentage attributes
    int activityGraphWidth = 50;                   // "DiskActivityGraphWidth", clamped
};

// One item to draw: its code, the volume it shows (empty for the once-only items, and for the
// empty key) and where it is drawn.
struct DiskDisplayPlacement {
    int item = DiskDisplayLabel;
    QString volume;
    int x = 0;

    bool operator==(const DiskDisplayPlacement&) const = default;
};

// The items in drawing order, left to right. With "DiskGroupItems" off each volume's items stand
// together, with it on the items of one kind do. A volume that is not known is left out while
// more than one is chosen; the once-only items appear the first time they are met.
QList<DiskDisplayPlacement> diskDisplayPlacements(const DiskDisplaySettings& settings);
// The view's width: where the next item would start less the gap of 4, at least 8.
double diskDisplayWidth(const DiskDisplaySettings& settings);

} // namespace OXT_NS
