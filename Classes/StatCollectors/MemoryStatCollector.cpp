#include "MemoryStatCollector.h"

#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "MemoryStats.h"

#include <QLatin1String>

#include <cmath>

namespace OXT_NS {

namespace {

struct ValueKey {
    QLatin1String key;
    double memoryhistory::*member;
};

// The nine values, named like their columns.
const ValueKey kValues[] = {
    {QLatin1String("wired"), &memoryhistory::wired},
    {QLatin1String("active"), &memoryhistory::active},
    {QLatin1String("inactive"), &memoryhistory::inactive},
    {QLatin1String("free"), &memoryhistory::free},
    {QLatin1String("pageins"), &memoryhistory::pageins},
    {QLatin1String("pageouts"), &memoryhistory::pageouts},
    {QLatin1String("swapused"), &memoryhistory::swapused},
    {QLatin1String("swaptotal"), &memoryhistory::swaptotal},
    {QLatin1String("total"), &memoryhistory::total},
};

constexpr double kHourWindow = 6;
constexpr double kDayWindow = 144;
constexpr double kWeekWindow = 1008;

// Every value is a size or a count. Rows of a damaged or foreign file may hold anything; a
// negative one would turn into a huge unsigned size wherever it is shown.
double sizeValue(const QVariant& value) {
    const double v = value.toDouble();
    return std::isfinite(v) && v > 0 ? v : 0;
}

QString tableName(const char* period) {
    return QStringLiteral("%1_memoryhistory").arg(QLatin1String(period));
}

} // namespace

MemoryStatCollector* MemoryStatCollector::sharedMemoryCollector() {
    return SharedCollector<MemoryStatCollector>::instance();
}

void MemoryStatCollector::cleanupShared() {
    SharedCollector<MemoryStatCollector>::release();
}

MemoryStatCollector::MemoryStatCollector() {
    historyIDNow = 1;
    historyIDHour = 1;
    historyIDDay = 1;
    historyIDWeek = 1;
}

const MemoryStatCollector::Buffer& MemoryStatCollector::storageForType(int type) const {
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

MemoryStatCollector::Buffer& MemoryStatCollector::buffer(int type) {
    return const_cast<Buffer&>(storageForType(type));
}

memoryhistory MemoryStatCollector::sampleAtIndex(int index, int type) const {
    return storageForType(type).recordAtIndex(index);
}

memoryhistory MemoryStatCollector::sampleWithIdentifier(double identifier, int type) const {
    return storageForType(type).recordWithIdentifier(identifier);
}

memoryhistory MemoryStatCollector::emptyValue() {
    return Buffer::emptyRecord(0);
}

QString MemoryStatCollector::createStatement() {
    return QStringLiteral(
        "create table %@ (sample double PRIMARY KEY NOT NULL, time double NOT NULL, empty "
        "integer NOT NULL, wired double NOT NULL, active double NOT NULL, inactive double NOT "
        "NULL, free double NOT NULL, pageins double NOT NULL, pageouts double NOT NULL, "
        "swapused double NOT NULL, swaptotal double NOT NULL, total double NOT NULL)");
}

QString MemoryStatCollector::insertStatement() {
    return QStringLiteral(
        "insert into %@ (empty, sample, time, wired, active, inactive, free, pageins, "
        "pageouts, swapused, swaptotal, total) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

// ---- Live sample ----------------------------------------------------------------------------

void MemoryStatCollector::updateStats() {
    historyIDNow += 1;
    memoryhistory entry;
    entry.sampleID = historyIDNow;
    entry.time = Clock::sharedClock()->now();
    if (const auto stats = MemoryStats::sharedMemoryStats()->read()) {
        entry.wired = double(stats->wired);
        entry.active = double(stats->active);
        entry.inactive = double(stats->inactive);
        entry.free = double(stats->free);
        entry.total = double(stats->total);
        entry.pageins = double(stats->pageins);
        entry.pageouts = double(stats->pageouts);
        entry.swapused = double(stats->swapUsed);
        entry.swaptotal = double(stats->swapTotal);
        entry.empty = 0;
    } else {
        // Nothing measured: an empty entry, skipped by the averages and drawn as a gap.
        entry.empty = 1;
    }
    _live.addRecord(entry);
    sendUpdate(HistoryStorageLive);
}

bool MemoryStatCollector::shouldUpdateStateForSequence(int sequence) {
    return timerFrequencyAllows(sequence);
}

// ---- Period samples -------------------------------------------------------------------------

std::optional<HistorySample> MemoryStatCollector::averageSample(const Buffer& source, double window,
                                                                int minimum) const {
    const double now = Clock::sharedClock()->now();
    double sums[std::size(kValues)] = {};
    int count = 0;
    for (int i = 0; i < Buffer::Capacity; ++i) {
        const memoryhistory entry = source.recordAtIndex(i);
        if (entry.empty)
            continue;
        if (!(entry.time > now - window))
            break;
        for (size_t v = 0; v < std::size(kValues); ++v)
            sums[v] += entry.*kValues[v].member;
        ++count;
    }
    const bool enough = count >= minimum && count > 0;
    HistorySample sample;
    // Too few entries give zeros with the empty mark, like a gap filler: a placeholder below 0
    // would read as negative free memory.
    for (size_t v = 0; v < std::size(kValues); ++v)
        sample.insert(kValues[v].key, enough ? sums[v] / count : 0.0);
    sample.insert(QStringLiteral("empty"), enough ? 0 : 1);
    sample.insert(QStringLiteral("time"), now);
    return sample;
}

std::optional<HistorySample> MemoryStatCollector::hourSample() {
    return averageSample(_live, kHourWindow, 1);
}

std::optional<HistorySample> MemoryStatCollector::daySample() {
    return averageSample(_hour, kDayWindow, 4);
}

// The week averages the hour history too, which holds its whole window at full resolution.
std::optional<HistorySample> MemoryStatCollector::weekSample() {
    return averageSample(_hour, kWeekWindow, 24);
}

// ---- Storing --------------------------------------------------------------------------------

void MemoryStatCollector::addSample(const HistorySample& sample, int storageType) {
    Buffer& target = buffer(storageType);
    const double newest = target.recordAtIndex(0).sampleID;
    double identifier = newest + 1;
    if (sample.contains(QStringLiteral("sample")))
        identifier = sample.value(QStringLiteral("sample")).toDouble();
    else if (sample.contains(QStringLiteral("id")))
        identifier = sample.value(QStringLiteral("id")).toDouble();
    // Only ever newest-first, so reloading never duplicates or reorders.
    if (!(identifier >= 0) || identifier <= newest)
        return;

    memoryhistory entry;
    for (const auto& value : kValues)
        entry.*value.member = sizeValue(sample.value(value.key));
    entry.time = sample.value(QStringLiteral("time")).toDouble();
    entry.sampleID = identifier;
    entry.empty = sample.value(QStringLiteral("empty"), 0).toInt() != 0 ? 1 : 0;
    target.addRecord(entry);
}

void MemoryStatCollector::addHourSample(const HistorySample& sample) {
    addSample(sample, HistoryStorageHour);
}

void MemoryStatCollector::addDaySample(const HistorySample& sample) {
    addSample(sample, HistoryStorageDay);
}

void MemoryStatCollector::addWeekSample(const HistorySample& sample) {
    addSample(sample, HistoryStorageWeek);
}

HistorySample MemoryStatCollector::emptySampleWithIdentifier(double identifier, double time) {
    HistorySample sample{
        {QStringLiteral("sample"), identifier}, {QStringLiteral("time"), time}, {QStringLiteral("empty"), 1}};
    for (const auto& value : kValues)
        sample.insert(value.key, 0.0);
    return sample;
}

void MemoryStatCollector::clearStorageForType(int storageType) {
    buffer(storageType).clear();
}

// ---- Database -------------------------------------------------------------------------------

void MemoryStatCollector::prepareDatabase(HistoryDatabase* db) {
    auto* controller = HistoryDatabaseController::sharedHistoryDatabaseController();
    for (const char* period : {"hour", "day", "week"})
        controller->checkIfTableExists(tableName(period), db, createStatement());
}

QStringList MemoryStatCollector::hourTable() const {
    return {tableName("hour")};
}

QStringList MemoryStatCollector::dayTable() const {
    return {tableName("day")};
}

QStringList MemoryStatCollector::weekTable() const {
    return {tableName("week")};
}

void MemoryStatCollector::insertSample(const HistorySample& sample, const QStringList& tables) {
    if (tables.isEmpty())
        return;
    HistoryDatabasePtr db = database();
    if (!db)
        return;
    QVariantList values{sample.value(QStringLiteral("empty"), 0).toInt(),
                        sample.value(QStringLiteral("sample")).toDouble(),
                        sample.value(QStringLiteral("time")).toDouble()};
    for (const char* key :
         {"wired", "active", "inactive", "free", "pageins", "pageouts", "swapused", "swaptotal", "total"})
        values << sample.value(QLatin1String(key)).toDouble();
    db->executeOnTable(insertStatement(), tables.first(), values);
}

} // namespace OXT_NS
