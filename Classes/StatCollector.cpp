#include "StatCollector.h"

#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "OXTPreferences.h"

#ifndef OXT_COLLECTOR_NO_HISTORY
#include "DLog.h"
#include "Queues.h"

#include <QPointer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <vector>
#endif

namespace OXT_NS {

#ifndef OXT_COLLECTOR_NO_HISTORY
// The collectors of this build whose tick chain runs, in the order they started, and the one
// timer they tick from (main thread only). The chains of an extra tick on the same whole
// seconds: those due together run in one timer event, rather than each waking for its own.
class TickChains {
public:
    static TickChains& shared() {
        static TickChains* chains = new TickChains; // kept to the end: collectors may go at exit
        return *chains;
    }

    void add(StatCollector* collector) {
        if (std::find(_chains.begin(), _chains.end(), collector) == _chains.end())
            _chains.push_back(collector);
    }
    void remove(StatCollector* collector) {
        collector->_tickPlanned = false;
        std::erase(_chains, collector);
        if (_chains.empty())
            _timer.reset(); // also from inside its own callback: both clocks allow it
        else if (!_firing)
            arm();
    }
    // The chain's next tick is due at `due` (seconds since 1970).
    void plan(StatCollector* collector, double due) {
        collector->_tickPlanned = true;
        collector->_tickDue = due;
        collector->_tickPlan = ++_plans;
        if (!_firing)
            arm();
    }
    std::vector<StatCollector*> chains() const { return _chains; }

private:
    // A timer fires on time or a hair before: a tick due within this counts as due.
    static constexpr double kEarly = 0.001;

    // Sets the timer for the earliest tick planned.
    void arm() {
        const StatCollector* earliest = nullptr;
        for (const StatCollector* c : _chains) {
            if (c->_tickPlanned && (!earliest || c->_tickDue < earliest->_tickDue))
                earliest = c;
        }
        if (!earliest) {
            if (_timer)
                _timer->invalidate();
            return;
        }
        Clock* const clock = Clock::sharedClock();
        const double delay = std::max(0.0, earliest->_tickDue - clock->now());
        // A clock put in place meanwhile (tests do) gets a timer of its own.
        if (_timer && _timerClock == clock) {
            _timer->restart(delay);
        } else {
            _timer = clock->scheduleOnce(delay, [this] { fire(); });
            _timerClock = clock;
        }
    }

    void fire() {
        const double now = Clock::sharedClock()->now();
        struct Due {
            StatCollector* collector;
            quint64 plan;
        };
        QVarLengthArray<Due, 16> due; // an extra runs a few chains: no allocation per tick
        for (StatCollector* c : _chains) {
            if (c->_tickPlanned && c->_tickDue <= now + kEarly)
                due.push_back({c, c->_tickPlan});
        }
        _firing = true;
        for (const Due& d : due) {
            // A tick may end another chain, or wake it for another second (replanTick).
            const bool running = std::find(_chains.begin(), _chains.end(), d.collector) != _chains.end();
            if (!running || !d.collector->_tickPlanned || d.collector->_tickPlan != d.plan)
                continue;
            d.collector->_tickPlanned = false;
            d.collector->updateSamplesAndLogging();
        }
        _firing = false;
        if (!_chains.empty())
            arm();
    }

