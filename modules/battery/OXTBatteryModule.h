#pragma once

// The battery module: the battery collector's schedule (a sample every 6 seconds, attached
// devices every 60), its menu-bar view and its menu, and the two low-battery warnings with their
// window. A warning is shown once as the internal battery, draining, falls below its threshold,
// and is armed again only when a power-source change finds the battery on external power. In
// the combined extra it is the module of the key "6". Main thread only.

#include "OXTNamespace.h"

#include "OXTModule.h"
#include "StatCollector.h"

#include <memory>

class QLabel;

namespace OXT_NS {

class ClockTimer;
class StatInterfaceBattery;

class OXTBatteryModule : public OXTModule, public StatCollectorDelegate {
    Q_OBJECT
public:
    static QString preferencesNotification(); // "OxtalMenusBatteryPreferencesChanged"
    // How often attached devices are scanned, in seconds.
    static constexpr double kBluetoothInterval = 60.0;

    OXTBatteryModule();
    ~OXTBatteryModule() override;

    QWidget* combinedView() override;
    void loadViewWithExtra(OXTMenuExtra* extra) override;
    QString moduleName() override;
    QMenu* menu() override;
    void setup() override;
    void loadNotifications() override;
    void willUnload() override;
    void partialUnload() override;
    void rebuildMenu() override;

    // StatCollectorDelegate: the warning check, then the menu, then the bar.
    void collector(StatCollector* collector, int mode) override;

    void preferencesChanged(const Notification& notification);
    // Samples at once; an internal battery on external power re-arms the warnings.
    void powerSourceChanged();
    void updateBluetooth();

    void showWarning();
    void showSecondWarning();
    void closeWarning();
    void resetWarnings();

    StatInterfaceBattery* interface() const { return _interface.get(); }
    QWidget* window() const { return _window.get(); }
    QLabel* warningIcon() const { return _warningIcon; }
    bool shownWarning() const { return _shownWarning; }
    bool shownSecondWarning() const { return _shownSecondWarning; }
    OXTMenuExtra* extra() const { return _extra; }

private:
    void checkWarnings();
    void presentWarning(bool& shown);

    std::unique_ptr<StatInterfaceBattery> _interface;
    std::unique_ptr<QWidget> _window;
    QLabel* _warningIcon = nullptr;
    bool _shownWarning = false;
    bool _shownSecondWarning = false;
    std::unique_ptr<ClockTimer> _bluetoothTimer;
};

} // namespace OXT_NS
