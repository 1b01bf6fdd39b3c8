/*
 * Builds and refreshes the menu rows of one network service: name and status, rates with a totals
 * submenu, graph, speed, connected time and one row per address. The constructor makes the fixed
 * rows; loadPPPMenuWithHardware then adds a connect submenu, which updatePPPMenu fills from the
 * stored dial-up settings. Choosing a configuration there only moves a mark in those settings, and
 * toggle later reads the mark when it starts a connection. The numeric status drives the texts,
 * the light and the sort order, so the free functions that interpret it have to agree with one
 * another.
 */
#include "StatInterfaceNetworkItem.h"

#include "NetworkConnection.h"
#include "NetworkGraph.h"
#include "NetworkSets.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"
#include "TLVImage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

namespace OXT_NS {

namespace {

const QString kItemTable = QStringLiteral("network");
// The frames in the constructor are laid out for this width with a margin of 14 at each side: the
// icon starts at 14, and the right-hand figures end at 110 + 101 = 211 = 225 - 14. A change here
// means moving those frames too.
constexpr int kItemRowWidth = 225;
constexpr int kPPPWidth = 150;
// Keys inside one stored configuration. The mark is removed, not set to false, when a
// configuration stops being the default.
const QString kConnectByDefault = QStringLiteral("ConnectByDefault");
const QString kUniqueIdentifier = QStringLiteral("UniqueIdentifier");

// The keys are the English wordings themselves, so rewording one here needs the same change in the
// table.
QString itemText(const QString& key) {
    return OXTLocalizedString(key, QString(), kItemTable);
}

// The Qt parent owns the field, so the returned pointer is only borrowed and lives as long as the
// row view.
StatInterfaceTextField* addField(QWidget* parent, const QRect& frame, bool bold,
                                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                                 const QString& text = QString()) {
    auto* field = new StatInterfaceTextField(parent);
    field->setGeometry(frame);
    field->setAlignment(alignment);
    QFont font = field->font();
    font.setBold(bold);
    field->setFont(font);
    field->setStringValue(text);
    return field;
}

// A row view of the menu's width and `height`, its texts in the rows' font.
std::unique_ptr<StatInterfaceView> rowView(int height, int width = kItemRowWidth) {
    return std::make_unique<StatInterfaceView>(QRect(0, 0, width, height));
}

// Closes every menu that shows `item`, and the menus those hang from.
void closeMenusHolding(QAction* item) {
    // Callers may pass an action that is in no menu yet, or none at all; both end without closing
    // anything.
    if (!item)
        return;
    for (QObject* object : item->associatedObjects()) {
        QMenu* menu = qobject_cast<QMenu*>(object);
        // Climbs from the menu to the one whose row opens it, through the menu's own action. For a
        // configuration row this closes the connect submenu, then the menu holding the name row. A
        // top menu's action sits in no other menu, so parentMenu stays null and the loop ends.
        while (menu) {
            menu->close();
            QAction* parentAction = menu->menuAction();
            QMenu* parentMenu = nullptr;
            if (parentAction)
                for (QObject* holder : parentAction->associatedObjects())
                    if ((parentMenu = qobject_cast<QMenu*>(holder)))
                        break;
            menu = parentMenu;
        }
    }
}

// A service that is absent, or whose value is no list, gives an empty list, so the loops over it
// simply do nothing.
QVariantList configurationsOf(const QVariantMap& domain, const QString& service) {
    return domain.value(service).toList();
}

} // namespace

// Gives the status wording and the label of the connect button for that state. An empty button
// text means there is nothing to offer, and updateStatus then leaves the button's label as it is.
NetworkStatusTexts networkStatusTexts(int status) {
    switch (status) {
    case -2:
        return {itemText(QStringLiteral("Not Connected")), QString()};
    case -1:
        return {itemText(QStringLiteral("Connected")), QString()};
    case 0:
        return {itemText(QStringLiteral("Not Connected")), itemText(QStringLiteral("Connect"))};
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 13:
        return {itemText(QStringLiteral("Connecting...")), itemText(QStringLiteral("Disconnect"))};
    case 5:
        return {itemText(QStringLiteral("Authenticating...")), itemText(QStringLiteral("Disconnect"))};
    case 7:
        return {itemText(QStringLiteral("Establishing...")), itemText(QStringLiteral("Disconnect"))};
    case 8:
        return {itemText(QStringLiteral("Connected")), itemText(QStringLiteral("Disconnect"))};
    case 9:
    case 10:
    case 11:
    case 12:
        return {itemText(QStringLiteral("Disconnecting...")), itemText(QStringLiteral("Disconnect"))};
    // A value outside the table still offers Connect, in line with networkBasicStatus, which ranks
    // it with the disconnected ones.
    default:
        return {itemText(QStringLiteral("Unknown")), itemText(QStringLiteral("Connect"))};
    }
}

bool networkStatusIsConnected(int status) {
    return status == -1 || status == 8;
}

// Folds the detailed status into three ranks for sorting: 2 connected, 1 on the way up or down, 0
// everything else. So 8 and -1 give 2, 5 and 10 give 1, and -2, 0 or an unknown 14 give 0.
int networkBasicStatus(int status) {
    if (networkStatusIsConnected(status))
        return 2;
    // The gap at 8 is deliberate: that value is connected and has already returned above.
    if ((status >= 1 && status <= 7) || (status >= 9 && status <= 13))
        return 1;
    return 0;
}

// The service name is tested before the hardware, so a modem service with "bluetooth" in its name
// gets the Bluetooth icon. Hardware words match whole and without regard to case, and an unknown
// one falls back to Ethernet.
QString networkIconName(const QString& hardware, const QString& name) {
    if (name.contains(QLatin1String("bluetooth"), Qt::CaseInsensitive))
        return QStringLiteral("BlueTooth");
    const auto is = [&](const char* word) {
        return hardware.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    if (is("firewire"))
        return QStringLiteral("Firewire");
    if (is("modem"))
        return QStringLiteral("Modem");
    if (is("vpn"))
        return QStringLiteral("VPN");
    if (is("airport"))
        return QStringLiteral("Airport");
    return QStringLiteral("Ethernet");
}

// Makes one configuration the service's default by marking it and unmarking its siblings. With A
// marked, choosing B removes A's mark, sets B's and writes; an empty identifier unmarks them all,
// which is how the "Default" row works. False means that nothing was changed or that the write
// reported failure.
bool selectDialUpConfiguration(const QString& service, const QString& uniqueIdentifier) {
    const QVariantMap domain = dialUpDomain();
    if (domain.isEmpty() || !domain.contains(service))
        return false;
    QVariantList rebuilt;
    for (const QVariant& entry : configurationsOf(domain, service)) {
        QVariantMap configuration = entry.toMap();
        // Without the test for empty, a configuration that has no identifier would match the empty
        // one and be marked.
        if (!uniqueIdentifier.isEmpty() &&
            configuration.value(kUniqueIdentifier).toString() == uniqueIdentifier)
            configuration.insert(kConnectByDefault, true);
        else
            configuration.remove(kConnectByDefault);
        rebuilt.append(configuration);
    }
    // The whole domain is copied and one entry replaced, so the other services' settings are
    // written back untouched.
    QVariantMap changed = domain;
    changed.insert(service, rebuilt);
    // An unchanged choice is not written again.
    if (changed == domain)
        return false;
    return writeDialUpDomain(changed);
}

// Returns the first configuration whose mark reads as 1, which a stored true does as well. If none
// is marked the map is empty, and toggle passes that empty map on to the connection.
QVariantMap defaultDialUpConfiguration(const QString& service) {
    for (const QVariant& entry : configurationsOf(dialUpDomain(), service)) {
        const QVariantMap configuration = entry.toMap();
        const QVariant mark = configuration.value(kConnectByDefault);
        bool ok = false;
        if (mark.toLongLong(&ok) == 1 && ok)
            return configuration;
    }
    return {};
}

// ---- StatInterfacePPPConfigItem -------------------------------------------------------------

StatInterfacePPPConfigItem::StatInterfacePPPConfigItem(const QString& title) {
    _menuitem = OXTMenuItemUtilities::sharedUtilities()->buttonItemWithTitle(
        title, this, [this] { select(); }, kPPPWidth);
}

StatInterfacePPPConfigItem::~StatInterfacePPPConfigItem() = default;

// Uses the interface and key that updatePPPMenu sets after construction. The "Default" row keeps
// its key empty, so choosing it clears every mark of the service.
void StatInterfacePPPConfigItem::select() {
    closeMenusHolding(_menuitem.get());
    selectDialUpConfiguration(interface, key);
}

// ---- StatInterfaceNetworkItem ---------------------------------------------------------------

StatInterfaceNetworkItem::StatInterfaceNetworkItem()
    : _bandwidthMenu(std::make_unique<QMenu>()), _graphMenu(std::make_unique<QMenu>()) {
    // Each row is built as a view held by a local unique_ptr and moved into its menu item near the
    // end. The raw view and field pointers stay usable after the move; the locals do not, so all
    // layout through them has to come first.
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    // The name row: icon, name, status text, status light.
    auto name = rowView(20);
    _nameView = name.get();
    _icon = new QLabel(_nameView);
    _icon->setGeometry(14, 2, 16, 16);
    _icon->setScaledContents(true);
    _nameValue = addField(_nameView, QRect(34, 2, 100, 16), true);
    _statusValue = addField(_nameView, QRect(134, 2, 64, 16), false, right);
    _connectionStatusIcon = new QLabel(_nameView);
    _connectionStatusIcon->setGeometry(201, 5, 10, 10);
    _connectionStatusIcon->setScaledContents(true);
    _nameView->followRightEdge(_connectionStatusIcon);

    // The rates row, with totals and peaks in its submenu.
    auto bandwidth = rowView(30);
    _bandwidthView = bandwidth.get();
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    auto* download = addField(_bandwidthView, QRect(34, 0, 80, 15), false, left, QStringLiteral("Download:"));
    auto* upload = addField(_bandwidthView, QRect(34, 15, 80, 15), false, left, QStringLiteral("Upload:"));
    _downloadValue = addField(_bandwidthView, QRect(110, 0, 101, 15), true, right);
    _uploadValue = addField(_bandwidthView, QRect(110, 15, 101, 15), true, right);

    auto sub = rowView(66, 200);
    // This view is 200 wide with margins of 15: the totals end at 95 + 90 = 185, and so does the
    // upload peak at 123 + 62.
    StatInterfaceView* subView = sub.get();
    addField(subView, QRect(15, 3, 90, 15), true, left, QStringLiteral("Totals"));
    auto* totalDownload = addField(subView, QRect(15, 18, 90, 15), false, left, QStringLiteral("Download:"));
    _totalDownloadValue = addField(subView, QRect(95, 18, 90, 15), true, right);
    auto* totalUpload = addField(subView, QRect(15, 33, 90, 15), false, left, QStringLiteral("Upload:"));
    _totalUploadValue = addField(subView, QRect(95, 33, 90, 15), true, right);
    addField(subView, QRect(15, 48, 90, 15), false, left, QStringLiteral("Peak:"));
    _peakDownloadValue = addField(subView, QRect(60, 48, 62, 15), true, right);
    _peakUploadValue = addField(subView, QRect(123, 48, 62, 15), true, right);
    applyRowFonts(subView);
    subView->addLine(totalDownload, _totalDownloadValue);
    subView->addLine(totalUpload, _totalUploadValue);
    // The two peaks share a line: the upload at the right margin, the download just before it.
    subView->addLine(_peakDownloadValue, _peakUploadValue);
    subView->localizeWithBundle(kItemTable);

    // The small graph, with the shared history graphs in its submenu.
    auto graphRow = rowView(48);
    _graphView = graphRow.get();
    _graph = new NetworkGraph(QRect(15, 2, 195, 44), _graphView);
    _graph->setPreconverted(true);

    auto speed = rowView(15);
    auto* speedLabel = addField(speed.get(), QRect(34, 0, 80, 15), false, left, QStringLiteral("Speed:"));
    _speedValue = addField(speed.get(), QRect(110, 0, 101, 15), true, right);
    auto time = rowView(15);
    auto* timeLabel = addField(time.get(), QRect(34, 0, 80, 15), false, left, QStringLiteral("Connected:"));
    _timeValue = addField(time.get(), QRect(110, 0, 101, 15), true, right);

    for (StatInterfaceView* view : {_nameView, _bandwidthView, _graphView, speed.get(), time.get()})
        applyRowFonts(view);
    // The name takes what the status leaves; each figure shows whole beside its caption.
    _nameView->addLine(_nameValue, _statusValue);
    _bandwidthView->addLine(download, _downloadValue);
    _bandwidthView->addLine(upload, _uploadValue);
    speed->addLine(speedLabel, _speedValue);
    time->addLine(timeLabel, _timeValue);
    for (StatInterfaceView* view : {_nameView, _bandwidthView, _graphView, speed.get(), time.get()})
        view->localizeWithBundle(kItemTable);
    // Only rows that open a submenu light up under the pointer; the name row joins them when it
    // gets its connect submenu.
    _bandwidthView->setHighlightable(true);
    _graphView->setHighlightable(true);

    // From here on the local pointers are empty. The speed and time views have no member pointing
    // to them, so any further setup of theirs belongs above.
    _nameItem = utilities->menuitemWithView(std::move(name));
    _bandwidthItem = utilities->menuitemWithView(std::move(bandwidth));
    _graphItem = utilities->menuitemWithView(std::move(graphRow));
    _speedItem = utilities->menuitemWithView(std::move(speed));
    _timeItem = utilities->menuitemWithView(std::move(time));

    _graphItem->setMenu(_graphMenu.get());
    // Lets code that has only the row's action find the service it belongs to. The pointer is
    // stored as a plain QObject*, the type to ask the variant for.
    _graphItem->setData(QVariant::fromValue(static_cast<QObject*>(this)));
    // Adding an action to a menu does not hand over ownership. The unique_ptr lets go here and the
    // next line makes the menu the parent, which then deletes the action; without that it would
    // leak.
    _bandwidthMenu->addAction(utilities->menuitemWithView(std::move(sub)).release());
    _bandwidthMenu->actions().constFirst()->setParent(_bandwidthMenu.get());
    _bandwidthItem->setMenu(_bandwidthMenu.get());
}

StatInterfaceNetworkItem::~StatInterfaceNetworkItem() {
    // Cuts the submenu's signals to this object first, so that a menu closing or going away during
    // destruction cannot call back into members that are already gone.
    if (_pppMenu)
        QObject::disconnect(_pppMenu.get(), nullptr, this, nullptr);
    // The items go before the submenus they point to.
    _nameItem.reset();
    _bandwidthItem.reset();
    _graphItem.reset();
}

// Keeps the chosen icon name as well as showing the picture.
void StatInterfaceNetworkItem::loadIconWithHardware(const QString& hardware, const QString& name) {
    _iconName = networkIconName(hardware, name);
    _icon->setPixmap(QPixmap::fromImage(OXTPreferences::sharedPrefs()->networkIconNamed(_iconName)));
}

// Gives the name row its connect submenu. Key and status must be set before the call, since the
// connection is made for that key and the first button label depends on being connected. The menu
// stays empty until updatePPPMenu runs; without this call updatePPPMenu and toggle do nothing.
void StatInterfaceNetworkItem::loadPPPMenuWithHardware(const QString& hardware) {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    _pppConnection = std::make_unique<NetworkConnection>(key);
    _pppMenu = std::make_unique<QMenu>();
    setMenuDelegate(_pppMenu.get(), this, this);
    _connectToggleItem = utilities->buttonItemWithTitle(
        itemText(isConnected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect")), this,
        [this] { toggle(); }, &_connectToggleButton, kPPPWidth);
    _configItem = utilities->buttonItemWithTitle(itemText(hardware == QLatin1String("VPN")
                                                              ? QStringLiteral("VPN Configuration")
                                                              : QStringLiteral("Modem Configuration")),
                                                 kPPPWidth);
    _pppConfigItems.clear();
    _nameItem->setMenu(_pppMenu.get());
    _nameView->setHighlightable(true);
}

// Refills the connect submenu from the settings as stored now. The toggle row and the heading are
// kept and put back in order, while fillers and configuration rows are made anew, so pointers to
// the old ones must not be held across a call.
void StatInterfaceNetworkItem::updatePPPMenu() {
    if (!_pppMenu)
        return;
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    const auto actions = _pppMenu->actions();
    for (QAction* action : actions)
        _pppMenu->removeAction(action);
    _pppFillers.clear();
    _pppConfigItems.clear();

    const QVariantList configurations = dialUpDomain().value(key).toList();
    if (!configurations.isEmpty()) {
        // This row gets no key, which later reads as "no configuration marked".
        auto entry = std::make_unique<StatInterfacePPPConfigItem>(itemText(QStringLiteral("Default")));
        entry->interface = key;
        _pppConfigItems.push_back(std::move(entry));
        for (const QVariant& value : configurations) {
            const QVariantMap configuration = value.toMap();
            auto item = std::make_unique<StatInterfacePPPConfigItem>(
                configuration.value(QStringLiteral("UserDefinedName")).toString());
            item->key = configuration.value(kUniqueIdentifier).toString();
            item->interface = key;
            _pppConfigItems.push_back(std::move(item));
        }
    }
    // The menu only refers to its fillers; _pppFillers owns them and has to keep them for as long
    // as they are shown.
    const auto filler = [&](int height) {
        _pppFillers.push_back(utilities->fillerItemWithHeight(height));
        _pppMenu->addAction(_pppFillers.back().get());
    };
    filler(3);
    _pppMenu->addAction(_connectToggleItem.get());
    filler(2);
    // With configurations A and B the menu reads: toggle, separator, heading, Default, A, B, with
    // fillers between the groups. With none stored, only the toggle and its fillers appear.
    if (!_pppConfigItems.empty()) {
        _pppFillers.push_back(utilities->spacerWithWidth(kPPPWidth));
        _pppMenu->addAction(_pppFillers.back().get());
        _pppMenu->addAction(_configItem.get());
        filler(2);
        for (const auto& entry : _pppConfigItems)
            _pppMenu->addAction(entry->menuitem());
    }
    filler(3);
}

// Starts or stops the connection according to the state the connection object reports, not the
// status field, which may lag behind. The button is relabelled at once, ahead of the outcome; the
// next updateStatus sets it from the real status.
void StatInterfaceNetworkItem::toggle() {
    if (!_pppConnection)
        return;
    switch (_pppConnection->status()) {
    case NetworkConnection::State::Invalid:
        return;
    case NetworkConnection::State::Disconnected:
        if (_connectToggleButton)
            _connectToggleButton->setText(itemText(QStringLiteral("Disconnect")));
        _pppConnection->start(defaultDialUpConfiguration(key), true);
        break;
    // Every state other than invalid or disconnected lands here, so a click while still connecting
    // cancels the attempt.
    default:
        if (_connectToggleButton)
            _connectToggleButton->setText(itemText(QStringLiteral("Connect")));
        _pppConnection->stop(true);
        break;
    }
    if (_pppMenu)
        _pppMenu->close();
}

// Shows the current status field, so it has to be called after each change to it.
void StatInterfaceNetworkItem::updateStatus() {
    const NetworkStatusTexts texts = networkStatusTexts(status);
    _statusValue->setStringValue(texts.status);
    // The button exists only once the connect submenu has been loaded, and a status with no button
    // text leaves its label alone.
    if (_connectToggleButton && !texts.button.isEmpty())
        _connectToggleButton->setText(texts.button);
    // There are just two lights: a service still connecting shows yellow, the same as a
    // disconnected one.
    _statusLight =
        isConnected() ? QStringLiteral("stats-label-green.tiff") : QStringLiteral("stats-label-yellow.tiff");
    _connectionStatusIcon->setPixmap(QPixmap::fromImage(imageNamed(_statusLight)));
}

// A strict ordering fit for sorting: higher basic status first, then lower index. A connected
// service (2) with index 5 comes before a connecting one (1) with index 0; two connected ones go
// by index.
bool StatInterfaceNetworkItem::sortsBefore(const StatInterfaceNetworkItem& a,
                                           const StatInterfaceNetworkItem& b) {
    if (a.basicStatus() != b.basicStatus())
        return a.basicStatus() > b.basicStatus();
    return a.index < b.index;
}

// Replaces all address rows, IPv4 first. The old rows are destroyed, so pointers taken from
// ipItems before the call are no longer valid. Two empty lists leave no rows.
void StatInterfaceNetworkItem::updateIPs(const QStringList& v4, const QStringList& v6) {
    _ipItems.clear();
    for (const QString& address : v4 + v6) {
        // The address is captured by value because the joined list is gone by the time the row is
        // clicked.
        _ipItems.push_back(OXTMenuItemUtilities::sharedUtilities()->buttonItemWithTitle(
            address, this, [this, address] { copyIP(address); }, kItemRowWidth));
    }
}

// The pointers are borrowed; the rows stay owned by this object until the next updateIPs.
QList<QWidgetAction*> StatInterfaceNetworkItem::ipItems() const {
    QList<QWidgetAction*> items;
    for (const auto& item : _ipItems)
        items.append(item.get());
    return items;
}

// Reads the addresses back from the row buttons, so the result is what the menu shows; a row
// without such a button is skipped.
QStringList StatInterfaceNetworkItem::ipAddresses() const {
    QStringList addresses;
    for (const auto& item : _ipItems)
        if (auto* button = item->defaultWidget()->findChild<StatInterfaceMenuButton*>())
            addresses.append(button->text());
    return addresses;
}

void StatInterfaceNetworkItem::copyIP(const QString& address) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(address);
    // The menu to close is found through the name row, not through the address row that was
    // clicked.
    closeMenusHolding(_nameItem.get());
}

void StatInterfaceNetworkItem::menuWillHighlightItem(QMenu* menu, QAction* item) {
    highlightMenuItem(menu, item);
}

// Passing no item clears the highlight, so the submenu does not open next time with the old row
// still lit.
void StatInterfaceNetworkItem::menuDidClose(QMenu* menu) {
    highlightMenuItem(menu, nullptr);
}

} // namespace OXT_NS
