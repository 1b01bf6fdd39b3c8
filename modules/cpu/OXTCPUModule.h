#pragma once

// The CPU and GPU module: its menu-bar view and its menu, the four collectors of the subsystem
// (processors, load averages, uptime, graphics), their updates routed to the view and the menu,
// and the CPU settings notification. In the combined extra it is the module of the key "1".
//
// Set-up reloads the CPU and load-average history on the thread pool into collectors of its
// own, apart from the shared ones the view and the graphs read; back on the main thread the
// reloaded hour, day and week histories are handed over whole, and only then does logging
// start. A module unloaded before that point starts nothing.
//
// The menu is built after the bar's first frame (OXTModule::setupInterface) or when first asked
// for; the bar's item draws from the collectors alone and redraws for every live sample meanwhile.
// A menu built after the history was handed over takes it then, with the collectors' latest
// figures, and only then joins the process poller.

#include "OXTNamespace.h"

#include "OXTModule.h"
#include "StatCollector.h"

#include <memory>

namespace OXT_NS {

class StatInterfaceCPU;

class OXTCPUModule : public OXTModule, public StatCollectorDelegate {
    Q_OBJECT
public:
    static QString preferencesNotification(); // "OxtalMenusCPUPreferencesChanged"

    OXTCPUModule();
    ~OXTCPUModule() override;

    void loadViewWithExtra(OXTMenuExtra* extra) override;
    void setup() override;
    void loadNotifications() override;
    QString moduleName() override;
    QMenu* menu() override;
    void rebuildMenu() override;
    QWidget* combinedView() override;
    void partialUnload() override;
    void willUnload() override;

    // StatCollectorDelegate
    void collector(StatCollector* collector, int mode) override;

    void preferencesChange(const Notification& notification);

    // The menu (built now if it was left for later).
    StatInterfaceCPU* interface();
    // The set-up's work on the main thread after the history was reloaded has run.
    bool isRunning() const { return _running; }
    OXTMenuExtra* extra() const { return _extra; }

protected:
    void buildInterface() override;

private:
    struct ReloadedHistories;
    void finishSetup(const ReloadedHistories& history);

    std::unique_ptr<StatInterfaceCPU> _interface;
    // The collectors whose delegate the module is, from the end of its set-up to its unloading.
    struct Collectors {
        const StatCollector* cpu = nullptr;
        const StatCollector* load = nullptr;
        const StatCollector* gpu = nullptr;
    };
    Collectors _collectors;
    bool _running = false;
};

} // namespace OXT_NS