    std::vector<StatCollector*> _chains;
    std::unique_ptr<ClockTimer> _timer;
    Clock* _timerClock = nullptr;
    quint64 _plans = 0;
    bool _firing = false;
};
#endif

StatCollector::StatCollector() : _sessionID(Clock::sharedClock()->now()) {}

StatCollector::~StatCollector() {
    _cleanedUp = true;
#ifndef OXT_COLLECTOR_NO_HISTORY
    TickChains::shared().remove(this);
    _oldsamplesTimer.reset();
    waitForBackground();
#endif
}

QString StatCollector::dbname() const {
    std::lock_guard lock(_dbMutex);
    return _dbname;
}

void StatCollector::setDbname(const QString& dbname) {
    std::lock_guard lock(_dbMutex);
    _dbname = dbname;
}

double StatCollector::idForInterval(int type) const {
    switch (type) {
    case HistoryStorageLive:
        return historyIDNow;
    case HistoryStorageHour:
        return historyIDHour;
    case HistoryStorageDay:
        return historyIDDay;
    case HistoryStorageWeek:
        return historyIDWeek;
    default:
        return -1;
    }
}

void StatCollector::cleanup() {
    _cleanedUp = true;
#ifndef OXT_COLLECTOR_NO_HISTORY
    _chainRunning = false;
    TickChains::shared().remove(this);
    if (_oldsamplesTimer)
        _oldsamplesTimer->invalidate();
    _oldsamplesTimer.reset();
#endif
    _delegate = nullptr;
#ifndef OXT_COLLECTOR_NO_HISTORY
    waitForBackground();
#endif
}

bool StatCollector::cadenceAllows(qint64 frequency, int sequence) {
    if (sequence == -1)
        return true;
    switch (frequency) {
    case 2:
        return true;
    case 1:
        return sequence % 2 == 0;
    case 0:
        return sequence % 3 == 0;
    default:
        return false;
    }
}

bool StatCollector::timerFrequencyAllows(int sequence) {
    if (sequence == -1)
        return true;
    // Asked several times a tick by every collector; read again only after a change.
    static OXTPreferences::KeptInteger frequency;
    return cadenceAllows(
        OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("TimerFrequency"), frequency), sequence);
}

#ifdef OXT_COLLECTOR_NO_HISTORY
void StatCollector::preferencesChanged() {}
void StatCollector::replanTick() {}
void StatCollector::storeNumbers(const QString&, const QString&, const double*, int, int) {}
#endif

void StatCollector::sendUpdate(int mode) {
    if (auto* d = _delegate.load())
        d->collector(this, mode);
}

HistoryDatabasePtr StatCollector::database() {
#ifdef OXT_COLLECTOR_NO_HISTORY
    return nullptr;
#else
    const QString name = dbname();
    if (name.isEmpty())
        return nullptr;
    HistoryDatabasePtr db =
        HistoryDatabaseController::sharedHistoryDatabaseController()->databaseWithIdentifier(name);
    if (!db)
        return nullptr;
    bool fresh;
    {
        std::lock_guard lock(_dbMutex);
        fresh = _preparedDb.lock() != db;
        if (fresh)
            _preparedDb = db;
    }
    if (fresh) {
        // Looked at first, changed only when every table is absent or fits: a file of another
        // program's tables is left as it is (checkHistoryUsable then says so).
        {
            HistoryDatabaseController::TableCheckOnly checkOnly;
            prepareDatabase(db.get());
        }
        if (!db->hasMismatchedTable(allTables())) {
            prepareDatabase(db.get());
            HistoryDatabaseController::sharedHistoryDatabaseController()->startWriting(db.get());
        }
    }
    return db;
#endif
}

#ifndef OXT_COLLECTOR_NO_HISTORY

namespace {

constexpr double kHour = 6;
constexpr double kDay = 144;
constexpr double kWeek = 1008;
constexpr double kPurgeInterval = 300;
// Rows each table keeps below its last sample number.
constexpr double kKeptSamples = 602;

Clock* clock() {
    return Clock::sharedClock();
}

// Seconds to the next whole second. A timer that fired a hair before its second counts as on
// it, so a chain never runs two ticks for one second.
double delayToNextSecond(double now) {
    const double next = std::floor(now + 0.001) + 1;
    return next - now;
}

// The first slot t0 + k * interval (k >= 0) that is not older than `oldest`.
double skipTo(double t0, double interval, double oldest) {
    if (t0 >= oldest)
        return t0;
    return t0 + std::ceil((oldest - t0) / interval) * interval;
}

} // namespace

// ---- Tick chain -----------------------------------------------------------------------------

