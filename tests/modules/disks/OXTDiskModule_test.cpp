// The disk module's life: the services started in their order and ended by the unload (twice
// is harmless), an unload before the start-up finished, updates routed by collector, the
// settings notifications, and the module in the combined and the single extra.

#include "OXTDiskModule.h"

#include "BarGraph.h"
#include "DiskModuleTestSupport.h"
#include "NotificationCenter.h"
#include "OXTMenuExtra.h"
#include "OxtalMenusCombined.h"
#include "OxtalMenusDisks.h"
#include "StatInterfaceDiskItem.h"
#include "StatInterfaceDisks.h"

#include <QMenu>
#include <QPointer>
#include <QThreadPool>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QString kStick = "1234-ABCD";

// A test fills at most one of the two pointers below, and TearDown ends whichever it finds. The
// machine, the preferences and the clock come from the base fixture.
class DiskModuleTest : public DiskMenuFixture {
protected:
    void TearDown() override {
        // Some tests have already ended the services through partialUnload, so willUnload must
        // also cope with a module that has none left.
        if (module)
            module->willUnload();
        module.reset();
        // Only an extra that reached Loaded is told to unload; one whose start failed is just
        // destroyed.
        if (extra && extra->state() == OXTMenuExtra::State::Loaded)
            extra->willUnload();
        extra.reset();
        // The base goes last, so that the module and the extra are gone before the surroundings
        // they run in are taken down.
        DiskMenuFixture::TearDown();
    }
    // Runs what is pending without waiting for a particular result. A finished pool job can post
    // an event whose handler starts another job, so one round may not be enough; three rounds
    // follow such a chain a few steps and still end.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // True if even one of the five services remains, so a false result means that all of them are
    // gone.
    static bool anyService() {
        return SharedCollector<DisksStatCollector>::exists() ||
               SharedCollector<DiskActivityStatCollector>::exists() ||
               SharedCollector<DiskInfoStatCollector>::exists() ||
               SharedCollector<RaidStatCollector>::exists() || OXTSmartStatusFetcher::sharedExists();
    }
    // The start finishes some time after setup returns, hence the wait. The return type has to
    // stay void, because ASSERT_TRUE leaves the function with a plain return.
    void startModule() {
        module = OXTModule::create<OXTDiskModule>(nullptr);
        module->setup();
        module->loadNotifications();
        ASSERT_TRUE(waitUntil([&] { return module->started(); }));
    }
    std::unique_ptr<OXTDiskModule> module;
    std::unique_ptr<OxtalMenusCombined> extra;
};

TEST_F(DiskModuleTest, StartsTheServicesAndRoutesTheirUpdates) {
    useMachine("laptop");
    startModule();
    EXPECT_EQ(module->moduleName(), "Disk Usage");
    // The element type is spelled out because the four pointers have different types, and the list
    // could not be deduced from them.
    for (StatCollector* c : std::initializer_list<StatCollector*>{
             DiskInfoStatCollector::sharedDiskInfoCollector(), RaidStatCollector::sharedRaidCollector(),
             DisksStatCollector::sharedDiskCollector(),
             DiskActivityStatCollector::sharedDiskActivityCollector()})
        EXPECT_EQ(c->delegate(), module.get());
    EXPECT_TRUE(OXTSmartStatusFetcher::sharedExists());
    EXPECT_EQ(DisksStatCollector::sharedDiskCollector()->dbname(), "disks");

    // The volumes arrive; the open menu shows them after the space pass.
    module->interface()->menuWillOpen(module->menu());
    settle();
    clock->advance(2);
    DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
    // Both conditions are needed: no pass is running before the first one begins either, so only
    // the stick's item shows that the results have reached the menu.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !space->passRunning() && module->interface()->itemWithKey(kStick);
    }));
    const qsizetype shown = module->menu()->actions().size();
    // The RAID collector's updates change nothing.
    module->collector(RaidStatCollector::sharedRaidCollector(), 0);
    EXPECT_EQ(module->menu()->actions().size(), shown);
    // A collector that is not one of the shared ones is ignored.
    DisksStatCollector other;
    // This one has the same class as the shared space collector, so the routing has to compare the
    // objects and not their types.
    module->collector(&other, 0);
    module->interface()->menuDidClose(module->menu());
}

TEST_F(DiskModuleTest, UnloadEndsEveryServiceAndTwiceIsHarmless) {
    useMachine("laptop");
    startModule();
    module->partialUnload();
    EXPECT_FALSE(anyService());
    module->partialUnload();
    EXPECT_FALSE(anyService());
    // Late callbacks make nothing again.
    module->smartStatusUpdated();
    module->interface()->forceUpdate();
    EXPECT_FALSE(anyService());
}

TEST_F(DiskModuleTest, UnloadedBeforeItsSetUpReturnsItStartsNothing) {
    useMachine("laptop");
    module = OXTModule::create<OXTDiskModule>(nullptr);
    module->setup();
    // Nothing waits for started() here, so the unload comes while the start is still pending. The
    // settle that follows lets the pending work run, and it must then start nothing.
    module->partialUnload();
    settle();
    EXPECT_FALSE(module->started());
    EXPECT_FALSE(anyService());
}

