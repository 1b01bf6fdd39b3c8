#pragma once

// Base of every statistics collector. It owns the once-a-second schedule on the main run loop
// (a chain of ticks on whole seconds; the chains of one build share one timer), the tick
// counter that decides which ticks take a live sample and which write the hour, day and week
// histories, the gap filling and purging of the history database, and the delegate callback
// through which a collector tells its module that new data is there. The history itself lives in the
// collectors' own buffers.
//
// The preferences application builds this base with OXT_COLLECTOR_NO_HISTORY: data model,
// hooks and accessors only, no tick chain and no database (a collector samples only when its
// caller sends updateStats).

#include "OXTNamespace.h"

#include "HistoryBuffer.h"
#include "StatCollectorItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace OXT_NS {

class ClockTimer;
class HistoryDatabase;
using HistoryDatabasePtr = std::shared_ptr<HistoryDatabase>;
class StatCollector;

class StatCollectorDelegate {
public:
    virtual ~StatCollectorDelegate() = default;
    // New data of `mode` (a HistoryStorageType): 0 after each live sample, 1, 2 and 3 after the
    // hour, day and week steps of logging.
    virtual void collector(StatCollector* collector, int mode) = 0;
};

class StatCollector : public QObject {
public:
    StatCollector();
    // Send cleanup before destroying a collector that background work may still use (the
    // class-level release does): the subclass is gone by the time this base could wait.
    ~StatCollector() override;

    StatCollectorDelegate* delegate() const { return _delegate.load(); }
    void setDelegate(StatCollectorDelegate* delegate) { _delegate = delegate; }
    // The history identifier that names the collector's database; empty for none.
    QString dbname() const;
    void setDbname(const QString& dbname);
    QVariantList currentItems() const { return _currentItems; }
    void setCurrentItems(const QVariantList& items) { _currentItems = items; }
    // Seconds since 1970 when the collector was created; new items are stamped with it.
    double sessionID() const { return _sessionID; }
    void setSessionID(double sessionID) { _sessionID = sessionID; }

    // The last sample number of a storage type; -1 for a type that is not one.
    double idForInterval(int type) const;

    // Ends the tick chain and the purge timer and drops the delegate. It is final: no tick runs
    // and no timer is scheduled after it, a background preparation still under way starts
    // nothing when it returns, and it waits for background work on this collector to end
    // (so never call it from that work).
    virtual void cleanup();
    bool isCleanedUp() const { return _cleanedUp.load(); }

    // The "TimerFrequency" cadence: sequence -1 (waiting for logging to begin) always samples;
    // otherwise 2 samples every tick, 1 every even sequence, 0 every sequence divisible by 3,
    // anything else never. `timerFrequencyAllows` reads the preference again whenever the store
    // changed since its last call (main thread).
    static bool cadenceAllows(qint64 frequency, int sequence);
    static bool timerFrequencyAllows(int sequence);
    // Settings were read again: every running chain of this build replans its ticks.
    static void preferencesChanged();
    // The chain may be asleep through ticks that were going to do nothing; when something
    // changes what they do (a setting, a menu that opens), this wakes it at the next whole
    // second again, with the sequence it would have reached. Main thread.
    void replanTick();

    // ---- Hooks ---------------------------------------------------------------------------