void StatCollector::startLogging() {
    if (_cleanedUp)
        return;
    _oldsamplesTimer.reset();

    const double now = clock()->now();
    const double whole = std::floor(now);
    const int secondOfMinute = static_cast<int>(std::fmod(whole, 60.0) + 60) % 60;
    const double alignedStart = whole + (6 - secondOfMinute % 6);

    TickSchedule schedule;
    schedule.hour = nextTimeForTable(hourTable(), kHour, kHour, alignedStart, historyIDHour);
    schedule.day = nextTimeForTable(dayTable(), kDay, 0, alignedStart, historyIDDay);
    schedule.week = nextTimeForTable(weekTable(), kWeek, 0, alignedStart, historyIDWeek);
    const double wait = std::max(0.0, schedule.hour - now);
    schedule.remainingUntilStart = static_cast<int>(std::floor(wait));

    DLog(QStringLiteral("DISABLED FORCED STAT UPDATE"));

    _schedule = schedule;
    _plannedSchedule = schedule;
    _plannedSecond = now + (wait - std::floor(wait));
    _idleTicks = 0;
    _chainRunning = true;
    TickChains::shared().add(this);
    TickChains::shared().plan(this, _plannedSecond);
    _oldsamplesTimer = clock()->scheduleRepeating(kPurgeInterval, [this] {
        // A file left alone for a lock that may have passed is tried again instead.
        if (!storesHistory() && _historyRetryable)
            retryHistory();
        else
            removeOldSamples();
    });
}

void StatCollector::updateSamplesAndLogging() {
    if (_cleanedUp)
        return;
    TickSchedule schedule = _schedule;
    _idleTicks = 0;
    if (!threadedUpdating()) {
        int sequence = 0;
        const bool logging = tickWork(schedule, sequence);
        finishTick(schedule, logging, sequence);
        return;
    }
    beginBackground();
    runInBackground([this, schedule]() mutable {
        if (!_cleanedUp) {
            int sequence = 0;
            const bool logging = tickWork(schedule, sequence);
            runOnThreadOf(this,
                          [this, schedule, logging, sequence] { finishTick(schedule, logging, sequence); });
        }
        endBackground(); // the last touch of this collector from the pool
    });
}

bool StatCollector::tickWork(TickSchedule& schedule, int& sequence) {
    bool logging = true;
    if (schedule.remainingUntilStart) {
        const int remaining = *schedule.remainingUntilStart;
        if (remaining < 1) {
            schedule.sequence = 0;
            resetUpdateSequence();
            schedule.remainingUntilStart.reset();
        } else {
            schedule.remainingUntilStart = remaining - 1;
            logging = false;
        }
    }
    sequence = schedule.sequence.value_or(0);
    if (shouldUpdateStateForSequence(logging ? sequence : -1))
        updateStats();
    return logging;
}

void StatCollector::finishTick(TickSchedule schedule, bool logging, int sequence) {
    if (_cleanedUp)
        return;
    // 1007 is not a multiple of 6, so the wrap never swallows a logging tick.
    if (sequence % 6 == 0) {
        sequence += 1;
        if (logging)
            updateLogging(schedule);
    } else if (sequence == 1007) {
        sequence = 0;
    } else {
        sequence += 1;
    }
    schedule.sequence = sequence;
    if (_cleanedUp || !_chainRunning) // a delegate may have ended the collector while it was told
        return;
    _schedule = schedule;
    planNextTick(clock()->now());
}

bool StatCollector::tickIsIdle(const TickSchedule& schedule) const {
    // Waiting ticks always sample, and every sixth tick logs.
    if (schedule.remainingUntilStart || !schedule.sequence)
        return false;
    const int sequence = *schedule.sequence;
    return sequence % 6 != 0 && skipsSequence(sequence);
}

void StatCollector::skipIdleTick(TickSchedule& schedule) {
    // The sequence steps as finishTick steps it for a tick that does not log.
    const int sequence = *schedule.sequence;
    schedule.sequence = sequence == 1007 ? 0 : sequence + 1;
}

void StatCollector::planNextTick(double now) {
    const double delay = delayToNextSecond(now);
    _plannedSchedule = _schedule;
    _plannedSecond = now + delay;
    // At most five ticks in a row do nothing: the sixth logs.
    int idle = 0;
    while (idle < 6 && tickIsIdle(_schedule)) {
        skipIdleTick(_schedule);
        ++idle;
    }
    _idleTicks = idle;
    TickChains::shared().plan(this, _plannedSecond + idle);
}

