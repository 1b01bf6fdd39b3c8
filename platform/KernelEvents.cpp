/*
 * Listens to the kernel's device broadcasts on a netlink socket and turns them into a signal for
 * one subsystem. open() binds the socket and attaches a notifier; each time data arrives, the
 * notifier calls readEvents(), which drains the socket, filters the messages and emits changed()
 * at most once.
 */
#include "KernelEvents.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace OXT_NS {

bool isKernelEventOfSubsystem(const QByteArray& message, const QByteArray& subsystem) {
    const QByteArray wanted = QByteArrayLiteral("SUBSYSTEM=") + subsystem;
    for (const QByteArray& field : message.split('\0')) {
        if (field == wanted)
            return true;
    }
    return false;
}

KernelEventSocket::KernelEventSocket(QByteArray subsystem) : _subsystem(std::move(subsystem)) {}

KernelEventSocket::~KernelEventSocket() {
    // The notifier goes first, so that it never watches a descriptor already closed.
    _notifier.reset();
    if (_socket >= 0)
        ::close(_socket);
}

bool KernelEventSocket::open() {
    if (_socket >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own broadcasts (udev re-sends on another group)
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        // close() may overwrite errno, from which the caller learns why bind() failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    _socket = fd;
    _notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &KernelEventSocket::readEvents);
    return true;
}

void KernelEventSocket::readEvents() {
    bool relevant = false;
    QByteArray buffer(16384, Qt::Uninitialized);
    // Reads until recvfrom() fails, normally with EAGAIN since the socket is non-blocking, so a
    // burst of events ends in one signal.
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t length = ::recvfrom(_socket, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            // Events were dropped while we were busy: anything may have changed.
            if (errno == ENOBUFS)
                relevant = true;
            break;
        }
        // Only the kernel (port 0) speaks for the devices.
        if (sender.nl_pid != 0)
            continue;
        // fromRawData() does not copy: the message is valid only until the next recvfrom()
        // overwrites the buffer.
        if (isKernelEventOfSubsystem(QByteArray::fromRawData(buffer.constData(), length), _subsystem))
            relevant = true;
    }
    if (relevant)
        emit changed();
}

} // namespace OXT_NS
