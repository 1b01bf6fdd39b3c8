// The menu delegate: told of opening, closing and highlighting, also for items that show a view.

#include "support/TestEnvironment.h"

#include "MenuDelegate.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;

namespace {

// Keeps the calls in the order they came, so a test can check the sequence as well as the last
// item highlighted.
struct Recorder : MenuDelegate {
    QStringList calls;
    QAction* highlighted = nullptr;
    void menuWillOpen(QMenu*) override { calls << QStringLiteral("open"); }
    void menuDidClose(QMenu*) override { calls << QStringLiteral("close"); }
    void menuWillHighlightItem(QMenu*, QAction* item) override {
        calls << QStringLiteral("highlight");
        highlighted = item;
    }
};

TEST(MenuDelegate, EnteringAnItemsViewHighlightsItAndOpensItsSubmenu) {
    QObject context;
    Recorder delegate;
    QMenu menu;
    QMenu submenu;
    submenu.addAction(QStringLiteral("Inside"));
    menu.addAction(QStringLiteral("Plain"));
    auto* row = new QWidget; // owned by the item
    row->setFixedSize(120, 20);
    // Declared after both menus, so it is destroyed before them, and its default widget goes with
    // it.
    QWidgetAction item(nullptr);
    item.setDefaultWidget(row);
    item.setMenu(&submenu);
    menu.addAction(&item);
    setMenuDelegate(&menu, &delegate, &context);

    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(oxt::test::waitUntil([&] { return menu.isVisible(); }));
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("open")});

    // The event goes straight to the view, with no real pointer needed. The active item and the
    // delegate's call are checked at once, so both must happen while the event is handled; only
    // the submenu may open later, hence the wait.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_EQ(menu.activeAction(), &item);
    EXPECT_EQ(delegate.highlighted, &item);
    EXPECT_TRUE(oxt::test::waitUntil([&] { return submenu.isVisible(); }));

    menu.hide();
    // Only the last call is compared, as the highlighting has added entries since the menu opened.
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("close"));
}

} // namespace
