/*
 * Walks the item codes from left to right with a running x, placing each image or text and then
 * moving x past it. The text widths are measured by the caller, so the layout needs no fonts and
 * the same input gives the same result. Unknown codes take no room.
 */
#include "SensorsDisplayItem.h"

#include <algorithm>

namespace OXT_NS {

SensorsDisplayLayout sensorsDisplayLayout(const QList<int>& codes, const QList<double>& lineWidths,
                                          const QList<double>& stackedWidths, int lineY) {
    SensorsDisplayLayout layout;
    int x = 0;
    for (int code : codes) {
        switch (code) {
        case SensorsDisplayLabel:
            layout.images.append({SensorsDisplayLabel, x});
            x += kSensorsLabelWidth;
            break;
        case SensorsDisplayFan:
            layout.images.append({SensorsDisplayFan, x});
            x += kSensorsFanWidth;
            break;
        case SensorsDisplayText:
            for (int i = 0; i < lineWidths.size(); ++i) {
                layout.texts.append({i, x, lineY, false});
                // The sum is cut to a whole number: from x 0, a width of 20.6 puts the next text
                // at 24.
                x = int(x + lineWidths[i] + kSensorsTextGap);
            }
            break;
        case SensorsDisplayStacked: {
            int columnOffset = 0;
            int columnWidth = 0;
            for (int i = 0; i < stackedWidths.size(); ++i) {
                // Each even index after the first opens a new column. Widths 20, 25 and 18 give a
                // first column 25 wide, a second at offset 29, and move x on by 29 + 18 + 4 = 51.
                if (i > 0 && i % 2 == 0) {
                    columnOffset += columnWidth + kSensorsTextGap;
                    columnWidth = 0;
                }
                layout.texts.append(
                    {i, x + columnOffset, i % 2 == 0 ? kSensorsStackedUpperY : kSensorsStackedLowerY, true});
                columnWidth = std::max(columnWidth, int(stackedWidths[i]));
            }
            x += columnOffset + columnWidth + kSensorsTextGap;
            break;
        }
        default:
            break;
        }
    }
    // The trailing gap is dropped.
    const double width = x > 0 ? x - kSensorsTextGap : x;
    layout.width = std::max(width, kSensorsMinimumWidth);
    return layout;
}

} // namespace OXT_NS
