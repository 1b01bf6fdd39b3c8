// The network module's life: set-up with the history reloaded and handed over, unloading
// before the set-up is done, the collector's updates, configuration changes, the settings
// notification, the public address, and the network extra and the combined extra's key 4.

#include "NetworkModuleTestSupport.h"

#include "ExternalAddressPolicy.h"
#include "NotificationCenter.h"
#include "OXTMenuExtra.h"
#include "OXTNetworkModule.h"
#include "OxtalMenusCombined.h"
#include "OxtalMenusNetwork.h"
#include "OxtalNetworkMenuExtraView.h"
#include "PropertyList.h"
#include "StatInterfaceNetwork.h"
#include "StatInterfaceNetworkItem.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"

#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

using namespace oxt;
using namespace networktest;

namespace {

class NetworkModuleLifecycleTest : public NetworkModuleTest {
protected:
    // The module and the extra go first, because they work with the shared instances that the base
    // class then drops. The extra is told to unload only if it got as far as Loaded; the module is
    // told even after a partialUnload in the test.
    void TearDown() override {
        if (module)
            module->willUnload();
        module.reset();
        if (extra && extra->state() == OXTMenuExtra::State::Loaded)
            extra->willUnload();
        extra.reset();
        NetworkModuleTest::TearDown();
    }

    void makeModule() { module = OXTModule::create<OXTNetworkModule>(nullptr); }

    std::unique_ptr<OXTNetworkModule> module;
    std::unique_ptr<OXTMenuExtra> extra;
};

TEST_F(NetworkModuleLifecycleTest, SetUpStartsLoggingAndThePollerOnceTheHistoryIsIn) {
    makeModule();
    EXPECT_EQ(module->view()->size(), 61); // the label and the rates
    EXPECT_EQ(module->moduleName(), "Network");
    module->setup();
    module->loadNotifications();
    ASSERT_TRUE(module->interface());
    EXPECT_EQ(module->interface()->ipValue()->text(), "N/A");
    // setup() returns before the history is in. The delegate, the database name and the poller's
    // selector are checked only once the module reports that it runs.
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    NetworkStatCollector* network = NetworkStatCollector::sharedNetworkCollector();
    EXPECT_EQ(network->delegate(), module.get());
    EXPECT_EQ(network->dbname(), "network");
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "networkProcesses");

    // The poller's lists reach the open menu.
    module->interface()->menuWillOpen(module->menu());
    // Stands in for the daemon's answer, as the test's client never connects. 1536 bytes received
    // read as 1.5 KB/s in the first row.
    OXTProcesses::sharedProcesses()->processesCallback(QVariantList{process("firefox", 1536)});
    EXPECT_EQ(module->interface()->processItems()[0]->value()->text(), "1.5 KB/s");
    module->interface()->menuDidClose(module->menu());
}

TEST_F(NetworkModuleLifecycleTest, UnloadedBeforeItsSetUpReturnsItStartsNothing) {
    makeModule();
    module->setup();
    module->loadNotifications();
    // No event has been processed since setup(), so its result is still outstanding. settle() then
    // lets it arrive at a module that is already unloaded.
    module->partialUnload();
    settle();
    EXPECT_FALSE(module->isRunning());
    // Asked through exists(), since a call to sharedNetworkCollector() could itself bring the
    // collector to life.
    EXPECT_FALSE(SharedCollector<NetworkStatCollector>::exists());
    // The selector stays empty when the poller was never started; a running module sets it to
    // "networkProcesses".
    EXPECT_EQ(OXTProcesses::sharedProcesses()->selector(), "");
    // A configuration change reaches no module and brings back no collector.
    NotificationCenter::defaultCenter()->postNotification("NETWORK_SETUP_CHANGED");
    EXPECT_FALSE(SharedCollector<NetworkStatCollector>::exists());
    // Nor does a late refresh of its menu.
    module->interface()->networkCollectorUpdatedForMode(0);
    EXPECT_FALSE(SharedCollector<NetworkStatCollector>::exists());
}