void StatCollector::replanTick() {
    if (_cleanedUp || !_chainRunning || !_tickPlanned || _idleTicks == 0)
        return;
    // The idle ticks whose seconds have passed did happen, doing nothing; the chain goes on
    // from the tick of the next whole second.
    const double now = clock()->now();
    TickSchedule schedule = _plannedSchedule;
    const double passed = std::floor(now + 0.001 - _plannedSecond) + 1;
    for (int k = 0; k < std::min(double(_idleTicks), passed); ++k)
        skipIdleTick(schedule);
    _schedule = schedule;
    planNextTick(now);
}

void StatCollector::preferencesChanged() {
    // A copy: replanning never adds or removes a chain, but stay safe if it ever did.
    const auto chains = TickChains::shared().chains();
    for (StatCollector* collector : chains)
        collector->replanTick();
}

void StatCollector::updateLogging(TickSchedule& schedule) {
    // The day and week compare the hour due time this tick handles, not the clock.
    const double hour = schedule.hour;
    const double now = clock()->now();

    schedule.hour = logPeriod(HistoryStorageHour, hour, kHour, now);
    sendUpdate(HistoryStorageHour);
    if (_cleanedUp)
        return;

    if (hour >= schedule.day) {
        schedule.day = logPeriod(HistoryStorageDay, schedule.day, kDay, now);
        sendUpdate(HistoryStorageDay);
        if (_cleanedUp)
            return;
    }

    if (hour >= schedule.week) {
        schedule.week = logPeriod(HistoryStorageWeek, schedule.week, kWeek, now);
        sendUpdate(HistoryStorageWeek);
    }
}

double StatCollector::logPeriod(int type, double due, double interval, double now) {
    // More than a whole period late (the machine slept): the missed slots become gap fillers.
    if (now > due + interval)
        return fillGapInTable(tablesForType(type), due, interval, type);
    insertSampleWithType(type, due);
    return due + interval;
}

void StatCollector::insertSampleWithType(int type, double time) {
    double& identifier = idForType(type);
    identifier += 1;
    if (logPeriodSample(type, identifier, time))
        return;
    std::optional<HistorySample> sample = periodSample(type);
    if (!sample)
        return;
    sample->insert(QStringLiteral("sample"), identifier);
    sample->insert(QStringLiteral("time"), time);
    addPeriodSample(type, *sample);
    store(*sample, tablesForType(type));
}

double StatCollector::fillGapInTable(const QStringList& tables, double startTime, double interval, int type) {
    const double now = clock()->now();
    if (now < startTime)
        return startTime + interval;
    double& identifier = idForType(type);
    // Slots older than 601 intervals get no row and use no number, so start at the first kept one.
    double t = skipTo(startTime, interval, now - 601 * interval);
    batchWrites([&] {
        do {
            identifier += 1;
            const HistorySample filler = emptySampleWithIdentifier(identifier, t);
            addPeriodSample(type, filler);
            store(filler, tables);
            t += interval;
        } while (now >= t);
    });
    return t;
}

// ---- Database operations --------------------------------------------------------------------

std::optional<HistoryRow> StatCollector::newestRow(const QStringList& tables, bool& failed) {
    failed = false;
    if (tables.isEmpty())
        return std::nullopt;
    HistoryDatabasePtr db = database();
    if (!db) {
        failed = !dbname().isEmpty();
        return std::nullopt;
    }
    const auto rows =
        db->queryTable(QStringLiteral("SELECT * FROM %@ ORDER BY time DESC LIMIT 1"), tables.first());
    if (!rows) {
        failed = true;
        return std::nullopt;
    }
    if (rows->isEmpty())
        return std::nullopt;
    return rows->first();
}

double StatCollector::nextTimeForTable(const QStringList& tables, double interval, double extra,
                                       double alignedStart, double& identifier) {
    if (storesHistory()) {
        bool failed = false;
        if (const auto row = newestRow(tables, failed)) {
            identifier = row->value(QStringLiteral("sample")).toDouble() + 1;
            return row->value(QStringLiteral("time")).toDouble() + interval + extra;
        }
    }
    return alignedStart + interval;
}

double StatCollector::lastSampleID(const QStringList& tables, bool& failed) {
    const auto row = newestRow(tables, failed);
    return row ? row->value(QStringLiteral("sample")).toDouble() : 1;
}

double StatCollector::lastSampleIDFromTable(const QStringList& tables) {
    bool failed = false;
    return lastSampleID(tables, failed);
}

