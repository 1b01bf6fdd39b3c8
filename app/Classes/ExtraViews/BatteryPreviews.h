#pragma once

// The battery module's previews: the percentage (code 0) and time (1) texts and the four battery
// symbols (2 to 5: monochrome or coloured, horizontal or vertical), drawn by the battery
// menu-bar view's own drawing on a battery at 100 % whose state and time are not yet known. The
// texts read "100%" and "1:34".

#include "OXTNamespace.h"

#include "ExtraLayoutItem.h"

#include <memory>

namespace OXT_NS {

class BatteryStatCollectorItem;
class OXTBatteryMenuExtraView;

class BatteryDrawing : public ExtraLayoutItem {
    Q_OBJECT
public:
    explicit BatteryDrawing(const QRect& frame = QRect(0, 0, 0, kHeight));
    ~BatteryDrawing() override;

    const BatteryStatCollectorItem& collector() const { return *_collector; }

protected:
    OXTBatteryMenuExtraView& drawer();
    // A symbol of the sample battery at 0: vertical ones one point lower than in the bar.
    void drawSymbol(QPainter& painter, bool vertical, bool mono);

private:
    std::unique_ptr<BatteryStatCollectorItem> _collector;
    std::unique_ptr<OXTBatteryMenuExtraView> _drawer;
};

class BatteryPercentageText : public BatteryDrawing {
    Q_OBJECT
public:
    using BatteryDrawing::BatteryDrawing;
    // The width of the sample text in its attributes.
    int widthForCurrentAttributes();
    double activeSize() override { return widthForCurrentAttributes(); }

protected:
    ExtraLayoutItem* createSimilar() const override { return new BatteryPercentageText(); }
    void drawPreview(QPainter& painter) override;
};

class BatteryTimeText : public BatteryDrawing {
    Q_OBJECT
public:
    using BatteryDrawing::BatteryDrawing;
    int widthForCurrentAttributes();
    double activeSize() override { return widthForCurrentAttributes(); }

protected:
    ExtraLayoutItem* createSimilar() const override { return new BatteryTimeText(); }
    void drawPreview(QPainter& painter) override;
};

class BatteryMonoHorizontalGraph : public BatteryDrawing {
    Q_OBJECT
public:
    using BatteryDrawing::BatteryDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new BatteryMonoHorizontalGraph(); }
    void drawPreview(QPainter& painter) override { drawSymbol(painter, false, true); }
};

class BatteryMonoVerticalGraph : public BatteryDrawing {
    Q_OBJECT
public:
    using BatteryDrawing::BatteryDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new BatteryMonoVerticalGraph(); }
    void drawPreview(QPainter& painter) override { drawSymbol(painter, true, true); }
};

class BatteryColoredHorizontalGraph : public BatteryDrawing {
    Q_OBJECT
public:
    using BatteryDrawing::BatteryDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new BatteryColoredHorizontalGraph(); }
    void drawPreview(QPainter& painter) override { drawSymbol(painter, false, false); }
};

class BatteryColoredVerticalGraph : public BatteryDrawing {
    Q_OBJECT
public:
    using BatteryDrawing::BatteryDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new BatteryColoredVerticalGraph(); }
    void drawPreview(QPainter& painter) override { drawSymbol(painter, true, false); }
};

// Every battery item in the palette's order (mono horizontal, mono vertical, coloured
// horizontal, coloured vertical, percentage, time) with the widths they start with. The caller
// owns them.
QList<ExtraLayoutItem*> makeBatteryPreviewItems();

} // namespace OXT_NS
