#pragma once

// The daemon's vended object: process lists by CPU, memory and received bytes, SMART status
// and drive temperatures, fan minimum speeds and the network location. It samples processes on
// a 1-second tick only while some caller asked for a list in the last 5 seconds. Callers are
// told apart by uid: a list's stop notification ends only what the poster's own user asked for,
// and other users' lists go on. Everything runs on the main thread.

#include "Clock.h"
#include "DaemonAccess.h"
#include "DriveTemperatures.h"
#include "OXTNamespace.h"
#include "PacketStatCollector.h"
#include "ProcessStatCollector.h"
#include "SMARTStatCollector.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace OXT_NS {

class BoundedLog;
class DaemonService;

// A fan's minimum and maximum speed in rpm.
struct FanLimits {
    double minimum = 0;
    double maximum = 0;
};

class OxtalLocalDaemon : public QObject {
    Q_OBJECT
public:
    // What the daemon drives. Members left empty are the machine's own; tests hand in theirs.
    struct Machinery {
        Clock* clock = nullptr; // the shared clock when empty
        ProcessStatCollector* processes = nullptr;
        std::unique_ptr<PacketStatCollector> packets;
        std::unique_ptr<SMARTStatCollector> smart;
        // Writes one fan minimum (the key, and the speed as a 14.2 fixed-point word in hexadecimal);
        // false when refused. By default through the SMC client, in the key's own data type.
        std::function<bool(const QString& value, const QString& key)> writeSMC;
        // The limits of every fan the SMC has, by minimum key ("F0Mn"), as they stand before the
        // daemon writes anything. By default read through the SMC client; none for an emulated
        // SMC, whose keys are synthesised from hwmon and never written.
        std::function<std::map<QString, FanLimits>()> readFanLimits;
        // The drive temperatures of hwmon's drivers; by default read below the system root.
        std::function<std::vector<HwmonDriveTemperature>()> driveTemperatures;
        // Makes "/Sets/<identifier>" the current network set; false, changing nothing, for a set
        // that does not exist. By default in the network layer's sets file.
        std::function<bool(const QString& setPath)> setCurrentNetworkSet;
        std::unique_ptr<DaemonAccess> access;
    };

    // The shared daemon, created on first use with the machine's machinery and started.
    static OxtalLocalDaemon* sharedController();
    static void resetSharedController();

    OxtalLocalDaemon();
    explicit OxtalLocalDaemon(Machinery machinery, QObject* parent = nullptr);
    ~OxtalLocalDaemon() override;

    // Starts capture and the tick, vends the object on the daemon's bus, observes the stop and
    // fan-speed notifications and posts "OxtalMenusDaemonReady".
    void start();
    // Whether the bus name was obtained by start().
    bool isVended() const { return _vended; }

    // The largest argument, or user information of a notification, taken from a caller (as
    // fromDBusValue counts it); a fan set for every fan an SMC can have is a few kilobytes.
    static constexpr qsizetype kMaxArgumentSize = 64 * 1024;

    // The uid a list is kept for when the bus could not tell who asked; no stop notification
    // ends it.
    static constexpr uid_t kUnknownCaller = uid_t(-1);

    // The vended operations; `caller` is the asking user.
    QString version() const;
    QVariant exists() const;
    QVariantList cpuProcesses(uid_t caller);
    QVariantList memoryProcesses(uid_t caller);
    QVariantList networkProcesses(uid_t caller);
    QVariantList smartSensors();
    QVariantList smartStatus();
    void setFanSet(const QVariant& fans);
    void setNetworkSet(const QVariant& identifier);

    // Ends the lists `caller` asked for.
    void stopProcessesCPU(uid_t caller);
    void stopProcessesMemory(uid_t caller);
    void stopProcessesNetwork(uid_t caller);
    void setFanSpeedsNotification(const QVariantMap& userInfo);

    // The 1-second tick.
    void update();

    bool monitoringCPU() const { return !_askedCPU.empty(); }
    bool monitoringMemory() const { return !_askedMemory.empty(); }
    bool monitoringNetwork() const { return !_askedNetwork.empty(); }
    bool initializedSMART() const { return _initializedSMART; }
    DaemonAccess& access() { return *_access; }
    // Where lines that callers can cause go (BoundedLog.h).
    BoundedLog& boundedLog() { return *_log; }

    // The SMC writes of a fan set: {key, value} for every well-formed entry, in order; the
    // entries left out are counted in *malformed.
    static std::vector<std::pair<QString, QString>> fanMinimumWrites(const QVariant& fans,
                                                                     int* malformed = nullptr);
    // The fans' limits recorded before the first write (read once, at start or before the
    // first fan set, whichever comes first).
    const std::map<QString, FanLimits>& fanLimits();
    // "/Sets/<identifier>", or empty for an identifier that is not a plain set identifier.
    static QString networkSetPath(const QVariant& identifier);

private:
    // Per list: the users who asked for it, each with the stop of its 5 seconds.
    using Askers = std::map<uid_t, std::unique_ptr<ClockTimer>>;
    QVariantList ask(Askers& askers, uid_t caller, const std::function<QVariantList()>& rows);
    void checkSMART();
    // Writes each entry's minimum key with `speedFor(key, asked)`; fans the SMC does not have
    // are refused and logged.
    void writeFans(const QVariant& fans, const QString& operation,
                   const std::function<double(const FanLimits&, double asked)>& speedFor);
    void updateSMART();
    void observeNotifications();

    Clock* _clock;
    ProcessStatCollector* _processes;
    Machinery _machinery;
    std::unique_ptr<BoundedLog> _log; // before _access, which logs to it
    std::unique_ptr<DaemonAccess> _access;

    Askers _askedCPU, _askedMemory, _askedNetwork;
    bool _initializedSMART = false;
    bool _smartNeedsUpdate = false;
    bool _vended = false;
    std::optional<std::map<QString, FanLimits>> _fanLimits;

    std::unique_ptr<ClockTimer> _tick;
    std::unique_ptr<ClockTimer> _smartTimer;
    std::unique_ptr<DaemonService> _service;
};

} // namespace OXT_NS
