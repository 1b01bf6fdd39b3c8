/*
 * Checks the ready-made menu rows that the shared utilities object makes: a table of cases pins
 * each row's view class, size and highlightable property, and separate tests cover the plain
 * wrapper, the button's action, widening inside a real menu and the moving highlight. Each factory
 * call gives the test a QWidgetAction to own, with the row's view as its default widget.
 * Highlighting runs through two dynamic properties of that view: highlightable marks a view that
 * takes part, and highlighted holds its current state.
 */
#include "OXTMenuItemUtilities.h"

#include "DrawingSupport.h"
#include "SpacerView.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceView.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <functional>

using namespace oxt;
using namespace oxt::test;

namespace {

class Items : public DrawingTest {
protected:
    // Borrowed from the shared instance, so the fixture never deletes it.
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
};

// One row of the table. The item is made by a call in the test body instead of being stored here,
// since a QWidget must not be created before the QApplication exists; each case also gets a fresh
// item of its own.
struct ItemCase {
    const char* name;
    std::function<std::unique_ptr<QWidgetAction>(OXTMenuItemUtilities*)> make;
    const char* viewClass;
    QSize size;
    bool highlightable;
};

class ItemShapes : public Items, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemShapes, EachItemHasAnEmptyTitleAndAViewOfItsSize) {
    const ItemCase& c = GetParam();
    const std::unique_ptr<QWidgetAction> item = c.make(utilities);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->text().isEmpty());
    QWidget* view = item->defaultWidget();
    ASSERT_TRUE(view);
    // inherits() compares the full meta-object name, namespace included, and would accept a
    // subclass too.
    EXPECT_TRUE(view->inherits(c.viewClass)) << view->metaObject()->className();
    EXPECT_EQ(view->size(), c.size);
    // The minimum equals the size, so a menu can stretch the row but its layout does not squeeze
    // it.
    EXPECT_EQ(view->minimumSize(), c.size);
    EXPECT_EQ(view->property("highlightable").toBool(), c.highlightable);
}

