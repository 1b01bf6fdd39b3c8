#pragma once

// The battery module's item in the menu bar: for every battery and UPS of the battery collector,
// in list order, the items its display list names (percentage, time, a monochrome or coloured
// battery symbol, horizontal or vertical), side by side; the no-battery symbol when the
// collector has nothing at all. Device batteries never show here. The layout is worked out
// afresh from the collector and the preferences on every `size` and drawing.

#include "OXTNamespace.h"

#include "BatteryDisplayItem.h"
#include "OXTMenuExtraContentView.h"

#include <QStringList>

namespace OXT_NS {

class BatteryStatCollectorItem;

class OXTBatteryMenuExtraView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    // initWithFrame:menuExtra: (the module passes 0, 0, 20, 22).
    OXTBatteryMenuExtraView(const QRect& frame, OXTMenuExtra* extra);

    // The larger of the last width and 1, the width worked out afresh.
    double size() override;
    double width() const { return _width; }

    // "BatPercentageAttributes" and "BatTimeAttributes" (the "Selected" sets while the menu is
    // down), built into the preference store's cache when missing.
    std::optional<OXTTextAttributes> percentageAttributes() override;
    std::optional<OXTTextAttributes> timeAttributes();

    // The item codes (as texts) one battery shows.
    QStringList currentModesForBattery(const BatteryStatCollectorItem& battery);
    // The layout of the items as things stand.
    BatteryDisplayLayout currentLayout();

    void drawVerticalGraphAtOffset(QPainter& painter, int offset, bool mono,
                                   const BatteryStatCollectorItem& battery);
    void drawHorizontalGraphAtOffset(QPainter& painter, int offset, bool mono,
                                     const BatteryStatCollectorItem& battery);
    // A percentage or time text at `x`, in its attributes and at its font's height.
    void drawPercentageText(QPainter& painter, const QString& text, int x);
    void drawTimeText(QPainter& painter, const QString& text, int x);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawGraph(QPainter& painter, int offset, bool mono, bool vertical,
                   const BatteryStatCollectorItem& battery);
    void drawText(QPainter& painter, const QString& text, const OXTTextAttributes& attributes,
                  const QString& fontKey, int x);
    // Stores a new width and has the extra lay out its views again.
    void setWidth(double width);

    double _width = kBatteryMinimumWidth;
};

} // namespace OXT_NS
