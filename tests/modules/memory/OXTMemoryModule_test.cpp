// The memory module's life: set-up with the history reloaded apart and handed over whole,
// unloading before the set-up is done, leaving and rejoining the combined extra, the collector's
// updates, and the memory settings notification.

#include "MemoryModuleTestSupport.h"

#include "BarGraph.h"
#include "NotificationCenter.h"
#include "OXTMemoryModule.h"
#include "OXTMenuExtra.h"
#include "OxtalMenusCombined.h"
#include "PropertyList.h"
#include "StatInterfaceMemory.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"

#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

using namespace oxt;
using namespace memorytest;

namespace {

class MemoryModuleLifecycleTest : public MemoryModuleTest {
protected:
    void TearDown() override {
        if (module)
            module->willUnload();
        module.reset();
        if (extra && extra->state() == OXTMenuExtra::State::Loaded)
            extra->willUnload();
        extra.reset();
        MemoryModuleTest::TearDown();
    }

    // A run before this one left three hour samples, the newest 6 seconds ago.
    void storeEarlierHourSamples() {
        HistoryDatabaseController* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
        HistoryDatabasePtr db = controller->databaseWithIdentifier(QStringLiteral("memory"));
        ASSERT_TRUE(db);
        const QString table = QStringLiteral("hour_memoryhistory");
        const MemoryStatCollector statements;
        ASSERT_TRUE(db->executeOnTable(statements.createStatement(), table));
        for (int i = 0; i < 3; ++i) {
            // empty, sample, time, wired, active, inactive, free, pageins, pageouts, swapused,
            // swaptotal, total
            ASSERT_TRUE(db->executeOnTable(
                statements.insertStatement(), table,
                {0, 10.0 + i, kNow - 18 + 6 * i, GB, 2 * GB, GB, 4 * GB, 5.0, 6.0, 0.0, 0.0, 8 * GB}));
        }
        controller->removeDatabase(QStringLiteral("memory"));
    }

    // A memory module as a single extra would make it, without the extra.
    void makeModule() { module = OXTModule::create<OXTMemoryModule>(nullptr); }

    std::unique_ptr<OXTMemoryModule> module;
    std::unique_ptr<OxtalMenusCombined> extra;
};

TEST_F(MemoryModuleLifecycleTest, SetUpReloadsTheHistoryApartThenStartsLogging) {
    storeEarlierHourSamples();
    makeModule();
    EXPECT_EQ(module->view()->size(), 20); // the default items, once the view exists
    module->setup();
    ASSERT_TRUE(module->interface());
    EXPECT_FALSE(module->isRunning());

    // The reload has run, but the shared collector the graphs read holds nothing of it yet.
    QThreadPool::globalInstance()->waitForDone();
    MemoryStatCollector* memory = MemoryStatCollector::sharedMemoryCollector();
    EXPECT_EQ(memory->sampleWithIdentifier(12, HistoryStorageHour).empty, 1);
    EXPECT_EQ(memory->delegate(), nullptr);
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "");

    // Back on the main thread: the history arrives whole, with the numbers to go on from.
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    for (double id : {10.0, 11.0, 12.0}) {
        const memoryhistory reloaded = memory->sampleWithIdentifier(id, HistoryStorageHour);
        EXPECT_EQ(reloaded.empty, 0) << id;
        EXPECT_DOUBLE_EQ(reloaded.active, 2 * GB) << id;
        EXPECT_DOUBLE_EQ(reloaded.total, 8 * GB) << id;
    }
    EXPECT_GE(memory->idForInterval(HistoryStorageHour), 12);
    EXPECT_EQ(memory->dbname(), "memory");
    EXPECT_TRUE(memory->storesHistory());
    EXPECT_EQ(memory->delegate(), module.get());
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "memoryProcesses");

    // The tick is running: its first turn takes a live sample, and it reaches the open menu.
    module->interface()->menuWillOpen(module->menu());
    const double live = memory->idForInterval(HistoryStorageLive);
    clock->fireDue();
    EXPECT_EQ(memory->idForInterval(HistoryStorageLive), live + 1);
    EXPECT_EQ(module->interface()->activeValue()->text(), "5.82 GB"); // active + inactive anonymous

    // And the poller hands its lists to the menu.
    OXTProcesses::sharedProcesses()->processesCallback(
        QVariantList{process(QStringLiteral("firefox"), 1073741824.0)});
    EXPECT_EQ(module->interface()->processItems()[0]->name()->text(), "firefox");
    EXPECT_EQ(module->interface()->processItems()[0]->value()->text(), "1.00 GB");
    module->interface()->menuDidClose(module->menu());
}

