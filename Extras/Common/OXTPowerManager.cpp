/*
 * Reduces the list of power-source descriptions to a single state value and announces when that
 * value changes. Construction and the change signal share one path: updateSource copies the
 * descriptions, sourceFromPowerSources turns them into a value, and a notification goes out only
 * if it differs from the one held. Sleep messages take a separate path and are answered through
 * the registration object that delivered them.
 */
#include "OXTPowerManager.h"

#include "NotificationCenter.h"
#include "PowerSources.h"

namespace OXT_NS {

namespace {
std::unique_ptr<OXTPowerManager>& sharedManager() {
    static std::unique_ptr<OXTPowerManager> manager;
    return manager;
}
} // namespace

OXTPowerManager* OXTPowerManager::sharedPowerManager() {
    auto& manager = sharedManager();
    if (!manager)
        manager = std::make_unique<OXTPowerManager>(PowerSources::sharedPowerSources(),
                                                    SystemPower::registerForSystemPower());
    return manager.get();
}

void OXTPowerManager::setSharedPowerManager(std::unique_ptr<OXTPowerManager> manager) {
    sharedManager() = std::move(manager);
}

OXTPowerManager::OXTPowerManager(PowerSources* sources, std::unique_ptr<SystemPower> systemPower,
                                 QObject* parent)
    : QObject(parent), _sources(sources), _rootPort(std::move(systemPower)) {
    // The first read is compared with this value, so a machine on battery (0) posts a change while
    // still being constructed, and one without an internal source (-1) posts nothing.
    setSource(OXTPowerSourceNone);
    if (_rootPort)
        connect(_rootPort.get(), &SystemPower::message, this, &OXTPowerManager::systemPowerMessage);
    // Without a change source the value read now stays.
    if (_sources && _sources->watch())
        _powerNotifierRunLoopSource =
            connect(_sources.data(), &PowerSources::changed, this, &OXTPowerManager::updateSource);
    updateSource();
}

OXTPowerManager::~OXTPowerManager() = default;

int OXTPowerManager::sourceFromPowerSources(const QVariantList& descriptions) {
    // Stays -1 when the list is empty or holds only sources of another transport.
    int value = OXTPowerSourceNone;
    for (const QVariant& entry : descriptions) {
        const QVariantMap description = entry.toMap();
        if (description.value(kPowerSourceTransportTypeKey).toString() != kPowerSourceInternalTransport)
            continue;
        if (description.value(kPowerSourceStateKey).toString() == kPowerSourceBatteryPowerState)
            value = OXTPowerSourceBattery;
        else if (description.value(kPowerSourceIsChargingKey).toInt() == 1)
            value = OXTPowerSourceCharging;
        else
            value = OXTPowerSourceNotCharging;
    }
    return value;
}

void OXTPowerManager::updateSource() {
    const int value =
        _sources ? sourceFromPowerSources(_sources->copyPowerSourcesInfo()) : OXTPowerSourceNone;
    if (value == _source)
        return;
    // Stored before posting, so that an observer which reads source() sees the new value.
    setSource(value);
    NotificationCenter::defaultCenter()->postNotification(OXTPowerSourceChangedNotification);
}

// Connected only when _rootPort exists, hence no null check. The argument goes back unchanged with
// the answer.
void OXTPowerManager::systemPowerMessage(quint32 type, qint64 argument) {
    // Holding the registration must never delay sleep: every request is allowed at once.
    if (type == kSystemPowerCanSleep || type == kSystemPowerWillSleep)
        _rootPort->allowPowerChange(argument);
}

} // namespace OXT_NS

#include "moc_OXTPowerManager.cpp"
