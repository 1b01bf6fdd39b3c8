#pragma once

// The base that module dropdowns share: it owns the menu and is its delegate, keeps `enabled`
// (the menu is open; rows are refreshed only then), lights up the rows under the pointer,
// refreshes everything once as the menu opens, joins and leaves the process poller with the
// menu when the dropdown lists processes, and holds the combined extra's summary row until the
// module hands it over. Subclasses build their rows and fill forceUpdate. Main thread only.

#include "OXTNamespace.h"

#include "MenuDelegate.h"
#include "StatInterfaceView.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QWidget;
class QWidgetAction;

namespace OXT_NS {

class ProcessesMenuNotifier;

class StatInterfaceDropdown : public QObject, public MenuDelegate {
    Q_OBJECT
public:
    // `combined`: the dropdown of the combined extra, which also gives a summary row.
    explicit StatInterfaceDropdown(bool combined);
    ~StatInterfaceDropdown() override;

    QMenu* menu() const { return _menu.get(); }
    bool combined() const { return _combined; }
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }

    // The summary row of the combined menu; null in a single extra. The first call hands the row
    // over: the caller owns it from then on.
    QWidget* combinedView();
    void setCombinedView(std::unique_ptr<StatInterfaceView> view);

    // A dropdown that lists processes: the notifier follows the menu's opening and closing.
    void setProcessesNotifier(std::unique_ptr<ProcessesMenuNotifier> notifier);
    ProcessesMenuNotifier* processesNotifier() const { return _processes.get(); }
    // Puts the menu among the poller's notifiers (once the module's set-up is done).
    void attachToPoller();
    // Takes the menu off the poller's notifiers.
    void detachFromPoller();

    // MenuDelegate: opening sets `enabled` and refreshes; closing un-highlights every row and
    // clears it.
    void menuWillOpen(QMenu* menu) override;
    void menuDidClose(QMenu* menu) override;
    void menuWillHighlightItem(QMenu* menu, QAction* item) override;

    // Everything the menu shows, brought up to date.
    virtual void forceUpdate() {}

protected:
    // Removes every item from the menu (the items stay with their owners).
    void removeAllItems();
    // The summary row while it is still here or still alive.
    StatInterfaceView* summaryRow() const { return _combinedView.data(); }

private:
    bool _combined;
    bool _enabled = false;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<StatInterfaceView> _combinedViewOwned;
    QPointer<StatInterfaceView> _combinedView;
    std::unique_ptr<ProcessesMenuNotifier> _processes;
};

// A row of a Qt Designer layout: a new view set up by `ui` and woken (awakeFromNib).
template <typename Ui> std::unique_ptr<StatInterfaceView> loadRowLayout(Ui& ui) {
    auto view = std::make_unique<StatInterfaceView>();
    ui.setupUi(view.get());
    awakeFromNib(view.get());
    return view;
}

} // namespace OXT_NS