TEST_F(NetworkModuleLifecycleTest, LiveSamplesReachTheMenuAndOtherCollectorsAreIgnored) {
    makeModule();
    module->setup();
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    // The counter goes from 1000 to 3048 within one second, which makes 2048 bytes a second and
    // the text 2.0 KB/s.
    rates(addService({"eth0", "Ethernet"}), 2048, 1024);
    module->interface()->menuWillOpen(module->menu());
    // Calls the module as the collector's delegate by hand, in place of a timed refresh.
    module->collector(NetworkStatCollector::sharedNetworkCollector(), 0);
    ASSERT_TRUE(module->interface()->itemWithKey("eth0"));
    EXPECT_EQ(module->interface()->itemWithKey("eth0")->downloadValue()->text(), "2.0 KB/s");

    // A configuration change: the new service is there without waiting for a sample.
    addService({"wlan0", "Wi-Fi", "AirPort", -2});
    module->networkSetupChanged();
    EXPECT_TRUE(module->interface()->itemWithKey("wlan0"));

    // A collector of its own, not the shared one the module is delegate of. Both this one and a
    // null pointer must be accepted without effect.
    NetworkStatCollector stranger;
    module->collector(&stranger, 0);
    module->collector(nullptr, 0);
    module->interface()->menuDidClose(module->menu());
}

// The bar's item draws again for a sample that changes its picture, and not for one that
// leaves it as it is (an idle link).
TEST_F(NetworkModuleLifecycleTest, OnlySamplesThatChangeTheItemDrawIt) {
    // Watches the view from outside. Returning false passes the event on, so the view still paints
    // as usual while it is counted.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    makeModule();
    module->setup();
    ASSERT_TRUE(test::waitUntil([&] { return module->isRunning(); }));
    NetworkStatCollectorItem* eth0 = addService({"eth0", "Ethernet"});
    // Gives the link its rates before the view is shown, so the first picture already holds the
    // texts that the first sample repeats.
    rates(eth0, 2048, 1024);
    QWidget* view = module->view();
    view->resize(int(module->view()->size()), 22);
    view->installEventFilter(&counter);
    view->show();
    // The paint for showing the view has to be over first, or it would be counted against a
    // sample.
    ASSERT_TRUE(test::waitUntil([&] { return counter.paints > 0; }));
    NetworkStatCollector* network = NetworkStatCollector::sharedNetworkCollector();
    // Feeds one sample and returns how many paints it caused. Repaints are queued, so settle() has
    // to run before counting. rates() uses up two ids, id - 1 and id, which is why the calls go on
    // in steps of two after the initial 1 and 2: 3 and 4, 5 and 6, 7 and 8.
    const auto sample = [&](double download, double id) {
        const int before = counter.paints;
        rates(eth0, download, 1024, id);
        module->collector(network, HistoryStorageLive);
        settle();
        return counter.paints - before;
    };
    EXPECT_EQ(sample(2048, 4), 0) << "the same texts";
    // Exactly one paint: a changed rate must not redraw the item several times. The sample after
    // it repeats 4096 and draws nothing.
    EXPECT_EQ(sample(4096, 6), 1) << "a new download rate";
    EXPECT_EQ(sample(4096, 8), 0);
    // The counter is local and ends before TearDown takes the view apart.
    view->removeEventFilter(&counter);
}

TEST_F(NetworkModuleLifecycleTest, TextResetDropsTheCachedRateAttributes) {
    makeModule();
    module->loadNotifications();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // Fills both entries first, so that their absence after the reset means something.
    for (const char* key : {"NetworkDownloadAttributes", "NetworkUploadAttributes"})
        prefs->smallText(key, "NetworkRxColor", QString());
    Notification note;
    note.userInfo = {{"key", "NetworkRxColor"}, {"resetKey", "text"}};
    // The note names only the download colour, yet the "text" reset must clear the upload
    // attributes too, since the loop above built both with that colour.
    module->preferencesChanged(note);
    EXPECT_FALSE(prefs->objectForKey("NetworkDownloadAttributes").isValid());
    EXPECT_FALSE(prefs->objectForKey("NetworkUploadAttributes").isValid());

    // The settings notification reaches it from other processes.
    home.writeFile("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist",
                   propertyListData(QVariantMap{{"NetworkDisplayMode", "100,2"}}));
    // The file is written before this post, because the module reads the new mode when the
    // notification arrives. Delivery takes its time, so the test waits for the view to shrink from
    // 61 to 18.
    DistributedNotificationCenter::defaultCenter()->postNotification(
        OXTNetworkModule::preferencesNotification(), {{"key", "NetworkDisplayMode"}});
    EXPECT_TRUE(test::waitUntil([&] { return module->view()->size() == 18; }));
    module->partialUnload();
}

