#pragma once

// The memory section: which of the memory module's items the menu bar shows and in which order
// (label, history graph, vertical bar, percentage, used and free, pie), the look of its graphs
// and texts, and whether inactive memory counts as used. Every change is stored and announced
// with "OxtalMenusMeoryPreferencesChanged", the name the memory module listens for.

#include "OXTNamespace.h"

#include "PaneController.h"

namespace OXT_NS {

class OXTCheckbox;
class OXTColorWell;
class OXTPopUpButton;

class MemoryController : public GraphPaneController {
    Q_OBJECT
public:
    MemoryController();

    void setup() override;
    void updateOptions() override;
    void setupLayoutItems() override;
    void _highlightLayoutItem(QWidget* item, QWidget* strip, bool override) override;

    const GraphControls& breakdownControls() const { return _breakdown; }
    const GraphControls& overallControls() const { return _overall; }
    OXTPopUpButton* fontSize() const { return _fontSize; }
    OXTColorWell* shadowColor() const { return _shadowColor; }
    OXTColorWell* percentageColor() const { return _percentageColor; }
    OXTColorWell* freeColor() const { return _freeColor; }
    OXTColorWell* usedColor() const { return _usedColor; }
    OXTCheckbox* showLabels() const { return _showLabels; }
    OXTCheckbox* includeInactive() const { return _includeInactive; }
    QWidget* percentageOptions() const { return _percentageOptions; }
    QWidget* usedFreeOptions() const { return _usedFreeOptions; }

protected:
    QWidget* loadView() override;
    QStringList textAttributeKeys() const override;
    QString displayModeKey() const override { return QStringLiteral("MemoryDisplayMode"); }
    QString displayModeNotificationKey() const override { return QStringLiteral("menubar"); }
    QString graphWidthKey() const override { return QStringLiteral("MemoryGraphWidth"); }
    QString showBreakdownKey() const override { return QStringLiteral("MemoryGraphsShowBreakdown"); }
    int pieCode() const override { return 6; }

private:
    GraphControls _breakdown, _overall;
    OXTPopUpButton* _fontSize = nullptr;
    OXTColorWell *_shadowColor = nullptr, *_percentageColor = nullptr;
    OXTColorWell *_freeColor = nullptr, *_usedColor = nullptr;
    OXTCheckbox* _showLabels = nullptr;
    OXTCheckbox* _includeInactive = nullptr;
    PaneOptionsView* _percentageOptions = nullptr;
    PaneOptionsView* _usedFreeOptions = nullptr;
};

} // namespace OXT_NS
