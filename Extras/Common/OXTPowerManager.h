#pragma once

// The one watcher of the machine's internal power source in a process: on battery, on external
// power and charging, or on external power and not charging. Every change is announced inside the
// process with the local notification "OxtalMenusPowerSourceChanged" (no object, no user
// information). It also listens for the system's sleep requests and always allows them at once, so
// that being registered never delays sleep. Main thread only.

#include "OXTNamespace.h"

#include <QLatin1String>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>

namespace OXT_NS {

class PowerSources;
class SystemPower;

inline constexpr QLatin1String OXTPowerSourceChangedNotification("OxtalMenusPowerSourceChanged");

// Values of `source`.
enum OXTPowerSource : int {
    OXTPowerSourceNone = -1,       // no internal source (a desktop)
    OXTPowerSourceBattery = 0,     // running on the battery
    OXTPowerSourceCharging = 1,    // on external power, charging
    OXTPowerSourceNotCharging = 2, // on external power, not charging
};

class OXTPowerManager : public QObject {
    Q_OBJECT
public:
    // The process's watcher, created (and watching) on first use and kept for the life of the process.
    static OXTPowerManager* sharedPowerManager();
    // Puts `manager` in place of the process's watcher (nullptr: the next use creates one). For tests.
    static void setSharedPowerManager(std::unique_ptr<OXTPowerManager> manager);

    // Starts watching `sources` (not owned) and answering the requests of `systemPower`, then reads
    // the source once.
    OXTPowerManager(PowerSources* sources, std::unique_ptr<SystemPower> systemPower,
                    QObject* parent = nullptr);
    ~OXTPowerManager() override;

    int source() const { return _source; }
    void setSource(int source) { _source = source; }

    // Reads the power sources again; posts the notification when the source changed.
    void updateSource();

    // The source that a snapshot of power-source descriptions shows: the last internal source
    // decides.
    static int sourceFromPowerSources(const QVariantList& descriptions);

private:
    void systemPowerMessage(quint32 type, qint64 argument);

    int _source = OXTPowerSourceNone;
    QPointer<PowerSources> _sources;
    // The registration for sleep messages; answers go back through it.
    std::unique_ptr<SystemPower> _rootPort;
    QMetaObject::Connection _powerNotifierRunLoopSource;
};

} // namespace OXT_NS
