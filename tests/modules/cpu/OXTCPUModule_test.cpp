// The CPU module's life: set-up in its order with the history reloaded apart and handed over
// whole, unloading before the set-up is done, leaving and rejoining the combined extra, and the
// CPU settings notification.

#include "CPUModuleTestSupport.h"

#include "KeyedArchive.h"
#include "NotificationCenter.h"
#include "OXTCPUModule.h"
#include "OXTMenuExtra.h"
#include "OXTMenuExtraContentView.h"
#include "OxtalMenusCombined.h"
#include "PropertyList.h"
#include "StatInterfaceCPU.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"

#include <QMenu>

using namespace oxt;
using namespace cputest;

namespace {

class CPUModuleLifecycleTest : public CPUModuleTest {
protected:
    void TearDown() override {
        if (module)
            module->willUnload();
        module.reset();
        if (extra && extra->state() == OXTMenuExtra::State::Loaded)
            extra->willUnload();
        extra.reset();
        CPUModuleTest::TearDown();
    }

    // A CPU module as a single extra would make it, without the extra.
    void makeModule() { module = OXTModule::create<OXTCPUModule>(nullptr); }

    std::unique_ptr<OXTCPUModule> module;
    std::unique_ptr<OxtalMenusCombined> extra;
};

TEST_F(CPUModuleLifecycleTest, SetUpReloadsTheHistoryApartThenStartsEverything) {
    storeEarlierHourSamples();
    makeModule();
    module->setup();
    ASSERT_TRUE(module->interface());
    EXPECT_FALSE(module->isRunning());

    // The reload has run, but the shared collector the graphs read holds nothing of it yet.
    QThreadPool::globalInstance()->waitForDone();
    CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
    EXPECT_EQ(cpu->sampleWithIdentifier(12, HistoryStorageHour).empty, 1);
    EXPECT_EQ(cpu->delegate(), nullptr);
    EXPECT_FALSE(SharedCollector<GPUStatCollector>::exists());

    // Back on the main thread: the history arrives whole, with the numbers to go on from.
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    for (double id : {10.0, 11.0, 12.0}) {
        const cpuhistory reloaded = cpu->sampleWithIdentifier(id, HistoryStorageHour);
        EXPECT_EQ(reloaded.empty, 0) << id;
        EXPECT_DOUBLE_EQ(reloaded.user, 40) << id;
    }
    EXPECT_GE(cpu->idForInterval(HistoryStorageHour), 12);
    EXPECT_TRUE(cpu->storesHistory());

    // Then the rest, in the module's hands.
    LoadStatCollector* load = LoadStatCollector::sharedLoadCollector();
    ASSERT_TRUE(SharedCollector<GPUStatCollector>::exists());
    EXPECT_EQ(cpu->delegate(), module.get());
    EXPECT_EQ(load->delegate(), module.get());
    EXPECT_EQ(GPUStatCollector::sharedGPUCollector()->delegate(), module.get());
    EXPECT_FALSE(GPUStatCollector::sharedGPUCollector()->enabled());
    EXPECT_EQ(UptimeStatCollector::sharedUptimeCollector()->boottime(), std::optional<double>(kBootTime));
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "cpuProcesses");

    // The tick is running: its first turn takes a live sample, and it reaches the open menu.
    module->interface()->menuWillOpen(module->menu());
    readFrom(QStringLiteral("second"));
    const double live = cpu->idForInterval(HistoryStorageLive);
    clock->fireDue();
    EXPECT_EQ(cpu->idForInterval(HistoryStorageLive), live + 1);
    EXPECT_EQ(module->interface()->userValue()->text(), "11%");

    // And the poller hands its lists to the menu.
    OXTProcesses::sharedProcesses()->processesCallback(QVariantList{process(QStringLiteral("make"), 12.5)});
    EXPECT_EQ(module->interface()->processItems()[0]->name()->text(), "make");
}

TEST_F(CPUModuleLifecycleTest, UnloadedBeforeItsSetUpReturnsItStartsNothing) {
    storeEarlierHourSamples();
    makeModule();
    module->setup();
    module->partialUnload();
    settle();

    EXPECT_FALSE(module->isRunning());
    // Nothing was started, and nothing was made again behind the unload's back.
    EXPECT_FALSE(SharedCollector<CPUStatCollector>::exists());
    EXPECT_FALSE(SharedCollector<LoadStatCollector>::exists());
    EXPECT_FALSE(SharedCollector<UptimeStatCollector>::exists());
    EXPECT_FALSE(SharedCollector<GPUStatCollector>::exists());
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "");
    module.reset();
}

TEST_F(CPUModuleLifecycleTest, WillUnloadLeavesFreshCollectorsAndPollerForTheNextOne) {
    makeModule();
    module->setup();
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    const OXTProcesses* poller = OXTProcesses::sharedProcesses();
    EXPECT_EQ(poller->selector(), "cpuProcesses");
    module->willUnload();
    EXPECT_EQ(module->extra(), nullptr);
    EXPECT_FALSE(SharedCollector<CPUStatCollector>::exists());
    EXPECT_FALSE(SharedCollector<GPUStatCollector>::exists());
    module.reset();

    makeModule();
    module->setup();
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    EXPECT_EQ(CPUStatCollector::sharedCPUCollector()->delegate(), module.get());
    // The poller is a new one, told of the new menu only.
    OXTProcesses* fresh = OXTProcesses::sharedProcesses();
    module->interface()->menuWillOpen(module->menu());
    fresh->processesCallback(QVariantList{process(QStringLiteral("again"), 1)});
    EXPECT_EQ(module->interface()->processListsShown(), 1);
}

