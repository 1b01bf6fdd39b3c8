// The memory extra: its one module under "0" whose menu is the extra's, and the built bundle in
// the menu-bar server, pictured headless with this machine's figures.

#include "MemoryModuleTestSupport.h"

#include "OXTMemoryModule.h"
#include "OxtalMenusMemory.h"
#include "StatInterfaceMemory.h"

#include <QImage>
#include <QMenu>
#include <QProcess>

using namespace oxt;
using namespace memorytest;

namespace {

class MemoryExtraTest : public MemoryModuleTest {
protected:
    void TearDown() override {
        if (extra && extra->state() == OXTMenuExtra::State::Loaded)
            extra->willUnload();
        extra.reset();
        MemoryModuleTest::TearDown();
    }

    std::unique_ptr<OxtalMenusMemory> extra;
};

TEST_F(MemoryExtraTest, OneModuleWhoseMenuIsTheExtras) {
    test::NotificationRecorder recorder(
        {QStringLiteral("OxtalMenusLoadedExtra"), QStringLiteral("OxtalMenusUnloadedExtra")});
    extra = std::make_unique<OxtalMenusMemory>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    EXPECT_EQ(extra->AXDescription(), "Oxtal menus Memory");
    ASSERT_EQ(extra->modules().size(), 1u);
    auto* module = qobject_cast<OXTMemoryModule*>(extra->modules().at(QStringLiteral("0")).get());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->key(), 0);
    EXPECT_TRUE(module->menubar());
    EXPECT_EQ(module->menuItem(), nullptr);
    // No summary row in the single extra.
    EXPECT_EQ(module->combinedView(), nullptr);
    EXPECT_EQ(module->interface()->combinedGraph(), nullptr);
    EXPECT_EQ(module->moduleName(), "Memory");
    EXPECT_EQ(extra->menu(), module->interface()->menu());
    // The default items: the label and the bar.
    EXPECT_EQ(extra->view()->width(), 20);
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusLoadedExtra"), QStringLiteral("memory")));
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));

    // Unloading lets the collector and the poller go.
    extra->willUnload();
    EXPECT_FALSE(SharedCollector<MemoryStatCollector>::exists());
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusUnloadedExtra"), QStringLiteral("memory")));
}

// The built memory extra in the menu-bar server, with a fresh home and the machine's own
// figures: the default items in the bar and the menu under it.
TEST_F(MemoryExtraTest, SnapshotOfTheBuiltExtra) {
    const QString built = QStringLiteral(
        OXT_STAGE_ROOT "/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusMemory.menu");
    const QString memory = test::stageExtra(home, built);
    const QString folder = home.home() + QStringLiteral("/pictures");

    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.home());
    environment.insert(QStringLiteral("OXTAL_ROOT"), home.root());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("OXTAL_DAEMON_BUS"), QStringLiteral("session"));
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("dbus-run-session"),
                 {QStringLiteral("--"), QStringLiteral(OXT_MENUBAR_SERVER), QStringLiteral("--snapshot"),
                  folder, memory});
    ASSERT_TRUE(server.waitForFinished(60000));
    ASSERT_EQ(server.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(server.exitCode(), 0);

    const QImage view(folder + QStringLiteral("/memory.png"));
    const QImage menu(folder + QStringLiteral("/memory-menu.png"));
    ASSERT_FALSE(view.isNull());
    ASSERT_FALSE(menu.isNull());
    // The label and the bar: 11 + 13 - 4 points.
    EXPECT_EQ(view.size(), QSize(20, 22));
    // The vertical bar shows the memory in use: some of its column differs from the bar's
    // background above it, which an empty bar would not.
    bool filled = false;
    const QColor top = view.pixelColor(17, 2);
    for (int y = 10; y < 20 && !filled; ++y)
        filled = view.pixelColor(17, y) != top;
    EXPECT_TRUE(filled);
    // The menu is at least as wide as its rows, and holds all of them: the header, the graph,
    // a spacer, the process rows, a spacer and the figures.
    EXPECT_GE(menu.width(), 225);
    EXPECT_GE(menu.height(), 21 + 60 + 12 + 79 + 12 + 111);
    view.save(test::outputPath(QStringLiteral("memory/memory.png")));
    menu.save(test::outputPath(QStringLiteral("memory/memory-menu.png")));
}

} // namespace