void StatCollector::loadLastIDs() {
    bool hourFailed = false, dayFailed = false, weekFailed = false;
    const double hour = lastSampleID(hourTable(), hourFailed);
    const double day = lastSampleID(dayTable(), dayFailed);
    const double week = lastSampleID(weekTable(), weekFailed);
    if (storesHistory()) {
        historyIDHour = hour;
        historyIDDay = day;
        historyIDWeek = week;
    } else {
        // Numbers given to samples the file did not take (gap fillers) stay used.
        historyIDHour = std::max(historyIDHour, hour);
        historyIDDay = std::max(historyIDDay, day);
        historyIDWeek = std::max(historyIDWeek, week);
    }
    if ((hourFailed || dayFailed || weekFailed) && storesHistory())
        historyFailed(database());
}

QList<HistoryRow> StatCollector::samplesFromTable(const QStringList& tables) {
    if (tables.isEmpty())
        return {};
    HistoryDatabasePtr db = database();
    if (!db)
        return {};
    return db->queryTable(QStringLiteral("SELECT * FROM %@ ORDER BY time ASC"), tables.first())
        .value_or(QList<HistoryRow>{});
}

QList<HistoryRow> StatCollector::samplesFromTable(const QStringList& tables, double identifier) {
    if (tables.size() < 2)
        return {};
    HistoryDatabasePtr db = database();
    if (!db)
        return {};
    return db
        ->queryTable(QStringLiteral("SELECT * FROM %@ WHERE sample <= ? AND sample >= ? ORDER BY time ASC"),
                     tables.at(1), {identifier, 1.0})
        .value_or(QList<HistoryRow>{});
}

void StatCollector::loadPreviousSamples() {
    for (int type = HistoryStorageLive; type <= HistoryStorageWeek; ++type)
        clearStorageForType(type);
    for (const auto& row : samplesFromTable(hourTable()))
        addHourSample(row);
    for (const auto& row : samplesFromTable(dayTable()))
        addDaySample(row);
    for (const auto& row : samplesFromTable(weekTable()))
        addWeekSample(row);
}

void StatCollector::loadPreviousSampleItems() {
    for (int type = HistoryStorageLive; type <= HistoryStorageWeek; ++type)
        clearStorageForType(type);
    for (const auto& row : samplesFromTable(hourTable(), historyIDHour))
        addHourSampleItem(row);
    for (const auto& row : samplesFromTable(dayTable(), historyIDDay))
        addDaySampleItem(row);
    for (const auto& row : samplesFromTable(weekTable(), historyIDWeek))
        addWeekSampleItem(row);
}

void StatCollector::fillGaps() {
    fillGapsInTable(hourTable(), kHour, HistoryStorageHour);
    fillGapsInTable(dayTable(), kDay, HistoryStorageDay);
    fillGapsInTable(weekTable(), kWeek, HistoryStorageWeek);
}

void StatCollector::fillGapsInTable(const QStringList& tables, double interval, int type) {
    bool failed = false;
    const auto row = newestRow(tables, failed);
    if (!row)
        return;
    double t = row->value(QStringLiteral("time")).toDouble() + interval;
    double number = row->value(QStringLiteral("sample")).toDouble();
    // The hour is filled up to the slot just before now + 6 s.
    const double end = clock()->now() + (type == HistoryStorageHour ? kHour : 0);
    if (t >= end)
        return;
    t = skipTo(t, interval, end - kKeptSamples * interval);
    batchWrites([&] {
        for (; t < end; t += interval) {
            number += 1;
            const HistorySample filler = emptySampleWithIdentifier(number, t);
            addPeriodSample(type, filler);
            store(filler, tables);
        }
    });
    // loadLastIDs reads the same number back from the file; without one the fillers' numbers
    // must still count as used.
    double& identifier = idForType(type);
    identifier = std::max(identifier, number);
}

