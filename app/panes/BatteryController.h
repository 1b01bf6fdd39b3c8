#pragma once

// The battery module's settings pane: the menu-bar items, in one list for every state or, with
// states customised, one list each for charged, charging and draining; the low-colour and warning
// thresholds; the coloured symbol's colours; the percentage and time texts; whether power
// supplies stay out of the menu bar. Changes are announced with
// "OxtalMenusBatteryPreferencesChanged".

#include "OXTNamespace.h"

#include "PaneController.h"

namespace OXT_NS {

class OXTCheckbox;
class OXTColorWell;
class OXTPopUpButton;

class BatteryController : public PaneController {
    Q_OBJECT
public:
    BatteryController();
    ~BatteryController() override;

    void setup() override;
    void setupLayoutItems() override;
    void updateOptions() override;
    // Shows the per-state strips or the single strip, the general options below what shows.
    void updateStateLayout();
    void layoutContainerChangedValue(ExtraLayoutContainer* container) override;
    void _highlightLayoutItem(QWidget* item, QWidget* strip, bool override) override;

    ExtraLayoutContainer* chargedStrip() const { return _charged; }
    ExtraLayoutContainer* chargingStrip() const { return _charging; }
    ExtraLayoutContainer* drainingStrip() const { return _draining; }
    ExtraLayoutContainer* statePalette() const { return _statePalette; }
    QWidget* stateBlock() const { return _stateBlock; }
    QWidget* singleBlock() const { return _singleBlock; }
    OXTCheckbox* customizeStates() const { return _customizeStates; }
    OXTCheckbox* secondWarningEnabled() const { return _secondWarningEnabled; }
    OXTPopUpButton* warningColorPercentage() const { return _warningColor; }
    OXTPopUpButton* firstWarning() const { return _firstWarning; }
    OXTPopUpButton* secondWarning() const { return _secondWarning; }
    OXTPopUpButton* percentageFontSize() const { return _percentageFontSize; }
    OXTColorWell* colorWell(const QString& key) const;

protected:
    QWidget* loadView() override;
    QStringList textAttributeKeys() const override;
    QList<ExtraLayoutContainer*> strips() const override;
    QString displayModeKey() const override { return QStringLiteral("BatteryDisplayMode"); }
    QString displayModeNotificationKey() const override { return QStringLiteral("menubar"); }

private:
    ExtraLayoutContainer* makeStrip(QWidget* parent, const QRect& frame, bool editable);

    ExtraLayoutContainer* _charged = nullptr;
    ExtraLayoutContainer* _charging = nullptr;
    ExtraLayoutContainer* _draining = nullptr;
    ExtraLayoutContainer* _statePalette = nullptr;
    QWidget* _singleBlock = nullptr;
    QWidget* _stateBlock = nullptr;
    QWidget* _generalBlock = nullptr;
    OXTCheckbox* _customizeStates = nullptr;
    OXTCheckbox* _secondWarningEnabled = nullptr;
    OXTCheckbox* _customColors = nullptr;
    OXTCheckbox* _hideUPS = nullptr;
    OXTPopUpButton* _warningColor = nullptr;
    OXTPopUpButton* _firstWarning = nullptr;
    OXTPopUpButton* _secondWarning = nullptr;
    OXTPopUpButton* _percentageFontSize = nullptr;
    OXTPopUpButton* _timeFontSize = nullptr;
    QList<OXTColorWell*> _wells;
    PaneOptionsView* _colorOptions = nullptr;
    PaneOptionsView* _percentageOptions = nullptr;
    PaneOptionsView* _timeOptions = nullptr;
};

} // namespace OXT_NS
