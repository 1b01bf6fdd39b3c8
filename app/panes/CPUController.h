#pragma once

// The CPU and GPU section: which of the CPU module's items the menu bar shows and in which order
// (label, history graph, vertical bar, percentage text, pie), the look of its graphs and of its
// percentage text, and how it draws several processors. Every change is stored and announced
// with "OxtalMenusCPUPreferencesChanged", which the CPU module of every running menu extra follows.

#include "OXTNamespace.h"

#include "PaneController.h"

namespace OXT_NS {

class OXTCheckbox;
class OXTColorWell;
class OXTPopUpButton;
class OXTSlider;

class CPUController : public GraphPaneController {
    Q_OBJECT
public:
    CPUController();

    void setup() override;
    void updateOptions() override;
    void setupLayoutItems() override;
    void _highlightLayoutItem(QWidget* item, QWidget* strip, bool override) override;

    // The option views' controls (breakdown view, overall view, text view) and the pane's.
    const GraphControls& breakdownControls() const { return _breakdown; }
    const GraphControls& overallControls() const { return _overall; }
    OXTPopUpButton* fontSize() const { return _fontSize; }
    OXTColorWell* shadowColor() const { return _shadowColor; }
    OXTColorWell* percentageColor() const { return _percentageColor; }
    OXTCheckbox* multiple() const { return _multiple; }
    OXTCheckbox* limitHistoryGraph() const { return _limitHistoryGraph; }
    OXTCheckbox* groupItems() const { return _groupItems; }
    QWidget* textOptions() const { return _textOptions; }

protected:
    QWidget* loadView() override;
    QStringList textAttributeKeys() const override { return {QStringLiteral("CPUPercentageAttributes")}; }
    QString displayModeKey() const override { return QStringLiteral("CPUDisplayMode"); }
    QString graphWidthKey() const override { return QStringLiteral("CPUGraphWidth"); }
    QString showBreakdownKey() const override { return QStringLiteral("CPUGraphsShowBreakdown"); }
    int pieCode() const override { return 3; }

private:
    GraphControls _breakdown, _overall;
    OXTPopUpButton* _fontSize = nullptr;
    OXTColorWell *_shadowColor = nullptr, *_percentageColor = nullptr;
    OXTCheckbox *_multiple = nullptr, *_limitHistoryGraph = nullptr, *_groupItems = nullptr;
    PaneOptionsView* _textOptions = nullptr;
};

} // namespace OXT_NS
