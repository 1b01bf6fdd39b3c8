/*
 * Picks a fan speed set and hands it to the daemon. A power source change or the sensors module
 * calls loadActiveSet, which weighs the battery and charging rules against the default set; a
 * choice in the menu comes through setActiveSet or loadFromArray. Speeds to be sent pass through
 * send, which keeps them in _newSet and queues this object, and deamonConnectionReady reads
 * _newSet when its turn comes. The preference "SensorsActiveSet" records the set in force, so a
 * set that is already active is sent again just when its speeds have changed.
 */
#include "OXTFanController.h"
#include "PreferenceLists.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "DLog.h"
#include "DaemonBus.h"
#include "NotificationCenter.h"
#include "NumberTexts.h"
#include "OXTPowerManager.h"
#include "OXTPreferences.h"

#include <memory>

namespace OXT_NS {

namespace {

const QString kActiveSet = QStringLiteral("SensorsActiveSet");
const QString kSliderSet = QStringLiteral("SensorsSliderSet");
const QString kSliders = QStringLiteral("_sliders");

// One slot serves sharedFanController, exists and cleanupShared, so exists can look for a
// controller without creating one.
std::unique_ptr<OXTFanController>& fanControllerSlot() {
    static std::unique_ptr<OXTFanController> shared;
    return shared;
}

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

} // namespace

OXTFanController* OXTFanController::sharedFanController() {
    auto& shared = fanControllerSlot();
    if (!shared)
        shared = std::make_unique<OXTFanController>();
    return shared.get();
}

bool OXTFanController::exists() {
    return fanControllerSlot() != nullptr;
}

void OXTFanController::cleanupShared() {
    auto& shared = fanControllerSlot();
    if (!shared)
        return;
    // The destructor run by reset calls cleanup a second time, so cleanup has to stay repeatable.
    shared->cleanup();
    shared.reset();
}

OXTFanController::OXTFanController(OXTDaemonConnection* connection)
    : _connection(connection ? connection : OXTDaemonConnection::sharedServerConnection()) {
    // The callback captures this, so the observer has to be removed before the object goes;
    // cleanup does that from the destructor as well.
    NotificationCenter::defaultCenter()->addObserver(this, OXTPowerSourceChangedNotification, nullptr,
                                                     [this](const Notification&) { powerSourceChanged(); });
    prefs()->removeObjectForKey(kActiveSet);
}

OXTFanController::~OXTFanController() {
    cleanup();
}

void OXTFanController::cleanup() {
    NotificationCenter::defaultCenter()->removeObserver(this, OXTPowerSourceChangedNotification);
}

// An empty identifier counts as absent. setActiveSet stores "" for Default, and loadActiveSet then
// sees neither a default nor an active set.
std::optional<QString> OXTFanController::setForState(const QString& key) {
    const QString identifier = prefs()->objectForKey(key).toString();
    if (identifier.isEmpty())
        return std::nullopt;
    return identifier;
}

void OXTFanController::send(const std::optional<QVariantList>& speeds) {
    // Overwrites speeds still waiting for their turn: if set A and then set B are chosen before
    // the daemon client is called, B's speeds are the ones sent.
    _newSet = speeds;
    _connection->addItemToQueue(this);
}

// The set in force was edited and saved (its speeds now differ from those sent): the fans
// follow at once. The same set with the same speeds sends nothing.
void OXTFanController::resendWhenChanged(const QString& identifier) {
    const auto speeds = setWithUUID(identifier);
    // A set that can no longer be found sends nothing, and the fans keep the speeds last sent.
    if (speeds && speeds != _newSet)
        send(speeds);
}

// Reads the active set once, before anything is stored, so the comparisons below use the state at
// entry. Example: on battery with the rule on, draining set B and default set A, B becomes active
// and is sent; back on a source without a rule, A differs from B and is sent again.
void OXTFanController::loadActiveSet() {
    const auto active = setForState(kActiveSet);
    const auto draining = setForState(QStringLiteral("SensorsFanSetDraining"));
    const auto charging = setForState(QStringLiteral("SensorsFanSetCharging"));
    const auto preferred = setForState(QStringLiteral("SensorsFanSetDefault"));
    const int source = OXTPowerManager::sharedPowerManager()->source();

    // A power-source rule that applies puts its set in force; false when it does not apply.
    auto ruleApplies = [&](const char* rule, const std::optional<QString>& set, const char* line) {
        if (!prefs()->boolForKey(QLatin1String(rule)) || !set)
            return false;
        // Still counts as applied, so the caller returns and the default set does not replace the
        // rule's set.
        if (active == set) {
            resendWhenChanged(*set);
            return true;
        }
        DLog(QLatin1String(line));
        prefs()->setObject(*set, kActiveSet);
        if (const auto speeds = setWithUUID(*set))
            send(speeds);
        return true;
    };

    switch (source) {
    case OXTPowerSourceBattery:
        if (ruleApplies("SensorsFanSetChangeOnBattery", draining, "changing to battery set"))
            return;
        break;
    case OXTPowerSourceCharging:
        if (ruleApplies("SensorsFanSetChangeOnCharging", charging, "changing to charging set"))
            return;
        break;
    case OXTPowerSourceNone:
    case OXTPowerSourceNotCharging:
        break;
    // For a power source not named here the set in force stays as it is.
    default:
        return;
    }
    // With no default set, a leftover active set is undone once: the fans get their own minimums
    // and the record is removed, so the next call returns early.
    if (!preferred) {
        if (!active)
            return;
        loadDefaultFanSpeeds();
        prefs()->removeObjectForKey(kActiveSet);
        return;
    }
    if (preferred == active) {
        resendWhenChanged(*preferred);
        return;
    }
    prefs()->setObject(*preferred, kActiveSet);
    if (const auto speeds = setWithUUID(*preferred))
        send(speeds);
}

void OXTFanController::setActiveSet(const QString& identifier) {
    if (identifier.isEmpty())
        loadDefaultFanSpeeds();
    else
        loadSet(identifier);
    prefs()->setObject(identifier, QStringLiteral("SensorsFanSetDefault"));
    prefs()->setObject(identifier, kActiveSet);
    DistributedNotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusDefaultFanSetChanged"),
        {{QStringLiteral("key"), QStringLiteral("FanActiveSet")}});
}

