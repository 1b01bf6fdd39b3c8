#pragma once

// The memory module's menu: the live memory graph with a submenu of the hour, day and week
// graphs, the five processes using most memory (from the daemon), the active, inactive, wired
// and free sizes with swap and the paging counters, and, when "ShowLauncher" is set, the
// launcher row. In the combined extra it also gives the module's summary row: a bar of the
// memory in use.
//
// It is the delegate of its menu: while the menu is open it follows every collector update and
// has the process poller ask the daemon for "memoryProcesses"; when the menu closes the poller
// stops and the daemon is told at once. Main thread only.

#include "OXTNamespace.h"

#include "BarGraph.h"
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

class MemoryGraph;
class ProcessesMenuNotifier;
class ProcessesNotifier;
class StatInterfaceButton;
class StatInterfaceProcessItem;
class StatInterfaceTextField;
class StatInterfaceView;

class StatInterfaceMemory : public StatInterfaceDropdown {
    Q_OBJECT
public:
    // The poller's operation for this menu's rows.
    static QString processesSelector(); // "memoryProcesses"
    // The distributed notification that stops the daemon's per-process sampling at once.
    static QString processesStopNotification(); // "OxtalMenusProcessesStopMemory"

    // `combined`: the dropdown of the combined extra, which also builds the summary row.
    // Creating the dropdown creates the shared memory collector.
    explicit StatInterfaceMemory(bool combined);
    ~StatInterfaceMemory() override;

    // Refills the menu with its items, in their order; nothing else changes.
    void rebuildMenu();
    // Refreshes for a collector update of `mode` (a HistoryStorageType).
    void memoryCollectorUpdatedForMode(int mode);
    // The refresh for every mode 0 to 4.
    void forceUpdate() override;
    // The hour, day and week histories were replaced whole: the graphs read them afresh.
    void historyReloaded();

    // The rows of one "memoryProcesses" answer (nothing when the call failed: the rows keep their
    // texts). A list that reaches the menu while it is closed, or that answers another menu's
    // operation, is not shown; rows the list does not fill are emptied.
    void gotProcesses(const std::optional<QVariantList>& processes);
    // Lists shown in the process rows so far.
    int processListsShown() const;

    // A size in kilobytes as the menu writes it: "999 KB", "1 MB", "1024 MB", "1.00 GB", with
    // the units of the string table "memory". A negative or unreadable size reads as 0 KB.
    static QString convertBytes(double kilobytes);

    // The launcher buttons.
    QList<StatInterfaceButton*> launcherButtons() const { return _launcherButtons; }


    // The rows, for those who look at the menu.
    StatInterfaceTextField* activeValue() const { return _activeValue; }
    StatInterfaceTextField* inactiveValue() const { return _inactiveValue; }
    StatInterfaceTextField* wiredValue() const { return _wiredValue; }
    StatInterfaceTextField* freeValue() const { return _freeValue; }
    StatInterfaceTextField* swapValue() const { return _swapValue; }
    StatInterfaceTextField* pageInsValue() const { return _pageInsValue; }
    StatInterfaceTextField* pageOutsValue() const { return _pageOutsValue; }
    const std::vector<std::unique_ptr<StatInterfaceProcessItem>>& processItems() const {
        return _processItems;
    }
    MemoryGraph* graph() const { return _graph; }
    const QList<MemoryGraph*>& memoryGraphs() const { return _memoryGraphs; }
    BarGraph* combinedGraph() const { return _combinedGraph.data(); }
    QMenu* historyMenu() const { return _historyMenu.get(); }
    StatInterfaceView* graphView() const { return _graphView; }
    StatInterfaceView* textView() const { return _textView; }
    StatInterfaceView* buttonsView() const { return _buttonsView; }
    QWidgetAction* graphItem() const { return _graphItem.get(); }
    QWidgetAction* processMenuItem() const { return _processMenuItem.get(); }
    QWidgetAction* textItem() const { return _textItem.get(); }
    QWidgetAction* buttonsItem() const { return _buttonsItem.get(); }

private:
    void loadInterface();
    void loadHistoryMenu();
    void showProcesses(const QVariantList& processes);

    std::unique_ptr<QMenu> _historyMenu;
    // The items of the menu, in the order rebuildMenu places them.
    std::unique_ptr<QWidgetAction> _memoryHeader, _graphItem, _graphSpacer, _processMenuItem, _processSpacer,
        _textItem, _buttonsSpacer, _buttonsItem;

    // Views and controls; each lives in one of the items or the submenu above.
    StatInterfaceView* _graphView = nullptr;
    StatInterfaceView* _textView = nullptr;
    StatInterfaceView* _buttonsView = nullptr;
    StatInterfaceView* _processView = nullptr;
    MemoryGraph* _graph = nullptr;
    QList<MemoryGraph*> _memoryGraphs;
    std::vector<std::unique_ptr<StatInterfaceProcessItem>> _processItems;
    StatInterfaceTextField *_activeValue = nullptr, *_inactiveValue = nullptr, *_wiredValue = nullptr,
                           *_freeValue = nullptr, *_swapValue = nullptr, *_pageInsValue = nullptr,
                           *_pageOutsValue = nullptr;
    QList<StatInterfaceButton*> _launcherButtons;

    QPointer<BarGraph> _combinedGraph;
};

} // namespace OXT_NS
