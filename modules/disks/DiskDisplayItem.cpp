/*
 * Turns the chosen item codes and volumes into a left-to-right list of placements and a total
 * width. chosenDiskVolumes settles which volume keys are used, and layout walks them against the
 * codes while advancing one running offset. diskDisplayPlacements and diskDisplayWidth each run
 * that same walk and take one half of its result, so neither depends on the other being called
 * first.
 */
#include "DiskDisplayItem.h"

#include "DisplayModeList.h"

#include <algorithm>
#include <cmath>

namespace OXT_NS {

QStringList chosenDiskVolumes(const std::optional<QStringList>& preference, const QString& rootKey,
                              const QSet<QString>& known) {
    // A preference that is set but empty does not fall back to the root volume: the list stays
    // empty, no key is known, and the single empty key is returned.
    QStringList keys;
    if (preference)
        keys = *preference;
    else if (!rootKey.isEmpty())
        keys = {rootKey};
    // One known key keeps the whole list, unknown keys included; layout skips those later.
    const bool anyKnown =
        std::ranges::any_of(keys, [&known](const QString& key) { return known.contains(key); });
    if (!anyKnown)
        return {QString()};
    return keys;
}

namespace {

bool drawnOnce(int code) {
    return code == DiskDisplayLabel || code == DiskDisplayActivityDots || code == DiskDisplayActivityArrows ||
           code == DiskDisplayActivityHistory;
}

bool isItem(int code) {
    switch (code) {
    case DiskDisplayVerticalBar:
    case DiskDisplayPercentage:
    case DiskDisplayUsedFree:
    case DiskDisplayPie:
    case DiskDisplayActivityDots:
    case DiskDisplayActivityArrows:
    case DiskDisplayActivityHistory:
    case DiskDisplayLabel:
        return true;
    default:
        return false;
    }
}

struct Layout {
    QList<DiskDisplayPlacement> placements;
    int end = 0;
};

Layout layout(const DiskDisplaySettings& settings) {
    const QList<int> codes = displayModeCodes(settings.displayMode);
    const QStringList volumes = settings.volumes.isEmpty() ? QStringList{QString()} : settings.volumes;

    // The (volume, code) pairs in the order "DiskGroupItems" gives.
    QList<std::pair<QString, int>> pairs;
    // With codes 0,1 and volumes A,B, grouping gives A0 B0 A1 B1; without it the order is A0 A1 B0
    // B1.
    if (settings.groupItems) {
        for (const int code : codes)
            for (const QString& volume : volumes)
                pairs.append({volume, code});
    } else {
        for (const QString& volume : volumes)
            for (const int code : codes)
                pairs.append({volume, code});
    }

    Layout result;
    // A reference, so every advance below also moves the end that the width is taken from.
    int& x = result.end;
    QSet<int> drawn;
    for (const auto& [volume, code] : pairs) {
        if (!isItem(code))
            continue;
        // This has to come before the once-only bookkeeping: an unknown volume must not use up the
        // label or an activity item, which the next known volume then places.
        if (volumes.size() > 1 && !settings.known.contains(volume))
            continue;
        if (drawnOnce(code)) {
            if (drawn.contains(code))
                continue;
            drawn.insert(code);
        }
        const QString shown = drawnOnce(code) || !settings.known.contains(volume) ? QString() : volume;
        result.placements.append({code, shown, x});
        switch (code) {
        case DiskDisplayVerticalBar:
            x += kDiskVerticalBarWidth;
            break;
        case DiskDisplayPie:
            x += kDiskPieWidth;
            break;
        case DiskDisplayPercentage:
            // Whatever the text, the next item starts where "100%" would end.
            x = int(std::floor(x + settings.percentageWidth + kDiskPercentageMargin));
            break;
        case DiskDisplayUsedFree:
            x += kDiskUsedFreeWidth + (settings.showUFLabel ? kDiskUsedFreeLabelWidth : 0);
            break;
        case DiskDisplayLabel:
            x += kDiskLabelWidth;
            break;
        case DiskDisplayActivityDots:
            x += kDiskActivityDotsWidth;
            break;
        case DiskDisplayActivityArrows:
            x += kDiskActivityArrowsWidth;
            break;
        case DiskDisplayActivityHistory:
            // The graph draws width + 1 points; with the gap of 4 after it, so that its newest
            // points are not cut off at the end of the view or drawn over by the next item.
            x += settings.activityGraphWidth + kDiskActivityHistoryMargin;
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace

QList<DiskDisplayPlacement> diskDisplayPlacements(const DiskDisplaySettings& settings) {
    return layout(settings).placements;
}

double diskDisplayWidth(const DiskDisplaySettings& settings) {
    const int end = layout(settings).end;
    // Each item's advance includes its trailing gap, so the last gap is taken off. Label and bar
    // for one volume end at 11 + 13 = 24 and give 20; with no items the result is 8.
    return std::max(end > 0 ? end - 4 : end, 8);
}

} // namespace OXT_NS