    virtual void addSample([[maybe_unused]] const HistorySample& sample, [[maybe_unused]] int storageType) {}
    // Used when logging, gap filling and reloading. Per-item collectors hand the sample's item
    // rows on to their items.
    virtual void addHourSample([[maybe_unused]] const HistorySample& sample) {}
    virtual void addDaySample([[maybe_unused]] const HistorySample& sample) {}
    virtual void addWeekSample([[maybe_unused]] const HistorySample& sample) {}
    // Per-item collectors: one reloaded item-table row (with its "uuid") for the item of that
    // key, created as a temporary item when unknown.
    virtual void addHourSampleItem([[maybe_unused]] const HistoryRow& row) {}
    virtual void addDaySampleItem([[maybe_unused]] const HistoryRow& row) {}
    virtual void addWeekSampleItem([[maybe_unused]] const HistoryRow& row) {}
    // One live sample: advance historyIDNow, store it in the live buffer, sendUpdate(0).
    virtual void updateStats() {}
    // The period's table names: [samples table], or [id table, item table].
    virtual QStringList hourTable() const { return {QString()}; }
    virtual QStringList dayTable() const { return {QString()}; }
    virtual QStringList weekTable() const { return {QString()}; }
    // A gap filler: "sample", "time", "empty" = 1 and every value key 0.
    virtual HistorySample emptySampleWithIdentifier([[maybe_unused]] double identifier,
                                                    [[maybe_unused]] double time) {
        return {};
    }
    // Writes the sample into the period's tables, in database().
    virtual void insertSample([[maybe_unused]] const HistorySample& sample,
                              [[maybe_unused]] const QStringList& tables) {}
    // Logs the period's new sample, numbered `identifier` and stamped `time`, into its buffer
    // and tables just as the period's sample hook, its add hook and insertSample would, but in
    // the collector's own way (a record rather than a dictionary, on every logging tick).
    // False, having done nothing, for a collector without one: those hooks then do it.
    virtual bool logPeriodSample([[maybe_unused]] int type, [[maybe_unused]] double identifier,
                                 [[maybe_unused]] double time) {
        return false;
    }
    // Whether this tick takes a live sample: the sequence 0 to 1007, or -1 while waiting.
    virtual bool shouldUpdateStateForSequence([[maybe_unused]] int sequence) { return true; }
    // True when a tick of `sequence` would surely take no sample; asked ahead of time, so it
    // must have no effects. A tick that neither samples nor logs then needs no wake-up: the
    // chain sleeps through it. The base never skips.
    virtual bool skipsSequence([[maybe_unused]] int sequence) const { return false; }
    // True when the live sample must be taken off the main thread.
    virtual bool threadedUpdating() const { return false; }
    // Told when the sequence starts at 0 as logging begins.
    virtual void resetUpdateSequence() {}
    // Empties the buffers of one storage type (every record empty, values and numbers zeroed).
    virtual void clearStorageForType([[maybe_unused]] int storageType) {}
    // Creates the collector's tables (HistoryDatabaseController::checkIfTableExists).
    virtual void prepareDatabase([[maybe_unused]] HistoryDatabase* db) {}
    // With `temporary` false only present items match and none is made; with true temporary
    // items match too and a missing one is created, marked temporary.
    virtual StatCollectorItem* itemWithKey([[maybe_unused]] const QString& key,
                                           [[maybe_unused]] bool temporary) {
        return nullptr;
    }
    // A new sample summarising the source buffer of the period; nothing writes nothing.
    virtual std::optional<HistorySample> hourSample() { return std::nullopt; }
    virtual std::optional<HistorySample> daySample() { return std::nullopt; }
    virtual std::optional<HistorySample> weekSample() { return std::nullopt; }
    // A summary for the preferences application's diagnostics.
    virtual std::optional<QVariantMap> overview() { return std::nullopt; }
    virtual double latestSampleID() const { return 0; }

    // ---- History database ----------------------------------------------------------------

    // The database of dbname, with this collector's tables made whenever the handle is new to
    // it (a damaged file replaced by a fresh one gets its tables again). Nothing without dbname,
    // when it cannot be opened, and always in the build without history.
    HistoryDatabasePtr database();

#ifndef OXT_COLLECTOR_NO_HISTORY
    // Starts the tick chain and the 300-second purge timer. Once, after the history is loaded
    // and the delegate set; nothing after cleanup.
    void startLogging();

    // The start-up operations, run off the main thread before startLogging.
    double lastSampleIDFromTable(const QStringList& tables);
    void loadLastIDs();
    QList<HistoryRow> samplesFromTable(const QStringList& tables);
    QList<HistoryRow> samplesFromTable(const QStringList& tables, double identifier);
    void loadPreviousSamples();
    void loadPreviousSampleItems();
    void fillGaps();
    // Also the action of the purge timer.
    void removeOldSamples();

    // The whole history start-up of this collector in its order: setDbname, prepareDatabase,
    // fillGaps, loadLastIDs, removeOldSamples, loadPreviousSamples, loadPreviousSampleItems
    // (per-item collectors), fillGaps, loadLastIDs. The caller closes the database afterwards
    // (HistoryDatabaseController::removeDatabase). It stops early once the collector is
    // cleaned up.
    void prepareHistory(const QString& identifier);

    // Runs `work` on the thread pool, then `then` on the main thread, but only when none of
    // `collectors` was cleaned up or destroyed meanwhile. While `work` runs, cleaning up any
    // of them waits for it, so `work` may use them freely.
    static void prepareInBackground(const QList<StatCollector*>& collectors, std::function<void()> work,
                                    std::function<void()> then);

    // False once the database turned out unusable (it cannot be opened, is read-only, is
    // locked, or holds tables of other columns), which the log says once. The collector then
    // leaves the file alone; sampling and the in-memory history go on. A lock, a read-only
    // file or a full disk may pass: the purge timer tries the file again in the background,
    // and once it can be written, writing resumes with numbers after both the stored rows and
    // the ones made meanwhile.
    bool storesHistory() const {
        return !_historyUnusable.load();
    }
#endif

protected:
    // Tells the delegate, when there is one.
    void sendUpdate(int mode);
    // One row of plain numbers (HistoryDatabase::executeNumbersOnTable) written as a sample is
    // stored: nothing while the history is unusable or without a database (always in the build
    // without history), and a failure that may pass marks the history unusable.
    void storeNumbers(const QString& format, const QString& table, const double* numbers, int count,
                      int integers);

