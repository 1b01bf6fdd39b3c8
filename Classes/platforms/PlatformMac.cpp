/*
 * Answers for a machine without a catalogue entry and reads facts about the running one. The base
 * identifier goes back through the shared PlatformController, while the default sensor keys are
 * worked out from whatever table the virtual supportedSensors returns, so a subclass that
 * overrides only the table still gets them. Memory slots take a slower path, a background read and
 * then a store on the main thread, and memorySlotInfo stays empty until that store has run.
 */
#include "PlatformMac.h"

#include "MachineFacts.h"
#include "Queues.h"
#include "SystemLog.h"
#include "platforms/PlatformController.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace OXT_NS {

SupportedSensorEntry supportedSensorEntry(const QString& key, const QString& name, const QVariant& low,
                                          const QVariant& high) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("name"), name},
            {QStringLiteral("low"), low},
            {QStringLiteral("high"), high}};
}

QString PlatformMac::identifier() const {
    const PlatformController* controller = PlatformController::sharedPlatformController();
    const std::optional<QString> identifier = controller ? controller->modelIdentifier() : std::nullopt;
    return identifier.value_or(QStringLiteral("Unknown"));
}

QStringList PlatformMac::defaultSensorKeys() const {
    return defaultSensorKeysOf(supportedSensors());
}

QStringList PlatformMac::defaultSensorKeysOf(const QVariantList& table) {
    // The whole table is searched for "CPU Die" before "CPU" is tried, so the better name wins
    // over the earlier row: with TC0P "CPU Proximity" ahead of TC0D "CPU Die 1", the result is
    // TC0D. The key must start with a capital T, which passes over voltages, currents and fans
    // whose names also begin with "CPU".
    for (const char* prefix : {"CPU Die", "CPU"}) {
        for (const QVariant& row : table) {
            const QVariantMap entry = row.toMap();
            const QString key = entry.value(QStringLiteral("key")).toString();
            if (key.startsWith(QLatin1Char('T')) &&
                entry.value(QStringLiteral("name")).toString().startsWith(QLatin1String(prefix)))
                return {key};
        }
    }
    return {};
}

QString PlatformMac::nameForFan(const QString& identifier) {
    static const QHash<QString, QString> names = {
        {"IO", "HD/Expansion"},
        {"EXHAUST", "Exhaust"},
        {"PS", "Power Supply"},
        {"CPU_MEM", "CPU Fan"},
        {"Leftside", "Left Fan"},
        {"Rightside", "Right Fan"},
        {"Master", "Main Fan"},
        {"ODD", "Optical Drive"},
        {"CPU", "CPU Fan"},
        {"HDD", "Hard Drive"},
        {"INTAKE", "Intake"},
        {"PCI", "Expansion Slots"},
        {"BOOSTA", "Booster 1"},
        {"BOOSTB", "Booster 2"},
        {"IN0", "CPU 1 Inlet"},
        {"IN1", "CPU 2 Inlet"},
        {"IN2", "CPU 3 Inlet"},
        {"IN3", "CPU 4 Inlet"},
        {"IN4", "FB-DIMM 1 Inlet"},
        {"IN5", "FB-DIMM 2 Inlet"},
        {"IN6", "FB-DIMM 3 Inlet"},
        {"OUT0", "CPU 1 Outlet"},
        {"OUT1", "CPU 2 Outlet"},
        {"OUT2", "CPU 3 Outlet"},
        {"OUT3", "CPU 4 Outlet"},
        {"OUT4", "FB-DIMM 1 Outlet"},
        {"OUT5", "FB-DIMM 2 Outlet"},
        {"OUT6", "FB-DIMM 3 Outlet"},
        {"PS0IN", "Power Supply 1 Inlet"},
        {"PS1IN", "Power Supply 2 Inlet"},
        {"PS0OUT", "Power Supply 1 Outlet"},
        {"PS1OUT", "Power Supply 2 Outlet"},
    };
    // The identifier doubles as the fallback value. Letter case counts, so "cpu" comes back as
    // "cpu" and not as "CPU Fan".
    return names.value(identifier, identifier);
}

QString PlatformMac::osVersion() const {
    const SystemVersion version = readSystemVersion();
    if (version.error) {
        NSLog(QStringLiteral("Unable to obtain system version: %1").arg(version.error));
        return QStringLiteral("0.0.0");
    }
    return QStringLiteral("%1.%2.%3").arg(version.numbers[0]).arg(version.numbers[1]).arg(version.numbers[2]);
}

QString PlatformMac::cpu() const {
    // One buffer for the process, as the system control value is read into: it starts empty,
    // holds 127 bytes of text, and a failed read leaves it as it was.
    static QMutex mutex;
    static QByteArray brand;
    // Held until the returned string has been made, so no other thread changes the buffer while it
    // is being converted.
    QMutexLocker lock(&mutex);
    if (const auto read = readProcessorBrand())
        brand = read->toUtf8().left(127);
    return QString::fromUtf8(brand);
}

QString PlatformMac::memory() const {
    return QString::number(readPhysicalMemory().value_or(0));
}

std::optional<QString> PlatformMac::serial() const {
    return readSerialNumber();
}

QString PlatformMac::variation() const {
    return variationOf(serial());
}

// An 11-character serial gives its last three characters, a longer or shorter one its last four:
// "ABCDEFGHIJK" gives "IJK" and "ABCDEFGHIJKL" gives "IJKL". A missing serial or one under five
// characters gives an empty string.
QString PlatformMac::variationOf(const std::optional<QString>& serial) {
    if (!serial || serial->size() < 5)
        return QString();
    return serial->right(serial->size() == 11 ? 3 : 4);
}

void PlatformMac::fetchMemoryInfo() {
    // Only a weak reference travels with the work, so a pending query does not keep a discarded
    // model alive. An object not owned by a shared_ptr has an empty one here, and its slot list
    // would be dropped at the end.
    std::weak_ptr<PlatformMac> model = weak_from_this();
    runInBackground([model] {
        const QVariantList slotList = readMemorySlots();
        // The slot list belongs to the main thread; a model gone meanwhile takes nothing.
        runOnMainThread([model, slotList] {
            if (const auto alive = model.lock())
                alive->setMemorySlotInfo(slotList);
        });
    });
}

} // namespace OXT_NS
