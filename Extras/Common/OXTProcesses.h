#pragma once

// The poller of the daemon's busiest-process lists: while a menu that shows processes is open
// it asks for its list through the daemon client, hands the answer to its notifiers, and asks
// again one second after the answer came. At most one request is ever waiting.

#include "Clock.h"
#include "OXTDaemonConnection.h"
#include "OXTNamespace.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace OXT_NS {

class OXTProcesses;

// Told of every list: up to five {"name", "c", "m", "d"} rows, or nothing when the call failed.
// A notifier that goes away is dropped from the poller.
class ProcessesNotifier {
public:
    virtual ~ProcessesNotifier();
    virtual void gotProcesses(const std::optional<QVariantList>& processes) = 0;

private:
    friend class OXTProcesses;
    QPointer<OXTProcesses> _poller;
};

class OXTProcesses : public QObject, public DaemonConnectionClient {
    Q_OBJECT
public:
    static OXTProcesses* sharedProcesses();
    // Cleans up the shared poller and forgets it; the modules that use it send this on unload.
    static void cleanupShared();
    // Tests replace the shared poller.
    static void setSharedProcesses(std::unique_ptr<OXTProcesses> processes);

    // The shared daemon client and the shared clock unless others are given.
    explicit OXTProcesses(OXTDaemonConnection* connection = nullptr, Clock* clock = nullptr);
    ~OXTProcesses() override;

    // Drops every notifier and the pending timer.
    void cleanup();
    void addNotifier(ProcessesNotifier* notifier);

    // "cpuProcesses", "memoryProcesses" or "networkProcesses".
    void setSelector(const QString& selector) { _selector = selector; }
    const QString& selector() const { return _selector; }

    void start();
    void stop();
    void update();
    void deamonConnectionReady() override;
    void processesCallback(const QVariant& processes);

    bool enabled() const { return _enabled; }
    bool waiting() const { return _waiting; }
    bool timerPending() const { return _timer && _timer->isValid(); }

private:
    friend class ProcessesNotifier;
    void removeNotifier(ProcessesNotifier* notifier);

    OXTDaemonConnection* _connection;
    Clock* _clock;
    QList<ProcessesNotifier*> _notifiers;
    std::unique_ptr<ClockTimer> _timer;
    QString _selector;
    bool _waiting = false;
    bool _enabled = false;
};

} // namespace OXT_NS
