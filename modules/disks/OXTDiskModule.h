#pragma once

// The disk module: the disk services started in their order (DiskCollectors, then the SMART
// fetcher), their updates routed to the menu and the menu-bar view, and the disk settings
// followed. In the combined extra it is the module of the key "3"; the disks extra holds it
// alone. Main thread only.
//
// The menu is built after the bar's first frame (OXTModule::setupInterface) or when first asked
// for; the bar's item follows the collectors meanwhile, and a menu built later takes their latest
// figures.

#include "OXTNamespace.h"

#include "OXTModule.h"
#include "StatCollector.h"

#include <memory>

namespace OXT_NS {

class StatInterfaceDisks;

class OXTDiskModule : public OXTModule, public StatCollectorDelegate {
    Q_OBJECT
public:
    static QString preferencesNotification();      // "OxtalMenusDisksPreferencesChanged"
    static QString smartPreferencesNotification(); // "OxtalMenusSMARTPreferencesChanged"

    OXTDiskModule();
    ~OXTDiskModule() override;

    QWidget* combinedView() override;
    void loadViewWithExtra(OXTMenuExtra* extra) override;
    QString moduleName() override;
    QMenu* menu() override;
    void setup() override;
    void loadNotifications() override;
    void willUnload() override;
    void partialUnload() override;
    void rebuildMenu() override;

    // StatCollectorDelegate: space and inventory to the menu, activity to the bar and the menu.
    void collector(StatCollector* collector, int mode) override;

    void smartStatusUpdated();
    void preferencesChanged(const Notification& notification);
    void smartPreferencesChanged(const Notification& notification);

    // The menu (built now if it was left for later).
    StatInterfaceDisks* interface();
    OXTMenuExtra* extra() const { return _extra; }
    // True once the services run (the main-thread half of the start-up is done).
    bool started() const { return _started; }

protected:
    void buildInterface() override;

private:
    std::unique_ptr<StatInterfaceDisks> _interface;
    bool _started = false;
    bool _unloaded = false;
};

} // namespace OXT_NS
