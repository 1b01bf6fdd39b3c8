// A service's rows: status texts and lights, the order of the rows, icons, addresses copied
// with a click, the dial-up configurations and their choice, and connecting and disconnecting
// through a stand-in NetworkManager on the test's own bus.

#include "NetworkModuleTestSupport.h"

#include "NetworkConnection.h"
#include "NetworkSets.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceNetworkItem.h"
#include "StatInterfaceTextField.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QWidgetAction>

using namespace oxt;
using namespace networktest;

namespace {

const QString kVpn = QStringLiteral("0c7d1b9e-5b8f-4a44-9d7e-222222222222");
const QString kNM = QStringLiteral("org.freedesktop.NetworkManager");

// NetworkManager as the connection control uses it: one VPN profile (kVpn), one modem device
// ("ppp0", disconnected), activation that connects at once, and a list of the calls made.
class FakeNetworkManager : public QDBusVirtualObject {
public:
    // Introspection data stays empty because calls are told apart by member name in handleMessage,
    // not by a declared interface.
    QString introspect(const QString&) const override { return {}; }
    // Dispatches on the member name; the object path matters only for "State", which the modem and
    // the active connection both have. It returns true for every message, which tells Qt that the
    // call has been answered, so each branch has to send its own reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        // The test's own question, answered before the recording below, so that asking for the
        // list doesn't add to it.
        if (member == QLatin1String("Calls")) {
            connection.send(message.createReply(QVariant(_calls)));
            return true;
        }
        // Property reads are left out of the list, which therefore holds only method calls such as
        // ActivateConnection.
        if (member != QLatin1String("Get"))
            _calls << member;
        // An object path has its own D-Bus type, so the string is wrapped; sent as a plain QString
        // it would arrive as a string and not as a path.
        const auto path = [](const QString& p) { return QVariant::fromValue(QDBusObjectPath(p)); };
        const auto fail = [&] {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.NetworkManager.UnknownConnection"),
                                                     QStringLiteral("no such thing")));
        };
        // Any UUID but kVpn gets an error reply. That is how the test's made-up UUID ends up as an
        // Invalid connection.
        if (member == QLatin1String("GetConnectionByUuid")) {
            if (args.value(0).toString() == kVpn)
                connection.send(message.createReply(path(kProfile)));
            else
                fail();
        } else if (member == QLatin1String("GetDeviceByIpIface")) {
            if (args.value(0).toString() == QLatin1String("ppp0"))
                connection.send(message.createReply(path(kModem)));
            else
                fail();
        } else if (member == QLatin1String("ActivateConnection")) {
            // The flag flips before the reply goes out, so a caller that reads ActiveConnections
            // after the reply already finds the connection. There is no activating state in
            // between.
            _active = true;
            connection.send(message.createReply(path(kActive)));
        } else if (member == QLatin1String("DeactivateConnection")) {
            _active = false;
            connection.send(message.createReply());
        } else if (member == QLatin1String("Get")) {
            // A property Get carries the interface name first and the property name second; only
            // the second is looked at.
            const QString name = args.value(1).toString();
            QVariant value;
            if (name == QLatin1String("ActiveConnections"))
                value = QVariant::fromValue(_active ? QList<QDBusObjectPath>{QDBusObjectPath(kActive)}
                                                    : QList<QDBusObjectPath>{});
            else if (name == QLatin1String("Uuid"))
                value = kVpn;
            else if (name == QLatin1String("State") && message.path() == kModem)
                value = 30u; // disconnected
            else if (name == QLatin1String("State"))
                value = 2u; // activated
            // The reply to a Get is a D-Bus variant, hence the extra QDBusVariant around the
            // value. The states above are unsigned because NetworkManager's State properties are.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        } else {
            // Members without a branch of their own get an empty reply, but they have been
            // recorded above all the same.
            connection.send(message.createReply());
        }
        return true;
    }

private:
    const QString kProfile = QStringLiteral("/org/freedesktop/NetworkManager/Settings/7");
    const QString kActive = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/3");
    const QString kModem = QStringLiteral("/org/freedesktop/NetworkManager/Devices/4");
    // Set by ActivateConnection, cleared by DeactivateConnection and read through
    // ActiveConnections. It lives in the child process, so a test sees it only through the bus.
    bool _active = false;
    QStringList _calls;
};

// Asks the bus itself who is registered and sends nothing to the service. A failed query counts as
// "not served".
bool networkManagerServed() {
    const auto reply = QDBusConnection::sessionBus().interface()->isServiceRegistered(kNM);
    return reply.isValid() && reply.value();
}

