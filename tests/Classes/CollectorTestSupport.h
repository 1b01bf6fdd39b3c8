/*
 * A tick of the manual clock ends in updateStats, which adds a record to the live buffer.
 * TestCollector averages its longer-period samples from buffers already in memory: hour samples
 * from live, day and week samples from hour. Samples reach memory through the add methods and the
 * file through insertSample, so a collector without a database still keeps its history. The
 * fixture replaces the process-wide clock, preferences and history controller around each test,
 * and its probe connections check what was really stored.
 */
#pragma once

// Small collectors for the collector-base and history-database tests: one with a samples table
// per period (like the processor collector) and one with id and item tables (like the network
// collector), each recording what the base asks of it. A manual clock drives their ticks.

#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "OXTPreferences.h"
#include "StatCollector.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <functional>

// gtest finds PrintTo by argument-dependent lookup, so it has to sit in QString's own namespace,
// which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace oxt::test {

// 22:14:00 UTC, the start of a minute: "12:00:00" of the tests.
constexpr double kMinute = 1700000040.0;

// Records are built by position as value, number, time, empty, so reordering the fields would
// silently swap numbers in the addRecord calls.
struct TestRecord {
    double value = 0;
    double sampleID = 0;
    double time = 0;
    qint32 empty = 0;
};

// Always returns a sample, never nullopt: with too few records it is flagged empty and has value
// 0. It carries no "sample" number.
inline std::optional<HistorySample> averageOf(const HistoryBuffer<TestRecord>& buffer, double window,
                                              int minimum) {
    const double now = Clock::sharedClock()->now();
    double sum = 0;
    int count = 0;
    for (int i = 0; i < HistoryBuffer<TestRecord>::Capacity; ++i) {
        const TestRecord r = buffer.recordAtIndex(i);
        // Index 0 is the newest record, so the first one outside the window ends the walk. The
        // bound is exclusive: with a window of 6 at :12, the record at :06 is left out and :07 to
        // :12 count.
        if (!(r.time > now - window))
            break;
        sum += r.value;
        ++count;
    }
    // The second test matters when minimum is 0: an empty window then gives an empty sample
    // instead of dividing by zero.
    const bool enough = count >= minimum && count > 0;
    return HistorySample{{"value", enough ? sum / count : 0.0}, {"empty", enough ? 0 : 1}, {"time", now}};
}

inline void addToBuffer(HistoryBuffer<TestRecord>& buffer, const HistorySample& sample) {
    const double id = sample.value("sample").toDouble();
    // Numbers must rise. With 111 at index 0, a sample numbered 111 or 110 is dropped, so rows
    // have to be added oldest first.
    if (id < 0 || id <= buffer.recordAtIndex(0).sampleID)
        return;
    buffer.addRecord({sample.value("value").toDouble(), id, sample.value("time").toDouble(),
                      static_cast<qint32>(sample.value("empty", 0).toInt())});
}

class TestCollector : public StatCollector {
public:
    explicit TestCollector(QString word = "test") : _word(std::move(word)) {}

    // The %@ stands for the table name. The primary key makes SQLite refuse a second row with the
    // same number.
    static QString createStatement() {
        return "create table %@ (sample double PRIMARY KEY NOT NULL, time double NOT NULL, empty integer NOT "
               "NULL, "
               "value double NOT NULL)";
    }

    // Knobs.
    bool noHourSample = false;
    // Also stops the recording in askedSequences and updateTimes, which are plain lists without a
    // lock; updates and updateThread are atomic and go on.
    bool threaded = false;
    std::function<bool(int)> cadence;   // none: every tick samples
    std::function<void()> duringUpdate; // runs inside updateStats
    double nextValue = 10;

    // What the base asked.
    QList<int> askedSequences;
    int resets = 0;
    std::atomic<int> updates{0};
    QList<double> updateTimes;
    int hourSampleCalls = 0;
    // These keep every sample handed over, even one that addToBuffer then drops as a repeat.
    QList<HistorySample> hourAdds, dayAdds, weekAdds;
    std::atomic<Qt::HANDLE> updateThread{nullptr};

    HistoryBuffer<TestRecord> live, hour, day, week;

    QStringList hourTable() const override { return {QString("hour_%1history").arg(_word)}; }
    QStringList dayTable() const override { return {QString("day_%1history").arg(_word)}; }
    QStringList weekTable() const override { return {QString("week_%1history").arg(_word)}; }

