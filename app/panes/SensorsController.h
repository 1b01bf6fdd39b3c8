#pragma once

// The sensor and fan module's settings pane: the menu-bar items and their look, the temperature
// unit, and which sensors the bar shows (a chooser of every sensor grouped by kind, fed by this
// process's sensor collector, with the drives' temperatures the daemon names once it answers).
// Changes are announced with "OxtalMenusSensorsPreferencesChanged", which the sensor module of
// every running menu extra follows. The fan speed sets (their pop-ups, checkboxes and editor)
// take the group at the bottom; on an emulated SMC, whose fans are never written, the editor's
// button is hidden.

#include "OXTNamespace.h"

#include "GenericLayoutContainer.h"
#include "OXTDaemonConnection.h"
#include "PaneController.h"

class QLabel;
class QScrollArea;

namespace OXT_NS {

class FanSpeedSets;
class OXTColorWell;
class OXTPopUpButton;

class SensorsController : public PaneController,
                          public GenericLayoutContainerDelegate,
                          public DaemonConnectionClient {
    Q_OBJECT
public:
    SensorsController();
    ~SensorsController() override;

    void setup() override;
    void setupLayoutItems() override;
    void updateOptions() override {}
    void highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer* container) override;
    // Stores the active strip under "SensorsDisplayMode", announces it with the reset word
    // "menubar", then `updateOptions`.
    void layoutContainerChangedValue(ExtraLayoutContainer* container) override;

    void updateSensors() { updateSensorList(); }
    // Rebuilds the chooser: every sensor of the collector by kind, then by name whatever the
    // letter case, under a header per kind; the chosen ones (in their stored order) in the
    // active list. With nothing chosen yet the model's default sensors are chosen, stored and
    // announced.
    void updateSensorList();
    // The active list changed: store its keys as "SensorsMenubar".
    void layoutContainerUpdated(GenericLayoutContainer* container) override;

    // The daemon client's turn: ask for the drives' temperature sensors.
    void deamonConnectionReady() override;
    // The daemon's rows ({"key", "name", "temperature"}), or nothing: each row becomes a drive
    // temperature item of the collector; then the chooser is rebuilt.
    void sensorsCallback(const QVariant& reply);

    // The header title of a sensor kind ("" for a kind without one).
    static QString headerTitle(int type);

    OXTPopUpButton* fontSize() const { return _fontSize; }
    OXTPopUpButton* unit() const { return _unit; }
    OXTColorWell* textColor() const { return _textColor; }
    OXTColorWell* textShadow() const { return _textShadow; }
    OXTColorWell* stackedColor() const { return _stackedColor; }
    OXTColorWell* stackedShadow() const { return _stackedShadow; }
    GenericLayoutContainer* chosenSensors() const { return _chosen; }
    GenericLayoutContainer* sensorPalette() const { return _available; }
    QWidget* textOptions() const { return _textOptions; }
    QWidget* stackedOptions() const { return _stackedOptions; }
    FanSpeedSets* fanSets() const { return _fanSets; }
    // "No sensors found", shown over the palette while the machine has no sensor to list.
    QLabel* noSensorsNotice() const { return _noSensors; }

protected:
    QWidget* loadView() override;
    QStringList textAttributeKeys() const override;
    QString displayModeKey() const override { return QStringLiteral("SensorsDisplayMode"); }

private:
    OXTPopUpButton* _fontSize = nullptr;
    OXTPopUpButton* _unit = nullptr;
    OXTColorWell* _textColor = nullptr;
    OXTColorWell* _textShadow = nullptr;
    OXTColorWell* _stackedColor = nullptr;
    OXTColorWell* _stackedShadow = nullptr;
    PaneOptionsView* _textOptions = nullptr;
    PaneOptionsView* _stackedOptions = nullptr;
    GenericLayoutContainer* _chosen = nullptr;
    SensorsLayoutContainer* _available = nullptr;
    QScrollArea* _paletteScroller = nullptr;
    QLabel* _noSensors = nullptr;
    FanSpeedSets* _fanSets = nullptr;
};

} // namespace OXT_NS
