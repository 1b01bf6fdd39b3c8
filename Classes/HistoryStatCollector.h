#pragma once

// The history bookkeeping of a collector whose samples are one plain record of named values:
// the live, hour, day and week buffers, the period averages, the storing rule, the history
// tables ("hour_<word>history" and so on) and their rows. A collector names its values and
// takes its live samples; the rest is here.

#include "OXTNamespace.h"

#include "Clock.h"
#include "HistoryBuffer.h"
#include "HistoryDatabaseController.h"
#include "StatCollector.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace OXT_NS {

// One value of a history record: its key in samples, which is also its column.
template <typename Record> struct HistoryValue {
    QLatin1String key;
    double Record::*member;
};

// The means of `values` over the entries of `source` newer than `now - window`, walking from
// the newest and stopping at the first older one. With `skipsEmpty` empty entries are passed
// over (they neither end the walk nor count); without it they count with their zero values.
// Fewer than `minimum` entries, or none, give zeros and `enough` false.
struct HistoryAverage {
    std::vector<double> means;
    int count = 0;
    bool enough = false;
};
// The same means as the value members of a record whose other members stay zero.
template <typename Record>
Record historyMeans(const HistoryBuffer<Record>& source, const std::vector<HistoryValue<Record>>& values,
                    double window, int minimum, bool skipsEmpty, double now, int& count, bool& enough) {
    Record means{};
    count = 0;
    // Read in runs, each under one lock of the buffer.
    constexpr int kRun = 32;
    std::array<Record, kRun> run;
    bool done = false;
    for (int first = 0; first < HistoryBuffer<Record>::Capacity && !done; first += kRun) {
        const int length = std::min(kRun, HistoryBuffer<Record>::Capacity - first);
        source.copyRecords(first, length, run.data());
        for (int k = 0; k < length; ++k) {
            const Record& entry = run[size_t(k)];
            if (skipsEmpty && entry.empty)
                continue;
            if (!(entry.time > now - window)) {
                done = true;
                break;
            }
            for (const HistoryValue<Record>& value : values)
                means.*value.member += entry.*value.member;
            ++count;
        }
    }
    enough = count >= minimum && count > 0;
    for (const HistoryValue<Record>& value : values)
        means.*value.member = enough ? means.*value.member / count : 0.0;
    return means;
}

template <typename Record>
HistoryAverage historyAverage(const HistoryBuffer<Record>& source,
                              const std::vector<HistoryValue<Record>>& values, double window, int minimum,
                              bool skipsEmpty, double now) {
    HistoryAverage average;
    const Record means =
        historyMeans(source, values, window, minimum, skipsEmpty, now, average.count, average.enough);
    average.means.reserve(values.size());
    for (const HistoryValue<Record>& value : values)
        average.means.push_back(means.*value.member);
    return average;
}

// Only an entry newer than the newest held is stored, so reloading never duplicates or
// reorders. False when it was not stored.
template <typename Record> bool storeIfNewer(HistoryBuffer<Record>& target, Record entry, double identifier) {
    if (!(identifier >= 0) || !(identifier > target.recordAtIndex(0).sampleID))
        return false;
    entry.sampleID = identifier;
    target.addRecord(entry);
    return true;
}