    // The last sample number of each storage type (0 after construction; a subclass may start
    // them at 1).
    double historyIDNow = 0;
    double historyIDHour = 0;
    double historyIDDay = 0;
    double historyIDWeek = 0;

private:
#ifndef OXT_COLLECTOR_NO_HISTORY
    struct TickSchedule {
        double hour = 0;
        double day = 0;
        double week = 0;
        std::optional<int> remainingUntilStart;
        std::optional<int> sequence;
    };

    void updateSamplesAndLogging();
    bool tickWork(TickSchedule& schedule, int& sequence);
    void finishTick(TickSchedule schedule, bool logging, int sequence);
    void planNextTick(double now);
    bool tickIsIdle(const TickSchedule& schedule) const;
    static void skipIdleTick(TickSchedule& schedule);
    void updateLogging(TickSchedule& schedule);
    // Logs one period's sample due at `due` and returns the period's next due time.
    double logPeriod(int type, double due, double interval, double now);
    void insertSampleWithType(int type, double time);
    double fillGapInTable(const QStringList& tables, double startTime, double interval, int type);
    void fillGapsInTable(const QStringList& tables, double interval, int type);
    double nextTimeForTable(const QStringList& tables, double interval, double extra, double alignedStart,
                            double& identifier);
    std::optional<HistoryRow> newestRow(const QStringList& tables, bool& failed);
    double lastSampleID(const QStringList& tables, bool& failed);

    QStringList tablesForType(int type) const;
    double& idForType(int type);
    std::optional<HistorySample> periodSample(int type);
    void addPeriodSample(int type, const HistorySample& sample);
    void store(const HistorySample& sample, const QStringList& tables);
    // Runs one write of `db` and marks the history unusable when it failed in a way that may pass.
    template <typename Write> void writeChecked(const HistoryDatabasePtr& db, const Write& write);
    void batchWrites(const std::function<void()>& writes);
    QStringList allTables() const;
    // Marks the history unusable because of `db` (null: it could not be opened) and says why.
    void historyFailed(const HistoryDatabasePtr& db);
    // The file's state right after it was opened for the start-up.
    void checkHistoryUsable(const HistoryDatabasePtr& db);
    void retryHistory();

    void beginBackground();
    void endBackground();
    void waitForBackground();

    // The chains of this build tick from one timer (see TickChains in the source).
    friend class TickChains;
    // From startLogging to cleanup. Whether a tick is planned (not while one is under way),
    // the wall time it is due and the number of that planning.
    bool _chainRunning = false;
    bool _tickPlanned = false;
    double _tickDue = 0;
    quint64 _tickPlan = 0;
    std::unique_ptr<ClockTimer> _oldsamplesTimer;
    // The schedule of the next tick the timer runs; the tick of the next whole second and its
    // time, from which idle ticks were skipped; how many were.
    TickSchedule _schedule;
    TickSchedule _plannedSchedule;
    double _plannedSecond = 0;
    int _idleTicks = 0;
    std::atomic<bool> _historyUnusable{false};
    std::atomic<bool> _historyRetryable{false};
    bool _retryingHistory = false;
    std::mutex _backgroundMutex;
    std::condition_variable _backgroundDone;
    int _backgroundCount = 0;
#endif

    std::atomic<StatCollectorDelegate*> _delegate{nullptr};
    std::atomic<bool> _cleanedUp{false};
    mutable std::mutex _dbMutex;
    QString _dbname;
    std::weak_ptr<HistoryDatabase> _preparedDb;
    QVariantList _currentItems;
    double _sessionID = 0;
};

// The one shared instance of a collector class: created on first use (followed by its
// `setup()` when it has one) and released by release(), which sends `cleanup` first.
// Collectors build their class-level accessor and class-level cleanup on it:
//   static CPUStatCollector* sharedCPUCollector() { return SharedCollector<CPUStatCollector>::instance(); }
//   static void cleanupShared() { SharedCollector<CPUStatCollector>::release(); }
// Main thread only.
template <typename T> class SharedCollector {
public:
    static T* instance() {
        auto& slot = storage();
        if (!slot) {
            slot = std::make_unique<T>();
            if constexpr (requires(T & t) { t.setup(); })
                slot->setup();
        }
        return slot.get();
    }
    static bool exists() { return storage() != nullptr; }
    static void release() {
        auto& slot = storage();
        if (!slot)
            return;
        slot->cleanup();
        slot.reset();
    }

private:
    static std::unique_ptr<T>& storage() {
        static std::unique_ptr<T> slot;
        return slot;
    }
};

} // namespace OXT_NS