void StatCollector::removeOldSamples() {
    if (!storesHistory())
        return;
    HistoryDatabasePtr db = database();
    if (!db)
        return;
    const int failures = db->failures();
    const struct {
        QStringList tables;
        double last;
    } periods[] = {{hourTable(), historyIDHour}, {dayTable(), historyIDDay}, {weekTable(), historyIDWeek}};
    db->transaction([&] {
        for (const auto& period : periods) {
            const double below = period.last - kKeptSamples;
            if (below < 0)
                continue;
            const QString remove = QStringLiteral("DELETE FROM %@ WHERE sample < ?");
            if (!period.tables.isEmpty())
                db->executeOnTable(remove, period.tables.at(0), {below});
            if (period.tables.size() >= 2)
                db->executeOnTable(remove, period.tables.at(1), {below});
        }
        return true;
    });
    if (db->failures() != failures && db->lastErrorMayPass())
        historyFailed(db);
    else
        HistoryDatabaseController::sharedHistoryDatabaseController()->checkpointInBackground(db->path());
}

QStringList StatCollector::allTables() const {
    return hourTable() + dayTable() + weekTable();
}

void StatCollector::historyFailed(const HistoryDatabasePtr& db) {
    QString reason;
    bool mayPass = false;
    if (!db) {
        reason = QStringLiteral("it cannot be opened");
    } else if (db->isReadOnly()) {
        reason = QStringLiteral("it is read-only");
        mayPass = true;
    } else if (db->hasMismatchedTable(allTables())) {
        reason = QStringLiteral("its tables have other columns than this version writes");
    } else {
        reason =
            db->lastErrorIsLock() ? QStringLiteral("another program holds its lock") : db->lastErrorMessage();
        mayPass = db->lastErrorMayPass();
    }
    _historyUnusable = true;
    _historyRetryable = mayPass;
    auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
    controller->historyUnusable(db ? db->path() : controller->pathForIdentifier(dbname()), reason);
}

void StatCollector::checkHistoryUsable(const HistoryDatabasePtr& db) {
    if (dbname().isEmpty())
        return;
    if (!db || db->isReadOnly() || db->hasMismatchedTable(allTables()))
        historyFailed(db);
}

void StatCollector::retryHistory() {
    if (_retryingHistory || _cleanedUp)
        return;
    _retryingHistory = true;
    struct Found {
        bool usable = false;
        double hour = 0, day = 0, week = 0;
        QString path;
    };
    auto found = std::make_shared<Found>();
    // The main thread leaves the file alone while it is unusable, so the background has it.
    prepareInBackground(
        {this},
        [this, found] {
            auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
            // A fresh handle: opened, checked and its tables made again.
            controller->removeDatabase(dbname());
            const HistoryDatabasePtr db = database();
            if (!db || db->isReadOnly() || db->hasMismatchedTable(allTables()))
                return;
            found->path = db->path();
            // Writing needs the write lock; taking it and letting go writes nothing.
            if (!db->execute(QStringLiteral("BEGIN IMMEDIATE")))
                return;
            db->execute(QStringLiteral("ROLLBACK"));
            bool hourFailed = false, dayFailed = false, weekFailed = false;
            found->hour = lastSampleID(hourTable(), hourFailed);
            found->day = lastSampleID(dayTable(), dayFailed);
            found->week = lastSampleID(weekTable(), weekFailed);
            found->usable = !hourFailed && !dayFailed && !weekFailed;
        },
        [this, found] {
            _retryingHistory = false;
            if (!found->usable)
                return;
            historyIDHour = std::max(historyIDHour, found->hour);
            historyIDDay = std::max(historyIDDay, found->day);
            historyIDWeek = std::max(historyIDWeek, found->week);
            _historyUnusable = false;
            _historyRetryable = false;
            HistoryDatabaseController::sharedHistoryDatabaseController()->historyUsable(found->path);
        });
}

void StatCollector::prepareHistory(const QString& identifier) {
    setDbname(identifier);
    _historyUnusable = false;
    _historyRetryable = false;
    const std::function<void()> steps[] = {
        [this] {
            // Opening runs prepareDatabase for a handle new to this collector.
            checkHistoryUsable(database());
        },
        [this] { fillGaps(); },
        [this] { loadLastIDs(); },
        [this] { removeOldSamples(); },
        [this] { loadPreviousSamples(); },
        [this] {
            if (hourTable().size() >= 2)
                loadPreviousSampleItems();
        },
        [this] { fillGaps(); },
        [this] { loadLastIDs(); },
    };
    for (const auto& step : steps) {
        if (_cleanedUp)
            return;
        step();
    }
}