// "SensorsFanSetDefault" is left alone, so the slider speeds are temporary: with default set A,
// the next loadActiveSet finds "_sliders" active instead of A and goes back to A.
void OXTFanController::loadFromArray(const std::optional<QVariantList>& speeds) {
    if (!speeds)
        return;
    // The speeds must be stored before loadSet, which reads them back through setWithUUID.
    prefs()->setObject(*speeds, kSliderSet);
    prefs()->setObject(kSliders, kActiveSet);
    loadSet(kSliders);
}

void OXTFanController::loadSet(const QString& identifier) {
    send(setWithUUID(identifier));
}

std::optional<QVariantList> OXTFanController::setWithUUID(const QString& identifier) {
    if (identifier == kSliders) {
        const QVariant stored = prefs()->objectForKey(kSliderSet);
        // A value that is no list means no stored speeds, whereas toList alone would turn it into
        // an empty list that counts as a set.
        if (stored.metaType().id() != QMetaType::QVariantList)
            return std::nullopt;
        return stored.toList();
    }
    for (const QVariant& entry : boundedList(prefs()->objectForKey(QStringLiteral("FanSpeedSets")),
                                             kMostChosenItems, "FanSpeedSets")) {
        const QVariantMap set = entry.toMap();
        if (set.value(QStringLiteral("uuid")).toString() == identifier)
            return set.value(QStringLiteral("speeds")).toList();
    }
    return std::nullopt;
}

QVariantList OXTFanController::defaultSpeeds() {
    QVariantList speeds;
    // Asking for the shared collector would create one, so without a collector the result is an
    // empty list.
    if (!SensorsStatCollector::exists())
        return speeds;
    for (SensorStatCollectorItem* fan :
         SensorsStatCollector::sharedSensorCollector()->itemsOfType(SensorTypeFan))
        speeds.append(QVariantMap{{QStringLiteral("fan"), fan->key()},
                                  {QStringLiteral("speed"), wholeNumberText(double(fan->low()))}});
    return speeds;
}

void OXTFanController::loadDefaultFanSpeeds() {
    send(defaultSpeeds());
}

void OXTFanController::sendResetNotification() {
    daemonNotificationCenter()->postNotification(QStringLiteral("OxtalMenusDaemonSetFanSpeeds"),
                                                 {{QStringLiteral("fans"), defaultSpeeds()}});
}

void OXTFanController::deamonConnectionReady() {
    // A set that was not found goes out as an empty list.
    _connection->performSelector(QStringLiteral("setFanSet:"), QVariant(_newSet.value_or(QVariantList())));
}

} // namespace OXT_NS
