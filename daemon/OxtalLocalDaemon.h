#pragma once

// The daemon's vended object: process lists by CPU, memory and received bytes, SMART status
// and drive temperatures, fan minimum speeds and the network location. It samples processes on
// a 1-second tick only while some list was asked for in the last 5 seconds (or until the list's
// stop notification), and keeps nothing per client. Everything runs on the main thread.

#include "Clock.h"
#include "DaemonAccess.h"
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
#include <memory>
#include <utility>
#include <vector>

namespace OXT_NS {

class DaemonService;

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
        // Makes "/Sets/<identifier>" the current network set. Not in this build yet.
        std::function<void(const QString& setPath)> setCurrentNetworkSet;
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

    // The vended operations.
    QString version() const;
    QVariant exists() const;
    QVariantList cpuProcesses();
    QVariantList memoryProcesses();
    QVariantList networkProcesses();
    QVariantList smartSensors();
    QVariantList smartStatus();
    void setFanSet(const QVariant& fans);
    void setNetworkSet(const QVariant& identifier);

    void stopProcessesCPU();
    void stopProcessesMemory();
    void stopProcessesNetwork();
    void setFanSpeedsNotification(const QVariantMap& userInfo);

    // The 1-second tick.
    void update();

    bool monitoringCPU() const { return _monitoringCPU; }
    bool monitoringMemory() const { return _monitoringMemory; }
    bool monitoringNetwork() const { return _monitoringNetwork; }
    bool initializedSMART() const { return _initializedSMART; }
    DaemonAccess& access() { return *_access; }

    // The SMC writes of a fan set: {key, value} for every well-formed entry, in order.
    static std::vector<std::pair<QString, QString>> fanMinimumWrites(const QVariant& fans);
    // "/Sets/<identifier>", or empty for an identifier that is not a plain set identifier.
    static QString networkSetPath(const QVariant& identifier);

private:
    void checkSMART();
    void updateSMART();
    void observeNotifications();

    Clock* _clock;
    ProcessStatCollector* _processes;
    Machinery _machinery;
    std::unique_ptr<DaemonAccess> _access;

    bool _monitoringCPU = false;
    bool _monitoringMemory = false;
    bool _monitoringNetwork = false;
    bool _initializedSMART = false;
    bool _smartNeedsUpdate = false;
    bool _vended = false;

    std::unique_ptr<ClockTimer> _tick;
    std::unique_ptr<ClockTimer> _stopCPU, _stopMemory, _stopNetwork;
    std::unique_ptr<ClockTimer> _smartTimer;
    std::unique_ptr<DaemonService> _service;
};

} // namespace OXT_NS
