#pragma once

// The daemon's object as the bus sees it: one method per operation, replies and arguments as
// variants. Machine-changing operations are refused (an AccessDenied error, which callers
// read as nothing) unless the calling connection belongs to an administrator; a request that
// fails while its reply is built gets an error reply and the daemon goes on serving.

#include "OXTNamespace.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

#include <functional>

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
    QDBusVariant reply(const char* operation, const std::function<QVariant()>& build);
    void change(const char* operation, const std::function<void()>& run);

    OxtalLocalDaemon* _daemon;
    QDBusConnection _bus;
    bool _registered = false;
};

} // namespace OXT_NS
