#pragma once

// A list the daemon reads from the drives' SMART data, fetched through the daemon client's
// queue: asked 2 seconds after the client announces a connection (or at creation when it is
// connected already: in the combined extra another module has usually made it connect, and
// its announcement is then over), then a period after each answer. Each answer is kept and
// announced with a local notification. While "DisksMonitorSMART" is off nothing is asked
// and the list answers nothing. Main thread only.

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

class SMARTListFetcher : public QObject, public DaemonConnectionClient {
    Q_OBJECT
public:
    // The daemon operation asked, the seconds from an answer to the next request, the local
    // notification posted after each answer; the shared daemon client and the shared clock
    // unless others are given.
    SMARTListFetcher(const QString& selector, double refreshSeconds, const QString& updatedNotification,
                     OXTDaemonConnection* connection = nullptr, Clock* clock = nullptr);
    ~SMARTListFetcher() override;

    // Drops the pending requests and the list and stops listening for the client's connections.
    void cleanup();
    // The client connected: with SMART on, ask 2 seconds from now.
    void daemonAvailable();
    // Queues the fetcher on the daemon client (once).
    void update();
    void deamonConnectionReady() override;
    // The answer (a list, or nothing when the call failed) replaces the kept one.
    void processesCallback(const QVariant& result);
    // The SMART setting changed: drop what is pending and, with SMART on, ask at once.
    void preferenceChanged();

    // The latest rows while SMART is on; nothing before the first answer, after a failed call,
    // or while SMART is off.
    std::optional<QVariantList> rows() const;
    // The first row whose "key" is `key`, or nothing.
    std::optional<QVariantMap> rowWithKey(const QString& key) const;

    bool timerPending() const { return _timer && _timer->isValid(); }
    bool updatePending() const { return _delayedUpdate && _delayedUpdate->isValid(); }

    static bool monitoringSMART();

private:
    QString _selector;
    double _refreshSeconds;
    QString _updatedNotification;
    OXTDaemonConnection* _connection;
    Clock* _clock;
    std::optional<QVariantList> _rows;
    std::unique_ptr<ClockTimer> _timer;         // the next request, a period after an answer
    std::unique_ptr<ClockTimer> _delayedUpdate; // 2 s after a connection
};

} // namespace OXT_NS