TEST_F(DiskModuleTest, TextResetDropsTheCachedTextAttributes) {
    useMachine("laptop");
    startModule();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const QStringList cached = {
        "DisksUsedLabelAttributesSelected",  "DisksUsedLabelAttributes", "DisksFreeAttributesSelected",
        "DisksUsedAttributesSelected",       "DisksFreeAttributes",      "DisksUsedAttributes",
        "DisksPercentageAttributesSelected", "DisksPercentageAttributes"};
    // smallText is called for what it leaves in the preferences under each key; its result is
    // dropped.
    auto fillCache = [&] {
        for (const QString& key : cached)
            prefs->smallText(key, QStringLiteral("DiskUsedColor"), QString());
    };
    auto stillCached = [&] {
        int count = 0;
        for (const QString& key : cached)
            count += prefs->objectForKey(key).isValid() ? 1 : 0;
        return count;
    };
    fillCache();
    Notification note;
    // With this resetKey only the attributes named by the key go: of the eight entries, seven
    // stay.
    note.userInfo = {{"key", "DisksUsedAttributes"}, {"resetKey", "menubar"}};
    module->preferencesChanged(note);
    EXPECT_EQ(stillCached(), 7);
    // A text reset clears the whole group, although the changed key is not among the cached ones.
    // The cache is not filled again in between, so the count goes from 7 to 0.
    note.userInfo = {{"key", "DiskFontSize"}, {"resetKey", "text"}};
    module->preferencesChanged(note);
    EXPECT_EQ(stillCached(), 0);

    // The SMART setting: the fetcher forgets its rows when monitoring goes off.
    OXTSmartStatusFetcher::sharedSMARTStatus()->processesCallback(QVariantList{QVariantMap{{"key", "sda"}}});
    EXPECT_TRUE(OXTSmartStatusFetcher::sharedSMARTStatus()->itemWithKey("sda"));
    writeExtrasPreferences(home, {{"DisksMonitorSMART", false}});
    // The map is replaced whole, so the resetKey of the previous notification does not carry over.
    note.userInfo = {{"key", "DisksMonitorSMART"}};
    module->smartPreferencesChanged(note);
    EXPECT_FALSE(OXTSmartStatusFetcher::sharedSMARTStatus()->itemWithKey("sda"));
}

TEST_F(DiskModuleTest, InTheCombinedExtraUnderKeyThree) {
    useMachine("laptop");
    writeExtrasPreferences(home, {{"CombinedMenubarDisplayMode", "3"}, {"CombinedDropdownDisplayMode", "3"}});
    extra = std::make_unique<OxtalMenusCombined>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    auto found = extra->modules().find("3");
    ASSERT_NE(found, extra->modules().end());
    // A QPointer becomes null when its object is destroyed, which lets the end of the test check
    // that the module itself is gone; a plain pointer would dangle there.
    QPointer<OXTDiskModule> disks = qobject_cast<OXTDiskModule*>(found->second.get());
    ASSERT_TRUE(disks);
    // A loaded extra does not mean a started module, so this is a second wait.
    ASSERT_TRUE(waitUntil([&] { return disks->started(); }));
    auto* row = qobject_cast<QWidgetAction*>(disks->menuItem());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->defaultWidget(), disks->interface()->combinedView());
    EXPECT_EQ(disks->menuItem()->menu(), disks->interface()->menu());

    // Dropped from both lists: the services end with it.
    writeExtrasPreferences(home, {{"CombinedMenubarDisplayMode", ""}, {"CombinedDropdownDisplayMode", ""}});
    Notification change;
    change.name = "OxtalMenusCombinedDisplayChange";
    // The handler is called directly and nothing is waited for afterwards: the module and its
    // services must be gone by the time it returns.
    extra->reloadModules(change);
    EXPECT_FALSE(disks);
    EXPECT_FALSE(anyService());
}

TEST_F(DiskModuleTest, TheDisksExtraHoldsTheModuleAlone) {
    useMachine("laptop");
    OxtalMenusDisks single;
    EXPECT_EQ(single.word(), "diskusage");
    single.loadModules();
    ASSERT_EQ(single.modules().size(), 1u);
    // Here the module sits under "0", whereas the combined extra keeps it under "3".
    auto* disks = qobject_cast<OXTDiskModule*>(single.modules().at("0").get());
    ASSERT_TRUE(disks);
    disks->setup();
    // The single extra's menu has no summary row.
    EXPECT_EQ(disks->combinedView(), nullptr);
    // The extra is a local that TearDown does not know, so the test unloads the module itself
    // before the extra is destroyed.
    disks->willUnload();
}

TEST_F(DiskModuleTest, ANewSamplingRateTakesEffectAtTheNextSecond) {
    // Set before the module starts, so that the first samples already follow the slow rate.
    OXTPreferences::sharedPrefs()->setInteger(0, "TimerFrequency"); // a sample every 3 s
    useMachine("machine");
    startModule();
    settle();
    DiskActivityStatCollector* activity = DiskActivityStatCollector::sharedDiskActivityCollector();
    // Logging starts at :12; samples at :12, :15 and :18, then the chain sleeps until :21.
    clock->advanceTo(kMinute + 18.5);
    settle();
    const DiskActivityStatCollectorItem* vda = activity->itemWithBSD("vda");
    ASSERT_TRUE(vda);
    // Index 0 is the newest sample. With one at :18 and a step of 3 s, the next would come only at
    // :21.
    ASSERT_EQ(vda->sampleAtIndex(0, 0).time, kMinute + 18);

    // Every second from now on: the shared display settings say so.
    OXTPreferences::sharedPrefs()->setInteger(2, "TimerFrequency");
    module->skinChange(Notification{});
    // A sample at :19 is two seconds ahead of the old schedule, so the change must have cut the
    // current sleep short.
    clock->advanceTo(kMinute + 19);
    EXPECT_EQ(vda->sampleAtIndex(0, 0).time, kMinute + 19);
    // A further second shows that the new step lasts and that :19 was not a single extra sample.
    clock->advanceTo(kMinute + 20);
    EXPECT_EQ(vda->sampleAtIndex(0, 0).time, kMinute + 20);
}

} // namespace
