// The network menu over fixture services: the rows each kind of service shows and their order,
// services coming and going while the menu is open, the locations, the shared history graphs,
// the summary row, opening and closing, and the process rows.

#include "NetworkModuleTestSupport.h"

#include "NetworkGraph.h"
#include "NetworkSets.h"
#include "NotificationCenter.h"
#include "ProcessesMenuNotifier.h"
#include "PropertyList.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceNetwork.h"
#include "StatInterfaceNetworkItem.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"

#include <QMenu>
#include <QWidgetAction>

using namespace oxt;
using namespace networktest;

namespace {

// The locations test writes its two sets under this path in the fixture's home.
const QString kSets = QStringLiteral("/Library/Preferences/SystemConfiguration/preferences.plist");

class NetworkMenuTest : public NetworkModuleTest {
protected:
    // The menu goes first, while what the base fixture has set up is still there.
    void TearDown() override {
        menu.reset();
        NetworkModuleTest::TearDown();
    }

    // Assigning builds the new menu before the old one is destroyed. A test that must not have two
    // at once resets the pointer first.
    void make(bool combined = false) { menu = std::make_unique<StatInterfaceNetwork>(combined); }
    // Calls the handler directly, without putting a window on the screen. The menu is passed along
    // because the handlers also hear about submenus.
    void open() { menu->menuWillOpen(menu->menu()); }
    void close() { menu->menuDidClose(menu->menu()); }

    // Three services: Ethernet (up), Wi-Fi (down), a VPN connected for 90 seconds.
    void threeServices() {
        // The statuses choose the rows: -1 is connected without dial-up, -2 has no link, 8 is a
        // connected dial-up service. The last two values of the VPN are its connect time, 90
        // seconds before kNow, and its link speed, where 0 means not known.
        NetworkStatCollectorItem* eth =
            addService({"eth0", "Ethernet", "Ethernet", -1, false, {"192.0.2.10"}, {"2001:db8::10"}});
        rates(eth, 1536, 512);
        addService({"wlan0", "Wi-Fi", "AirPort", -2, false, {}, {}});
        NetworkStatCollectorItem* vpn = addService({"0c7d1b9e-5b8f-4a44-9d7e-111111111111",
                                                    "Office VPN",
                                                    "VPN",
                                                    8,
                                                    true,
                                                    {"10.8.0.2"},
                                                    {},
                                                    kNow - 90,
                                                    0});
        // With Ethernet's 1536 and 512 the sums are 3584 down and 1536 up, the 3.5 and 1.5 KB/s
        // that the combined summary shows.
        rates(vpn, 2048, 1024);
    }

    // The menu's items as the names of what they show.
    QStringList layout() const {
        // Names each action by comparing pointers with the items the menu hands out, so the list
        // gives the order on screen and not the order of creation. Actions that match nothing,
        // such as separators, are left out.
        QStringList names;
        for (QAction* action : menu->menu()->actions()) {
            if (action == menu->ipItem())
                names << "ip";
            else if (action == menu->locationItem())
                names << "location";
            else if (action == menu->processItem())
                names << "processes";
            else if (action == menu->buttonsItem())
                names << "buttons";
            else {
                // A service's actions become "key:part". One with two addresses gives
                // "key:address" twice, once for each row.
                QString found;
                for (const auto& item : menu->items()) {
                    if (action == item->nameItem())
                        found = item->key + ":name";
                    else if (action == item->timeItem())
                        found = item->key + ":time";
                    else if (action == item->speedItem())
                        found = item->key + ":speed";
                    else if (action == item->bandwidthItem())
                        found = item->key + ":rates";
                    else if (action == item->graphItem())
                        found = item->key + ":graph";
                    else if (item->ipItems().contains(qobject_cast<QWidgetAction*>(action)))
                        found = item->key + ":address";
                }
                // The VPN's UUID is shortened to "vpn" to keep the expected lists readable.
                if (!found.isEmpty())
                    names << found.replace("0c7d1b9e-5b8f-4a44-9d7e-111111111111", "vpn");
            }
        }
        return names;
    }

    // One "name=value" per process row. A row that is there but empty comes out as "=".
    QStringList rows() const {
        QStringList texts;
        for (const auto& row : menu->processItems())
            texts << row->name()->text() + QLatin1Char('=') + row->value()->text();
        return texts;
    }

