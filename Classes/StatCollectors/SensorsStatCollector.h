#pragma once

// The machine's sensors and fans: temperatures, voltages, currents, powers, ambient light,
// clock frequencies and fan speeds, found once from the model's sensor table and the SMC's
// fans, read every sixth second, each with its own live, hour, day and week history (logged
// into the database "sensors", two tables per period).
//
// Discovery and the history start-up run off the main thread on a collector of their own
// (`loadSensors`, `prepareHistory`), which the shared one then takes over on the main thread
// in one step (`takeOver`), so the menu-bar view and the menu never see the list while it
// changes. The SMC client is used by one thread at a time: the discovery's while it runs, the
// main thread's from the take-over on; so the model's default sensors, which on an emulated SMC
// take a scan of its keys, are found by the discovery too and handed over with the items.

#include "OXTNamespace.h"

#include "HistoryBuffer.h"
#include "Sensors/SensorStatCollectorItem.h"
#include "StatCollector.h"

#include <functional>
#include <memory>
#include <vector>

namespace OXT_NS {

class SensorsStatCollector : public StatCollector {
public:
    using Items = std::vector<std::unique_ptr<SensorStatCollectorItem>>;

    static SensorsStatCollector* sharedSensorCollector();
    static bool exists();
    // Releases the shared collector (timers off, delegate cleared); the next use makes a new one.
    static void cleanupShared();

    SensorsStatCollector();

    // Finds the table sensors, then the fans, and the model's default sensors; every item then
    // takes one live value at the current live number. Present items stay as they are,
    // temporary ones qualifying again are revived, new ones are appended.
    void loadSensors();
    void loadElectric();
    void loadFans();

    // Main thread, at start-up: takes the items, the own history and the sample numbers of
    // `from` (discovered and reloaded off the main thread), which ends empty.
    void takeOver(SensorsStatCollector& from);
    // The start-up: discovery and the history of the database `identifier` on the thread pool,
    // into a collector of its own; then, on the main thread, this one takes it over and
    // `started` runs. Nothing of it once this collector is cleaned up meanwhile.
    void startHistory(const QString& identifier, std::function<void()> started);

    const Items& items() const { return _items; }
    // The model's default sensor keys as the last discovery found them (none before one).
    const QStringList& defaultSensorKeys() const { return _defaultSensorKeys; }
    // The first present item of that key, else null.
    SensorStatCollectorItem* itemWithKey(const QString& key) const;
    SensorStatCollectorItem* sensorItemWithKey(const QString& key) const { return itemWithKey(key); }
    // The item of that key made present, or a new one appended.
    SensorStatCollectorItem* createWithUUID(const QString& key);
    // Present items of one kind, in list order.
    std::vector<SensorStatCollectorItem*> itemsOfType(int type) const;

    double historyNumberNow() const { return historyIDNow; }
    // The collector's own live record numbers and period numbers and times, newest first.
    const SensorStatCollectorItem::Buffer& ownStorageForType(int type) const;

    // ---- StatCollector hooks
    StatCollectorItem* itemWithKey(const QString& key, bool temporary) override;
    void updateStats() override;
    // Every sixth tick, whatever the update rate; none while waiting to start.
    bool shouldUpdateStateForSequence(int sequence) override { return sequence >= 0 && sequence % 6 == 0; }
    bool skipsSequence(int sequence) const override { return !(sequence >= 0 && sequence % 6 == 0); }
    void prepareDatabase(HistoryDatabase* db) override;
    QStringList hourTable() const override;
    QStringList dayTable() const override;
    QStringList weekTable() const override;
    std::optional<HistorySample> hourSample() override { return periodSample(1, 0); }
    std::optional<HistorySample> daySample() override { return periodSample(4, 1); }
    std::optional<HistorySample> weekSample() override { return periodSample(28, 1); }
    void addHourSample(const HistorySample& sample) override { addPeriodSample(sample, HistoryStorageHour); }
    void addDaySample(const HistorySample& sample) override { addPeriodSample(sample, HistoryStorageDay); }
    void addWeekSample(const HistorySample& sample) override { addPeriodSample(sample, HistoryStorageWeek); }
    void addHourSampleItem(const HistoryRow& row) override { addRow(row, HistoryStorageHour); }
    void addDaySampleItem(const HistoryRow& row) override { addRow(row, HistoryStorageDay); }
    void addWeekSampleItem(const HistoryRow& row) override { addRow(row, HistoryStorageWeek); }
    void addSample(const HistorySample& sample, int storageType) override;
    void insertSample(const HistorySample& sample, const QStringList& tables) override;
    HistorySample emptySampleWithIdentifier(double identifier, double time) override;
    void clearStorageForType(int storageType) override;
    double latestSampleID() const override { return historyIDNow; }

private:
    struct OwnHistory {
        SensorStatCollectorItem::Buffer now, hour, day, week;
    };

    std::optional<HistorySample> periodSample(int samples, int minimum);
    void addPeriodSample(const HistorySample& sample, int storageType);
    void addRow(const HistoryRow& row, int storageType);
    SensorStatCollectorItem::Buffer& ownBuffer(int type) {
        return const_cast<SensorStatCollectorItem::Buffer&>(ownStorageForType(type));
    }

    Items _items;
    QStringList _defaultSensorKeys;
    std::unique_ptr<OwnHistory> _own;
};

} // namespace OXT_NS
