// The module base: what creation and the combined-menu item give a module, and its width.

#include "TestModule.h"
#include "support/TestEnvironment.h"

#include "OXTMenuExtra.h"
#include "OXTModule.h"

#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;

namespace {

// Creation runs just the view hook; set-up and notifications belong to the host's later steps,
// which is why the module neither exists nor sits in the menu bar yet.
TEST(OXTModule, CreationGivesAViewAndAnEmptyMenuAndNothingElse) {
    OXTModule::create<OXTModule>(nullptr); // the bare base needs no host
    OXTMenuExtra extra(QStringLiteral("test"), QString(), OXTMenuExtra::Variant::SingleModule);
    auto module = OXTModule::create<TestModule>(&extra);
    EXPECT_EQ(module->hooks, QStringList{QStringLiteral("loadViewWithExtra")});
    EXPECT_EQ(module->hostingExtra(), &extra);
    ASSERT_NE(module->view(), nullptr);
    EXPECT_EQ(module->view()->extra(), &extra);
    ASSERT_NE(module->menu(), nullptr);
    EXPECT_EQ(module->key(), 0);
    EXPECT_FALSE(module->exists());
    EXPECT_FALSE(module->menubar());
    EXPECT_EQ(module->menuItem(), nullptr); // made only in the combined extra
    EXPECT_TRUE(module->description().startsWith(QLatin1String("<TestModule: 0x")));

    // The base defaults: without a view the width is 0 instead of a null dereference, yet a menu
    // is there, empty.
    auto base = OXTModule::create<OXTModule>(&extra);
    EXPECT_EQ(base->view(), nullptr);
    EXPECT_EQ(base->width(), 0);
    EXPECT_EQ(base->moduleName(), QString());
    EXPECT_EQ(base->combinedView(), nullptr);
    EXPECT_TRUE(base->menu()->actions().isEmpty());
}

TEST(OXTModule, WidthIsTheSizeOfItsView) {
    // 42.5 passes only if the width stays fractional, as a QWidget's own width is an int. All
    // three values are exact in binary, so plain equality is enough.
    for (double width : {0.0, 17.0, 42.5}) {
        TestModuleOptions options;
        options.width = width;
        auto module = OXTModule::create<TestModule>(nullptr, options);
        EXPECT_EQ(module->width(), width);
    }
}

// The item takes one of two forms: a QWidgetAction when the module offers a combined view,
// otherwise an ordinary action showing its name. Either way its submenu is the module's own menu,
// not a copy.
TEST(OXTModule, CombinedItemCarriesNameRowAndDropdown) {
    TestModuleOptions withRow;
    withRow.name = QStringLiteral("Network");
    auto module = OXTModule::create<TestModule>(nullptr, withRow);
    module->loadCombinedMode();
    auto* item = qobject_cast<QWidgetAction*>(module->menuItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Network"));
    ASSERT_NE(item->defaultWidget(), nullptr);
    EXPECT_TRUE(item->defaultWidget()->property("highlightable").toBool());
    EXPECT_EQ(item->menu(), module->menu());

    TestModuleOptions withoutRow;
    withoutRow.name = QStringLiteral("Battery");
    withoutRow.combinedView = false;
    auto plain = OXTModule::create<TestModule>(nullptr, withoutRow);
    plain->loadCombinedMode();
    ASSERT_NE(plain->menuItem(), nullptr);
    // The item was just shown to be non-null, so a null cast here proves it is a plain action.
    EXPECT_EQ(qobject_cast<QWidgetAction*>(plain->menuItem()), nullptr);
    EXPECT_EQ(plain->menuItem()->text(), QStringLiteral("Battery"));
    EXPECT_EQ(plain->menuItem()->menu(), plain->menu());
    // The dropdown already has its first entry, although only creation and loadCombinedMode() have
    // run.
    EXPECT_EQ(plain->menuItem()->menu()->actions().at(0)->text(), QStringLiteral("Test item"));
}

} // namespace
