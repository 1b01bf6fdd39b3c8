#pragma once

// The memory module: its menu-bar view and its menu, the shared memory collector with its
// history, the collector's updates routed to the view and the menu, and the memory settings
// notification. In the combined extra it is the module of the key "2".
//
// Set-up reloads the memory history on the thread pool into a collector of its own, apart from
// the shared one the view and the graphs read; back on the main thread the reloaded hour, day
// and week histories are handed over whole, and only then does logging start. A module
// unloaded before that point starts nothing.
//
// The menu is built after the bar's first frame (OXTModule::setupInterface) or when first asked
// for, as the CPU module's is: one built after the history was handed over takes it then, with
// the collector's latest figures, and only then joins the process poller.

#include "OXTNamespace.h"

#include "OXTModule.h"
#include "StatCollector.h"

#include <memory>

namespace OXT_NS {

class MemoryStatCollector;
template <typename Collector> class ReloadedHistory;
class StatInterfaceMemory;

class OXTMemoryModule : public OXTModule, public StatCollectorDelegate {
    Q_OBJECT
public:
    // "OxtalMenusMeoryPreferencesChanged", as the preferences application spells it.
    static QString preferencesNotification();
    // The history database of the memory collector: "memory".
    static QString databaseIdentifier();

    OXTMemoryModule();
    ~OXTMemoryModule() override;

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

    void preferencesChanged(const Notification& notification);

    // The menu (built now if it was left for later).
    StatInterfaceMemory* interface();
    // The set-up's work on the main thread after the history was reloaded has run.
    bool isRunning() const { return _running; }
    OXTMenuExtra* extra() const { return _extra; }

protected:
    void buildInterface() override;

private:
    void finishSetup(const ReloadedHistory<MemoryStatCollector>& history);

    std::unique_ptr<StatInterfaceMemory> _interface;
    bool _running = false;
};

} // namespace OXT_NS
