/*
 * Forwards a QMenu's opening, closing and hover signals to a delegate, and has an event filter
 * make a widget action active when the pointer enters its widget. On each opening the delegate
 * runs first and the filter is put in place after it, so views the delegate adds at that moment
 * are covered too.
 */
#include "MenuDelegate.h"

#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

namespace OXT_NS {

namespace {

// Watches the views of a menu's view items: entering one makes its item the active one, which
// highlights it and opens its submenu as for a plain item.
class ViewItemTracker : public QObject {
public:
    explicit ViewItemTracker(QMenu* menu) : QObject(menu), _menu(menu) {}

    void watch() {
        const auto actions = _menu->actions();
        for (QAction* action : actions) {
            auto* viewItem = qobject_cast<QWidgetAction*>(action);
            if (!viewItem || !viewItem->defaultWidget())
                continue;
            QWidget* view = viewItem->defaultWidget();
            // A menu can open many times with the same views; taking the filter off first leaves
            // it installed once.
            view->removeEventFilter(this);
            view->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter) {
            // The list is read afresh, so a view whose action has since left the menu matches
            // nothing.
            const auto actions = _menu->actions();
            for (QAction* action : actions) {
                auto* viewItem = qobject_cast<QWidgetAction*>(action);
                if (viewItem && viewItem->defaultWidget() == watched) {
                    if (_menu->activeAction() != action)
                        _menu->setActiveAction(action);
                    break;
                }
            }
        }
        // False lets the view handle the event as well; the filter only listens.
        return false;
    }

private:
    QMenu* _menu;
};

} // namespace

void setMenuDelegate(QMenu* menu, MenuDelegate* delegate, QObject* context) {
    if (!menu || !delegate)
        return;
    auto* tracker = new ViewItemTracker(menu); // owned by the menu
    QPointer<QMenu> guarded(menu);
    // The connection ends with `context` or the menu, whichever goes first.
    QObject::connect(menu, &QMenu::aboutToShow, context, [guarded, delegate, tracker] {
        if (!guarded)
            return;
        delegate->menuWillOpen(guarded);
        tracker->watch();
    });
    QObject::connect(menu, &QMenu::aboutToHide, context, [guarded, delegate] {
        if (guarded)
            delegate->menuDidClose(guarded);
    });
    QObject::connect(menu, &QMenu::hovered, context, [guarded, delegate](QAction* item) {
        if (guarded)
            delegate->menuWillHighlightItem(guarded, item);
    });
}

} // namespace OXT_NS
