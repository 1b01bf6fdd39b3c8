// Turning menu extras on and off from the section list, against the menu-bar server on the
// test's own bus: a row's switch adds and removes its extra, follows an extra removed by other
// hands, and gives way to the combined icon while the combined extra shows its module.

#include "AppTestSupport.h"

#include "support/MenuExtraTestSupport.h"

#include "Controller.h"
#include "CoreMenuExtra.h"
#include "Paths.h"
#include "PropertyList.h"
#include "Sections.h"
#include "Switch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

const QString kMemory = QStringLiteral("com.tolvane.OxtalMenusMemory");
const QString kCombined = QStringLiteral("com.tolvane.OxtalMenusCombined");
const QString kExtras = QStringLiteral(OXT_STAGE_ROOT "/Library/Application Support/Oxtal Menus 4/extras/");

class SectionExtrasTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        stageResourceBundle(home);
        stageExtra(home, kExtras + QStringLiteral("OxtalMenusMemory.menu"));
        stageExtra(home, builtCombinedExtra());
        // The question was answered on an earlier run.
        AppDefaults::standardUserDefaults()->setBool(true, QStringLiteral("sendDiagnosticsShown"));
        startServer();
    }

    void TearDown() override {
        controller.reset();
        stopServer();
        AppTest::TearDown();
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.home());
        env.insert(QStringLiteral("OXTAL_ROOT"), home.root());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    void startServer() {
        server = std::make_unique<QProcess>();
        server->setProcessEnvironment(environment());
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(QStringLiteral(OXT_MENUBAR_SERVER), {});
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_TRUE(waitUntil(
            [&] { return bus->isServiceRegistered(QLatin1String(kMenuBarServerService)).value(); }));
    }

    void stopServer() {
        if (!server)
            return;
        server->terminate();
        server->waitForFinished(kPatientWaitMs);
        server.reset();
    }

    void makeController() {
        installComponents(home);
        controller = std::make_unique<Controller>();
        controller->awakeFromNib();
        controller->finishedLaunching();
        settle();
        // The re-checks of the switches made at start are over.
        clock->advance(2.0);
        settle();
    }

    // The user clicks the switch; its owner hears of it half a second later.
    void flip(Switch* toggle) {
        click(toggle, QPointF(30, 14));
        clock->advance(0.5);
    }

    static bool loaded(const QString& identifier) { return SectionController::isLoaded(identifier); }

    std::unique_ptr<QProcess> server;
    std::unique_ptr<Controller> controller;
};

TEST_F(SectionExtrasTest, SwitchAddsAndRemovesTheExtraAndFollowsTheServer) {
    makeController();
    SectionController* memory = controller->section(QStringLiteral("Memory"));
    ASSERT_TRUE(memory);
    Switch* toggle = memory->stateSwitch();
    EXPECT_FALSE(toggle->state());

    flip(toggle);
    EXPECT_TRUE(toggle->state());
    ASSERT_TRUE(waitUntil([&] { return loaded(kMemory); }));
    EXPECT_EQ(readPropertyListDictionary(
                  resolvePath(QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist")))
                  .value(QStringLiteral("menuExtras"))
                  .toList(),
              QVariantList{
                  QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusMemory.menu")});
    clock->advance(0.5); // the retry finds it loaded and adds nothing more

    // Turned off: removed.
    flip(toggle);
    EXPECT_FALSE(toggle->state());
    ASSERT_TRUE(waitUntil([&] { return !loaded(kMemory); }));

    // On again, then removed through the server by other hands: the row follows.
    flip(toggle);
    ASSERT_TRUE(waitUntil([&] { return loaded(kMemory); }));
    CoreMenuExtraRef ref;
    ASSERT_EQ(CoreMenuExtraGetMenuExtra(kMemory, &ref), kCoreMenuExtraSuccess);
    ASSERT_EQ(CoreMenuExtraRemoveMenuExtra(ref), kCoreMenuExtraSuccess);
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return !toggle->state();
    }));

    // Added by other hands too: the row turns on.
    ASSERT_EQ(CoreMenuExtraAddMenuExtra(QUrl::fromLocalFile(memory->extraPath())), kCoreMenuExtraSuccess);
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return toggle->state();
    }));

    // The list the server keeps brings it up in the bar.
    stopServer();
    QTemporaryDir pictures;
    QProcess snapshot;
    snapshot.setProcessEnvironment(environment());
    snapshot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    snapshot.start(QStringLiteral(OXT_MENUBAR_SERVER), {QStringLiteral("--snapshot"), pictures.path()});
    ASSERT_TRUE(snapshot.waitForFinished(60000));
    EXPECT_EQ(snapshot.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(pictures.filePath(QStringLiteral("memory.png"))));
}

