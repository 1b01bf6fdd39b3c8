#pragma once

// The one client of the privileged daemon in a process. Clients wait in a queue; the client at
// the head is told when the connection is ready, makes exactly one call, and the next one is
// told only after that call's result was delivered, so at most one call is in flight. Calls run
// on a background thread; results (an invalid QVariant when the call failed, was refused or the
// daemon is gone) arrive on the main thread. The client reconnects whenever the daemon posts
// "OxtalMenusDaemonReady".

#include "OXTNamespace.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace OXT_NS {

class OXTDaemonConnection;

// An object that queues on the daemon client. When told `deamonConnectionReady` it makes its
// one call. A client that goes away leaves the queue.
class DaemonConnectionClient {
public:
    virtual ~DaemonConnectionClient();
    virtual void deamonConnectionReady() = 0;

private:
    friend class OXTDaemonConnection;
    QPointer<OXTDaemonConnection> _queuedOn;
};

class OXTDaemonConnection : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QVariant& result)>;

    // Created on first use: it observes "OxtalMenusDaemonReady" and starts connecting.
    static OXTDaemonConnection* sharedServerConnection();
    // Tests replace or drop the shared client.
    static void setSharedServerConnection(std::unique_ptr<OXTDaemonConnection> connection);
    static void resetSharedServerConnection();

    OXTDaemonConnection();
    ~OXTDaemonConnection() override;

    // Observes the daemon's announcement and looks the daemon up in the background.
    void start();

    void addItemToQueue(DaemonConnectionClient* client);
    // One call whose result is not wanted.
    void performSelector(const QString& selector, const QVariant& arg);
    // One call whose result goes to `callback`, as long as `owner` still exists then.
    void resultForSelector(const QString& selector, QObject* owner, Callback callback);
    void resultForSelector(const QString& selector, const QVariant& arg, QObject* owner, Callback callback);

    bool isConnected() const { return _isConnected; }
    void setIsConnected(bool connected) { _isConnected = connected; }
    bool queueActive() const { return _queueActive; }
    void setQueueActive(bool active) { _queueActive = active; }
    int queuedCount() const { return static_cast<int>(_queue.size()); }

private:
    void connectToDaemon();
    void connected();
    void disconnected();
    void backendAvailable();
    void runQueue();
    void callFinished(const QPointer<QObject>& owner, bool wantsResult, const Callback& callback,
                      const QVariant& result);
    void removeFromQueue(DaemonConnectionClient* client);

    friend class DaemonConnectionClient;

    QList<DaemonConnectionClient*> _queue;
    bool _isConnected = false;
    bool _queueActive = false;
    bool _callInFlight = false;
    bool _started = false;
};

} // namespace OXT_NS