    // The week table is checked last, and a test relies on that to place a mismatch after two
    // tables that can be made.
    void prepareDatabase(HistoryDatabase* db) override {
        auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
        for (const auto& tables : {hourTable(), dayTable(), weekTable()})
            controller->checkIfTableExists(tables.first(), db, createStatement());
    }
    void insertSample(const HistorySample& sample, const QStringList& tables) override {
        auto db = database();
        if (!db || tables.isEmpty())
            return;
        // Values are bound by position, so this list must follow the column order in the
        // statement. A key missing from the sample is written as 0.
        db->executeOnTable("insert into %@ (empty, sample, time, value) values (?, ?, ?, ?)", tables.first(),
                           {sample.value("empty").toInt(), sample.value("sample").toDouble(),
                            sample.value("time").toDouble(), sample.value("value").toDouble()});
    }
    // Has the same keys as an averaged sample, so a filler is stored like a real row: after row 10
    // at time T, the first hour filler is number 11 at T + 6.
    HistorySample emptySampleWithIdentifier(double identifier, double time) override {
        return {{"sample", identifier}, {"time", time}, {"empty", 1}, {"value", 0.0}};
    }

    void updateStats() override {
        // Raised before use, so each live record gets a number above the one before.
        historyIDNow += 1;
        const double now = Clock::sharedClock()->now();
        live.addRecord({nextValue, historyIDNow, now, 0});
        updateThread = QThread::currentThreadId();
        if (!threaded)
            updateTimes << now;
        ++updates;
        // Runs once the record and the count are in place but before sendUpdate, so a hook sees
        // this update's data ahead of any notice of it.
        if (duringUpdate)
            duringUpdate();
        sendUpdate(HistoryStorageLive);
    }
    // The sequence is noted before cadence answers, so refused ones are listed too.
    bool shouldUpdateStateForSequence(int sequence) override {
        if (!threaded)
            askedSequences << sequence;
        return cadence ? cadence(sequence) : true;
    }
    bool threadedUpdating() const override { return threaded; }
    void resetUpdateSequence() override { ++resets; }
    void clearStorageForType(int type) override { buffer(type).clear(); }

    std::optional<HistorySample> hourSample() override {
        // Counted before the knob is read, so a request that gets no sample still shows.
        ++hourSampleCalls;
        if (noHourSample)
            return std::nullopt;
        return averageOf(live, 6, 1);
    }
    // With an hour row every 6 s, 144 s spans 24 rows, of which at least 4 are needed; the week's
    // 1008 s spans 168 and needs 24. Both read the hour buffer, so a week sample doesn't depend on
    // day samples.
    std::optional<HistorySample> daySample() override { return averageOf(hour, 144, 4); }
    std::optional<HistorySample> weekSample() override { return averageOf(hour, 1008, 24); }

    // Fills the buffer without an entry in hourAdds, dayAdds or weekAdds.
    void addSample(const HistorySample& sample, int type) override { addToBuffer(buffer(type), sample); }
    void addHourSample(const HistorySample& sample) override {
        hourAdds << sample;
        addToBuffer(hour, sample);
    }
    void addDaySample(const HistorySample& sample) override {
        dayAdds << sample;
        addToBuffer(day, sample);
    }
    void addWeekSample(const HistorySample& sample) override {
        weekAdds << sample;
        addToBuffer(week, sample);
    }

    HistoryBuffer<TestRecord>& buffer(int type) {
        switch (type) {
        case HistoryStorageHour:
            return hour;
        case HistoryStorageDay:
            return day;
        case HistoryStorageWeek:
            return week;
        // Any type other than hour, day or week lands here, so clearing an unknown type empties
        // the live buffer.
        default:
            return live;
        }
    }

private:
    QString _word;
};

// Keeps history per item: an id table and an item table per period.
class ItemCollector : public StatCollector {
public:
    explicit ItemCollector(QString word) : _word(std::move(word)) {}

    QList<QString> itemKeys{"a", "b"};
    QList<HistoryRow> hourItems, dayItems, weekItems;

    // The order is fixed: index 0 is the id table, index 1 the item table. For "hour" and "disk"
    // that is hour_diskidhistory, then hour_diskhistory.
    QStringList tables(const QString& period) const {
        return {QString("%1_%2idhistory").arg(period, _word), QString("%1_%2history").arg(period, _word)};
    }
    QStringList hourTable() const override { return tables("hour"); }
    QStringList dayTable() const override { return tables("day"); }
    QStringList weekTable() const override { return tables("week"); }

