// The CPU extra: its one module under "0" whose menu is the extra's, its launcher actions, and
// the built bundle in the menu-bar server, pictured headless.

#include "CPUModuleTestSupport.h"

#include "OXTCPUModule.h"
#include "OxtalMenusCPU.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceCPU.h"

#include <QImage>
#include <QScopeGuard>
#include <QWindow>
#include <QMenu>
#include <QProcess>

using namespace oxt;
using namespace cputest;

namespace {

class CPUExtraTest : public CPUModuleTest {
protected:
    void TearDown() override {
        if (extra && extra->state() == OXTMenuExtra::State::Loaded)
            extra->willUnload();
        extra.reset();
        CPUModuleTest::TearDown();
    }

    std::unique_ptr<OxtalMenusCPU> extra;
};

TEST_F(CPUExtraTest, OneModuleWhoseMenuIsTheExtras) {
    test::NotificationRecorder recorder({QStringLiteral("OxtalMenusLoadedExtra")});
    extra = std::make_unique<OxtalMenusCPU>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    EXPECT_EQ(extra->AXDescription(), "Oxtal menus CPU");
    ASSERT_EQ(extra->modules().size(), 1u);
    auto* module = qobject_cast<OXTCPUModule*>(extra->modules().at(QStringLiteral("0")).get());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->key(), 0);
    EXPECT_TRUE(module->menubar());
    EXPECT_EQ(module->menuItem(), nullptr);
    EXPECT_EQ(module->combinedView(), nullptr);
    EXPECT_EQ(module->moduleName(), "CPU");
    ASSERT_TRUE(module->interface());
    EXPECT_EQ(extra->menu(), module->interface()->menu());
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusLoadedExtra"), QStringLiteral("cpu")));
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
}

TEST_F(CPUExtraTest, LauncherButtonsCloseTheMenu) {
    extra = std::make_unique<OxtalMenusCPU>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    auto* module = qobject_cast<OXTCPUModule*>(extra->modules().at(QStringLiteral("0")).get());
    const QList<StatInterfaceButton*> buttons = module->interface()->launcherButtons();
    ASSERT_EQ(buttons.size(), 3);
    QList<int> tags;
    for (StatInterfaceButton* button : buttons)
        tags << button->tag();
    EXPECT_EQ(tags, QList<int>({1, 2, 4}));

    // The preferences application is not installed in the test's root: nothing starts, but the
    // menu closes all the same.
    QMenu* menu = extra->menu();
    menu->popup(QPoint(0, 22));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    extra->openPreferencePane();
    EXPECT_FALSE(menu->isVisible());
    // The buttons go through the extra's actions.
    menu->popup(QPoint(0, 22));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    emit buttons[2]->clicked();
    EXPECT_FALSE(menu->isVisible());
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// A live sample paints the bar before its tick returns, once, and leaves nothing for the event
// loop to paint again.
TEST_F(CPUExtraTest, ALiveSamplePaintsTheBarAtOnce) {
    extra = std::make_unique<OxtalMenusCPU>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    auto* module = qobject_cast<OXTCPUModule*>(extra->modules().at(QStringLiteral("0")).get());
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    QWidget bar;
    extra->view()->setParent(&bar);
    // The extra owns its view: out of the window again before the window goes.
    const auto release = qScopeGuard([&] { extra->view()->setParent(nullptr); });
    bar.resize(extra->view()->size());
    bar.show();
    ASSERT_TRUE(test::waitUntil([&] { return bar.windowHandle() && bar.windowHandle()->isExposed(); }));
    settle();

    PaintCounter painted(module->view());
    CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
    cpu->updateStats(); // the collector tells the module, which paints
    EXPECT_EQ(painted.count, 1);
    settle();
    EXPECT_EQ(painted.count, 1);
}

// The built CPU extra in the menu-bar server, with a fresh home: the default items in the bar and
// the menu under it.
TEST_F(CPUExtraTest, SnapshotOfTheBuiltExtra) {
    const QString builtCPU =
        QStringLiteral(OXT_STAGE_ROOT "/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusCPU.menu");
    const QString cpu = test::stageExtra(home, builtCPU);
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
                  folder, cpu});
    ASSERT_TRUE(server.waitForFinished(60000));
    ASSERT_EQ(server.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(server.exitCode(), 0);

    const QImage view(folder + QStringLiteral("/cpu.png"));
    const QImage menu(folder + QStringLiteral("/cpu-menu.png"));
    ASSERT_FALSE(view.isNull());
    ASSERT_FALSE(menu.isNull());
    // The label and a 30-point graph: 11 + 30 + 6 - 4 points.
    EXPECT_EQ(view.size(), QSize(43, 22));
    // The menu is at least as wide as its rows, and holds all of them.
    EXPECT_GE(menu.width(), 225);
    EXPECT_GE(menu.height(), 21 + 60 + 34 + 12 + 84 + 21 + 60 + 21 + 49);
    view.save(test::outputPath(QStringLiteral("cpu/cpu.png")));
    menu.save(test::outputPath(QStringLiteral("cpu/cpu-menu.png")));
}

} // namespace
