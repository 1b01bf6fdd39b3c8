/*
 * Turns the running receive and send counters of the network interfaces into download and upload
 * rates, one item per configured service, and keeps them as live, hour, day and week history.
 * refreshFromStore() builds the item list from the system configuration and names the interface
 * behind each service; updateStats() then matches counters to items by that name on every tick.
 * setup() has to run before ticks record anything, because both paths stop while _stats is unset.
 * Items are marked temporary instead of being deleted, so history can be loaded for a service that
 * is not configured now and is picked up again when it returns. Period averages go to an id table
 * and an item table, and startHistory() reads them back in the background.
 */
#include "NetworkStatCollector.h"

#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "ItemHistory.h"
#include "NotificationCenter.h"
#include "ProcessorStats.h"
#include "ReloadedHistory.h"

#include <cmath>

namespace OXT_NS {

namespace {

double networkNow() {
    return Clock::sharedClock()->now();
}

// The order matters: sampleFromStorage() reads the averages by position, means[0] as download and
// means[1] as upload.
const std::vector<HistoryValue<networkhistory>>& rateValues() {
    static const std::vector<HistoryValue<networkhistory>> values{
        {QLatin1String("download"), &networkhistory::download},
        {QLatin1String("upload"), &networkhistory::upload},
    };
    return values;
}

// A rate measured from two counters: none when there was no earlier counter, when the counter
// went back (the interface was reset or is missing now) or when the quotient is not a number.
double rateBetween(double previous, double current, double seconds) {
    // updateStats() stores counters of 0 for an item without an interface, so the first tick after
    // a reconnect ends here. Without this test the whole counter would show up as one huge rate.
    if (previous == 0)
        return 0;
    // Counters of 1000 and then 4000, taken 2 seconds apart, give 1500 per second. A counter that
    // fell from 4000 to 0 gives a negative quotient, which becomes 0 below.
    const double rate = (current - previous) / seconds;
    return std::isfinite(rate) && rate > 0 ? rate : 0;
}

// One flag for the whole process, shared by the static setter and getter of the collector; it
// starts as false.
bool& daemonFlag() {
    static bool daemon = false;
    return daemon;
}

} // namespace

// ---- NetworkStatCollectorItem ---------------------------------------------------------------

NetworkStatCollectorItem::NetworkStatCollectorItem(QString key) : _key(std::move(key)) {}

// Takes running counters, not rates. The rate comes from the difference to the newest record in
// _totals, so that record has to be read before the new counters are added at the end. A
// counterSource of 0 means that no interface is known for this tick.
void NetworkStatCollectorItem::addSampleWithDownload(double download, double upload, double time,
                                                     double identifier, int counterSource) {
    networkhistory previous = _totals.recordAtIndex(0);
    // Counters of another interface under the same name began again at 0: no rate from them.
    if (counterSource != _counterSource && counterSource != 0 && _counterSource != 0)
        previous.download = previous.upload = 0;
    // A source of 0 is remembered too. After such a tick the source test above lets the next
    // interface pass, but the counters stored with the gap are 0, so rateBetween() still gives no
    // rate.
    _counterSource = counterSource;
    // Ticks closer than half a second (a late timer and a prompt one) measure over half a second.
    const double seconds = std::max(time - previous.time, 0.5);
    const double rd = rateBetween(previous.download, download, seconds);
    const double ru = rateBetween(previous.upload, upload, seconds);

    // Straight into the live buffer, as addSample would store the same record.
    networkhistory live;
    live.download = rd;
    live.upload = ru;
    live.time = time;
    live.empty = 0;
    // The number is handed over beside the record, as live.sampleID is not set here.
    storeIfNewer(buffer(HistoryStorageLive), live, identifier);
    // Peaks follow the measured live rates only; rows that arrive through addSample() do not raise
    // them.
    if (rd > _peakDownload)
        _peakDownload = rd;
    if (ru > _peakUpload)
        _peakUpload = ru;

    // The raw counters are kept apart from the rates and become "previous" on the next tick. They
    // are added even when both are 0, which is what makes the next rate start afresh.
    networkhistory totals;
    totals.download = download;
    totals.upload = upload;
    totals.sampleID = identifier;
    totals.time = time;
    totals.empty = 0;
    _totals.addRecord(totals);
}

// The newest raw counter, not a sum over the history: it reads 0 after a tick in which the item
// had no counters.
double NetworkStatCollectorItem::totalDownload() const {
    return _totals.recordAtIndex(0).download;
}

double NetworkStatCollectorItem::totalUpload() const {
    return _totals.recordAtIndex(0).upload;
}

const HistoryBuffer<networkhistory>& NetworkStatCollectorItem::storageForType(int type) const {
    return storageOfType(type, _live, _hour, _day, _week);
}

// Takes rates that are already worked out, from a stored row or a period average. A missing key
// reads as 0, and the entry is marked as measured whatever the sample says, so callers have to
// leave out gaps themselves.
void NetworkStatCollectorItem::addSample(const HistorySample& sample, int storageType) {
    networkhistory entry;
    entry.download = sample.value(QStringLiteral("download")).toDouble();
    entry.upload = sample.value(QStringLiteral("upload")).toDouble();
    entry.time = sample.value(QStringLiteral("time")).toDouble();
    entry.empty = 0;
    storeIfNewer(buffer(storageType), entry, sample.value(QStringLiteral("sample")).toDouble());
}

networkhistory NetworkStatCollectorItem::sampleAtIndex(int index, int type) const {
    return storageForType(type).recordAtIndex(index);
}

networkhistory NetworkStatCollectorItem::sampleWithIdentifier(double identifier, int type) const {
    return storageForType(type).recordWithIdentifier(identifier);
}

// Averages the stored rates over the window. The result carries the key as "uuid", by which
// addItemRow() finds the item again, but no sample number; addPeriodItems() adds that later.
std::optional<HistorySample> NetworkStatCollectorItem::sampleFromStorage(int storageType, int window,
                                                                         int minimum, double) {
    const double time = networkNow();
    const HistoryAverage average =
        historyAverage(storageForType(storageType), rateValues(), window, minimum, true, time);
    return HistorySample{{QStringLiteral("download"), average.means[0]},
                         {QStringLiteral("upload"), average.means[1]},
                         {QStringLiteral("time"), time},
                         {QStringLiteral("uuid"), _key}};
}

void NetworkStatCollectorItem::clearStorageForType(int type) {
    buffer(type).clear();
}

// Replaces seconds since start by seconds since 1970, in place. With an uptime of 5000.7, a
// connect time of 4400 and a clock at 1000000, the result is 1000000 - (5000 - 4400) = 999400.
// Call it once per fresh value: on a second call the converted time would exceed the uptime and be
// reset to 0.
void NetworkStatCollectorItem::loadConnectTime() {
    const double connectTime = connectiontime;
    const std::optional<double> uptime = readUptime();
    // Without the time since start, or with a start that has not happened yet, the moment of
    // connection is not known; seconds after start are no time since 1970.
    if (!uptime || connectTime <= 0 || connectTime > std::floor(*uptime)) {
        connectiontime = 0;
        return;
    }
    // The same floor is used in the test above, so the difference cannot be negative and the
    // connection is never dated later than now.
    connectiontime = networkNow() - (std::floor(*uptime) - connectTime);
}

// ---- NetworkStatCollector -------------------------------------------------------------------

NetworkStatCollector* NetworkStatCollector::sharedNetworkCollector() {
    // The collector unregisters from the configuration reader when it goes: the reader's place
    // must be made first, so that at exit it is destroyed after the collector's.
    NetworkStats::reserveShared();
    return SharedCollector<NetworkStatCollector>::instance();
}

void NetworkStatCollector::cleanupShared() {
    SharedCollector<NetworkStatCollector>::release();
}

// Read anew by each refreshFromStore(), so a change shows in the item list only after the next
// refresh.
void NetworkStatCollector::setDaemonBuild(bool daemon) {
    daemonFlag() = daemon;
}

bool NetworkStatCollector::daemonBuild() {
    return daemonFlag();
}

// Ticks raise the number before using it, so counting from here the first live sample gets number
// 2.
NetworkStatCollector::NetworkStatCollector() {
    historyIDNow = 1;
}

void NetworkStatCollector::setup() {
    _stats = NetworkStats::sharedNetworkStats();
    // The items are refreshed before the notification goes out, so observers that read them in
    // response find the new configuration. The collector's address is also the key by which the
    // destructor takes the handler off again.
    _stats->setChangeHandler(this, [this] {
        getInterfaceTypes();
        NotificationCenter::defaultCenter()->postNotification(QStringLiteral("NETWORK_SETUP_CHANGED"));
    });
    // The handler runs on changes only; this call fills the list with the configuration as it
    // stands.
    getInterfaceTypes();
}

NetworkStatCollector::~NetworkStatCollector() {
    // No change of the configuration may reach a collector that is gone.
    if (_stats)
        _stats->clearChangeHandler(this);
}

// The index is filled lazily: _indexedItems counts how many entries of _items are already in the
// map. With three indexed and a fourth appended, the next call adds just the fourth. This relies
// on _items growing at its end only; removing or reordering entries would leave the map and the
// count wrong. The pointers survive growth of the vector because each item is allocated on its
// own. An unknown key gives null.
NetworkStatCollectorItem* NetworkStatCollector::itemForKey(const QString& key) const {
    for (; _indexedItems < _items.size(); ++_indexedItems) {
        NetworkStatCollectorItem* item = _items[_indexedItems].get();
        if (!_itemsByKey.contains(item->key())) // the first of a key, as a walk would find it
            _itemsByKey.insert(item->key(), item);
    }
    return _itemsByKey.value(key);
}

// With temporary set, finds an item of either kind and creates a temporary one if there is none,
// so the result is not null. Without it, a temporary item counts as missing and the result is
// null.
NetworkStatCollectorItem* NetworkStatCollector::itemWithKey(const QString& key, bool temporary) {
    NetworkStatCollectorItem* item = itemForKey(key);
    if (item && (temporary || !item->temporary()))
        return item;
    if (!temporary)
        return nullptr;
    item = createWithUUID(key);
    item->setTemporary(true);
    return item;
}

// A temporary item of the same key is taken over rather than doubled, which keeps the history
// already loaded into it.
NetworkStatCollectorItem* NetworkStatCollector::createWithUUID(const QString& key) {
    if (NetworkStatCollectorItem* item = itemForKey(key)) {
        item->setTemporary(false);
        return item;
    }
    _items.push_back(std::make_unique<NetworkStatCollectorItem>(key));
    return _items.back().get();
}

// Marks the item as gone but leaves it in _items: its history stays available, and the index used
// by itemForKey() stays valid.
void NetworkStatCollector::removeInterface(const QString& key) {
    if (NetworkStatCollectorItem* item = itemForKey(key)) {
        item->exists = false;
        item->setTemporary(true);
    }
}

void NetworkStatCollector::getInterfaceTypes() {
    if (_stats)
        refreshFromStore(_stats->store());
}

void NetworkStatCollector::refreshFromStore(const NetworkStore& store) {
    // Without the global entry there is no service order to go by, so the function leaves before
    // anything is marked and the last known list stays in force.
    const auto global = store.value(QStringLiteral("Setup:/Network/Global/IPv4"));
    if (!global)
        return;
    // Mark and sweep: every item is first taken as gone, and the loop below revives those whose
    // service is still listed. What is not revived stays temporary and gets no counters in
    // updateStats().
    for (const auto& item : _items) {
        item->exists = false;
        item->setTemporary(true);
    }
    const bool daemon = daemonBuild();
    const double refreshed = networkNow();
    auto entry = [&store](const QString& format, const QString& argument) {
        return store.value(format.arg(argument));
    };
    // The flag tells whether the state entry exists at all, which is different from an entry with
    // an empty address list; the daemon's test below uses the flag.
    auto addresses = [&](const QString& format, const QString& id) -> std::pair<bool, QStringList> {
        const auto state = entry(format, id);
        if (!state)
            return {false, {}};
        return {true, state->value(QStringLiteral("Addresses")).toStringList()};
    };

    // Counts the services that are kept, not the places in the order. If the second of three
    // services has no interface entry, the first gets 0 and the third gets 1.
    qint32 index = 0;
    const QStringList order = global->value(QStringLiteral("ServiceOrder")).toStringList();
    for (const QString& id : order) {
        const auto interface = entry(QStringLiteral("Setup:/Network/Service/%1/Interface"), id);
        if (!interface)
            continue;
        QString bsd = interface->value(QStringLiteral("DeviceName")).toString();
        QString hardware = interface->value(QStringLiteral("Hardware")).toString();
        qint32 status;
        double speed = 0;
        double connectTime = 0;
        const bool ppp = entry(QStringLiteral("Setup:/Network/Service/%1/PPP"), id).has_value();
        const auto [hasIPv4, ipv4] = addresses(QStringLiteral("State:/Network/Service/%1/IPv4"), id);
        const auto [hasIPv6, ipv6] = addresses(QStringLiteral("State:/Network/Service/%1/IPv6"), id);
        if (!ppp) {
            // For a service without PPP the status is -1 with an active link, and -2 if there is
            // no device name, no link entry or a link that is not active.
            status = -1;
            const auto link =
                bsd.isEmpty() ? std::nullopt : entry(QStringLiteral("State:/Network/Interface/%1/Link"), bsd);
            if (bsd.isEmpty() || !link || link->value(QStringLiteral("Active")).toInt() == 0)
                status = -2;
        } else {
            // For PPP the status comes from the connection data and is 0 when there is none, so it
            // shares no scale with the -1 and -2 above.
            const QVariantMap extended = store.connections.value(id);
            status = extended.value(QStringLiteral("PPP")).toMap().value(QStringLiteral("Status"), 0).toInt();
            const QVariantMap modem = extended.value(QStringLiteral("Modem")).toMap();
            if (modem.contains(QStringLiteral("ConnectSpeed")))
                speed = modem.value(QStringLiteral("ConnectSpeed")).toDouble();
            const QString subType = interface->value(QStringLiteral("SubType")).toString();
            if (subType == QLatin1String("PPTP") || subType == QLatin1String("L2TP"))
                hardware = QStringLiteral("VPN");
            // A PPP service has an interface only while it is connected.
            const auto state = entry(QStringLiteral("State:/Network/Service/%1/PPP"), id);
            const QString link = state ? state->value(QStringLiteral("InterfaceName")).toString() : QString();
            // Replaces the device name from the setup as well. With any status other than 8 the
            // name is empty, and updateStats() then records zeros for the service.
            bsd = !link.isEmpty() && status == 8 ? link : QString();
            if (state && state->contains(QStringLiteral("ConnectTime")))
                connectTime = state->value(QStringLiteral("ConnectTime")).toDouble();
        }

        // The daemon keeps only services that can carry traffic now: an interface name is
        // required, and without PPP also an active link and an IPv4 or IPv6 state entry. A PPP
        // service with an interface name stays even without addresses. Skipping here leaves the
        // index untouched.
        if (daemon && (bsd.isEmpty() || (!ppp && (status == -2 || (!hasIPv4 && !hasIPv6))))) {
            removeInterface(id);
            continue;
        }

        // The user's own name wins, then the hardware with the interface, then the hardware alone,
        // then the bare interface name. Hardware "Ethernet" on "en0" gives "Ethernet - en0", and
        // just "Ethernet" while there is no interface.
        QString name = bsd;
        const auto service = entry(QStringLiteral("Setup:/Network/Service/%1"), id);
        const QString userName =
            service ? service->value(QStringLiteral("UserDefinedName")).toString() : QString();
        if (!userName.isEmpty())
            name = userName;
        else if (!hardware.isEmpty())
            name = bsd.isEmpty() ? hardware : QStringLiteral("%1 - %2").arg(hardware, bsd);

        // A service that was known before gets its old item back, with its buffers and last
        // counters; a new id gets a new item at the end of _items.
        NetworkStatCollectorItem* item = itemWithKey(id);
        if (!item)
            item = createWithUUID(id);
        item->bsd = bsd;
        item->name = name;
        item->ipv4 = ipv4;
        item->ipv6 = ipv6;
        item->hardware = hardware;
        item->connectionstatus = status;
        item->lastuodate = refreshed;
        item->speed = speed;
        item->connectiontime = connectTime;
        item->ppp = ppp;
        item->index = index;
        item->exists = true;
        item->setTemporary(false);
        // The value was set afresh from the store a few lines up, as loadConnectTime() needs. In
        // the daemon it stays in seconds since start.
        if (item->connectiontime > 0 && !daemon)
            item->loadConnectTime();
        ++index;
    }
}

void NetworkStatCollector::updateStats() {
    // Raised before the counters are read, so a tick whose reading fails uses up a number and
    // leaves a hole in the live numbering rather than a record.
    historyIDNow += 1;
    // Taken once, so all items of a tick share the same time and number.
    const double time = networkNow();
    if (!_stats || !_stats->readCounters(_counters))
        return;
    // A few interfaces are found by a walk over the lines; many by name, so a tick stays linear
    // in their number. Of a name given twice the last line counts.
    constexpr size_t kWalkedInterfaces = 16;
    // Exactly 16 interfaces are still walked; from 17 on the map is used.
    const bool byName = _counters.size() > kWalkedInterfaces;
    // The map points into _counters, which has just been read again, so the old entries have to go
    // even when the map is not used on this tick.
    _countersByName.clear();
    if (byName) {
        _countersByName.reserve(qsizetype(_counters.size()));
        for (const InterfaceCounters& c : _counters)
            _countersByName.insert(c.name, &c);
    }
    for (const auto& item : _items) {
        const InterfaceCounters* counters = nullptr;
        // A service that is gone keeps its last interface name, but never its counters.
        if (!item->temporary() && !item->bsd.isEmpty()) {
            if (byName) {
                counters = _countersByName.value(item->bsd);
            } else {
                for (const InterfaceCounters& c : _counters)
                    if (c.name == item->bsd)
                        counters = &c;
            }
        }
        // An item without counters still gets a record, so its live history moves on with the
        // others. The zeros give a rate of 0 now and also keep the first tick after a reconnect
        // from showing a spike.
        if (counters)
            item->addSampleWithDownload(double(counters->received), double(counters->sent), time,
                                        historyIDNow, counters->index);
        else
            item->addSampleWithDownload(0, 0, time, historyIDNow);
    }
    sendUpdate(HistoryStorageLive);
}

// ---- History --------------------------------------------------------------------------------

QString NetworkStatCollector::itemTableStatement() {
    // The sample number is no primary key here, because all interfaces of one sample share it; the
    // id table has one row per sample and can use it as the key.
    return QStringLiteral(
        "create table %@ (sample double NOT NULL, time double NOT NULL, uuid varchar(100) NOT "
        "NULL, download double NOT NULL, upload double NOT NULL)");
}

QString NetworkStatCollector::idTableStatement() {
    return QStringLiteral(
        "create table %@ (sample double PRIMARY KEY NOT NULL, time double NOT NULL, empty integer NOT NULL)");
}

void NetworkStatCollector::prepareDatabase(HistoryDatabase* db) {
    auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
    for (const QStringList& tables : {hourTable(), dayTable(), weekTable()}) {
        controller->checkIfTableExists(tables.at(1), db, itemTableStatement());
        controller->checkIfTableExists(tables.at(0), db, idTableStatement());
    }
}

// The id table comes first and the item table second; prepareDatabase() and insertSample() pick
// them by position, and the day and week lists follow the same order.
QStringList NetworkStatCollector::hourTable() const {
    return {QStringLiteral("hour_networkidhistory"), QStringLiteral("hour_networkhistory")};
}

QStringList NetworkStatCollector::dayTable() const {
    return {QStringLiteral("day_networkidhistory"), QStringLiteral("day_networkhistory")};
}

QStringList NetworkStatCollector::weekTable() const {
    return {QStringLiteral("week_networkidhistory"), QStringLiteral("week_networkhistory")};
}

std::optional<HistorySample> NetworkStatCollector::periodSample(int sourceType, int window, int minimum) {
    return itemsPeriodSample(_items, sourceType, window, minimum, false);
}

std::optional<HistorySample> NetworkStatCollector::hourSample() {
    return periodSample(HistoryStorageLive, 6, 0);
}

std::optional<HistorySample> NetworkStatCollector::daySample() {
    return periodSample(HistoryStorageHour, 144, 4);
}

// Averaged from the hour history, as the day is, and not from the day history: 1008 entries are
// seven times the day's 144.
std::optional<HistorySample> NetworkStatCollector::weekSample() {
    return periodSample(HistoryStorageHour, 1008, 24);
}

// The number stands once on the sample, not on its items, so it is copied into each entry. Without
// that addSample() would read it as 0.
void NetworkStatCollector::addPeriodItems(const HistorySample& sample, int type) {
    const QVariant number = sample.value(QStringLiteral("sample"));
    for (const QVariant& value : sample.value(QStringLiteral("items")).toList()) {
        QVariantMap entry = value.toMap();
        entry.insert(QStringLiteral("sample"), number);
        addItemRow(entry, type);
    }
}

// Rows without a key are dropped. For a service that is not configured now a temporary item is
// created, so its history is kept until createWithUUID() takes that item over.
void NetworkStatCollector::addItemRow(const HistoryRow& row, int type) {
    const QString key = row.value(QStringLiteral("uuid")).toString();
    if (key.isEmpty())
        return;
    itemWithKey(key, true)->addSample(row, type);
}

void NetworkStatCollector::addHourSample(const HistorySample& sample) {
    addPeriodItems(sample, HistoryStorageHour);
}

void NetworkStatCollector::addDaySample(const HistorySample& sample) {
    addPeriodItems(sample, HistoryStorageDay);
}

void NetworkStatCollector::addWeekSample(const HistorySample& sample) {
    addPeriodItems(sample, HistoryStorageWeek);
}

void NetworkStatCollector::addHourSampleItem(const HistoryRow& row) {
    addItemRow(row, HistoryStorageHour);
}

void NetworkStatCollector::addDaySampleItem(const HistoryRow& row) {
    addItemRow(row, HistoryStorageDay);
}

void NetworkStatCollector::addWeekSampleItem(const HistoryRow& row) {
    addItemRow(row, HistoryStorageWeek);
}

HistorySample NetworkStatCollector::emptySampleWithIdentifier(double identifier, double time) {
    return itemGapSample(identifier, time);
}

void NetworkStatCollector::insertSample(const HistorySample& sample, const QStringList& tables) {
    if (tables.size() < 2)
        return;
    const HistoryDatabasePtr db = database();
    if (!db)
        return;
    const QVariant number = sample.value(QStringLiteral("sample"));
    const QVariant time = sample.value(QStringLiteral("time"));
    // The sample and its items are written in one transaction, and the outcome is handed back to
    // it. After the first failure "ok &&" skips the remaining inserts. Each item row gets the
    // number and time of the sample instead of the time its own average was taken, so the rows of
    // both tables match.
    db->transaction([&] {
        bool ok =
            db->executeOnTable(QStringLiteral("insert into %@ (empty, sample, time) values (?, ?, ?)"),
                               tables.at(0), {sample.value(QStringLiteral("empty")).toInt(), number, time});
        for (const QVariant& value : sample.value(QStringLiteral("items")).toList()) {
            const QVariantMap entry = value.toMap();
            ok = ok &&
                 db->executeOnTable(
                     QStringLiteral(
                         "insert into %@ (sample, time, download, upload, uuid) values (?, ?, ?, ?, ?)"),
                     tables.at(1),
                     {number, time, entry.value(QStringLiteral("download")).toDouble(),
                      entry.value(QStringLiteral("upload")).toDouble(), entry.value(QStringLiteral("uuid"))});
        }
        return ok;
    });
}

void NetworkStatCollector::clearStorageForType(int storageType) {
    for (const auto& item : _items)
        item->clearStorageForType(storageType);
}

// The stored history is first read into a separate collector in the background, so this one is not
// touched until the second step. There the records are taken over before the database name is set
// and the last numbers are loaded, and "started" is called last, if there is one.
void NetworkStatCollector::startHistory(const QString& identifier, std::function<void()> started) {
    auto reloaded = std::make_shared<ReloadedHistory<NetworkStatCollector>>();
    ReloadedHistory<NetworkStatCollector>* reloading = reloaded.get(); // kept alive by the second step
    prepareInBackground(
        {this},
        [reloading, identifier] {
            reloading->prepare(identifier);
            HistoryDatabaseController::sharedHistoryDatabaseController()->removeDatabase(identifier);
        },
        [this, reloaded, identifier, started = std::move(started)] {
            // In one step of the main thread, so a reader sees either none or all of the history.
            takeHistory(reloaded->collector());
            setDbname(identifier);
            loadLastIDs();
            if (started)
                started();
        });
}

void NetworkStatCollector::takeHistory(const NetworkStatCollector& reloaded) {
    for (const auto& source : reloaded.items()) {
        NetworkStatCollectorItem* target = itemWithKey(source->key(), true);
        // Counts through the storage types, so hour, day and week have to be consecutive values.
        // Live records are not taken over.
        for (int type = HistoryStorageHour; type <= HistoryStorageWeek; ++type) {
            // Index 0 is the newest record, so this runs from the oldest on: addSample() stores
            // only what is newer than the entries already there, and the other direction would
            // lose all but the newest.
            for (int i = HistoryBuffer<networkhistory>::Capacity - 1; i >= 0; --i) {
                const networkhistory record = source->sampleAtIndex(i, type);
                // Unused slots and gaps are left out because addSample() marks what it stores as
                // measured; a copied gap would turn into a real rate of 0.
                if (record.sampleID <= 0 || record.empty)
                    continue;
                target->addSample({{QStringLiteral("download"), record.download},
                                   {QStringLiteral("upload"), record.upload},
                                   {QStringLiteral("sample"), record.sampleID},
                                   {QStringLiteral("time"), record.time}},
                                  type);
            }
        }
    }
}

} // namespace OXT_NS
