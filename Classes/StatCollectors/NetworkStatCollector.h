#pragma once

// The network services of the machine and how fast each moves bytes. One item per configured
// service (Ethernet, Wi-Fi, VPN, ...) in the order first met, never removed: a service that
// goes away keeps its item, marked temporary, and comes back into it. A refresh of the services
// runs at set-up and whenever the configuration changes (announced in-process as
// "NETWORK_SETUP_CHANGED"); each sampled tick hands every item its interface's byte counters,
// which the item turns into rates per second with live, hour, day and week history (the
// database "network", an id table and an item table per period).

#include "OXTNamespace.h"

#include "HistoryBuffer.h"
#include "HistoryStatCollector.h"
#include "NetworkStats.h"
#include "StatCollector.h"
#include "StatCollectorItem.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace OXT_NS {

// One history record of a service. In the counter buffer (`historyNowTotals`) the two values
// are the interface's byte counters; everywhere else bytes per second.
struct networkhistory {
    double download = 0;
    double upload = 0;
    double sampleID = 0;
    double time = 0;
    qint32 empty = 0;
};

class NetworkStatCollectorItem : public StatCollectorItem {
public:
    explicit NetworkStatCollectorItem(QString key);

    // One sampled tick: the interface's counters (0 and 0 without one), the time and the
    // sample number. `counterSource` names the interface the counters came from (its index);
    // a different one than last time is a new interface whose counters started again.
    void addSampleWithDownload(double download, double upload, double time, double identifier,
                               int counterSource = 0);

    // The newest counters: bytes the interface has received and sent.
    double totalDownload() const;
    double totalUpload() const;
    double peakDownload() const { return _peakDownload; }
    double peakUpload() const { return _peakUpload; }
    void setPeakDownload(double peak) { _peakDownload = peak; }
    void setPeakUpload(double peak) { _peakUpload = peak; }

    // 1 hour, 2 day, 3 week, anything else the live buffer.
    const HistoryBuffer<networkhistory>& storageForType(int type) const;
    const HistoryBuffer<networkhistory>& historyNowTotals() const { return _totals; }
    void addSample(const HistorySample& sample, int storageType) override;
    networkhistory sampleAtIndex(int index, int type) const;
    networkhistory sampleWithIdentifier(double identifier, int type) const;
    static networkhistory emptyValue() { return HistoryBuffer<networkhistory>::emptyRecord(0); }
    // The mean rates of the records of the last `window` seconds, zeros with fewer than
    // `minimum` of them: {"download", "upload", "time", "uuid"}.
    std::optional<HistorySample> sampleFromStorage(int storageType, int window, int minimum,
                                                   double identifier) override;
    void clearStorageForType(int type);

    // Turns a PPP connect time given in seconds after the system started into seconds since
    // 1970; a time that is not known (0) or lies after now becomes 0, unknown.
    void loadConnectTime();

    // The service, as the refresh wrote it.
    const QString& key() const { return _key; }
    QString name;
    QString bsd;
    QString hardware;
    QStringList ipv4;
    QStringList ipv6;
    qint32 connectionstatus = -2;
    double lastuodate = 0;
    double speed = 0;
    bool ppp = false;
    double connectiontime = 0;
    bool exists = false;
    qint32 index = 0;

private:
    HistoryBuffer<networkhistory>& buffer(int type) {
        return const_cast<HistoryBuffer<networkhistory>&>(storageForType(type));
    }

    QString _key;
    HistoryBuffer<networkhistory> _live, _hour, _day, _week, _totals;
    double _peakDownload = 0;
    double _peakUpload = 0;
    int _counterSource = 0;
};

class NetworkStatCollector : public StatCollector {
public:
    static NetworkStatCollector* sharedNetworkCollector();
    static void cleanupShared();
    // The daemon keeps only the services that are live now (see getInterfaceTypes). Set before
    // the shared collector is made.
    static void setDaemonBuild(bool daemon);
    static bool daemonBuild();

