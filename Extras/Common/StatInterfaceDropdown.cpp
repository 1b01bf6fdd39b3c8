#include "StatInterfaceDropdown.h"

#include "OXTMenuItemUtilities.h"
#include "ProcessesMenuNotifier.h"

#include <QMenu>

namespace OXT_NS {

StatInterfaceDropdown::StatInterfaceDropdown(bool combined)
    : _combined(combined), _menu(std::make_unique<QMenu>()) {
    setMenuDelegate(_menu.get(), this, this);
}

StatInterfaceDropdown::~StatInterfaceDropdown() {
    // A menu still open closes as it goes; this object is no longer there to hear of it.
    QObject::disconnect(_menu.get(), nullptr, this, nullptr);
    _processes.reset();
}

QWidget* StatInterfaceDropdown::combinedView() {
    if (_combinedViewOwned)
        (void)_combinedViewOwned.release(); // the caller owns it from now on; _combinedView watches it
    return _combinedView.data();
}

void StatInterfaceDropdown::setCombinedView(std::unique_ptr<StatInterfaceView> view) {
    if (view) {
        // A menu sizes an item's view by its minimum and widens it to the menu's width.
        view->setMinimumSize(view->size());
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    _combinedViewOwned = std::move(view);
    _combinedView = _combinedViewOwned.get();
}

void StatInterfaceDropdown::setProcessesNotifier(std::unique_ptr<ProcessesMenuNotifier> notifier) {
    _processes = std::move(notifier);
}

void StatInterfaceDropdown::attachToPoller() {
    if (_processes)
        _processes->attachToPoller();
}

void StatInterfaceDropdown::detachFromPoller() {
    _processes.reset();
}

void StatInterfaceDropdown::menuWillOpen(QMenu* menu) {
    if (menu != _menu.get())
        return;
    _enabled = true;
    forceUpdate();
    if (_processes)
        _processes->menuOpened();
}

void StatInterfaceDropdown::menuDidClose(QMenu* menu) {
    menuWillHighlightItem(menu, nullptr);
    if (menu != _menu.get())
        return;
    _enabled = false;
    if (_processes)
        _processes->menuClosed();
}

void StatInterfaceDropdown::menuWillHighlightItem(QMenu* menu, QAction* item) {
    highlightMenuItem(menu, item);
}

void StatInterfaceDropdown::removeAllItems() {
    const auto items = _menu->actions();
    for (QAction* item : items)
        _menu->removeAction(item);
}

} // namespace OXT_NS
