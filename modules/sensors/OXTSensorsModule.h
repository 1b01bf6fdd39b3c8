#pragma once

// The sensor and fan module: its menu-bar view and menu, the sensor collector with its history,
// the drive-temperature reader, the power-source watcher and the fan controller. On unload the
// fans go back to their own minimum speeds. In the combined extra under the key "5", in the
// extra OxtalMenusTemps under "0".

#include "OXTNamespace.h"

#include "OXTModule.h"
#include "StatCollector.h"

#include <memory>

namespace OXT_NS {

class StatInterfaceSensors;

class OXTSensorsModule : public OXTModule, public StatCollectorDelegate {
    Q_OBJECT
public:
    static QString preferencesNotification(); // "OxtalMenusSensorsPreferencesChanged"

    OXTSensorsModule();
    ~OXTSensorsModule() override;

    QWidget* combinedView() override;
    void loadViewWithExtra(OXTMenuExtra* extra) override;
    QString moduleName() override;
    QMenu* menu() override;
    void setup() override;
    void loadNotifications() override;
    void willUnload() override;
    void partialUnload() override;
    void rebuildMenu() override;

    // StatCollectorDelegate: the menu; a live update also redraws the bar.
    void collector(StatCollector* collector, int mode) override;

    void smartUpdated();
    void preferencesChanged(const Notification& notification);
    void smartPreferencesChanged(const Notification& notification);

    // The menu (built now if it was left for later).
    StatInterfaceSensors* interface();
    // True once the history is loaded and the collector runs.
    bool started() const { return _started; }

protected:
    void buildInterface() override;

private:
    std::unique_ptr<StatInterfaceSensors> _interface;
    bool _started = false;
};

} // namespace OXT_NS
