#pragma once

// The kernel's device events (the uevent netlink broadcast), for the layers that follow devices
// of one subsystem coming and going: power supplies, block devices.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace OXT_NS {

// True for a kernel event message ("ACTION@DEVPATH" and KEY=VALUE fields, each ended by a NUL)
// whose SUBSYSTEM field is exactly `subsystem`.
bool isKernelEventOfSubsystem(const QByteArray& message, const QByteArray& subsystem);

// A socket on the kernel's own broadcasts, reporting events of one subsystem. Main thread.
class KernelEventSocket : public QObject {
    Q_OBJECT
public:
    explicit KernelEventSocket(QByteArray subsystem);
    ~KernelEventSocket() override;

    // False (errno set) when the socket cannot be opened; nothing is reported then.
    bool open();
    bool isOpen() const { return _socket >= 0; }

signals:
    // One or more events of the subsystem arrived, or events were dropped while this process
    // was busy (anything may have changed then).
    void changed();

private:
    void readEvents();

    QByteArray _subsystem;
    int _socket = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace OXT_NS