    NetworkStatCollector();
    // Watches the configuration and reads it once, so the items exist before the first tick.
    // A collector without set-up (one that only reloads history) never reads the machine.
    void setup();
    ~NetworkStatCollector() override;

    // Items in the order first met. Main thread only: the history reload fills a collector of
    // its own and hands its records over on the main thread (startHistory).
    const std::vector<std::unique_ptr<NetworkStatCollectorItem>>& items() const { return _items; }
    // With `temporary` false the first present item with that key; with true any item with it,
    // made (temporary) when there is none.
    NetworkStatCollectorItem* itemWithKey(const QString& key, bool temporary) override;
    NetworkStatCollectorItem* itemWithKey(const QString& key) { return itemWithKey(key, false); }
    // The item with that key made present, or a new present item.
    NetworkStatCollectorItem* createWithUUID(const QString& key);
    // Marks the item of that key not present.
    void removeInterface(const QString& key);
    // The item with that key, present or not; null when there is none. Looked up by key, not by
    // a walk over the items, so a machine of thousands of interfaces costs each tick only as
    // much as it has interfaces.
    NetworkStatCollectorItem* itemForKey(const QString& key) const;

    // The refresh of the services from the configuration store.
    void getInterfaceTypes();
    // Refreshes from a given snapshot (the refresh reads one and hands it here).
    void refreshFromStore(const NetworkStore& store);

    // The whole history start-up a module runs: the stored history is reloaded on the thread
    // pool into a collector of its own, handed to this one on the main thread, and then
    // `started` runs (the module sets itself as delegate and starts logging there). Nothing
    // runs once this collector was cleaned up meanwhile.
    void startHistory(const QString& identifier, std::function<void()> started);
    // Main thread: the hour, day and week records of `reloaded`'s items into the items of the
    // same keys (made temporary where missing), oldest first.
    void takeHistory(const NetworkStatCollector& reloaded);

    // ---- StatCollector hooks ----------------------------------------------------------------

    void updateStats() override;
    bool shouldUpdateStateForSequence(int sequence) override { return timerFrequencyAllows(sequence); }
    // A tick the cadence takes no sample on (and that does not log) needs no wake-up.
    bool skipsSequence(int sequence) const override { return !timerFrequencyAllows(sequence); }
    void prepareDatabase(HistoryDatabase* db) override;
    QStringList hourTable() const override;
    QStringList dayTable() const override;
    QStringList weekTable() const override;
    std::optional<HistorySample> hourSample() override;
    std::optional<HistorySample> daySample() override;
    std::optional<HistorySample> weekSample() override;
    void addHourSample(const HistorySample& sample) override;
    void addDaySample(const HistorySample& sample) override;
    void addWeekSample(const HistorySample& sample) override;
    void addHourSampleItem(const HistoryRow& row) override;
    void addDaySampleItem(const HistoryRow& row) override;
    void addWeekSampleItem(const HistoryRow& row) override;
    HistorySample emptySampleWithIdentifier(double identifier, double time) override;
    void insertSample(const HistorySample& sample, const QStringList& tables) override;
    void clearStorageForType(int storageType) override;

    static QString itemTableStatement();
    static QString idTableStatement();

private:
    std::optional<HistorySample> periodSample(int sourceType, int window, int minimum);
    void addPeriodItems(const HistorySample& sample, int type);
    void addItemRow(const HistoryRow& row, int type);

    std::vector<std::unique_ptr<NetworkStatCollectorItem>> _items;
    // Items are only ever added, never removed or given another key: the index follows the end
    // of the list.
    mutable QHash<QString, NetworkStatCollectorItem*> _itemsByKey;
    mutable size_t _indexedItems = 0;
    std::vector<InterfaceCounters> _counters;
    QHash<QString, const InterfaceCounters*> _countersByName; // this tick's, for many interfaces
    NetworkStats* _stats = nullptr;
};

} // namespace OXT_NS
