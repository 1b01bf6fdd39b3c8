#pragma once

// The disk module's settings pane: the menu-bar items and their look, the volumes the bar shows
// (a chooser fed by the disk collector, rebuilt after each of its fetches) and whether SMART
// status is watched. Changes are announced with "OxtalMenusDisksPreferencesChanged"; the SMART
// switch with "OxtalMenusSMARTPreferencesChanged", which the disk and sensor modules follow.

#include "OXTNamespace.h"

#include "GenericLayoutContainer.h"
#include "PaneController.h"
#include "StatCollector.h"

namespace OXT_NS {

class OXTCheckbox;
class OXTColorWell;
class OXTPopUpButton;
class OXTSlider;

class DisksController : public PaneController,
                        public GenericLayoutContainerDelegate,
                        public StatCollectorDelegate {
    Q_OBJECT
public:
    DisksController();
    ~DisksController() override;

    void setup() override;
    void setupLayoutItems() override;
    void updateOptions() override;
    void updateHistoryWidth() override;
    void highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer* container) override;

    // Rebuilds the chooser: every mounted, lasting volume that is neither a disk image nor an
    // optical disc in the palette, the chosen ones also in the active list, in the collector's
    // order. With nothing chosen yet, the startup volume is chosen, stored and announced.
    void updateMenubarDisks();
    // The disk collector's fetch is done.
    void collector(StatCollector* collector, int mode) override;
    // The active list of disks changed: store its keys.
    void layoutContainerUpdated(GenericLayoutContainer* container) override;

    OXTCheckbox* monitorSMART() const { return _monitorSMART; }
    OXTCheckbox* groupItems() const { return _groupItems; }
    OXTCheckbox* customColors() const { return _customColors; }
    OXTPopUpButton* fontSize() const { return _fontSize; }
    OXTSlider* graphWidth() const { return _graphWidth; }
    OXTColorWell* colorWell(const QString& key) const;
    GenericLayoutContainer* chosenDisks() const { return _chosen; }
    GenericLayoutContainer* availableDisks() const { return _available; }

protected:
    QWidget* loadView() override;
    QStringList textAttributeKeys() const override;
    QString displayModeKey() const override { return QStringLiteral("DiskDisplayMode"); }
    QString graphWidthKey() const override { return QStringLiteral("DiskActivityGraphWidth"); }

public:
    // Stores the active strip under "DiskDisplayMode", announces it with the reset word
    // "menubar", then `updateOptions`.
    void layoutContainerChangedValue(ExtraLayoutContainer* container) override;
    // Drops the cached text attributes, then refreshes the strips.
    void resetTextAttributes() override;

private:
    OXTColorWell* well(QWidget* parent, const QString& key, const QRect& frame);

    OXTCheckbox* _groupItems = nullptr;
    OXTCheckbox* _monitorSMART = nullptr;
    OXTCheckbox* _customColors = nullptr;
    OXTCheckbox* _showLabels = nullptr;
    OXTPopUpButton* _fontSize = nullptr;
    OXTSlider* _graphWidth = nullptr;
    QList<OXTColorWell*> _wells;
    GenericLayoutContainer* _chosen = nullptr;
    GenericLayoutContainer* _available = nullptr;
    // The option views by what they set (the pane owns them).
    PaneOptionsView* _usageOptions = nullptr;
    PaneOptionsView* _percentageOptions = nullptr;
    PaneOptionsView* _usedFreeOptions = nullptr;
    PaneOptionsView* _activityGraphOptions = nullptr;
    PaneOptionsView* _dotsOptions = nullptr;
    PaneOptionsView* _arrowsOptions = nullptr;
};

} // namespace OXT_NS