    std::unique_ptr<StatInterfaceNetwork> menu;
};

TEST_F(NetworkMenuTest, ThreeServicesShowTheirRowsConnectedFirst) {
    threeServices();
    make();
    open();
    // Ethernet and the VPN are connected and keep their index order; Wi-Fi has no link, so it
    // comes last with nothing but its name. Ethernet has no connect time and so no time row, and
    // the VPN has no speed row while its speed is 0.
    EXPECT_EQ(layout(), QStringList({"ip", "eth0:name", "eth0:address", "eth0:address", "eth0:rates",
                                     "eth0:graph", "vpn:name", "vpn:time", "vpn:address", "vpn:rates",
                                     "vpn:graph", "wlan0:name", "processes"}));
    StatInterfaceNetworkItem* eth = menu->itemWithKey("eth0");
    ASSERT_TRUE(eth);
    EXPECT_EQ(eth->nameValue()->text(), "Ethernet");
    EXPECT_EQ(eth->statusValue()->text(), "Connected");
    EXPECT_EQ(eth->statusLight(), "stats-label-green.tiff");
    // 1536 / 1024 = 1.5 and 512 / 1024 = 0.5.
    EXPECT_EQ(eth->downloadValue()->text(), "1.5 KB/s");
    EXPECT_EQ(eth->uploadValue()->text(), "0.5 KB/s");
    EXPECT_EQ(eth->ipAddresses(), QStringList({"192.0.2.10", "2001:db8::10"}));
    EXPECT_EQ(eth->totalDownloadValue()->text(), "2.5 KB");
    EXPECT_EQ(eth->graph()->serviceKey(), "eth0");
    StatInterfaceNetworkItem* wifi = menu->itemWithKey("wlan0");
    EXPECT_EQ(wifi->statusValue()->text(), "Not Connected");
    // Yellow is not only for the states in between: a service without a link (-2) has it too.
    EXPECT_EQ(wifi->statusLight(), "stats-label-yellow.tiff");
    EXPECT_EQ(wifi->iconName(), "Airport");
    StatInterfaceNetworkItem* vpn = menu->itemWithKey("0c7d1b9e-5b8f-4a44-9d7e-111111111111");
    // 90 seconds, from a connect time of kNow - 90.
    EXPECT_EQ(vpn->timeValue()->text(), "01:30");
    EXPECT_EQ(vpn->iconName(), "VPN");
    EXPECT_TRUE(vpn->pppMenu());
    // Empty until an address is handed to updatePublicIP, which fills the row at once while the
    // menu is open.
    EXPECT_EQ(menu->ipValue()->text(), "");
    menu->updatePublicIP("203.0.113.7");
    EXPECT_EQ(menu->ipValue()->text(), "203.0.113.7");

    // A link speed shows once it is known; a connect time that is unknown hides its row.
    NetworkStatCollectorItem* item = NetworkStatCollector::sharedNetworkCollector()->itemWithKey(vpn->key);
    // The values are changed in the collector's item, not in the menu's row, so nothing moves
    // until the update below. 56000 / 1024 = 54.69, shown as 54.7.
    item->speed = 56000;
    item->connectiontime = kNow + 50; // in the future
    menu->networkCollectorUpdatedForMode(0);
    EXPECT_TRUE(layout().contains("vpn:speed"));
    EXPECT_FALSE(layout().contains("vpn:time"));
    EXPECT_EQ(vpn->speedValue()->text(), "54.7 KB/s");
    // Zero stands for an unknown time and hides the row just as a time in the future does.
    item->connectiontime = 0;
    menu->networkCollectorUpdatedForMode(0);
    EXPECT_FALSE(layout().contains("vpn:time"));
    close();
}

// Ten thousand services: the menu lists the first kMostServiceRows in its order (connected
// first, then by index), says once that it left the others out, and still opens.
TEST_F(NetworkMenuTest, TenThousandServicesListTheFirstAndTheMenuOpens) {
    // Every hundredth service is connected, which makes 100 of them, more than the 16 rows there
    // are. So the rows are all connected services, and row i is veth(i * 100): veth0, veth100, up
    // to veth1500.
    constexpr int kServices = 10000;
    for (int i = 0; i < kServices; ++i) {
        // Every hundredth one connected: those come first, lowest index first.
        addService({QString("veth%1").arg(i), QString("Link %1").arg(i), "Ethernet", i % 100 == 0 ? -1 : -2});
    }
    // Capturing starts before the menu exists, so that a message from its first opening is caught.
    test::CapturedLog log;
    make();
    open();
    ASSERT_EQ(menu->items().size(), StatInterfaceNetwork::kMostServiceRows);
    for (size_t i = 0; i < StatInterfaceNetwork::kMostServiceRows; ++i)
        EXPECT_EQ(menu->items()[i]->key, QString("veth%1").arg(i * 100)) << i;
    // A second update with the same surplus; the count of 1 below shows that it doesn't log the
    // message again.
    menu->networkCollectorUpdatedForMode(0);
    EXPECT_EQ(menu->items().size(), StatInterfaceNetwork::kMostServiceRows);
    EXPECT_EQ(
        log.contents().count("The network menu lists 16 of the 10000 services; the others are left out"), 1)
        << log.contents().toStdString();
    // open() only runs the handler. The popup makes Qt lay out and show the real menu, whose
    // height has to stay bounded however many services there are.
    menu->menu()->popup(QPoint(0, 22));
    EXPECT_TRUE(test::waitUntil([&] { return menu->menu()->isVisible(); }));
    EXPECT_LT(menu->menu()->sizeHint().height(), 10000);
    menu->menu()->hide();
    close();
}

TEST_F(NetworkMenuTest, EveryTextItShowsComesFromItsTables) {
    // Made before the menu, so that the texts the menu looks up come from the marked tables. Those
    // texts carry ‹ and ›, which is how they are told from words written in the code.
    const test::MarkedStringTables tables;
    threeServices();
    make();
    open();
    QStringList shown, bare;
    for (const test::ShownText& text : test::menuTexts(menu->menu())) {
        shown << text.text;
        // Names, keys and addresses of the services are the machine's own.
        const bool own = text.text.contains("Ethernet") || text.text.contains("Wi-Fi") ||
                         text.text.contains("Office VPN") || text.text.contains("2001:db8") ||
                         menu->itemWithKey(text.text);
        // Words without marks are a failure unless they belong to the machine. The object's name
        // goes into the list, so that the failure message tells which widget shows the text.
        if (test::MarkedStringTables::hasBareWords(text.text) && !own)
            bare << text.object + ": " + text.text;
    }
    EXPECT_TRUE(bare.isEmpty()) << bare.join(", ").toStdString();
    for (const char* expected :
         {"‹NETWORK›", "‹Public IP:›", "‹Connected›", "‹Not Connected›", "‹Download:›"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    // The number stays outside the marks: only the unit is looked up.
    EXPECT_EQ(menu->itemWithKey("eth0")->downloadValue()->text(), QString::fromUtf8("1.5 ‹KB/s›"));
    close();
}

TEST_F(NetworkMenuTest, ServicesComeAndGoWhileTheMenuIsOpen) {
    threeServices();
    make();
    open();
    // Compared as a difference, since opening may already have rebuilt the menu more than once.
    const int rebuilds = menu->rebuildCount();
    // Nothing changed: no rebuild.
    menu->networkCollectorUpdatedForMode(0);
    EXPECT_EQ(menu->rebuildCount(), rebuilds);

    NetworkStatCollector* collector = NetworkStatCollector::sharedNetworkCollector();
    // One service goes and another comes before a single update. The collector's change alone
    // doesn't touch the menu.
    collector->removeInterface("wlan0"); // temporary now
    addService({"veth1", "veth1", "Ethernet", -1, false, {"198.51.100.1"}, {}});
    menu->networkCollectorUpdatedForMode(0);
    EXPECT_GT(menu->rebuildCount(), rebuilds);
    EXPECT_FALSE(menu->itemWithKey("wlan0"));
    EXPECT_FALSE(layout().contains("wlan0:name"));
    EXPECT_TRUE(layout().contains("veth1:address"));

    // A service that drops its link loses its rows but its name.
    collector->itemWithKey("veth1")->connectionstatus = -2;
    menu->networkCollectorUpdatedForMode(0);
    EXPECT_TRUE(layout().contains("veth1:name"));
    EXPECT_FALSE(layout().contains("veth1:rates"));
    close();

    // While the menu is closed the rows stand still.
    collector->removeInterface("veth1");
    // An update while closed leaves the rows alone, so the menu still has a row for a service the
    // collector no longer lists.
    menu->networkCollectorUpdatedForMode(0);
    EXPECT_TRUE(menu->itemWithKey("veth1"));
}

TEST_F(NetworkMenuTest, OpeningRefreshesEveryModeAndModeFourDoesNothing) {
    threeServices();
    make();
    EXPECT_TRUE(menu->items().empty()); // nothing before the menu first opens
    open();
    // Opening alone fills the rows, without a sample having to arrive first.
    EXPECT_EQ(menu->items().size(), 3u);
    const int rebuilds = menu->rebuildCount();
    // Mode 4 refreshes nothing, so the rebuild count must stand still.
    menu->networkCollectorUpdatedForMode(4);
    EXPECT_EQ(menu->rebuildCount(), rebuilds);
    close();
}

TEST_F(NetworkMenuTest, LocationsShowFromTwoSetsAndAreSwitchedByTheDaemon) {
    threeServices();
    make();
    open();
    EXPECT_FALSE(layout().contains("location")); // one set
    close();

    // The current set is given as a path whose last part is the key in "Sets". What the user sees
    // is each set's "UserDefinedName", so "/Sets/HOME-1" shows as "Home".
    home.writeFile(kSets, propertyListData(QVariantMap{
                              {"CurrentSet", "/Sets/HOME-1"},
                              {"Sets", QVariantMap{{"HOME-1", QVariantMap{{"UserDefinedName", "Home"}}},
                                                   {"WORK-2", QVariantMap{{"UserDefinedName", "Work"}}}}}}));
    // The file has changed since the menu was made, so the locations are read again before it
    // opens.
    menu->updateLocations();
    open();
    EXPECT_EQ(layout().mid(0, 2), QStringList({"location", "ip"}));
    EXPECT_EQ(menu->locationNames(), QStringList({"Home", "Work"}));
    EXPECT_EQ(menu->locationValue()->text(), "Home");

    // Choosing queues the menu on the daemon client, which asks for the set when it is its turn.
    auto* row = qobject_cast<QWidgetAction*>(menu->locationSubmenu()->actions().at(1));
    ASSERT_TRUE(row);
    auto* button = row->defaultWidget()->findChild<StatInterfaceMenuButton*>();
    ASSERT_TRUE(button);
    // The connection is shared and may have others waiting already, so the test looks for one more
    // and not for a fixed number.
    const int queued = OXTDaemonConnection::sharedServerConnection()->queuedCount();
    button->click();
    // What is kept is the set's key, not the title "Work" on the button. It has to last until the
    // daemon client gets to the menu in its queue.
    EXPECT_EQ(menu->newLocation(), "WORK-2");
    EXPECT_EQ(OXTDaemonConnection::sharedServerConnection()->queuedCount(), queued + 1);
    close();
}

TEST_F(NetworkMenuTest, OneSetOfHistoryGraphsFollowsTheGraphRowUnderThePointer) {
    threeServices();
    make();
    open();
    StatInterfaceNetworkItem* eth = menu->itemWithKey("eth0");
    StatInterfaceNetworkItem* vpn = menu->itemWithKey("0c7d1b9e-5b8f-4a44-9d7e-111111111111");
    // There is a single history item for all services. Highlighting a graph row moves it into that
    // row's submenu and points its graphs at the row's service.
    menu->menuWillHighlightItem(menu->menu(), eth->graphItem());
    EXPECT_TRUE(eth->graphItem()->menu()->actions().contains(menu->historyItem()));
    for (NetworkGraph* graph : menu->historyGraphs())
        EXPECT_EQ(graph->serviceKey(), "eth0");
    EXPECT_TRUE(eth->graphView()->highlighted());

    menu->menuWillHighlightItem(menu->menu(), vpn->graphItem());
    // The item has to leave the old submenu, or two services would show the same graphs.
    EXPECT_FALSE(eth->graphItem()->menu()->actions().contains(menu->historyItem()));
    EXPECT_EQ(vpn->graphItem()->menu()->actions().size(), 2); // header and graphs
    // The graphs are switched to the new service together, but each keeps its own time span: the
    // third one is the week.
    EXPECT_EQ(menu->historyGraphs()[2]->serviceKey(), vpn->key);
    EXPECT_EQ(menu->historyGraphs()[2]->storageMode(), HistoryStorageWeek);
    EXPECT_FALSE(eth->graphView()->highlighted());

    // A row without a title (the name row) leaves the graphs where they are.
    menu->menuWillHighlightItem(menu->menu(), eth->nameItem());
    EXPECT_EQ(menu->historyGraphs()[0]->serviceKey(), vpn->key);
    close();
}

TEST_F(NetworkMenuTest, TheCombinedSummaryFollowsEverySampleAndTheSingleExtraHasNone) {
    threeServices();
    make(true);
    // The rows of a closed menu stand still, but the summary is visible without opening it, so it
    // follows the sample anyway. It adds up the services: 1536 + 2048 = 3584 bytes, or 3.5 KB/s.
    menu->networkCollectorUpdatedForMode(0); // closed
    EXPECT_EQ(menu->combinedDownload()->text(), "3.5 KB/s");
    EXPECT_EQ(menu->combinedUpload()->text(), "1.5 KB/s");
    EXPECT_TRUE(menu->combinedView());
    // Destroyed first, so that the combined and the single menu don't exist side by side.
    menu.reset();

    make(false);
    // Without the combined view its texts are null as well, so code that writes them has to check
    // first.
    EXPECT_FALSE(menu->combinedView());
    EXPECT_FALSE(menu->combinedDownload());
}

TEST_F(NetworkMenuTest, OpeningPollsAndClosingStopsAndTellsTheDaemonEveryTime) {
    // Listens before the first close, or that notification would be missed.
    test::NotificationRecorder recorder({StatInterfaceNetwork::processesStopNotification()});
    make();
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    // The second round shows that closing stops the poller and tells the daemon again, and that
    // opening starts the poller again after a stop.
    for (int round = 1; round <= 2; ++round) {
        open();
        EXPECT_EQ(poller->selector(), "networkProcesses");
        EXPECT_TRUE(poller->enabled());
        menu->menuDidClose(menu->locationSubmenu()); // a submenu closing is not the menu closing
        EXPECT_TRUE(poller->enabled());
        close();
        EXPECT_FALSE(poller->enabled());
        // The notification doesn't have to be there when close() returns, so it is waited for. The
        // total must equal the round, which makes it one for each closing; the submenu's closing
        // adds none.
        ASSERT_TRUE(test::waitUntil([&] { return int(recorder.received.size()) == round; })) << round;
    }
}

TEST_F(NetworkMenuTest, ProcessRowsShowReceivedBytes) {
    make();
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    // The poller hands its list to the notifiers it knows, so the menu's has to be added. Opening
    // then sets the selector under which the menu accepts a list.
    poller->addNotifier(menu->processesNotifier());
    open();
    // The rows keep the order given and aren't sorted by rate. 0 shows as "-"; 100 / 1024 rounds
    // to 0.1; 2000000 / 1048576 = 1.907 shows as 1.91 MB/s. Exactly 1048576 is still 1024.0 KB/s:
    // megabytes begin above it.
    poller->processesCallback(QVariantList{process("firefox", 1536), process("idle", 0),
                                           process("apt", 2000000), process("ssh", 100),
                                           process("curl", 1048576)});
    EXPECT_EQ(rows(), QStringList({"firefox=1.5 KB/s", "idle=-", "apt=1.91 MB/s", "ssh=0.1 KB/s",
                                   "curl=1024.0 KB/s"}));
    // A shorter list empties the rows below it.
    poller->processesCallback(QVariantList{process("only", 1536)});
    // The five rows stay in place. Those past the end of the list are emptied, so no process from
    // the longer list is left behind.
    EXPECT_EQ(rows(), QStringList({"only=1.5 KB/s", "=", "=", "=", "="}));
    // Another menu's list is not this menu's.
    poller->setSelector("cpuProcesses");
    poller->processesCallback(QVariantList{process("cpu hog", 1)});
    EXPECT_EQ(rows()[0], "only=1.5 KB/s");
    // Puts back the selector that opening had set, so that close() finds the poller as this menu
    // left it.
    poller->setSelector(StatInterfaceNetwork::processesSelector());
    close();
}

TEST_F(NetworkMenuTest, TheLauncherRowFollowsItsSetting) {
    make();
    // setBool takes the value first and the key second. The setting shows in the menu after
    // rebuildMenu(), which works without opening the menu.
    OXTPreferences::sharedPrefs()->setBool(true, "ShowLauncher");
    menu->rebuildMenu();
    EXPECT_EQ(layout().mid(layout().size() - 2), QStringList({"processes", "buttons"}));
    OXTPreferences::sharedPrefs()->setBool(false, "ShowLauncher");
    menu->rebuildMenu();
    EXPECT_EQ(layout().last(), "processes");
}

} // namespace
