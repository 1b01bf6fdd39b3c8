#pragma once

// The SMART verdicts of the drives, fetched from the daemon's "smartStatus" through the daemon
// client's queue: asked 2 seconds after the client announces a connection (or at creation when
// it is connected already), then 900 seconds after each answer. Each answer is kept and
// announced with the local notification "OXTSmartStatusUpdated"; the disk menu looks drives up
// by their device name (the disk inventory's "bsd"). While "DisksMonitorSMART" is off, lookups
// answer nothing. Main thread only.

#include "Clock.h"
#include "OXTDaemonConnection.h"
#include "OXTNamespace.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace OXT_NS {

class OXTSmartStatusFetcher : public QObject, public DaemonConnectionClient {
    Q_OBJECT
public:
    static OXTSmartStatusFetcher* sharedSMARTStatus();
    // Cleans up the shared fetcher and forgets it (the disk module's unload).
    static void cleanupShared();
    // Whether the shared fetcher is there (asking for it would make one).
    static bool sharedExists();

    // The shared daemon client and the shared clock unless others are given.
    explicit OXTSmartStatusFetcher(OXTDaemonConnection* connection = nullptr, Clock* clock = nullptr);
    ~OXTSmartStatusFetcher() override;

    // Drops the pending requests and stops listening for the client's connections.
    void cleanup();
    // The client connected: with SMART on, ask again 2 seconds from now.
    void daemonAvailable();
    // Queues the fetcher on the daemon client (once).
    void update();
    void deamonConnectionReady() override;
    void processesCallback(const QVariant& result);
    // The SMART setting changed: drop what is pending and, with SMART on, ask at once.
    void preferenceChanged();

    // The latest rows ({"key", "status", "attributes"}) while SMART is on; nothing before the
    // first answer, after a failed call, or while SMART is off.
    std::optional<QVariantList> disks() const;
    // The row of the whole disk `bsd` (such as sda), or nothing.
    std::optional<QVariantMap> itemWithKey(const QString& bsd) const;

    bool timerPending() const { return _timer && _timer->isValid(); }
    bool updatePending() const { return _delayedUpdate && _delayedUpdate->isValid(); }

private:
    static bool monitoringSMART();

    OXTDaemonConnection* _connection;
    Clock* _clock;
    std::optional<QVariantList> _disks;
    std::unique_ptr<ClockTimer> _timer;         // the next request, 900 s after an answer
    std::unique_ptr<ClockTimer> _delayedUpdate; // 2 s after a connection
};

} // namespace OXT_NS