TEST_F(MemoryModuleLifecycleTest, UnloadedBeforeItsSetUpReturnsItStartsNothing) {
    storeEarlierHourSamples();
    makeModule();
    module->setup();
    module->partialUnload();
    settle();

    EXPECT_FALSE(module->isRunning());
    // Nothing was started, and nothing was made again behind the unload's back.
    EXPECT_FALSE(SharedCollector<MemoryStatCollector>::exists());
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "");
    // A late refresh of its menu reads zeros rather than bring the collector back.
    module->interface()->memoryCollectorUpdatedForMode(0);
    EXPECT_FALSE(SharedCollector<MemoryStatCollector>::exists());
    module.reset();
}

TEST_F(MemoryModuleLifecycleTest, WillUnloadLeavesAFreshCollectorAndPollerForTheNextOne) {
    makeModule();
    module->setup();
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    module->willUnload();
    EXPECT_EQ(module->extra(), nullptr);
    EXPECT_FALSE(SharedCollector<MemoryStatCollector>::exists());
    module.reset();

    makeModule();
    module->setup();
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    EXPECT_EQ(MemoryStatCollector::sharedMemoryCollector()->delegate(), module.get());
    // The poller is a new one, told of the new menu only.
    OXTProcesses* fresh = OXTProcesses::sharedProcesses();
    module->interface()->menuWillOpen(module->menu());
    fresh->processesCallback(QVariantList{process(QStringLiteral("again"), 1)});
    EXPECT_EQ(module->interface()->processListsShown(), 1);
    module->interface()->menuDidClose(module->menu());
}

TEST_F(MemoryModuleLifecycleTest, LiveSamplesReachTheMenuAndOtherCollectorsAreIgnored) {
    makeModule();
    module->setup();
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    module->interface()->menuWillOpen(module->menu());
    addLive(GB, GB, GB, GB, 4 * GB);
    module->collector(MemoryStatCollector::sharedMemoryCollector(), 0);
    EXPECT_EQ(module->interface()->activeValue()->text(), "1.00 GB");

    MemoryStatCollector stranger;
    addLive(GB, 2 * GB, GB, GB, 5 * GB);
    module->collector(&stranger, 0);
    module->collector(nullptr, 0);
    EXPECT_EQ(module->interface()->activeValue()->text(), "1.00 GB");
    stranger.cleanup();
    module->interface()->menuDidClose(module->menu());
}

TEST_F(MemoryModuleLifecycleTest, LeavingAndRejoiningTheCombinedExtra) {
    auto lists = [&](const QString& bar, const QString& menu) {
        test::writeExtrasPreferences(home, {{QStringLiteral("CombinedMenubarDisplayMode"), bar},
                                            {QStringLiteral("CombinedDropdownDisplayMode"), menu}});
    };
    auto memoryModule = [&]() -> OXTMemoryModule* {
        auto found = extra->modules().find(QStringLiteral("2"));
        return found == extra->modules().end() ? nullptr
                                               : qobject_cast<OXTMemoryModule*>(found->second.get());
    };
    Notification change;
    change.name = QStringLiteral("OxtalMenusCombinedDisplayChange");

    lists(QStringLiteral("2"), QStringLiteral("2"));
    extra = std::make_unique<OxtalMenusCombined>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    QPointer<OXTMemoryModule> first = memoryModule();
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::waitUntil([&] { return first->isRunning(); }));
    EXPECT_EQ(first->key(), 2);
    EXPECT_TRUE(first->menubar());
    // Its summary row is the combined menu's item, with the memory menu as its submenu.
    ASSERT_TRUE(first->menuItem());
    EXPECT_EQ(first->menuItem()->menu(), first->interface()->menu());
    EXPECT_TRUE(extra->menu()->actions().contains(first->menuItem()));
    auto* row = qobject_cast<QWidgetAction*>(first->menuItem());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->defaultWidget(), first->interface()->combinedView());
    EXPECT_TRUE(row->defaultWidget()->property("highlightable").toBool());
    // The bar follows the live samples while the menu is closed.
    addLive(GB, 2 * GB, GB, 4 * GB, 8 * GB);
    first->collector(MemoryStatCollector::sharedMemoryCollector(), 0);
    EXPECT_FLOAT_EQ(first->interface()->combinedGraph()->percentage(), 0.5f);

    // Out of both lists: dropped, and the poller no longer tells it anything.
    lists(QString(), QString());
    extra->reloadModules(change);
    EXPECT_FALSE(first);
    EXPECT_EQ(memoryModule(), nullptr);
    EXPECT_FALSE(SharedCollector<MemoryStatCollector>::exists());
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    poller->processesCallback(QVariantList{process(QStringLiteral("nobody listens"), 1)});

    // Back in the menu list: a new module whose menu the poller tells once per list.
    lists(QString(), QStringLiteral("2"));
    extra->reloadModules(change);
    OXTMemoryModule* second = memoryModule();
    ASSERT_TRUE(second);
    ASSERT_TRUE(test::waitUntil([&] { return second->isRunning(); }));
    EXPECT_FALSE(second->menubar());
    second->interface()->menuWillOpen(second->menu());
    poller->processesCallback(QVariantList{process(QStringLiteral("back"), 2048)});
    EXPECT_EQ(second->interface()->processListsShown(), 1);
    EXPECT_EQ(second->interface()->processItems()[0]->name()->text(), "back");
    second->interface()->menuDidClose(second->menu());
}