// Cases that pass no width pin the defaults: 225 wide, with heights of 21 for a header, 12 for a
// spacer and 15 for a button. The filler is only 1 wide and leaves the menu's width to the other
// rows. Case names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Factory, ItemShapes,
    ::testing::Values(
        ItemCase{"header", [](auto* u) { return u->headerWithTitle(QStringLiteral("CPU")); },
                 "oxt::HeaderView", QSize(225, 21), false},
        ItemCase{"headerWidth", [](auto* u) { return u->headerWithTitle(QStringLiteral("CPU"), 300); },
                 "oxt::HeaderView", QSize(300, 21), false},
        ItemCase{"spacer", [](auto* u) { return u->spacer(); }, "oxt::SpacerView", QSize(225, 12), false},
        ItemCase{"spacerWidth", [](auto* u) { return u->spacerWithWidth(180); }, "oxt::SpacerView",
                 QSize(180, 12), false},
        ItemCase{"spacerHeight", [](auto* u) { return u->spacerWithWidth(225, 6); }, "oxt::SpacerView",
                 QSize(225, 6), false},
        ItemCase{"filler", [](auto* u) { return u->fillerItemWithHeight(9); }, "oxt::StatInterfaceView",
                 QSize(1, 9), false},
        ItemCase{"button", [](auto* u) { return u->buttonItemWithTitle(QStringLiteral("Eject")); },
                 "oxt::StatInterfaceFlippedView", QSize(225, 15), true},
        ItemCase{"buttonWidth", [](auto* u) { return u->buttonItemWithTitle(QStringLiteral("Eject"), 160); },
                 "oxt::StatInterfaceFlippedView", QSize(160, 15), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Items, APlainWrapperKeepsTheViewAndItsSize) {
    auto view = std::make_unique<QWidget>();
    view->resize(120, 33);
    // Taken before the move, which leaves the unique_ptr empty.
    QWidget* kept = view.get();
    const auto item = utilities->menuitemWithView(std::move(view));
    EXPECT_EQ(item->defaultWidget(), kept);
    EXPECT_EQ(kept->size(), QSize(120, 33));
}

TEST_F(Items, AButtonRowWithATargetIsEnabledAndItsButtonRunsTheAction) {
    QObject target;
    int runs = 0;
    StatInterfaceMenuButton* button = nullptr;
    // The button comes back through the out parameter. It is a child of the item's view, so the
    // pointer is good only while the item lives.
    const auto item = utilities->buttonItemWithTitle(
        QStringLiteral("Eject"), &target, [&runs] { ++runs; }, &button, 200);
    ASSERT_TRUE(button);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Eject"));
    EXPECT_EQ(button->parentWidget(), item->defaultWidget());
    EXPECT_EQ(button->geometry(), QRect(0, 0, 200, 15));
    EXPECT_TRUE(button->hasAction());
    item->trigger(); // the item's own action does nothing
    EXPECT_EQ(runs, 0);
    button->click();
    EXPECT_EQ(runs, 1);
}

TEST_F(Items, AButtonRowWithoutATargetHasNoActionAndIsNeverLit) {
    StatInterfaceMenuButton* button = nullptr;
    const auto item = utilities->buttonItemWithTitle(
        QStringLiteral("No target"), nullptr, [] {}, &button, 225);
    ASSERT_TRUE(button);
    // A disabled item is never highlighted by the menu.
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(button->hasAction());
    // Set directly on the button, because the menu would skip a disabled item. Pixel (5, 7) is in
    // the middle row of the 15 high button, near its left edge, where a selection would show.
    button->setHighlighted(true);
    const QImage image = render(*button);
    EXPECT_EQ(pixel(image, 5, 7).alpha(), 0); // no selection
}

TEST_F(Items, RowsWidenWithTheMenu) {
    // Declared before the items so that it is destroyed after them; addAction() does not take
    // ownership, and each QAction leaves the menu as it dies.
    QMenu menu;
    const auto header = utilities->headerWithTitle(QStringLiteral("MEMORY"));
    StatInterfaceMenuButton* button = nullptr;
    QObject target;
    const auto row = utilities->buttonItemWithTitle(
        QStringLiteral("Open"), &target, [] {}, &button, 225);
    auto wide = std::make_unique<QWidget>();
    wide->resize(320, 20);
    const auto wideItem = utilities->menuitemWithView(std::move(wide));
    menu.addAction(header.get());
    menu.addAction(row.get());
    menu.addAction(wideItem.get());
    // Grabbing makes the menu lay itself out without being shown, so the widths below are valid
    // only after it. The 320 wide item sets the column, and the 225 wide rows stretch to at least
    // that while keeping their heights.
    keepPicture(menu.grab().toImage(), QStringLiteral("items-in-a-wide-menu.png"));
    EXPECT_GE(header->defaultWidget()->width(), 320);
    EXPECT_EQ(header->defaultWidget()->height(), 21);
    EXPECT_GE(button->width(), 320);
    EXPECT_EQ(button->height(), 15);
}

} // namespace

TEST_F(Items, TheHighlightMovesToTheItemAndLeavesViewsThatAreNotHighlightable) {
    QMenu menu;
    auto first = utilities->menuitemWithView(std::make_unique<StatInterfaceView>());
    auto second = utilities->menuitemWithView(std::make_unique<StatInterfaceView>());
    auto plain = utilities->menuitemWithView(std::make_unique<QWidget>());
    QAction text(QStringLiteral("About"));
    first->defaultWidget()->setProperty("highlightable", true);
    second->defaultWidget()->setProperty("highlightable", true);
    // Lit beforehand without being highlightable, so that a pass clearing every view would be
    // caught.
    plain->defaultWidget()->setProperty("highlighted", true);
    // The text action has no widget, so the highlighting must also cope with an entry that has no
    // view.
    menu.addActions({first.get(), second.get(), plain.get(), &text});
    auto lit = [](QWidgetAction& item) { return item.defaultWidget()->property("highlighted").toBool(); };

    highlightMenuItem(&menu, first.get());
    EXPECT_TRUE(lit(*first));
    EXPECT_FALSE(lit(*second));
    highlightMenuItem(&menu, second.get());
    EXPECT_FALSE(lit(*first));
    EXPECT_TRUE(lit(*second));
    // No item means nothing is lit, as when the pointer leaves the menu.
    highlightMenuItem(&menu, nullptr);
    EXPECT_FALSE(lit(*first));
    EXPECT_FALSE(lit(*second));
    // Not highlightable: never touched.
    EXPECT_TRUE(lit(*plain));
    // With no menu the call must simply return; the test passes by getting past it.
    highlightMenuItem(nullptr, first.get());
}
