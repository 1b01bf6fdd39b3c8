#pragma once

// The factory of menu items that show views (QWidgetAction): section headers, dividers, fillers
// and menu-style button rows. Every item has an empty title, owns its view and lets it resize
// with the menu's width; the caller owns the item (a menu does not: add it, and keep it or hand
// it to the menu as its parent).
//
// A button row without a target has no action: its item shows disabled, so the menu never
// highlights it. A row with a target is enabled and triggers `fauxAction`; the click itself goes
// to the row's button.

#include "OXTNamespace.h"

#include <QObject>
#include <QString>
#include <QWidgetAction>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace OXT_NS {

class StatInterfaceMenuButton;

// A menu's highlight, as its views draw it: the view of `item` (null: none) shows highlighted,
// every other highlightable view of `menu` not. Views not marked "highlightable" are left alone.
void highlightMenuItem(QMenu* menu, QAction* item);

class OXTMenuItemUtilities : public QObject {
    Q_OBJECT
public:
    static OXTMenuItemUtilities* sharedUtilities();

    // The item takes the view, at the view's own size.
    std::unique_ptr<QWidgetAction> menuitemWithView(std::unique_ptr<QWidget> view);
    // A section header 225 (or `width`) by 21 points.
    std::unique_ptr<QWidgetAction> headerWithTitle(const QString& title, int width = 225);
    // A divider 225 by 12, `width` by 12, or `width` by `height` points.
    std::unique_ptr<QWidgetAction> spacer();
    std::unique_ptr<QWidgetAction> spacerWithWidth(int width);
    std::unique_ptr<QWidgetAction> spacerWithWidth(int width, int height);
    // Empty vertical space, 1 point wide; never highlighted.
    std::unique_ptr<QWidgetAction> fillerItemWithHeight(int height);
    // Menu-style rows 225 (or `width`) by 15 points. Without a target the row has no action.
    std::unique_ptr<QWidgetAction> buttonItemWithTitle(const QString& title);
    std::unique_ptr<QWidgetAction> buttonItemWithTitle(const QString& title, QObject* target,
                                                       std::function<void()> selector);
    std::unique_ptr<QWidgetAction> buttonItemWithTitle(const QString& title, int width);
    std::unique_ptr<QWidgetAction> buttonItemWithTitle(const QString& title, QObject* target,
                                                       std::function<void()> selector, int width);
    // The same, handing the row's button to the caller through `retButton` (when not null).
    std::unique_ptr<QWidgetAction> buttonItemWithTitle(const QString& title, QObject* target,
                                                       std::function<void()> selector,
                                                       StatInterfaceMenuButton** retButton, int width);

public slots:
    // Does nothing: the action of every button row with a target, so that the menu shows it enabled.
    void fauxAction() {}
};

} // namespace OXT_NS