// The record is kept in the child process, so it is fetched with a blocking call. The interface
// name "test.Fake" is free to choose because handleMessage doesn't check it. The list grows for
// the life of the child: later calls are added to earlier ones.
QStringList networkManagerCalls() {
    QDBusMessage call = QDBusMessage::createMethodCall(kNM, QStringLiteral("/org/freedesktop/NetworkManager"),
                                                       QStringLiteral("test.Fake"), QStringLiteral("Calls"));
    return QDBusConnection::sessionBus().call(call).arguments().value(0).toStringList();
}

class NetworkItemTest : public NetworkModuleTest {
protected:
    void SetUp() override {
        NetworkModuleTest::SetUp();
        qputenv("OXTAL_NETWORKMANAGER_BUS", "session");
    }
    // Waits for the process to end and then for the bus to drop its name. Without the second wait
    // the next test could still see NetworkManager as served, and
    // ConnectAndDisconnectThroughNetworkManager begins by expecting none.
    void TearDown() override {
        if (_nm) {
            _nm->kill();
            _nm->waitForFinished();
            test::waitUntil([] { return !networkManagerServed(); });
        }
        qunsetenv("OXTAL_NETWORKMANAGER_BUS");
        NetworkModuleTest::TearDown();
    }

    // waitForStarted only tells that the process runs. The child claims its name on the bus later,
    // so the name is polled for before a test makes calls to it.
    void startNetworkManager() {
        _nm = test::startChild(QStringLiteral("fakeNetworkManager"));
        _nm->waitForStarted();
        ASSERT_TRUE(test::waitUntil([] { return networkManagerServed(); }));
    }

    // Writes the domain with a second service beside kVpn, so that a test can tell whether
    // changing one service's list keeps the rest.
    static void dialUp(const QVariantList& configurations) {
        ASSERT_TRUE(writeDialUpDomain({{kVpn, configurations}, {QStringLiteral("other"), QVariantList{}}}));
    }
    // An unmarked configuration has no "ConnectByDefault" key at all, rather than a zero. The
    // tests look for the key with contains(), so the difference counts.
    static QVariantMap config(const QString& name, const QString& id, bool marked = false) {
        QVariantMap c{{"UserDefinedName", name}, {"UniqueIdentifier", id}};
        if (marked)
            c.insert("ConnectByDefault", 1);
        return c;
    }

    // Builds a row by hand, without the menu that would own it. The key and status are filled in
    // before the update calls, and updatePPPMenu lists what the domain holds at that moment, so
    // dialUp() has to run before this for configurations to appear.
    std::unique_ptr<StatInterfaceNetworkItem> vpnRow(int status) {
        auto row = std::make_unique<StatInterfaceNetworkItem>();
        row->key = kVpn;
        row->ppp = true;
        row->status = status;
        row->loadPPPMenuWithHardware(QStringLiteral("VPN"));
        row->updateStatus();
        row->updatePPPMenu();
        return row;
    }

    // Collects the titles in menu order from the buttons inside the widget actions. Actions
    // without a widget, such as separators, and widgets without such a button are passed over.
    static QStringList pppMenuTitles(const StatInterfaceNetworkItem& row) {
        QStringList titles;
        for (QAction* action : row.pppMenu()->actions()) {
            auto* item = qobject_cast<QWidgetAction*>(action);
            if (!item || !item->defaultWidget())
                continue;
            if (auto* button = item->defaultWidget()->findChild<StatInterfaceMenuButton*>())
                titles << button->text();
        }
        return titles;
    }

private:
    // Null in the tests that never start NetworkManager; TearDown then skips the killing and the
    // waiting.
    std::unique_ptr<QProcess> _nm;
};

TEST_F(NetworkItemTest, StatusTextsLightsAndButtons) {
    struct Case {
        int status;
        const char* text;
        const char* button; // "" leaves it
        bool connected;
        // 2 for the statuses that count as connected, 1 for those on the way up or down, 0 for the
        // rest.
        int basic;
    };
    // -1 and -2 leave the button's text alone, while 0 and above set it. -3 and 14 lie outside the
    // known statuses and fall back to "Unknown" with "Connect".
    const Case cases[] = {
        {-3, "Unknown", "Connect", false, 0},          {-2, "Not Connected", "", false, 0},
        {-1, "Connected", "", true, 2},                {0, "Not Connected", "Connect", false, 0},
        {1, "Connecting...", "Disconnect", false, 1},    {5, "Authenticating...", "Disconnect", false, 1},
        {7, "Establishing...", "Disconnect", false, 1},  {8, "Connected", "Disconnect", true, 2},
        {9, "Disconnecting...", "Disconnect", false, 1}, {13, "Connecting...", "Disconnect", false, 1},
        {14, "Unknown", "Connect", false, 0},
    };
    for (const Case& c : cases) {
        const NetworkStatusTexts texts = networkStatusTexts(c.status);
        EXPECT_EQ(texts.status, c.text) << c.status;
        EXPECT_EQ(texts.button, c.button) << c.status;
        EXPECT_EQ(networkStatusIsConnected(c.status), c.connected) << c.status;
        EXPECT_EQ(networkBasicStatus(c.status), c.basic) << c.status;
    }
    auto row = vpnRow(5);
    EXPECT_EQ(row->statusValue()->text(), "Authenticating...");
    EXPECT_EQ(row->connectToggleButton()->text(), "Disconnect");
    EXPECT_EQ(row->statusLight(), "stats-label-yellow.tiff");
    row->status = 8;
    row->updateStatus();
    EXPECT_EQ(row->statusLight(), "stats-label-green.tiff");
}

