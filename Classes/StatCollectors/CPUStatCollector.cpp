#include "CPUStatCollector.h"

#include "Clock.h"
#include "HistoryDatabaseController.h"

#include <cmath>

namespace OXT_NS {

namespace {

const QString kTableWord = QStringLiteral("cpu");
const QString kCreateStatement =
    QStringLiteral("create table %@ (sample double PRIMARY KEY NOT NULL, time double NOT NULL, empty integer "
                   "NOT NULL, user double NOT NULL, system double NOT NULL, nice double NOT NULL)");
const QString kInsertStatement =
    QStringLiteral("insert into %@ (empty, sample, time, user, system, nice) values (?, ?, ?, ?, ?, ?)");

double now() {
    return Clock::sharedClock()->now();
}

} // namespace

// ---- CPUStatCollectorItem

CPUStatCollectorItem::CPUStatCollectorItem(int processorID) : _processorID(processorID) {}

void CPUStatCollectorItem::addSample(float user, float system, float nice) {
    _sampleID += 1;
    cpuhistory entry;
    entry.user = user;
    entry.system = system;
    entry.nice = nice;
    entry.sampleID = _sampleID;
    entry.empty = 0;
    _storage.addRecord(entry);
}

const HistoryBuffer<cpuhistory>& CPUStatCollectorItem::storageForType(int) const {
    return _storage;
}

cpuhistory CPUStatCollectorItem::sampleAtIndex(int index, int) const {
    return _storage.recordAtIndex(index);
}

cpuhistory CPUStatCollectorItem::sampleWithIdentifier(double identifier, int) const {
    return _storage.recordWithIdentifier(identifier);
}

double CPUStatCollectorItem::idForInterval(int) const {
    return _sampleID;
}

// ---- CPUStatCollector

CPUStatCollector* CPUStatCollector::sharedCPUCollector() {
    return SharedCollector<CPUStatCollector>::instance();
}

void CPUStatCollector::cleanupShared() {
    SharedCollector<CPUStatCollector>::release();
}

CPUStatCollector::CPUStatCollector() {
    historyIDNow = historyIDHour = historyIDDay = historyIDWeek = 1;
}

void CPUStatCollector::setup() {
    readProcessorTicks(_reading, _readBuffer);
    _items.clear();
    _previous.clear();
    _indexByID.clear();
    for (const ProcessorTicks& ticks : _reading) {
        if (ticks.id >= int(_indexByID.size()))
            _indexByID.resize(size_t(ticks.id) + 1, -1);
        if (_indexByID[size_t(ticks.id)] >= 0)
            continue; // a processor listed twice keeps its first line
        _indexByID[size_t(ticks.id)] = int(_items.size());
        _items.push_back(std::make_unique<CPUStatCollectorItem>(ticks.id));
        _previous.push_back(ticks);
    }
    _processors = qint32(_items.size());
}

int CPUStatCollector::indexOfProcessor(int id) const {
    if (id < 0 || id >= int(_indexByID.size()))
        return -1;
    return _indexByID[size_t(id)];
}

QString CPUStatCollector::processInfo() const {
    const auto counts = readTaskCounts();
    if (!counts)
        return QString();
    return QStringLiteral("%1 tasks, %2 threads").arg(counts->tasks).arg(counts->threads);
}

void CPUStatCollector::updateStats() {
    historyIDNow += 1;

    float user = 0, system = 0, nice = 0;
    int sampled = 0;
    if (readProcessorTicks(_reading, _readBuffer)) {
        for (const ProcessorTicks& ticks : _reading) {
            // Matched by id, so a processor going offline or coming back shifts no other; one
            // that was not there at set-up has no storage and is left out.
            const int index = indexOfProcessor(ticks.id);
            if (index < 0)
                continue;
            if (ticks.id == 0)
                _runningTime = std::floor(double(totalTicks(ticks)) * 100.0 / double(ticksPerSecond()));
            ProcessorTicks& previous = _previous[size_t(index)];
            const ProcessorLoad load = processorLoad(previous, ticks);
            previous = ticks;
            _items[size_t(index)]->addSample(load.user, load.system, load.nice);
            user += load.user;
            system += load.system;
            nice += load.nice;
            ++sampled;
        }
    }
    if (sampled == 0)
        _runningTime = -1;

    // The machine is the processors found at set-up: one that is offline now does no work, so
    // it counts as idle and the machine's share of the others stays what it was.
    cpuhistory entry;
    if (_processors > 0) {
        entry.user = user / float(_processors);
        entry.system = system / float(_processors);
        entry.nice = nice / float(_processors);
    }
    entry.sampleID = historyIDNow;
    entry.time = now();
    entry.empty = 0;
    _live.addRecord(entry);

    sendUpdate(HistoryStorageLive);
}

bool CPUStatCollector::shouldUpdateStateForSequence(int sequence) {
    return timerFrequencyAllows(sequence);
}

// ---- storage

HistoryBuffer<cpuhistory>& CPUStatCollector::buffer(int type) {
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

const HistoryBuffer<cpuhistory>& CPUStatCollector::storageForType(int type) const {
    return const_cast<CPUStatCollector*>(this)->buffer(type);
}

cpuhistory CPUStatCollector::sampleAtIndex(int index, int type) const {
    return storageForType(type).recordAtIndex(index);
}

cpuhistory CPUStatCollector::sampleWithIdentifier(double identifier, int type) const {
    return storageForType(type).recordWithIdentifier(identifier);
}

void CPUStatCollector::clearStorageForType(int storageType) {
    buffer(storageType).clear();
}

// ---- history

QStringList CPUStatCollector::hourTable() const {
    return {QStringLiteral("hour_%1history").arg(kTableWord)};
}

QStringList CPUStatCollector::dayTable() const {
    return {QStringLiteral("day_%1history").arg(kTableWord)};
}

QStringList CPUStatCollector::weekTable() const {
    return {QStringLiteral("week_%1history").arg(kTableWord)};
}

void CPUStatCollector::prepareDatabase(HistoryDatabase* db) {
    auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
    for (const QStringList& tables : {hourTable(), dayTable(), weekTable()})
        controller->checkIfTableExists(tables.first(), db, kCreateStatement);
}

// Gap fillers and cleared slots inside the window count like any entry, with their zero values:
// a period the machine slept through averages lower, as it always has.
std::optional<HistorySample> CPUStatCollector::averageOfStorage(const HistoryBuffer<cpuhistory>& source,
                                                                double window, int minimum) const {
    const double time = now();
    double user = 0, system = 0, nice = 0;
    int count = 0;
    for (int i = 0; i < HistoryBuffer<cpuhistory>::Capacity; ++i) {
        const cpuhistory entry = source.recordAtIndex(i);
        if (!(entry.time > time - window))
            break;
        user += entry.user;
        system += entry.system;
        nice += entry.nice;
        ++count;
    }
    HistorySample sample;
    const bool enough = count >= minimum && count > 0;
    sample.insert(QStringLiteral("user"), enough ? user / count : 0.0);
    sample.insert(QStringLiteral("system"), enough ? system / count : 0.0);
    sample.insert(QStringLiteral("nice"), enough ? nice / count : 0.0);
    sample.insert(QStringLiteral("empty"), enough ? 0 : 1);
    sample.insert(QStringLiteral("time"), time);
    return sample;
}

std::optional<HistorySample> CPUStatCollector::hourSample() {
    return averageOfStorage(_live, 6, 1);
}

std::optional<HistorySample> CPUStatCollector::daySample() {
    return averageOfStorage(_hour, 144, 4);
}

std::optional<HistorySample> CPUStatCollector::weekSample() {
    return averageOfStorage(_hour, 1008, 24);
}

// Only a sample newer than the newest held is stored, so reloading never duplicates or reorders.
void CPUStatCollector::store(HistoryBuffer<cpuhistory>& target, const HistorySample& sample) {
    const double identifier = sample.value(QStringLiteral("sample")).toDouble();
    if (!(identifier >= 0) || !(identifier > target.recordAtIndex(0).sampleID))
        return;
    cpuhistory entry;
    entry.user = sample.value(QStringLiteral("user")).toDouble();
    entry.system = sample.value(QStringLiteral("system")).toDouble();
    entry.nice = sample.value(QStringLiteral("nice")).toDouble();
    entry.time = sample.value(QStringLiteral("time")).toDouble();
    entry.sampleID = identifier;
    entry.empty = sample.value(QStringLiteral("empty")).toInt();
    target.addRecord(entry);
}

void CPUStatCollector::addHourSample(const HistorySample& sample) {
    store(_hour, sample);
}

void CPUStatCollector::addDaySample(const HistorySample& sample) {
    store(_day, sample);
}

void CPUStatCollector::addWeekSample(const HistorySample& sample) {
    store(_week, sample);
}

void CPUStatCollector::addSample(const HistorySample& sample, int storageType) {
    store(buffer(storageType), sample);
}

void CPUStatCollector::insertSample(const HistorySample& sample, const QStringList& tables) {
    if (tables.isEmpty())
        return;
    const HistoryDatabasePtr db = database();
    if (!db)
        return;
    db->executeOnTable(
        kInsertStatement, tables.first(),
        {sample.value(QStringLiteral("empty")).toInt(), sample.value(QStringLiteral("sample")).toDouble(),
         sample.value(QStringLiteral("time")).toDouble(), sample.value(QStringLiteral("user")).toDouble(),
         sample.value(QStringLiteral("system")).toDouble(), sample.value(QStringLiteral("nice")).toDouble()});
}

HistorySample CPUStatCollector::emptySampleWithIdentifier(double identifier, double time) {
    return {{QStringLiteral("sample"), identifier}, {QStringLiteral("time"), time},
            {QStringLiteral("empty"), 1},           {QStringLiteral("user"), 0.0},
            {QStringLiteral("system"), 0.0},        {QStringLiteral("nice"), 0.0}};
}

} // namespace OXT_NS
