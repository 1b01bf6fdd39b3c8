#pragma once

// The daemon's object as the bus sees it: one method per operation, replies and arguments as
// variants. Machine-changing operations are refused (an AccessDenied error, which callers
// read as nothing) unless the calling connection belongs to an administrator; a request that
// fails while its reply is built gets an error reply and the daemon goes on serving.
//
// Nothing waits for the bus: where the caller's uid is needed (process lists, changes) the
// reply goes out once the bus has told it, and meanwhile other calls are served. An argument
// larger than the daemon takes is refused (InvalidArgs) before anything else is done with it.

#include "OXTNamespace.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <sys/types.h>

namespace OXT_NS {

class OxtalLocalDaemon;

class DaemonService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvane.OxtalMenusDaemon2")
public:
    explicit DaemonService(OxtalLocalDaemon* daemon);
    ~DaemonService() override;

    // Registers the object and the bus name; not retried. False when either is refused.
    bool vend(QDBusConnection bus);

public Q_SLOTS:
    QDBusVariant version();
    QDBusVariant exists();
    QDBusVariant cpuProcesses();
    QDBusVariant memoryProcesses();
    QDBusVariant networkProcesses();
    QDBusVariant smartSensors();
    QDBusVariant smartStatus();
    void setFanSet(const QDBusVariant& fans);
    void setNetworkSet(const QDBusVariant& identifier);

private:
    // Answers the call now, or once the caller's uid is known.
    QDBusVariant reply(const char* operation, const std::function<QVariant()>& build);
    QDBusVariant replyForCaller(const char* operation, std::function<QVariant(uid_t)> build);
    void change(const char* operation, const QDBusVariant& argument,
                std::function<void(const QVariant&)> run);

    OxtalLocalDaemon* _daemon;
    QDBusConnection _bus;
    bool _registered = false;
};

} // namespace OXT_NS