    void prepareDatabase(HistoryDatabase* db) override {
        auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
        for (const auto& period : {"hour", "day", "week"}) {
            const QStringList t = tables(period);
            // The number is not a key here, since the rows of items a and b share one sample
            // number; only the id table keeps it unique.
            controller->checkIfTableExists(
                t.at(1), db,
                "create table %@ (sample double NOT NULL, time double NOT NULL, uuid "
                "varchar(100) NOT NULL, value double NOT NULL)");
            controller->checkIfTableExists(t.at(0), db,
                                           "create table %@ (sample double PRIMARY KEY NOT NULL, time double "
                                           "NOT NULL, empty integer NOT NULL)");
        }
    }
    void insertSample(const HistorySample& sample, const QStringList& tables) override {
        auto db = database();
        if (!db || tables.size() < 2)
            return;
        // The id row and its item rows go in as one transaction, and the result says whether all
        // inserts worked. After a failure, ok stops the remaining ones from being tried.
        db->transaction([&] {
            bool ok = db->executeOnTable(
                "insert into %@ (empty, sample, time) values (?, ?, ?)", tables.at(0),
                {sample.value("empty").toInt(), sample.value("sample"), sample.value("time")});
            for (const auto& item : sample.value("items").toList()) {
                const QVariantMap row = item.toMap();
                ok = ok && db->executeOnTable(
                               "insert into %@ (sample, time, value, uuid) values (?, ?, ?, ?)", tables.at(1),
                               {sample.value("sample"), sample.value("time"), row.value("value"),
                                row.value("uuid")});
            }
            return ok;
        });
    }
    // Without "items", insertSample writes just the id row, so a filler leaves no item rows.
    HistorySample emptySampleWithIdentifier(double identifier, double time) override {
        return {{"sample", identifier}, {"time", time}, {"empty", 1}};
    }
    std::optional<HistorySample> hourSample() override {
        QVariantList items;
        for (const auto& key : itemKeys)
            items << QVariantMap{{"uuid", key}, {"value", 1.5}};
        return HistorySample{{"items", items}, {"empty", 0}, {"time", Clock::sharedClock()->now()}};
    }
    void addHourSampleItem(const HistoryRow& row) override { hourItems << row; }
    void addDaySampleItem(const HistoryRow& row) override { dayItems << row; }
    void addWeekSampleItem(const HistoryRow& row) override { weekItems << row; }

private:
    QString _word;
};

struct RecordingDelegate : StatCollectorDelegate {
    struct Call {
        int mode;
        double time;
    };
    QList<Call> calls;
    std::function<void(StatCollector*, int)> onCall;

    void collector(StatCollector* collector, int mode) override {
        // Noted before onCall runs, so a callback that asks for count already finds its own call
        // included.
        calls.append({mode, Clock::sharedClock()->now()});
        if (onCall)
            onCall(collector, mode);
    }
    int count(int mode) const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [mode](const Call& c) { return c.mode == mode; }));
    }
};

// A fresh home, preference store, history controller and a manual clock for each test.
class CollectorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        OXTPreferences::resetSharedPrefs();
        HistoryDatabaseController::resetSharedHistoryDatabaseController();
        auto manual = std::make_unique<ManualClock>(kMinute);
        // Taken before the move, because the shared clock owns the object afterwards; the pointer
        // must not be used once TearDown has reset that clock.
        clock = manual.get();
        Clock::setSharedClock(std::move(manual));
    }
    // Collectors local to a test body are destroyed before this runs, while home, a member,
    // outlives it.
    void TearDown() override {
        HistoryDatabaseController::resetSharedHistoryDatabaseController();
        Clock::resetSharedClock();
        OXTPreferences::resetSharedPrefs();
    }

    HistoryDatabaseController* controller() {
        return HistoryDatabaseController::sharedHistoryDatabaseController();
    }
    QString dbPath(const QString& identifier) { return controller()->pathForIdentifier(identifier); }

    // A connection of the test's own, apart from the controller's.
    std::unique_ptr<HistoryDatabase> openFile(const QString& path) {
        sqlite3* handle = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and it must still be
            // closed; closing a null one does nothing.
            sqlite3_close(handle);
            return nullptr;
        }
        return std::make_unique<HistoryDatabase>(handle, "probe", path);
    }
    // Opens a fresh connection per call, so it sees only committed rows. A failed open, a failed
    // query and no matches all give an empty list; tests that must tell them apart need openFile.
    QList<HistoryRow> rows(const QString& path, const QString& sql, const QVariantList& values = {}) {
        auto db = openFile(path);
        return db ? db->query(sql, values).value_or(QList<HistoryRow>{}) : QList<HistoryRow>{};
    }

    ScopedHome home;
    ManualClock* clock = nullptr;
};

} // namespace oxt::test