TEST_F(NetworkModuleLifecycleTest, AFetchedAddressIsShownAndAFailureShowsNA) {
    makeModule();
    module->setup();
    module->loadNotifications();
    // This post is delivered before the call returns, so the row can be read at once. A later
    // failure replaces the address rather than leaving the old one standing.
    NotificationCenter::defaultCenter()->postNotification("OxtalMenusExternalIPFetched", nullptr,
                                                          {{"ip", "203.0.113.7"}});
    EXPECT_EQ(module->interface()->ipValue()->text(), "203.0.113.7");
    NotificationCenter::defaultCenter()->postNotification("OxtalMenusExternalIPFailed");
    EXPECT_EQ(module->interface()->ipValue()->text(), "N/A");
    module->partialUnload();
}

// The address found while the menu waits for the bar's first frame shows in it once built.
TEST_F(NetworkModuleLifecycleTest, AnAddressFetchedBeforeTheMenuIsBuiltShowsInIt) {
    extra = std::make_unique<OxtalMenusNetwork>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    auto* single = qobject_cast<OXTNetworkModule*>(extra->modules().at("0").get());
    ASSERT_TRUE(single);
    // A precondition: with the menu already built, the test would only repeat the one above.
    ASSERT_TRUE(single->interfacePending());
    NotificationCenter::defaultCenter()->postNotification("OxtalMenusExternalIPFetched", nullptr,
                                                          {{"ip", "203.0.113.7"}});
    // Asking for the interface builds the menu here, after the notification has passed, so the
    // module must have kept the address itself.
    EXPECT_EQ(single->interface()->ipValue()->text(), "203.0.113.7");
}

TEST_F(NetworkModuleLifecycleTest, TheNetworkExtraHoldsOneModuleWithoutASummaryRow) {
    extra = std::make_unique<OxtalMenusNetwork>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    ASSERT_EQ(extra->modules().size(), 1u);
    auto* single = qobject_cast<OXTNetworkModule*>(extra->modules().at("0").get());
    ASSERT_TRUE(single);
    // Waits for the set-up to finish, so the missing summary row is not merely one that hasn't
    // been made yet.
    ASSERT_TRUE(test::waitUntil([&] { return single->isRunning(); }));
    EXPECT_FALSE(single->combinedView());
    EXPECT_FALSE(single->interface()->combinedDownload());
}

TEST_F(NetworkModuleLifecycleTest, TheCombinedExtraMakesItForKey4WithItsSummaryRow) {
    // Written before the extra is made, since its modules are chosen from these two lists while it
    // loads.
    test::writeExtrasPreferences(home,
                                 {{"CombinedMenubarDisplayMode", "4"}, {"CombinedDropdownDisplayMode", "4"}});
    extra = std::make_unique<OxtalMenusCombined>();
    ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(test::waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded; }));
    auto found = extra->modules().find("4");
    ASSERT_NE(found, extra->modules().end());
    // A QPointer turns null when its object is deleted, which lets the end of the test tell a
    // destroyed module from one merely taken out of the map.
    QPointer<OXTNetworkModule> network = qobject_cast<OXTNetworkModule*>(found->second.get());
    ASSERT_TRUE(network);
    ASSERT_TRUE(test::waitUntil([&] { return network->isRunning(); }));
    // In the combined dropdown the module is a row with a widget, its combined view, and the
    // module's own menu hangs below it as a submenu.
    auto* row = qobject_cast<QWidgetAction*>(network->menuItem());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->defaultWidget(), network->interface()->combinedView());
    EXPECT_EQ(network->menuItem()->menu(), network->interface()->menu());
    // 4096 bytes within one second show as 4.0 KB/s in the summary row, without its menu having
    // been opened.
    rates(addService({"eth0", "Ethernet"}), 4096, 0);
    network->collector(NetworkStatCollector::sharedNetworkCollector(), 0);
    EXPECT_EQ(network->interface()->combinedDownload()->text(), "4.0 KB/s");

    // Out of both lists: dropped with its collector.
    test::writeExtrasPreferences(home,
                                 {{"CombinedMenubarDisplayMode", ""}, {"CombinedDropdownDisplayMode", ""}});
    Notification change;
    change.name = "OxtalMenusCombinedDisplayChange";
    // Called directly with the change that the settings would announce, so the outcome can be
    // checked without waiting.
    static_cast<OxtalMenusCombined*>(extra.get())->reloadModules(change);
    // The module is gone by the time reloadModules returns, and the shared collector with it, so
    // nothing goes on sampling for a module that isn't shown.
    EXPECT_FALSE(network);
    EXPECT_FALSE(SharedCollector<NetworkStatCollector>::exists());
}

} // namespace
