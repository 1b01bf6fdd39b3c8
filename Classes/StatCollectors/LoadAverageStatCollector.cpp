#include "LoadAverageStatCollector.h"

#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "ProcessorStats.h"

#include <vector>

namespace OXT_NS {

namespace {

const QString kTableWord = QStringLiteral("loadavg");
const QString kCreateStatement =
    QStringLiteral("create table %@ (sample double PRIMARY KEY NOT NULL, time double NOT NULL, empty integer "
                   "NOT NULL, one double NOT NULL, five double NOT NULL, fifteen double NOT NULL)");
const QString kInsertStatement =
    QStringLiteral("insert into %@ (empty, sample, time, one, five, fifteen) values (?, ?, ?, ?, ?, ?)");

double now() {
    return Clock::sharedClock()->now();
}

} // namespace

LoadStatCollector* LoadStatCollector::sharedLoadCollector() {
    return SharedCollector<LoadStatCollector>::instance();
}

void LoadStatCollector::cleanupShared() {
    SharedCollector<LoadStatCollector>::release();
}

LoadStatCollector::LoadStatCollector() {
    historyIDNow = historyIDHour = historyIDDay = historyIDWeek = 1;
}

void LoadStatCollector::updateStats() {
    historyIDNow += 1;
    loadhistory entry;
    if (const auto load = readLoadAverage(_readBuffer)) {
        entry.one = load->one;
        entry.five = load->five;
        entry.fifteen = load->fifteen;
        entry.empty = 0;
    } else {
        entry.empty = 1;
    }
    entry.sampleID = historyIDNow;
    entry.time = now();
    _live.addRecord(entry);
    sendUpdate(HistoryStorageLive);
}

bool LoadStatCollector::shouldUpdateStateForSequence(int sequence) {
    return timerFrequencyAllows(sequence);
}

// ---- storage

HistoryBuffer<loadhistory>& LoadStatCollector::buffer(int type) {
    switch (type) {
    case HistoryStorageHour:
        return _hour;
    case HistoryStorageDay:
        return _day;
    case HistoryStorageWeek:
        return _week;
    default:
        return _live;
    }
}

const HistoryBuffer<loadhistory>& LoadStatCollector::storageForType(int type) const {
    return const_cast<LoadStatCollector*>(this)->buffer(type);
}

loadhistory LoadStatCollector::sampleAtIndex(int index, int type) const {
    return storageForType(type).recordAtIndex(index);
}

loadhistory LoadStatCollector::sampleWithIdentifier(double identifier, int type) const {
    return storageForType(type).recordWithIdentifier(identifier);
}

void LoadStatCollector::clearStorageForType(int storageType) {
    HistoryBuffer<loadhistory>& target = buffer(storageType);
    constexpr int capacity = HistoryBuffer<loadhistory>::Capacity;
    std::vector<loadhistory> records(capacity);
    for (int i = 0; i < capacity; ++i)
        records[size_t(i)] = target.recordAtIndex(i);
    // Written back oldest first, so every entry keeps its place.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        loadhistory entry = *it;
        entry.empty = 1;
        entry.sampleID = 0;
        target.addRecord(entry);
    }
}

// ---- history

QStringList LoadStatCollector::hourTable() const {
    return {QStringLiteral("hour_%1history").arg(kTableWord)};
}

QStringList LoadStatCollector::dayTable() const {
    return {QStringLiteral("day_%1history").arg(kTableWord)};
}

QStringList LoadStatCollector::weekTable() const {
    return {QStringLiteral("week_%1history").arg(kTableWord)};
}

void LoadStatCollector::prepareDatabase(HistoryDatabase* db) {
    auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
    for (const QStringList& tables : {hourTable(), dayTable(), weekTable()})
        controller->checkIfTableExists(tables.first(), db, kCreateStatement);
}

// Unlike the CPU's, empty entries in the window are passed over and do not count towards the
// minimum: a load of 0 for a gap would read as an idle machine.
std::optional<HistorySample> LoadStatCollector::averageOfStorage(const HistoryBuffer<loadhistory>& source,
                                                                 double window, int minimum) const {
    const double time = now();
    double one = 0, five = 0, fifteen = 0;
    int count = 0;
    for (int i = 0; i < HistoryBuffer<loadhistory>::Capacity; ++i) {
        const loadhistory entry = source.recordAtIndex(i);
        if (entry.empty)
            continue;
        if (!(entry.time > time - window))
            break;
        one += entry.one;
        five += entry.five;
        fifteen += entry.fifteen;
        ++count;
    }
    HistorySample sample;
    const bool enough = count >= minimum && count > 0;
    sample.insert(QStringLiteral("one"), enough ? one / count : 0.0);
    sample.insert(QStringLiteral("five"), enough ? five / count : 0.0);
    sample.insert(QStringLiteral("fifteen"), enough ? fifteen / count : 0.0);
    sample.insert(QStringLiteral("empty"), enough ? 0 : 1);
    sample.insert(QStringLiteral("time"), time);
    return sample;
}

std::optional<HistorySample> LoadStatCollector::hourSample() {
    return averageOfStorage(_live, 6, 1);
}

std::optional<HistorySample> LoadStatCollector::daySample() {
    return averageOfStorage(_hour, 144, 4);
}

std::optional<HistorySample> LoadStatCollector::weekSample() {
    return averageOfStorage(_hour, 1008, 24);
}

void LoadStatCollector::store(HistoryBuffer<loadhistory>& target, const HistorySample& sample) {
    const double newest = target.recordAtIndex(0).sampleID;
    const QVariant number = sample.value(QStringLiteral("sample"));
    const double identifier = number.isValid() ? number.toDouble() : newest + 1;
    if (!(identifier >= 0) || !(identifier > newest))
        return;
    loadhistory entry;
    entry.one = sample.value(QStringLiteral("one")).toDouble();
    entry.five = sample.value(QStringLiteral("five")).toDouble();
    entry.fifteen = sample.value(QStringLiteral("fifteen")).toDouble();
    entry.time = sample.value(QStringLiteral("time")).toDouble();
    entry.sampleID = identifier;
    entry.empty = sample.value(QStringLiteral("empty")).toInt();
    target.addRecord(entry);
}

void LoadStatCollector::addHourSample(const HistorySample& sample) {
    store(_hour, sample);
}

void LoadStatCollector::addDaySample(const HistorySample& sample) {
    store(_day, sample);
}

void LoadStatCollector::addWeekSample(const HistorySample& sample) {
    store(_week, sample);
}

void LoadStatCollector::addSample(const HistorySample& sample, int storageType) {
    store(buffer(storageType), sample);
}

void LoadStatCollector::insertSample(const HistorySample& sample, const QStringList& tables) {
    if (tables.isEmpty())
        return;
    const HistoryDatabasePtr db = database();
    if (!db)
        return;
    db->executeOnTable(
        kInsertStatement, tables.first(),
        {sample.value(QStringLiteral("empty")).toInt(), sample.value(QStringLiteral("sample")).toDouble(),
         sample.value(QStringLiteral("time")).toDouble(), sample.value(QStringLiteral("one")).toDouble(),
         sample.value(QStringLiteral("five")).toDouble(),
         sample.value(QStringLiteral("fifteen")).toDouble()});
}

HistorySample LoadStatCollector::emptySampleWithIdentifier(double identifier, double time) {
    return {{QStringLiteral("sample"), identifier}, {QStringLiteral("time"), time},
            {QStringLiteral("empty"), 1},           {QStringLiteral("one"), 0.0},
            {QStringLiteral("five"), 0.0},          {QStringLiteral("fifteen"), 0.0}};
}

} // namespace OXT_NS
