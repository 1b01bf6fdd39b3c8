// The single-module form of the menu-extra host: its one module under "0", its menu, its
// layout and its crash report; and the menu-down state its views draw with.

#include "TestExtra.h"
#include "TestModule.h"
#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "OXTMenuExtra.h"
#include "OXTModule.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScopeGuard>

#include <functional>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

class SingleExtra : public OXTMenuExtra {
public:
    explicit SingleExtra(TestModuleOptions options)
        : OXTMenuExtra(QStringLiteral("memory"), QStringLiteral("Oxtal menus Memory"), Variant::SingleModule),
          _options(std::move(options)) {}
    void loadModules() override {
        _modules[QStringLiteral("0")] = OXTModule::create<TestModule>(this, _options);
    }
    TestModule* module() const {
        return modules().empty() ? nullptr : static_cast<TestModule*>(modules().begin()->second.get());
    }

private:
    TestModuleOptions _options;
};

class SingleExtraTest : public ::testing::Test {
protected:
    void launch(TestModuleOptions options = {}) {
        extra = std::make_unique<SingleExtra>(std::move(options));
        ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
        ASSERT_TRUE(waitUntil([&] { return extra->state() != OXTMenuExtra::State::Created; }));
    }
    ScopedHome home;
    NotificationRecorder recorder{
        {QStringLiteral("OxtalMenusLoadedExtra"), QStringLiteral("OxtalMenusUnloadedExtra")}};
    std::unique_ptr<SingleExtra> extra;
};

TEST_F(SingleExtraTest, ShowsItsOneModuleAndItsMenu) {
    launch();
    ASSERT_EQ(extra->state(), OXTMenuExtra::State::Loaded);
    TestModule* module = extra->module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(extra->modules().begin()->first, QStringLiteral("0"));
    EXPECT_EQ(module->key(), 0);
    EXPECT_TRUE(module->menubar());
    EXPECT_EQ(module->menuItem(), nullptr);
    EXPECT_EQ(module->hooks, (QStringList{QStringLiteral("loadViewWithExtra"), QStringLiteral("setup"),
                                          QStringLiteral("loadNotifications")}));
    EXPECT_EQ(module->view()->parentWidget(), extra->view());
    EXPECT_EQ(module->view()->geometry(), QRect(0, 0, 24, 22));
    EXPECT_EQ(extra->length(), 24);
    EXPECT_EQ(extra->iconView(), nullptr);
    EXPECT_EQ(extra->menu(), module->menu());
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusLoadedExtra"), QStringLiteral("memory")));

    extra->willUnload();
    EXPECT_TRUE(extra->modules().empty());
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusUnloadedExtra"), QStringLiteral("memory")));
}

TEST_F(SingleExtraTest, AModuleOfWidthZeroCollapsesTheExtra) {
    TestModuleOptions none;
    none.width = 0;
    launch(none);
    EXPECT_EQ(extra->length(), 0);
    EXPECT_EQ(extra->view()->width(), 0);
}

// A module raising in its set-up fails the extra; so does one whose menu, left for later, raises
// when it is built.
TEST_F(SingleExtraTest, ARaisingSetupNamesTheModuleInTheStage) {
    TestModuleOptions inSetup;
    inSetup.throwInSetup = true;
    TestModuleOptions inMenu;
    inMenu.menuLater = true;
    inMenu.throwInBuildInterface = true;
    const struct {
        TestModuleOptions options;
        const char* reason;
    } cases[] = {{inSetup, "setup failed on purpose"}, {inMenu, "the menu failed on purpose"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.reason);
        launch(each.options);
        if (each.options.menuLater) {
            ASSERT_EQ(extra->state(), OXTMenuExtra::State::Loaded);
            EXPECT_EQ(extra->menu(), nullptr); // asked for: built, raised, gone with the extra
        }
        EXPECT_EQ(extra->state(), OXTMenuExtra::State::Failed);
        EXPECT_EQ(extra->length(), 0);
        QFile file(extra->crashReportPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QLatin1String("memory_")));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[2],
                  QStringLiteral("Oxtal Menus exception in memory - ") + QLatin1String(each.reason));
        EXPECT_TRUE(lines[3].startsWith(
            QLatin1String("Oxtal Menus exception in memory - setup module at index - <TestModule: 0x")))
            << lines[3].toStdString();
    }
}

// A menu the set-up left for later is built on the extra's turn after the first frame that shows
// its view, or at once by the first call that needs it; never for a module unloaded first.
TEST_F(SingleExtraTest, AMenuLeftForLaterComesAfterTheFirstFrameOrWhenNeeded) {
    const QStringList loaded = {QStringLiteral("loadViewWithExtra"), QStringLiteral("setup"),
                                QStringLiteral("loadNotifications")};
    const QStringList built = loaded + QStringList{QStringLiteral("buildInterface")};
    TestModuleOptions later;
    later.menuLater = true;

    // The first frame.
    launch(later);
    {
        TestModule* module = extra->module();
        EXPECT_EQ(module->hooks, loaded);
        EXPECT_TRUE(module->interfacePending());
        QWidget bar;
        extra->view()->setParent(&bar);
        // The extra owns its view: out of the window again before the window goes.
        const auto release = qScopeGuard([&] { extra->view()->setParent(nullptr); });
        bool pendingWhenPainted = false;
        OnFirstPaint painted(module->view(), [&] { pendingWhenPainted = module->interfacePending(); });
        bar.resize(extra->view()->size());
        bar.show();
        ASSERT_TRUE(waitUntil([&] { return !module->interfacePending(); }));
        EXPECT_TRUE(pendingWhenPainted); // the frame came first
        EXPECT_EQ(module->hooks, built);
    }
    extra->willUnload();

    // Needed before any frame: the extra's menu, a global preference change.
    const std::function<void()> needs[] = {[&] { extra->menu(); },
                                           [&] { extra->displayChange(Notification{}); }};
    for (const auto& need : needs) {
        launch(later);
        need();
        EXPECT_EQ(extra->module()->hooks.mid(0, 4), built);
        extra->willUnload();
    }

    // Unloaded first.
    QStringList hooks;
    later.onHook = [&](const QString& hook) { hooks << hook; };
    launch(later);
    extra->willUnload();
    extra->menu();
    EXPECT_FALSE(hooks.contains(QStringLiteral("buildInterface")));
}

TEST(OXTMenuExtraView, DrawsTheHighlightWhileTheMenuIsDown) {
    ScopedHome home;
    OxtalMenusTest extra;
    ASSERT_TRUE(extra.initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(waitUntil([&] { return extra.state() == OXTMenuExtra::State::Loaded; }));
    auto picture = [&] {
        QImage image(extra.view()->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The extra's own view alone, without its module's view on top.
        extra.view()->render(&image, QPoint(), QRegion(), {});
        return image;
    };
    EXPECT_EQ(qAlpha(picture().pixel(5, 11)), 0);

    extra.view()->show();
    extra.popUpMenu(extra.menu());
    ASSERT_TRUE(waitUntil([&] { return extra.menu()->isVisible(); }));
    EXPECT_TRUE(extra.isMenuDown());
    const QColor down = picture().pixelColor(5, 11);
    EXPECT_EQ(down.alpha(), 255);
    EXPECT_GT(down.blue(), 200);
    EXPECT_LT(down.red(), 100);

    extra.menu()->hide();
    EXPECT_FALSE(extra.isMenuDown());
    extra.willUnload();
}

} // namespace