void StatCollector::prepareInBackground(const QList<StatCollector*>& collectors, std::function<void()> work,
                                        std::function<void()> then) {
    // Made on the main thread, read there only.
    auto guards = std::make_shared<QList<QPointer<StatCollector>>>();
    for (auto* c : collectors) {
        if (!c)
            continue;
        guards->append(c);
        c->beginBackground();
    }
    QList<StatCollector*> held;
    for (const auto& g : *guards)
        held.append(g.data());
    runInBackground([held, guards, work = std::move(work), then = std::move(then)]() mutable {
        if (work)
            work();
        runOnMainThread([guards, then = std::move(then)] {
            for (const auto& g : *guards)
                if (!g || g->isCleanedUp())
                    return;
            if (then)
                then();
        });
        // The last touch of the collectors from the pool: after this they may be destroyed.
        for (auto* c : held)
            c->endBackground();
    });
}

// ---- Helpers --------------------------------------------------------------------------------

QStringList StatCollector::tablesForType(int type) const {
    switch (type) {
    case HistoryStorageHour:
        return hourTable();
    case HistoryStorageDay:
        return dayTable();
    case HistoryStorageWeek:
        return weekTable();
    default:
        return {};
    }
}

double& StatCollector::idForType(int type) {
    switch (type) {
    case HistoryStorageHour:
        return historyIDHour;
    case HistoryStorageDay:
        return historyIDDay;
    case HistoryStorageWeek:
        return historyIDWeek;
    default:
        return historyIDNow;
    }
}

std::optional<HistorySample> StatCollector::periodSample(int type) {
    switch (type) {
    case HistoryStorageHour:
        return hourSample();
    case HistoryStorageDay:
        return daySample();
    case HistoryStorageWeek:
        return weekSample();
    default:
        return std::nullopt;
    }
}

void StatCollector::addPeriodSample(int type, const HistorySample& sample) {
    switch (type) {
    case HistoryStorageHour:
        addHourSample(sample);
        break;
    case HistoryStorageDay:
        addDaySample(sample);
        break;
    case HistoryStorageWeek:
        addWeekSample(sample);
        break;
    default:
        break;
    }
}

template <typename Write> void StatCollector::writeChecked(const HistoryDatabasePtr& db, const Write& write) {
    const int failures = db->failures();
    write();
    // A lost row is only a lost row; a file that turned locked or read-only is left alone
    // until it can be written again, rather than waited for on every write.
    if (db->failures() != failures && db->lastErrorMayPass())
        historyFailed(db);
}

void StatCollector::store(const HistorySample& sample, const QStringList& tables) {
    if (!storesHistory())
        return;
    const HistoryDatabasePtr db = database();
    if (!db) {
        insertSample(sample, tables); // the hook decides what it does without a database
        return;
    }
    writeChecked(db, [&] { insertSample(sample, tables); });
}

void StatCollector::storeNumbers(const QString& format, const QString& table, const double* numbers,
                                 int count, int integers) {
    if (!storesHistory())
        return;
    if (const HistoryDatabasePtr db = database())
        writeChecked(db, [&] { db->executeNumbersOnTable(format, table, numbers, count, integers); });
}

void StatCollector::batchWrites(const std::function<void()>& writes) {
    // Many fillers at once go into one transaction; without a database (or when it is busy)
    // the in-memory part still runs.
    HistoryDatabasePtr db = storesHistory() ? database() : nullptr;
    bool ran = false;
    if (db)
        db->transaction([&] {
            ran = true;
            writes();
            return true;
        });
    if (!ran)
        writes();
}

void StatCollector::beginBackground() {
    std::lock_guard lock(_backgroundMutex);
    ++_backgroundCount;
}

void StatCollector::endBackground() {
    std::lock_guard lock(_backgroundMutex);
    --_backgroundCount;
    _backgroundDone.notify_all();
}

void StatCollector::waitForBackground() {
    std::unique_lock lock(_backgroundMutex);
    _backgroundDone.wait(lock, [this] { return _backgroundCount == 0; });
}

#endif // OXT_COLLECTOR_NO_HISTORY

} // namespace OXT_NS