TEST_F(CPUModuleLifecycleTest, LeavingAndRejoiningTheCombinedExtra) {
    auto lists = [&](const QString& bar, const QString& menu) {
        test::writeExtrasPreferences(home, {{QStringLiteral("CombinedMenubarDisplayMode"), bar},
                                            {QStringLiteral("CombinedDropdownDisplayMode"), menu}});
    };
    auto cpuModule = [&]() -> OXTCPUModule* {
        auto found = extra->modules().find(QStringLiteral("1"));
        return found == extra->modules().end() ? nullptr : qobject_cast<OXTCPUModule*>(found->second.get());
    };
    Notification change;
    change.name = QStringLiteral("OxtalMenusCombinedDisplayChange");

    lists(QStringLiteral("1"), QStringLiteral("1"));
    extra = std::make_unique<OxtalMenusCombined>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    QPointer<OXTCPUModule> first = cpuModule();
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::waitUntil([&] { return first->isRunning(); }));
    EXPECT_EQ(first->key(), 1);
    // Its summary row is the combined menu's item, with the CPU menu as its submenu.
    ASSERT_TRUE(first->menuItem());
    EXPECT_EQ(first->menuItem()->menu(), first->interface()->menu());
    EXPECT_TRUE(extra->menu()->actions().contains(first->menuItem()));
    QMenu* combinedMenu = extra->menu();
    combinedMenu->popup(QPoint(0, 22));
    ASSERT_TRUE(test::waitUntil([&] { return combinedMenu->isVisible(); }));
    EXPECT_EQ(combinedMenu->actionGeometry(first->menuItem()).height(), 56);
    combinedMenu->hide();

    // Out of both lists: dropped, and the poller no longer tells it anything.
    lists(QString(), QString());
    extra->reloadModules(change);
    EXPECT_FALSE(first);
    EXPECT_EQ(cpuModule(), nullptr);
    EXPECT_FALSE(SharedCollector<CPUStatCollector>::exists());
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    poller->processesCallback(QVariantList{process(QStringLiteral("nobody listens"), 1)});

    // Back in the menu list: a new module whose menu the poller tells once per list.
    lists(QString(), QStringLiteral("1"));
    extra->reloadModules(change);
    OXTCPUModule* second = cpuModule();
    ASSERT_TRUE(second);
    ASSERT_TRUE(test::waitUntil([&] { return second->isRunning(); }));
    EXPECT_FALSE(second->menubar());
    second->interface()->menuWillOpen(second->menu());
    poller->processesCallback(QVariantList{process(QStringLiteral("back"), 2)});
    EXPECT_EQ(second->interface()->processListsShown(), 1);
    EXPECT_EQ(second->interface()->processItems()[0]->name()->text(), "back");
    second->interface()->menuDidClose(second->menu());
}

TEST_F(CPUModuleLifecycleTest, TextResetDropsTheCachedTextSettings) {
    const QString file = QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist");
    auto store = [&](const QColor& color) {
        home.writeFile(
            file, propertyListData(QVariantMap{{QStringLiteral("CPUPercentageColor"), archiveColor(color)}}));
    };
    store(Qt::red);
    OXTPreferences::resetSharedPrefs();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    ASSERT_EQ(prefs->colorForKey(QStringLiteral("CPUPercentageColor")), QColor(Qt::red));
    makeModule();
    module->loadNotifications();

    store(Qt::green);
    Notification note;
    note.userInfo = {{QStringLiteral("key"), QStringLiteral("CPUFontSize")}};
    module->preferencesChange(note);
    EXPECT_EQ(prefs->colorForKey(QStringLiteral("CPUPercentageColor")), QColor(Qt::red)); // still cached

    note.userInfo.insert(QStringLiteral("resetKey"), QStringLiteral("text"));
    module->preferencesChange(note);
    EXPECT_EQ(prefs->colorForKey(QStringLiteral("CPUPercentageColor")), QColor(Qt::green));

    // The settings notification reaches it from other processes.
    store(Qt::blue);
    DistributedNotificationCenter::defaultCenter()->postNotification(
        OXTCPUModule::preferencesNotification(),
        {{QStringLiteral("key"), QStringLiteral("CPUPercentageColor")}});
    EXPECT_TRUE(test::waitUntil(
        [&] { return prefs->colorForKey(QStringLiteral("CPUPercentageColor")) == QColor(Qt::blue); }));
    module->partialUnload();
}

// The bar's view keeps what it reads from the preferences; a change of the global preferences
// (as the extra hands it on) makes it read them anew.
TEST_F(CPUModuleLifecycleTest, GlobalPreferenceChangeReachesTheBarView) {
    makeModule();
    ASSERT_TRUE(module->view()->keepsPreferences());
    EXPECT_EQ(module->view()->size(), 43); // the label and the graph
    home.writeFile(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist"),
                   propertyListData(QVariantMap{{QStringLiteral("CPUDisplayMode"), QStringLiteral("100")}}));
    OXTPreferences::sharedPrefs()->resetPrefs();
    EXPECT_EQ(module->view()->size(), 43); // still kept
    module->skinChange(Notification{});
    EXPECT_EQ(module->view()->size(), 7); // the label alone, 11 - 4
}

} // namespace
