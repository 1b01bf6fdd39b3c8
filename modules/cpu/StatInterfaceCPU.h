#pragma once

// The CPU module's menu: the live CPU graph with a submenu of the hour, day and week graphs; the
// user, system, nice and idle figures with a submenu of per-processor graphs; the five busiest
// processes from the daemon; the graphics-processor block; uptime with tasks and load averages
// and a submenu of boot, awake and sleep times and load-average graphs; and, when "ShowLauncher"
// is set, the launcher row. In the combined extra it also gives the module's summary row.
//
// It is the delegate of its menu: while the menu is open it follows every collector update,
// samples the graphics processor and has the process poller ask the daemon for "cpuProcesses";
// when the menu closes the poller stops and the daemon is told at once. Main thread only.

#include "OXTNamespace.h"

#include "StatInterfaceDropdown.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class QWidgetAction;

namespace OXT_NS {

class BarGraph;
class CPUGraph;
class LoadAverageGraph;
class OXTProcesses;
class ProcessesMenuNotifier;
class ProcessesNotifier;
class StatInterfaceButton;
class StatInterfaceProcessItem;
class StatInterfaceTextField;
class StatInterfaceView;

class StatInterfaceCPU : public StatInterfaceDropdown {
    Q_OBJECT
public:
    // The poller's operation for this menu's rows.
    static QString processesSelector(); // "cpuProcesses"
    // The distributed notification that stops the daemon's per-process sampling at once.
    static QString processesStopNotification(); // "OxtalMenusProcessesStopCPU"

    // `combined`: the dropdown of the combined extra, which also builds the summary row.
    explicit StatInterfaceCPU(bool combined);
    ~StatInterfaceCPU() override;

    // Refills the menu with its items, in their order; nothing else changes.
    void rebuildMenu();

    // MenuDelegate
    void menuWillOpen(QMenu* menu) override;
    void menuDidClose(QMenu* menu) override;


    // Refreshes for a collector's update of `mode` (a HistoryStorageType).
    void cpuCollectorUpdatedForMode(int mode);
    void loadCollectorUpdatedForMode(int mode);
    void gpuCollectorUpdatedForMode(int mode);
    // Every refresh, for every mode 0 to 4.
    void forceUpdate() override;
    // The hour, day and week histories were replaced whole: the graphs read them afresh.
    void historyReloaded();

    // The rows of one "cpuProcesses" answer (nothing when the call failed: the rows keep their
    // texts). A list that reaches the menu while it is closed, or that answers another menu's
    // operation, is not shown; rows the list does not fill are emptied.
    void gotProcesses(const std::optional<QVariantList>& processes);
    // Lists shown in the process rows so far.
    int processListsShown() const;

    // The launcher buttons (Activity Monitor, Console, Oxtal Menus), so a single extra can route
    // them through actions of its own.
    QList<StatInterfaceButton*> launcherButtons() const;

    // Texts.
    QString uptime() const;
    QString bootTime() const;
    QString awakeTime() const;
    QString sleepTime() const;
    static QString formattedTime(double seconds);
    static QString gpuModelName(const QString& model);


    // The rows, for those who look at the menu.
    StatInterfaceTextField* userValue() const { return _userValue; }
    StatInterfaceTextField* systemValue() const { return _systemValue; }
    StatInterfaceTextField* niceValue() const { return _niceValue; }
    StatInterfaceTextField* idleValue() const { return _idleValue; }
    StatInterfaceTextField* uptimeValue() const { return _uptimeValue; }
    StatInterfaceTextField* tasksValue() const { return _tasksValue; }
    StatInterfaceTextField* loadValue() const { return _loadValue; }
    StatInterfaceTextField* uptimeBootValue() const { return _uptimeBootValue; }
    StatInterfaceTextField* uptimeWakeValue() const { return _uptimeWakeValue; }
    StatInterfaceTextField* uptimeSleepValue() const { return _uptimeSleepValue; }
    StatInterfaceTextField* gpuFpsValue() const { return _gpuFpsValue; }
    StatInterfaceTextField* gpuProcessorLabel() const { return _gpuProcessorLabel; }
    BarGraph* gpuMemoryGraph() const { return _gpuMemoryGraph; }
    BarGraph* gpuProcessorGraph() const { return _gpuProcessorGraph; }
    StatInterfaceView* gpuOverviewView() const { return _gpuOverviewView; }
    QWidgetAction* gpuHeader() const { return _gpuHeader.get(); }
    const std::vector<std::unique_ptr<StatInterfaceProcessItem>>& processItems() const {
        return _processItems;
    }
    CPUGraph* graph() const { return _graph; }
    const QList<CPUGraph*>& cpuGraphs() const { return _cpuGraphs; }
    const QList<CPUGraph*>& cpuCoreItems() const { return _cpuCoreItems; }
    const QList<LoadAverageGraph*>& loadGraphs() const { return _loadGraphs; }
    QMenu* historyMenu() const { return _historyMenu.get(); }
    QMenu* coresMenu() const { return _coresMenu.get(); }
    QMenu* uptimeMenu() const { return _uptimeMenu.get(); }

private:
    void loadInterface();
    void redrawCombinedGraph();
    void showProcesses(const QVariantList& processes);
    // The awake time in seconds and the uptime it is part of; nothing while the boot time is
    // not known.
    struct Times {
        double uptime = 0;
        double awake = 0;
    };
    std::optional<Times> times() const;



    std::unique_ptr<QMenu> _historyMenu, _coresMenu, _uptimeMenu;
    // The items of the menu, in the order rebuildMenu places them.
    std::unique_ptr<QWidgetAction> _cpuHeader, _graphItem, _graphTextItem, _processSpacer, _processMenuItem,
        _gpuHeader, _gpuMenuItem, _uptimeHeader, _textMenuItem, _buttonsSpacer, _buttonsMenuItem;

    // Views and controls; each lives in one of the items or submenus above.
    StatInterfaceView* _graphView = nullptr;
    StatInterfaceView* _graphTextView = nullptr;
    StatInterfaceView* _textView = nullptr;
    StatInterfaceView* _buttonsView = nullptr;
    StatInterfaceView* _uptimeView = nullptr;
    StatInterfaceView* _gpuOverviewView = nullptr;
    StatInterfaceView* _processView = nullptr;
    StatInterfaceView* _loadView = nullptr;
    StatInterfaceView* _cpuCoreView = nullptr;
    CPUGraph* _graph = nullptr;
    QList<CPUGraph*> _cpuGraphs;
    QList<CPUGraph*> _cpuCoreItems;
    QList<LoadAverageGraph*> _loadGraphs;
    std::vector<std::unique_ptr<StatInterfaceProcessItem>> _processItems;
    StatInterfaceTextField *_userValue = nullptr, *_systemValue = nullptr, *_niceValue = nullptr,
                           *_idleValue = nullptr, *_uptimeValue = nullptr, *_tasksValue = nullptr,
                           *_loadValue = nullptr, *_uptimeBootValue = nullptr, *_uptimeWakeValue = nullptr,
                           *_uptimeSleepValue = nullptr, *_gpuFpsValue = nullptr,
                           *_gpuProcessorLabel = nullptr;
    BarGraph* _gpuMemoryGraph = nullptr;
    BarGraph* _gpuProcessorGraph = nullptr;
    QList<StatInterfaceButton*> _launcherButtons;
    int _gpuFullHeight = 0;


    QPointer<CPUGraph> _combinedGraph;


};

} // namespace OXT_NS