TEST_F(SectionExtrasTest, TurningOnALoadedExtraOrOffAnAbsentOneDoesNothing) {
    makeController();
    Switch* toggle = controller->section(QStringLiteral("Memory"))->stateSwitch();
    // Off while it is absent: nothing to remove, nothing added.
    toggle->setOn(true);
    flip(toggle);
    settle();
    EXPECT_FALSE(loaded(kMemory));

    // On while it is loaded already (added meanwhile): nothing more is added.
    ASSERT_EQ(CoreMenuExtraAddMenuExtra(
                  QUrl::fromLocalFile(controller->section(QStringLiteral("Memory"))->extraPath())),
              kCoreMenuExtraSuccess);
    toggle->setOn(false);
    flip(toggle);
    clock->advance(1.0);
    settle();
    EXPECT_TRUE(loaded(kMemory));
    const QVariantList listed =
        readPropertyListDictionary(
            resolvePath(QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist")))
            .value(QStringLiteral("menuExtras"))
            .toList();
    EXPECT_EQ(listed.size(), 1);
}

TEST_F(SectionExtrasTest, CombinedExtraTakesTheSwitchesOfItsModules) {
    // Memory (2) and network (4) in the bar, nothing in the menu; an empty entry matches nothing.
    writeExtrasPreferences(home, {{QStringLiteral("CombinedMenubarDisplayMode"), QStringLiteral("2,,4")},
                                  {QStringLiteral("CombinedDropdownDisplayMode"), QString()}});
    makeController();
    SectionController* memory = controller->section(QStringLiteral("Memory"));
    flip(memory->stateSwitch());
    ASSERT_TRUE(waitUntil([&] { return loaded(kMemory); }));

    auto shown = [&](const QString& name) {
        SourceListItem* row = controller->section(name)->sourceItem();
        return std::make_pair(row->toggle() && row->toggle()->isVisibleTo(row),
                              row->combinedIcon()->isVisibleTo(row));
    };
    EXPECT_EQ(shown(QStringLiteral("Memory")), std::make_pair(true, false));

    ASSERT_EQ(CoreMenuExtraAddMenuExtra(
                  QUrl::fromLocalFile(controller->section(QStringLiteral("Combined"))->extraPath())),
              kCoreMenuExtraSuccess);
    // Its loaded notification runs the check: memory and network give way, their own extras go.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return shown(QStringLiteral("Memory")).second;
    }));
    EXPECT_EQ(shown(QStringLiteral("Network")), std::make_pair(false, true));
    EXPECT_EQ(shown(QStringLiteral("CPU & GPU")), std::make_pair(true, false));
    EXPECT_EQ(shown(QStringLiteral("Combined")), std::make_pair(true, false));
    EXPECT_FALSE(controller->section(QStringLiteral("General"))
                     ->sourceItem()
                     ->combinedIcon()
                     ->isVisibleTo(controller->section(QStringLiteral("General"))->sourceItem()));
    EXPECT_TRUE(waitUntil([&] { return !loaded(kMemory); }));

    // The combined extra goes: every switch is back.
    CoreMenuExtraRef ref;
    ASSERT_EQ(CoreMenuExtraGetMenuExtra(kCombined, &ref), kCoreMenuExtraSuccess);
    ASSERT_EQ(CoreMenuExtraRemoveMenuExtra(ref), kCoreMenuExtraSuccess);
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return shown(QStringLiteral("Memory")).first && shown(QStringLiteral("Network")).first;
    }));
    EXPECT_FALSE(shown(QStringLiteral("Network")).second);
}

} // namespace

TEST_F(SectionExtrasTest, DefaultSetLoadsOnlyWhenNoInstalledExtraIsListed) {
    const QString cpu = QStringLiteral("com.tolvane.OxtalMenusCPU");
    const QString cpuPath =
        QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusCPU.menu");
    stageExtra(home, kExtras + QStringLiteral("OxtalMenusCPU.menu"));
    makeController();
    // The installer's hook, through the switches' add call.
    ASSERT_TRUE(loadDefaultExtras());
    ASSERT_TRUE(waitUntil([&] { return loaded(cpu) && loaded(kMemory); }));
    EXPECT_FALSE(loaded(kCombined)); // staged, but not one of the default set

    // The server's list names an installed extra now: nothing is loaded again.
    const auto listed = [] {
        return readPropertyListDictionary(
                   resolvePath(QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist")))
            .value(QStringLiteral("menuExtras"))
            .toStringList();
    };
    ASSERT_TRUE(waitUntil([&] { return listed().contains(cpuPath); }));
    EXPECT_FALSE(loadDefaultExtras());
}
