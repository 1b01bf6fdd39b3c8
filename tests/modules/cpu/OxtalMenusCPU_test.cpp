// The CPU extra: its one module under "0" whose menu is the extra's, its launcher actions, and
// the built bundle in the menu-bar server, pictured headless.

#include "CPUModuleTestSupport.h"

#include "NSMenuExtraView.h"
#include "OXTCPUModule.h"
#include "OxtalMenusCPU.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceCPU.h"

#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QWindow>

#include <functional>
#include <utility>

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

    // The extra as the menu-bar server makes it, loaded and its history handed over; no frame
    // has shown it yet.
    OXTCPUModule* load() {
        extra = std::make_unique<OxtalMenusCPU>();
        EXPECT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
        EXPECT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
        auto* module = qobject_cast<OXTCPUModule*>(extra->modules().at(QStringLiteral("0")).get());
        EXPECT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
        return module;
    }

    // Puts the extra's view in `bar`, until the returned guard goes.
    auto inBar(QWidget& bar) {
        extra->view()->setParent(&bar);
        bar.resize(extra->view()->size());
        // The extra owns its view: out of the window again before the window goes.
        return qScopeGuard([this] { extra->view()->setParent(nullptr); });
    }

    // The menu's picture, open.
    static QImage picture(QMenu* menu) {
        menu->popup(QPoint(0, 22));
        EXPECT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
        const QImage image = menu->grab().toImage();
        menu->hide();
        return image;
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
    OXTCPUModule* module = load();
    ASSERT_TRUE(module->isRunning());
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

// Before the bar's first frame the menu is not built; a click then opens it whole, with its
// launchers routed through the extra and its process rows on the poller.
TEST_F(CPUExtraTest, AClickBeforeTheFirstFrameOpensTheWholeMenu) {
    OXTCPUModule* module = load();
    settle();
    ASSERT_TRUE(module->interfacePending());
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "");

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 11), QPointF(5, 11), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(extra->view(), &press);
    EXPECT_FALSE(module->interfacePending());
    QMenu* menu = module->interface()->menu();
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    EXPECT_TRUE(extra->isMenuDown());
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "cpuProcesses");
    const QList<QAction*> shown = menu->actions();
    emit module->interface()->launcherButtons()[2]->clicked();
    EXPECT_FALSE(menu->isVisible());
    module->rebuildMenu();
    EXPECT_EQ(menu->actions(), shown);
}

// Between the first frame and the turn that builds the menu, a live sample paints the bar.
TEST_F(CPUExtraTest, ASampleBeforeTheMenuIsBuiltPaintsTheBar) {
    OXTCPUModule* module = load();
    QWidget bar;
    const auto release = inBar(bar);
    PaintCounter painted(module->view());
    bool pending = false;
    int paintedBySample = -1;
    // Queued at the first frame, ahead of the extra's own turn after it.
    test::OnFirstPaint first(module->view(), [&] {
        QMetaObject::invokeMethod(
            &bar,
            [&] {
                pending = module->interfacePending();
                const int before = painted.count;
                CPUStatCollector::sharedCPUCollector()->updateStats();
                paintedBySample = painted.count - before;
            },
            Qt::QueuedConnection);
    });
    bar.show();
    ASSERT_TRUE(test::waitUntil([&] { return !module->interfacePending(); }));
    EXPECT_TRUE(pending);
    EXPECT_EQ(paintedBySample, 1);
}

// A menu built after the first frame, once the history was handed over and samples taken, shows
// what one built at set-up shows: the menu and its history submenu, pixel for pixel.
TEST_F(CPUExtraTest, AMenuBuiltAfterTheFirstFrameShowsWhatOneBuiltAtSetUpShows) {
    storeEarlierHourSamples();
    auto sample = [] {
        readFrom(QStringLiteral("second"));
        CPUStatCollector::sharedCPUCollector()->updateStats();
    };
    auto pictures = [](OXTCPUModule* module) {
        return std::pair{picture(module->menu()), picture(module->interface()->historyMenu())};
    };
    auto alone = OXTModule::create<OXTCPUModule>(nullptr);
    alone->setup();
    ASSERT_FALSE(alone->interfacePending());
    ASSERT_TRUE(test::waitUntil([&] { return alone->isRunning(); }));
    sample();
    const auto atSetUp = pictures(alone.get());
    alone->willUnload();
    alone.reset();
    dropSharedInstances();
    readFrom(QStringLiteral("first"));

    OXTCPUModule* module = load();
    ASSERT_TRUE(module->interfacePending());
    sample();
    QWidget bar;
    const auto release = inBar(bar);
    bar.show();
    ASSERT_TRUE(test::waitUntil([&] { return !module->interfacePending(); }));
    const auto afterFrame = pictures(module);
    afterFrame.first.save(test::outputPath(QStringLiteral("cpu/menu-after-first-frame.png")));
    EXPECT_EQ(afterFrame.first, atSetUp.first);
    EXPECT_EQ(afterFrame.second, atSetUp.second);
}

// A module let go before its menu was built (its view out of the bar, then unloaded, as the
// combined extra lets one go) never builds it, not even on the extra's turn after the first
// frame: nothing asks again for the collectors the unloading let go.
TEST_F(CPUExtraTest, AModuleUnloadedBeforeItsMenuIsBuiltBuildsNone) {
    OXTCPUModule* module = load();
    NSMenuExtraView::removeFromSuperview(module->view());
    module->partialUnload();
    ASSERT_FALSE(SharedCollector<CPUStatCollector>::exists());
    QWidget bar;
    const auto release = inBar(bar);
    bar.show();
    ASSERT_TRUE(test::waitUntil([&] { return !extra->defersInterfaces(); }));
    settle();
    EXPECT_EQ(module->interface(), nullptr);
    EXPECT_FALSE(SharedCollector<CPUStatCollector>::exists());
    EXPECT_FALSE(SharedCollector<LoadStatCollector>::exists());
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
