#include "PlatformFauxMac.h"

#include "Sensors/SensorSMCController.h"
#include "Sensors/SensorStatCollectorItem.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace OXT_NS {

namespace {

QHash<QString, QString> makeNameTable() {
    QHash<QString, QString> names = {
        {"TCPC", "CPU Core Package"},
        {"Th0H", "CPU Heatsink"},
        {"TC0P", "CPU Proximity"},
        {"TPCD", "Platform Controller Hub"},
        {"TN0C", "Memory Controller Hub"},
        {"TG0P", "GPU"},
        {"CCPC", "CPU Package"},
        {"VM0R", "Memory"},
        {"VV2S", "Main 3.3V"},
        {"VV7S", "Auxiliary 3.3V"},
        {"VV1S", "Main 5V"},
        {"VV9S", "Main 12V"},
        {"VeES", "PCIe 12V"},
        {"VP0R", "CMOS Battery"},
    };
    static const char* const patterns[][2] = {
        {"TC%1D", "CPU Core %1"},   {"TN%1P", "Northbridge %1"},  {"TA%1P", "Ambient %1"},
        {"Tm%1P", "DIMM %1"},       {"TG%1D", "GPU Diode %1"},    {"TG%1H", "GPU Heatsink %1"},
        {"CC%1C", "CPU Core %1"},   {"CG%1C", "GPU %1 Core"},     {"CG%1S", "GPU %1 Shaders"},
        {"CG%1R", "GPU %1 ROP"},    {"CG%1M", "GPU %1 Memory"},   {"VC%1C", "CPU %1"},
        {"VS%1C", "VRM Supply %1"}, {"Vp%1C", "Power Supply %1"}, {"VC%1G", "GPU %1"},
    };
    for (const auto& [key, name] : patterns)
        for (int n = 0; n < 64; ++n)
            names.insert(QString::fromLatin1(key).arg(n), QString::fromLatin1(name).arg(n + 1));
    return names;
}

// The sensor kind of a key's first letter, any letter case; nothing for a kind not shown.
std::optional<int> kindOf(const QString& key) {
    if (key.isEmpty())
        return std::nullopt;
    switch (key.front().toLower().unicode()) {
    case 'i':
        return 4; // current
    case 'p':
        return 5; // power
    case 'v':
        return 3; // voltage
    case 't':
        return 0; // temperature
    case 'a':
        return 7; // light
    case 'c':
        return 8; // clock
    default:
        return std::nullopt;
    }
}

struct TableCache {
    QMutex mutex;
    quint64 generation = 0; // of the SMC client the table was scanned with; 0 for none
    QVariantList table;
};

TableCache& tableCache() {
    static TableCache cache;
    return cache;
}

} // namespace

std::optional<QString> PlatformFauxMac::nameForKey(const QString& key) {
    static const QHash<QString, QString> names = makeNameTable();
    const auto found = names.constFind(key);
    if (found == names.cend())
        return std::nullopt;
    return *found;
}

QVariantList PlatformFauxMac::scanSupportedSensors() {
    SensorSMCController* smc = SensorSMCController::sharedSMC();
    QVariantList table;
    for (const QString& key : smc->allKeys()) {
        SMCKeyValue value;
        smc->dataForKey(key, value);
        const auto kind = kindOf(key);
        if (!kind)
            continue;
        const auto name = nameForKey(key);
        if (!name)
            continue;
        if (!SensorStatCollectorItem::isDataValid(value, *kind == 0 ? 1 : 0))
            continue;
        table.append(supportedSensorEntry(key, *name, 0, 0));
    }
    return table;
}

QVariantList PlatformFauxMac::supportedSensors() const {
    // The scan costs 500 SMC calls; each discovery makes a new client (the sensors module
    // releases its client when it unloads), so a table per client follows the keys as they come
    // and go without scanning at every request.
    TableCache& cache = tableCache();
    QMutexLocker lock(&cache.mutex);
    const quint64 generation = SensorSMCController::sharedGeneration();
    if (cache.generation != generation) {
        cache.table = scanSupportedSensors();
        cache.generation = generation;
    }
    return cache.table;
}

} // namespace OXT_NS