template <typename Record> class HistoryStatCollector : public StatCollector {
public:
    using Buffer = HistoryBuffer<Record>;
    using Value = HistoryValue<Record>;

    // The buffer of a storage type: 1 hour, 2 day, 3 week, anything else the live one.
    const Buffer& storageForType(int type) const { return storageOfType(type, _live, _hour, _day, _week); }
    // A copy of entry `index` (0 the newest) of a storage.
    Record sampleAtIndex(int index, int type) const { return storageForType(type).recordAtIndex(index); }
    // Entries `first` to `first + count - 1` of a storage into `out`, read under one lock.
    void copySamples(int first, int count, int type, Record* out) const {
        storageForType(type).copyRecords(first, count, out);
    }
    // The newest entry with that number, else emptyValue() carrying the number.
    Record sampleWithIdentifier(double identifier, int type) const {
        return storageForType(type).recordWithIdentifier(identifier);
    }
    // All values 0, empty 1.
    static Record emptyValue() { return Buffer::emptyRecord(0); }

    // The history tables' create statement and row insert ("%@" stands for the table name):
    // "sample", "time" and "empty", then the values in their order.
    QString createStatement() const {
        QString statement = QStringLiteral("create table %@ (sample double PRIMARY KEY NOT NULL, time double "
                                           "NOT NULL, empty integer NOT NULL");
        for (const Value& value : _values)
            statement += QStringLiteral(", %1 double NOT NULL").arg(value.key);
        return statement + QLatin1Char(')');
    }
    QString insertStatement() const {
        QString columns = QStringLiteral("empty, sample, time");
        QString marks = QStringLiteral("?, ?, ?");
        for (const Value& value : _values) {
            columns += QStringLiteral(", %1").arg(value.key);
            marks += QStringLiteral(", ?");
        }
        return QStringLiteral("insert into %@ (%1) values (%2)").arg(columns, marks);
    }

    // ---- StatCollector hooks ----------------------------------------------------------------

    bool shouldUpdateStateForSequence(int sequence) override { return timerFrequencyAllows(sequence); }
    bool skipsSequence(int sequence) const override { return !timerFrequencyAllows(sequence); }

    void prepareDatabase(HistoryDatabase* db) override {
        auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
        for (const QStringList& tables : {hourTable(), dayTable(), weekTable()})
            controller->checkIfTableExists(tables.first(), db, createStatement());
    }
    QStringList hourTable() const override { return _hourTables; }
    QStringList dayTable() const override { return _dayTables; }
    QStringList weekTable() const override { return _weekTables; }

    std::optional<HistorySample> hourSample() override { return averageOfStorage(HistoryStorageHour); }
    std::optional<HistorySample> daySample() override { return averageOfStorage(HistoryStorageDay); }
    std::optional<HistorySample> weekSample() override { return averageOfStorage(HistoryStorageWeek); }

    void addHourSample(const HistorySample& sample) override { store(_hour, sample); }
    void addDaySample(const HistorySample& sample) override { store(_day, sample); }
    void addWeekSample(const HistorySample& sample) override { store(_week, sample); }
    void addSample(const HistorySample& sample, int storageType) override {
        store(buffer(storageType), sample);
    }

    void insertSample(const HistorySample& sample, const QStringList& tables) override {
        if (tables.isEmpty())
            return;
        const HistoryDatabasePtr db = database();
        if (!db)
            return;
        // Plain numbers, bound as they are: "empty" an integer, the rest doubles.
        QVarLengthArray<double, 16> row{double(sample.value(QStringLiteral("empty")).toInt()),
                                        sample.value(QStringLiteral("sample")).toDouble(),
                                        sample.value(QStringLiteral("time")).toDouble()};
        for (const QString& key : _keys)
            row.append(sample.value(key).toDouble());
        db->executeNumbersOnTable(_insert, tables.first(), row.constData(), int(row.size()), 1);
    }

    HistorySample emptySampleWithIdentifier(double identifier, double time) override {
        HistorySample sample{{QStringLiteral("sample"), identifier},
                             {QStringLiteral("time"), time},
                             {QStringLiteral("empty"), 1}};
        for (const QString& key : _keys)
            sample.insert(key, 0.0);
        return sample;
    }

    void clearStorageForType(int storageType) override { buffer(storageType).clear(); }

    // The period's average kept as a record: the same buffer entry and row as hourSample
    // (daySample, weekSample), addHourSample and insertSample make of it, without a dictionary.
    bool logPeriodSample(int type, double identifier, double time) override {
        const std::optional<Period> period = periodOfType(type);
        if (!period)
            return false;
        Record entry = averageRecord(*period);
        entry.time = time;
        Record stored = entry;
        tidyRecord(stored);
        storeIfNewer(buffer(type), stored, identifier);
        // The row as insertSample binds it: "empty" an integer, then "sample", "time" and the
        // values in column order.
        QVarLengthArray<double, 16> row{double(entry.empty), identifier, time};
        for (const Value& value : _values)
            row.append(entry.*value.member);
        storeNumbers(_insert, period->tables->first(), row.constData(), int(row.size()), 1);
        return true;
    }

protected:
    // `tableWord` names the tables; `values` in column order. With `averageSkipsEmpty` empty
    // entries in a window are passed over and do not count towards the minimum; without it
    // they count like any entry, with their zero values.
    HistoryStatCollector(const QString& tableWord, std::vector<Value> values, bool averageSkipsEmpty)
        : _tableWord(tableWord), _values(std::move(values)), _keys(keysOf(_values)),
          _averageSkipsEmpty(averageSkipsEmpty), _insert(insertStatement()), _hourTables{tableName("hour")},
          _dayTables{tableName("day")}, _weekTables{tableName("week")} {
        historyIDNow = historyIDHour = historyIDDay = historyIDWeek = 1;
    }

    Buffer& buffer(int type) { return const_cast<Buffer&>(storageForType(type)); }
    const std::vector<Value>& values() const { return _values; }

    // The number a sample is stored under; `newest` is the number of the target's newest entry.
    // Without "sample" it is 0, which is never newer. A sample with "sample" is always stored
    // under it (logging relies on that).
    virtual double sampleNumber(const HistorySample& sample, [[maybe_unused]] double newest) const {
        return sample.value(QStringLiteral("sample")).toDouble();
    }
    // The record a stored sample becomes, before its number is set.
    Record recordFromSample(const HistorySample& sample) const {
        Record entry;
        for (size_t v = 0; v < _values.size(); ++v)
            entry.*_values[v].member = sample.value(_keys[v]).toDouble();
        entry.time = sample.value(QStringLiteral("time")).toDouble();
        entry.empty = sample.value(QStringLiteral("empty")).toInt();
        tidyRecord(entry);
        return entry;
    }
    // What every stored record must hold, applied to each before it enters a buffer.
    virtual void tidyRecord([[maybe_unused]] Record& entry) const {}

    Buffer _live;
    Buffer _hour;
    Buffer _day;
    Buffer _week;

private:
    static std::vector<QString> keysOf(const std::vector<Value>& values) {
        std::vector<QString> keys;
        for (const Value& value : values)
            keys.push_back(value.key);
        return keys;
    }
    QString tableName(const char* period) const {
        return QStringLiteral("%1_%2history").arg(QLatin1String(period), _tableWord);
    }

    // What a period averages: its source buffer, window in seconds and fewest entries, and its
    // tables. The week averages the hour history too, which holds its whole window at full
    // resolution.
    struct Period {
        const Buffer* source;
        double window;
        int minimum;
        const QStringList* tables;
    };
    std::optional<Period> periodOfType(int type) const {
        switch (type) {
        case HistoryStorageHour:
            return Period{&_live, 6, 1, &_hourTables};
        case HistoryStorageDay:
            return Period{&_hour, 144, 4, &_dayTables};
        case HistoryStorageWeek:
            return Period{&_hour, 1008, 24, &_weekTables};
        default:
            return std::nullopt;
        }
    }

    // Too few entries give zeros with the empty mark, like a gap filler; the time is now.
    Record averageRecord(const Period& period) const {
        const double now = Clock::sharedClock()->now();
        int count = 0;
        bool enough = false;
        Record entry = historyMeans(*period.source, _values, period.window, period.minimum,
                                    _averageSkipsEmpty, now, count, enough);
        entry.empty = enough ? 0 : 1;
        entry.time = now;
        return entry;
    }
    std::optional<HistorySample> averageOfStorage(int type) const {
        const Record entry = averageRecord(*periodOfType(type));
        HistorySample sample;
        for (size_t v = 0; v < _values.size(); ++v)
            sample.insert(_keys[v], entry.*_values[v].member);
        sample.insert(QStringLiteral("empty"), entry.empty);
        sample.insert(QStringLiteral("time"), entry.time);
        return sample;
    }

    void store(Buffer& target, const HistorySample& sample) {
        const double identifier = sampleNumber(sample, target.recordAtIndex(0).sampleID);
        storeIfNewer(target, recordFromSample(sample), identifier);
    }

    QString _tableWord;
    std::vector<Value> _values;
    std::vector<QString> _keys; // the values' keys as strings, made once
    bool _averageSkipsEmpty;
    const QString _insert; // insertStatement(), made once
    // The tables of each period, named once.
    const QStringList _hourTables;
    const QStringList _dayTables;
    const QStringList _weekTables;
};

} // namespace OXT_NS
