/*
 * Builds menu items by wrapping a view of a given size in a parentless QWidgetAction, and marks
 * which of a menu's views shows highlighted. The header, spacer, filler and button builders pick a
 * view and its rectangle, then go through menuitemWithView, which makes that rectangle the item's
 * minimum size and gives the view to the item. The shorter spacer and button overloads fill in
 * defaults and forward to the longest one. Highlighting is separate: it goes through the menu's
 * current actions and sets widget properties, so no list of items is kept here.
 */
#include "OXTMenuItemUtilities.h"

#include "SpacerView.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceView.h"

#include <QHBoxLayout>
#include <QMenu>

namespace OXT_NS {

namespace {

// The default of headerWithTitle is a 225 of its own in the header; change both together to keep
// headers as wide as spacers and rows.
constexpr int kMenuWidth = 225;

} // namespace

void highlightMenuItem(QMenu* menu, QAction* item) {
    if (!menu)
        return;
    const auto items = menu->actions();
    for (QAction* each : items) {
        auto* viewItem = qobject_cast<QWidgetAction*>(each);
        QWidget* view = viewItem ? viewItem->defaultWidget() : nullptr;
        // A property that was never set reads as an invalid QVariant, whose toBool is false, so
        // plain views drop out here with ordinary actions.
        if (!view || !view->property("highlightable").toBool())
            continue;
        // With a null item the comparison fails for every action, which clears the whole menu.
        view->setProperty("highlighted", each == item);
        view->update();
    }
}

OXTMenuItemUtilities* OXTMenuItemUtilities::sharedUtilities() {
    static OXTMenuItemUtilities utilities;
    return &utilities;
}

// The view must not be null and must already have its final size, since that size is read here as
// the minimum.
std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::menuitemWithView(std::unique_ptr<QWidget> view) {
    auto item = std::make_unique<QWidgetAction>(nullptr);
    item->setText(QString());
    // The menu sizes an item to its view's minimum and widens it to the menu's width.
    view->setMinimumSize(view->size());
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The action deletes its default widget, so the unique_ptr has to let go of it.
    item->setDefaultWidget(view.release());
    return item;
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::headerWithTitle(const QString& title, int width) {
    auto header = std::make_unique<HeaderView>(QRect(0, 0, width, 21));
    header->setTitle(title);
    return menuitemWithView(std::move(header));
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::spacer() {
    return spacerWithWidth(kMenuWidth);
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::spacerWithWidth(int width) {
    return spacerWithWidth(width, 12);
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::spacerWithWidth(int width, int height) {
    return menuitemWithView(std::make_unique<SpacerView>(QRect(0, 0, width, height)));
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::fillerItemWithHeight(int height) {
    auto filler = std::make_unique<StatInterfaceView>(QRect(0, 0, 1, height));
    filler->setHighlightable(false);
    return menuitemWithView(std::move(filler));
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::buttonItemWithTitle(const QString& title) {
    return buttonItemWithTitle(title, nullptr, {}, nullptr, kMenuWidth);
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::buttonItemWithTitle(const QString& title,
                                                                         QObject* target,
                                                                         std::function<void()> selector) {
    return buttonItemWithTitle(title, target, std::move(selector), nullptr, kMenuWidth);
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::buttonItemWithTitle(const QString& title, int width) {
    return buttonItemWithTitle(title, nullptr, {}, nullptr, width);
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::buttonItemWithTitle(const QString& title,
                                                                         QObject* target,
                                                                         std::function<void()> selector,
                                                                         int width) {
    return buttonItemWithTitle(title, target, std::move(selector), nullptr, width);
}

// The selector is used only with a target; without one it is dropped.
std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::buttonItemWithTitle(const QString& title,
                                                                         QObject* target,
                                                                         std::function<void()> selector,
                                                                         StatInterfaceMenuButton** retButton,
                                                                         int width) {
    auto row = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, width, 15));
    row->setHighlightable(true);
    auto* button = new StatInterfaceMenuButton(QRect(0, 0, width, 15), title, row.get()); // owned by the row
    // The button follows the row's width.
    auto* layout = new QHBoxLayout(row.get()); // owned by the row
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(button);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (target)
        button->setAction(target, std::move(selector));
    // Moving the row passes on the pointer only, so `button` stays valid for as long as the item
    // keeps its view.
    auto item = menuitemWithView(std::move(row));
    if (target) {
        connect(item.get(), &QAction::triggered, this, &OXTMenuItemUtilities::fauxAction);
    } else {
        item->setEnabled(false);
    }
    if (retButton)
        *retButton = button;
    return item;
}

} // namespace OXT_NS
