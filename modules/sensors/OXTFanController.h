#pragma once

// Which fan speed set is in force, handed to the daemon as the fans' minimum speeds. A set is
// one of the user's named sets ("FanSpeedSets"), the speeds last chosen with the menu's sliders
// ("_sliders"), or the default speeds (each fan's own minimum). The set follows the power
// source: on battery or while charging a set chosen for that state can take over from the
// default set. Every choice waits in the daemon client's queue and the latest one is sent at
// its turn. Main thread only.

#include "OXTDaemonConnection.h"
#include "OXTNamespace.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

namespace OXT_NS {

class OXTFanController : public QObject, public DaemonConnectionClient {
    Q_OBJECT
public:
    static OXTFanController* sharedFanController();
    static bool exists();
    // Cleans up the shared controller and forgets it; the next use makes a new one.
    static void cleanupShared();

    // Follows the power source from now on and forgets the set last put in force, so the first
    // loadActiveSet sends its set whatever the last run sent.
    explicit OXTFanController(OXTDaemonConnection* connection = nullptr);
    ~OXTFanController() override;
    void cleanup();

    void powerSourceChanged() { loadActiveSet(); }
    // The set identifier stored under `key`, nothing when absent or empty.
    static std::optional<QString> setForState(const QString& key);
    // Chooses and sends the set for the current power source.
    void loadActiveSet();
    // The user picked a set in the menu ("" for Default): sends it and makes it the default.
    void setActiveSet(const QString& identifier);
    // The user moved the menu's sliders: stores and sends those speeds.
    void loadFromArray(const std::optional<QVariantList>& speeds);
    void loadSet(const QString& identifier);
    // The speeds of a set: for "_sliders" the stored slider speeds, else the "speeds" of the
    // named set; nothing when there is none.
    static std::optional<QVariantList> setWithUUID(const QString& identifier);
    // {"fan": key, "speed": minimum as "%.0f"} per fan of the sensor collector, in its order.
    static QVariantList defaultSpeeds();
    void loadDefaultFanSpeeds();
    // Posts the default speeds to the daemon at once ("OxtalMenusDaemonSetFanSpeeds"), for the
    // unload, which cannot wait for a turn in the queue.
    static void sendResetNotification();

    void deamonConnectionReady() override;

    const std::optional<QVariantList>& pendingSet() const { return _newSet; }

private:
    void send(const std::optional<QVariantList>& speeds);
    void resendWhenChanged(const QString& identifier);

    OXTDaemonConnection* _connection;
    std::optional<QVariantList> _newSet;
};

} // namespace OXT_NS