TEST_F(NetworkItemTest, RowsSortConnectedFirstThenBetweenStatesThenByOrder) {
    std::vector<std::unique_ptr<StatInterfaceNetworkItem>> rows;
    // The second number is the row's index, by which the result is read back. 8 and -1 are
    // connected (2, 4), 5 and 9 are between states (1, 5), -2 and 0 are down (0, 3). Inside a
    // group the status value plays no part: 8 precedes -1 because index 2 is below 4.
    for (const auto& [status, index] : {std::pair{-2, 0}, {5, 1}, {8, 2}, {0, 3}, {-1, 4}, {9, 5}}) {
        rows.push_back(std::make_unique<StatInterfaceNetworkItem>());
        rows.back()->status = status;
        rows.back()->index = index;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return StatInterfaceNetworkItem::sortsBefore(*a, *b); });
    QList<int> order;
    for (const auto& row : rows)
        order << row->index;
    EXPECT_EQ(order, QList<int>({2, 4, 1, 5, 0, 3}));
}

TEST_F(NetworkItemTest, Icons) {
    // "Bluetooth" in the service's name, in whatever case, wins over the hardware type: this one
    // would otherwise be "Ethernet" and the next one "Modem".
    EXPECT_EQ(networkIconName("Ethernet", "My BlueTooth PAN"), "BlueTooth");
    EXPECT_EQ(networkIconName("Modem", "BLUETOOTH modem"), "BlueTooth");
    EXPECT_EQ(networkIconName("FireWire", "fw0"), "Firewire");
    EXPECT_EQ(networkIconName("modem", "ppp0"), "Modem");
    EXPECT_EQ(networkIconName("VPN", "Office"), "VPN");
    EXPECT_EQ(networkIconName("AirPort", "Wi-Fi"), "Airport");
    EXPECT_EQ(networkIconName("Ethernet", "eth0"), "Ethernet");
    // An empty type falls back to the Ethernet icon.
    EXPECT_EQ(networkIconName("", "anything"), "Ethernet");
}

TEST_F(NetworkItemTest, AClickOnAnAddressCopiesItAndClosesTheMenu) {
    auto row = std::make_unique<StatInterfaceNetworkItem>();
    // The IPv4 addresses come first and the IPv6 ones after them, so ipItems()[1] below is the
    // IPv6 row.
    row->updateIPs({"192.0.2.10"}, {"2001:db8::10"});
    ASSERT_EQ(row->ipItems().size(), 2);
    QMenu menu;
    menu.addAction(row->nameItem());
    menu.addAction(row->ipItems()[1]);
    // The menu is really shown, since only a visible menu can be seen to close.
    menu.show();
    ASSERT_TRUE(menu.isVisible());
    auto* button = row->ipItems()[1]->defaultWidget()->findChild<StatInterfaceMenuButton*>();
    ASSERT_TRUE(button);
    // click() runs the connected slots before it returns, so the clipboard and the menu can be
    // checked without waiting.
    button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "2001:db8::10");
    EXPECT_FALSE(menu.isVisible());
    // New addresses replace the old rows.
    row->updateIPs({"198.51.100.1"}, {});
    EXPECT_EQ(row->ipAddresses(), QStringList({"198.51.100.1"}));
}

