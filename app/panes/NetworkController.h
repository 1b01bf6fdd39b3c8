#pragma once

// The network module's settings pane: the menu-bar items and their order, the graph's kind and
// width, the rates' format and decimals, the colours of texts, graph and dots, and the interface
// whose rates the bar shows. Every change is announced with "OxtalMenusNetworkPreferencesChanged".

#include "OXTNamespace.h"

#include "PaneController.h"

namespace OXT_NS {

class OXTCheckbox;
class OXTColorWell;
class OXTPopUpButton;
class OXTSlider;

class NetworkController : public PaneController {
    Q_OBJECT
public:
    NetworkController();
    ~NetworkController() override;

    void setup() override;
    void setupLayoutItems() override;
    void toggleGraphType() override;
    void updateHistoryWidth() override;
    void _highlightLayoutItem(QWidget* item, QWidget* strip, bool override) override;

    // Rebuilds the interface pop-up: "Automatic" ("PRIMARY"), a separator, then every service
    // of the network collector by name (its key represented); shows the stored choice.
    void updateInterfaces();

    OXTPopUpButton* graphMode() const { return _graphMode; }
    OXTPopUpButton* dataFormat() const { return _dataFormat; }
    OXTPopUpButton* decimalLevel() const { return _decimalLevel; }
    OXTPopUpButton* primaryInterface() const { return _primary; }
    OXTSlider* graphWidth() const { return _graphWidth; }
    OXTCheckbox* customColors() const { return _customColors; }
    OXTColorWell* colorWell(const QString& key) const;
    QWidget* textOptions() const { return _textOptions; }
    QWidget* graphOptions() const { return _graphOptions; }
    QWidget* dotsOptions() const { return _dotsOptions; }

protected:
    QWidget* loadView() override;
    QStringList textAttributeKeys() const override;
    QString displayModeKey() const override { return QStringLiteral("NetworkDisplayMode"); }
    QString displayModeNotificationKey() const override { return QStringLiteral("menubar"); }
    bool updatesOptionsOnStore() const override { return false; }
    QString graphWidthKey() const override { return QStringLiteral("NetworkGraphWidth"); }

private:
    OXTPopUpButton* _graphMode = nullptr;
    OXTPopUpButton* _dataFormat = nullptr;
    OXTPopUpButton* _decimalLevel = nullptr;
    OXTPopUpButton* _primary = nullptr;
    OXTSlider* _graphWidth = nullptr;
    OXTCheckbox* _customColors = nullptr;
    QList<OXTColorWell*> _wells;
    // The option views, shown in the popover (the pane owns them).
    PaneOptionsView* _textOptions = nullptr;
    PaneOptionsView* _graphOptions = nullptr;
    PaneOptionsView* _dotsOptions = nullptr;
};

} // namespace OXT_NS
