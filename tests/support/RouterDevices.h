#pragma once

// Devices of a test's own on 127.0.0.1 for the router lookup: a device's web server, which
// answers each request as a working gateway or as a hostile one does, and an SSDP responder
// pointing at such servers. Each runs on a thread of its own, with plain sockets, so that a
// lookup can run on the caller's thread; each stops at once when destroyed. Shared by the
// router lookup's test and its benchmark.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace OXT_NS::test {

// What a device on 127.0.0.1 does with each connection, once it has read the request.
enum class Device {
    Answer,     // writes `reply` and closes
    Huge,       // a description of 2 GB, written as fast as it is read
    Endless,    // a description without a length that never ends
    NoLineEnds, // a status line that never ends
    Drip,       // a byte every 10 s
};

inline const char* deviceName(Device device) {
    switch (device) {
    case Device::Answer:
        return "answer";
    case Device::Huge:
        return "2 GB";
    case Device::Endless:
        return "endless";
    case Device::NoLineEnds:
        return "no line ends";
    case Device::Drip:
        return "drip";
    }
    return "?";
}

// A self-pipe that ends the servers' waits when the test is over.
class Wakeup {
public:
    Wakeup() { [[maybe_unused]] const int made = ::pipe2(_fds, O_CLOEXEC); }
    ~Wakeup() {
        ::close(_fds[0]);
        ::close(_fds[1]);
    }
    void raise() { [[maybe_unused]] const ssize_t n = ::write(_fds[1], "x", 1); }
    // Waits for `fd` (or only for the wakeup when -1); false once woken.
    bool wait(int fd, short events, int timeoutMs) const {
        pollfd fds[2] = {{_fds[0], POLLIN, 0}, {fd, events, 0}};
        ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
        return !(fds[0].revents & POLLIN);
    }

private:
    int _fds[2] = {-1, -1};
};

inline int listenOnLoopback(int type, quint16& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
        ::close(fd);
        return -1;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// A device's web server: one connection at a time, on a thread of its own.
class DeviceServer {
public:
    DeviceServer(Device device, QByteArray reply = {}) : _device(device), _reply(std::move(reply)) {
        _listener = listenOnLoopback(SOCK_STREAM, _port);
        _thread = std::thread([this] { serve(); });
    }
    ~DeviceServer() {
        _wakeup.raise();
        _thread.join();
        ::close(_listener);
    }
    QByteArray url(const char* path) const { return "http://127.0.0.1:" + QByteArray::number(_port) + path; }
    int connections() const { return _connections.load(); }
    QByteArray lastRequest() const {
        std::lock_guard lock(_mutex);
        return _lastRequest;
    }

private:
    void serve() {
        while (_wakeup.wait(_listener, POLLIN, -1)) {
            const int peer = ::accept(_listener, nullptr, nullptr);
            if (peer < 0)
                continue;
            ++_connections;
            answer(peer);
            ::close(peer);
        }
    }
    bool sendAll(int peer, QByteArrayView bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            if (!_wakeup.wait(peer, POLLOUT, -1))
                return false;
            const ssize_t n = ::send(peer, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false; // the reader has gone
            sent += n;
        }
        return true;
    }
    void answer(int peer) {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n") && request.size() < 65536 && _wakeup.wait(peer, POLLIN, -1)) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request += QByteArrayView(buffer, n);
        }
        // A body announced by the request comes after its blank line.
        const qsizetype head = request.indexOf("\r\n\r\n") + 4;
        const QByteArray lengthHeader = "Content-Length: ";
        const qsizetype at = request.indexOf(lengthHeader);
        if (at >= 0) {
            const qsizetype length =
                request.mid(at + lengthHeader.size(), request.indexOf("\r\n", at) - at - lengthHeader.size())
                    .toLongLong();
            while (request.size() - head < length && _wakeup.wait(peer, POLLIN, -1)) {
                const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request += QByteArrayView(buffer, n);
            }
        }
        {
            std::lock_guard lock(_mutex);
            _lastRequest = request;
        }
        static const QByteArray chunk(64 * 1024, 'x');
        switch (_device) {
        case Device::Answer:
            sendAll(peer, _reply);
            break;
        case Device::Huge: {
            if (!sendAll(peer,
                         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 2147483648\r\n\r\n"))
                return;
            for (qint64 sent = 0; sent < (qint64(1) << 31) && sendAll(peer, chunk); sent += chunk.size()) {
            }
            break;
        }
        case Device::Endless:
            if (!sendAll(peer, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<root>"))
                return;
            while (sendAll(peer, "<device><deviceType>x</deviceType></device>")) {
            }
            break;
        case Device::NoLineEnds:
            if (!sendAll(peer, "HTTP/1.1 200 OK"))
                return;
            while (sendAll(peer, chunk)) {
            }
            break;
        case Device::Drip: {
            const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>";
            for (char byte : reply)
                if (!sendAll(peer, QByteArrayView(&byte, 1)) || !_wakeup.wait(-1, 0, 10'000))
                    return;
            break;
        }
        }
    }

    Device _device;
    QByteArray _reply;
    quint16 _port = 0;
    int _listener = -1;
    Wakeup _wakeup;
    std::atomic<int> _connections{0};
    mutable std::mutex _mutex;
    QByteArray _lastRequest;
    std::thread _thread;
};

// Answers every search with one reply per location given.
class SsdpResponder {
public:
    explicit SsdpResponder(QList<QByteArray> locations) : _locations(std::move(locations)) {
        _socket = listenOnLoopback(SOCK_DGRAM, _port);
        _thread = std::thread([this] {
            char buffer[2048];
            while (_wakeup.wait(_socket, POLLIN, -1)) {
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t n =
                    ::recvfrom(_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
                if (n <= 0 || !QByteArrayView(buffer, n).startsWith("M-SEARCH * HTTP/1.1\r\n"))
                    continue;
                ++_searches;
                for (const QByteArray& location : _locations) {
                    const QByteArray reply =
                        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: "
                        "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nLOCATION: " +
                        location + "\r\n\r\n";
                    ::sendto(_socket, reply.constData(), size_t(reply.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), size);
                }
            }
        });
    }
    ~SsdpResponder() {
        _wakeup.raise();
        _thread.join();
        ::close(_socket);
    }
    quint16 port() const { return _port; }
    int searches() const { return _searches.load(); }

private:
    QList<QByteArray> _locations;
    quint16 _port = 0;
    int _socket = -1;
    Wakeup _wakeup;
    std::atomic<int> _searches{0};
    std::thread _thread;
};

} // namespace OXT_NS::test