TEST_F(NetworkItemTest, ConfigurationsAreListedAndChosen) {
    // None in the domain: only the toggle row.
    auto bare = vpnRow(0);
    EXPECT_EQ(pppMenuTitles(*bare), QStringList({"Connect"}));
    EXPECT_TRUE(bare->pppConfigItems().empty());

    dialUp({config("A", "ID-A", true), config("B", "ID-B")});
    auto row = vpnRow(8);
    EXPECT_EQ(pppMenuTitles(*row), QStringList({"Disconnect", "VPN Configuration", "Default", "A", "B"}));
    // "Default", A and B. The toggle row and the label are in the menu but not in this list, so
    // index 0 is "Default" and the configurations follow from 1.
    ASSERT_EQ(row->pppConfigItems().size(), 3u);
    EXPECT_EQ(defaultDialUpConfiguration(kVpn).value("UniqueIdentifier"), "ID-A");

    // Choosing B moves the mark: the key is taken out of A and put into B. The domain is read
    // afresh afterwards, so the checks see what was written and not what the row remembers.
    row->pppConfigItems()[2]->select(); // B
    QVariantList list = dialUpDomain().value(kVpn).toList();
    EXPECT_FALSE(list[0].toMap().contains("ConnectByDefault"));
    EXPECT_TRUE(list[1].toMap().value("ConnectByDefault").toBool());
    EXPECT_TRUE(dialUpDomain().contains("other")); // the rest of the domain stays
    // The marked one again: nothing to write.
    EXPECT_FALSE(selectDialUpConfiguration(kVpn, "ID-B"));
    // "Default" clears every mark.
    row->pppConfigItems()[0]->select();
    list = dialUpDomain().value(kVpn).toList();
    EXPECT_FALSE(list[0].toMap().contains("ConnectByDefault"));
    EXPECT_FALSE(list[1].toMap().contains("ConnectByDefault"));
    EXPECT_TRUE(defaultDialUpConfiguration(kVpn).isEmpty());
    // A service without a list is left alone.
    EXPECT_FALSE(selectDialUpConfiguration("missing", "ID-A"));

    // An empty list shows no "Default" and no label; a modem's label says so.
    ASSERT_TRUE(writeDialUpDomain({{kVpn, QVariantList{}}}));
    // The menu follows the domain only when it is updated, so the row is told to read the emptied
    // list.
    row->updatePPPMenu();
    EXPECT_EQ(pppMenuTitles(*row), QStringList({"Disconnect"}));
    auto modem = std::make_unique<StatInterfaceNetworkItem>();
    modem->key = kVpn;
    // The hardware string is what turns the label into "Modem Configuration". No status is set
    // here, and the toggle row reads "Connect".
    modem->loadPPPMenuWithHardware("Modem");
    ASSERT_TRUE(writeDialUpDomain({{kVpn, QVariantList{config("Home", "ID-H")}}}));
    modem->updatePPPMenu();
    EXPECT_EQ(pppMenuTitles(*modem), QStringList({"Connect", "Modem Configuration", "Default", "Home"}));
}

TEST_F(NetworkItemTest, ConnectAndDisconnectThroughNetworkManager) {
    // Without NetworkManager the connection is invalid and the toggle does nothing.
    auto row = vpnRow(0);
    // This part has to come before startNetworkManager(), while nobody owns the service name on
    // the bus.
    EXPECT_EQ(NetworkConnection(kVpn).status(), NetworkConnection::State::Invalid);
    row->toggle();
    EXPECT_EQ(row->connectToggleButton()->text(), "Connect");

    startNetworkManager();
    EXPECT_EQ(NetworkConnection("7a3f0000-0000-4000-8000-000000000000").status(),
              NetworkConnection::State::Invalid);
    EXPECT_EQ(NetworkConnection("ppp0").status(), NetworkConnection::State::Disconnected);
    EXPECT_EQ(NetworkConnection(kVpn).status(), NetworkConnection::State::Disconnected);
    row->toggle();
    EXPECT_EQ(row->connectToggleButton()->text(), "Disconnect");
    EXPECT_TRUE(networkManagerCalls().contains("ActivateConnection"));
    EXPECT_EQ(NetworkConnection(kVpn).status(), NetworkConnection::State::Connected);
    row->toggle();
    EXPECT_EQ(row->connectToggleButton()->text(), "Connect");
    EXPECT_TRUE(networkManagerCalls().contains("DeactivateConnection"));
    EXPECT_EQ(NetworkConnection(kVpn).status(), NetworkConnection::State::Disconnected);
}

} // namespace

// The body of the child process that startNetworkManager launches by this name.
OXT_TEST_CHILD(fakeNetworkManager) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeNetworkManager object;
    // The object is registered before the name is claimed: the parent takes the name as the sign
    // that calls will be answered. SubPath also brings in the calls to the paths below this one,
    // such as the profile, the active connection and the modem.
    bus.registerVirtualObject(QStringLiteral("/org/freedesktop/NetworkManager"), &object,
                              QDBusConnection::SubPath);
    // Fails when the name can't be claimed; the child then ends with 1 instead of serving.
    if (!bus.registerService(kNM))
        return 1;
    // Serves calls until TearDown kills the process.
    return QCoreApplication::exec();
}
