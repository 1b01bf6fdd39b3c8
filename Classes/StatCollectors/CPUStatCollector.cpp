#include "CPUStatCollector.h"

#include "Clock.h"
#include "OXTLocalizedString.h"

#include <cmath>

namespace OXT_NS {

namespace {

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

// Gap fillers and cleared slots inside an averaging window count like any entry, with their
// zero values: a period the machine slept through averages lower, as it always has.
CPUStatCollector::CPUStatCollector()
    : HistoryStatCollector(QStringLiteral("cpu"),
                           {{QLatin1String("user"), &cpuhistory::user},
                            {QLatin1String("system"), &cpuhistory::system},
                            {QLatin1String("nice"), &cpuhistory::nice}},
                           false) {}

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
    return OXTFormattedString(
        OXTLocalizedString(QStringLiteral("%i tasks, %i threads"), QString(), QStringLiteral("cpu")),
        {QString::number(counts->tasks), QString::number(counts->threads)});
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

} // namespace OXT_NS
