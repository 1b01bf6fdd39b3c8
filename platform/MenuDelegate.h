#pragma once

// The menu-delegate protocol over QMenu: told when a menu opens, closes and which item is about
// to be highlighted. Items that show a view (QWidgetAction) are highlighted when the pointer
// enters their view too, which QMenu alone does not do, so they light up and open their submenu
// like plain items.

#include "OXTNamespace.h"

class QAction;
class QObject;
class QMenu;

namespace OXT_NS {

class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuWillOpen(QMenu* menu) { (void)menu; }
    virtual void menuDidClose(QMenu* menu) { (void)menu; }
    // `item` is null when no item is highlighted.
    virtual void menuWillHighlightItem(QMenu* menu, QAction* item) {
        (void)menu;
        (void)item;
    }
};

// Makes `delegate` the delegate of `menu` for as long as both live. `delegate` must outlive its
// connections or be a QObject (`context`) whose destruction ends them.
void setMenuDelegate(QMenu* menu, MenuDelegate* delegate, QObject* context);

} // namespace OXT_NS