// In the combined extra the menu and its summary row wait for the bar's first frame; one built
// later shows the sample that came before it, and only then joins the poller.
TEST_F(MemoryModuleLifecycleTest, ASummaryRowBuiltAfterASampleShowsIt) {
    test::writeExtrasPreferences(home,
                                 {{QStringLiteral("CombinedMenubarDisplayMode"), QStringLiteral("2")},
                                  {QStringLiteral("CombinedDropdownDisplayMode"), QStringLiteral("2")}});
    extra = std::make_unique<OxtalMenusCombined>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    auto* memory = qobject_cast<OXTMemoryModule*>(extra->modules().at(QStringLiteral("2")).get());
    ASSERT_TRUE(memory);
    ASSERT_TRUE(test::waitUntil([&] { return memory->isRunning(); }));
    ASSERT_TRUE(memory->interfacePending());
    addLive(GB, 2 * GB, GB, 4 * GB, 8 * GB);
    memory->collector(MemoryStatCollector::sharedMemoryCollector(), 0);
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "");

    ASSERT_TRUE(extra->menu()->actions().contains(memory->menuItem()));
    EXPECT_FLOAT_EQ(memory->interface()->combinedGraph()->percentage(), 0.5f);
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "memoryProcesses");
}

TEST_F(MemoryModuleLifecycleTest, TextResetDropsTheCachedTextAttributes) {
    makeModule();
    module->loadNotifications();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const QStringList cached = {"MemoryPercentageAttributes", "MemoryPercentageAttributesSelected",
                                "MemoryFreeLabelAttributes",  "MemoryFreeLabelAttributesSelected",
                                "MemoryUsedLabelAttributes",  "MemoryUsedLabelAttributesSelected",
                                "MemoryFreeAttributes",       "MemoryFreeAttributesSelected",
                                "MemoryUsedAttributes",       "MemoryUsedAttributesSelected"};
    auto fillCache = [&] {
        for (const QString& key : cached)
            prefs->smallText(key, QStringLiteral("MemoryUsedColor"), QString());
    };
    auto stillCached = [&] {
        int count = 0;
        for (const QString& key : cached)
            count += prefs->objectForKey(key).isValid() ? 1 : 0;
        return count;
    };

    // Another reset word drops only the changed key.
    fillCache();
    Notification note;
    note.userInfo = {{QStringLiteral("key"), QStringLiteral("MemoryUsedAttributes")},
                     {QStringLiteral("resetKey"), QStringLiteral("OxtalMenusMemoryDisplayChange")}};
    module->preferencesChanged(note);
    EXPECT_EQ(stillCached(), 9);

    note.userInfo = {{QStringLiteral("key"), QStringLiteral("MemoryFontSize")},
                     {QStringLiteral("resetKey"), QStringLiteral("text")}};
    module->preferencesChanged(note);
    EXPECT_EQ(stillCached(), 0);

    // The settings notification reaches it from other processes, spelt as the application spells it.
    const QString file = QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist");
    home.writeFile(
        file, propertyListData(QVariantMap{{QStringLiteral("MemoryDisplayMode"), QStringLiteral("100")}}));
    DistributedNotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusMeoryPreferencesChanged"),
        {{QStringLiteral("key"), QStringLiteral("menubar")}});
    EXPECT_TRUE(test::waitUntil([&] { return module->view()->size() == 7; })); // the label alone, 11 - 4
    module->partialUnload();
}

} // namespace
