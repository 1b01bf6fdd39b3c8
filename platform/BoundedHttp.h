#pragma once

// A small HTTP/1.1 client over plain sockets for hosts on the local network that anyone may run
// (the router's device description and its control replies): every reply is bounded in bytes
// (status line and headers, body) and every exchange in time, and a worker blocked in one wakes
// at once when its stop signal is raised. Hosts are IPv4 literals only: a name lookup could not
// be bounded.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <chrono>
#include <optional>

namespace OXT_NS {

using SteadyTime = std::chrono::steady_clock::time_point;

// Raised once, from any thread; every wait of a worker given it ends as soon as it is.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    bool raised() const { return _raised.load(std::memory_order_acquire); }
    // Readable once raised (an eventfd); -1 when none could be had, and waits then look at
    // `raised` every 50 ms.
    int fd() const { return _fd; }

private:
    std::atomic<bool> _raised{false};
    int _fd = -1;
};

enum class WaitResult { Ready, TimedOut, Stopped };

// Waits until `fd` has one of `events` (poll's), the deadline passes or `stop` is raised.
WaitResult waitForDescriptor(int fd, short events, SteadyTime deadline, const StopSignal& stop);

// "http://a.b.c.d[:port][/path]", the host a dotted quad.
struct HttpUrl {
    quint32 address = 0; // network order
    quint16 port = 80;
    QByteArray host; // "a.b.c.d:port", as the Host header carries it
    QByteArray path; // starts with "/"
};
std::optional<HttpUrl> parseHttpUrl(QByteArrayView text);

struct HttpLimits {
    qsizetype headerBytes = 8 * 1024; // status line and headers
    qsizetype bodyBytes = 64 * 1024;
};

enum class HttpOutcome {
    NeedMore,    // the reply is not whole yet
    Done,        // a whole reply of status 200; its body is taken
    NotOK,       // a whole status line other than 200
    TooLong,     // headers or body beyond the limits (or a Content-Length beyond them)
    Malformed,   // not HTTP, or cut short by the peer
    TimedOut,    // the deadline passed first
    Unreachable, // no connection
    Stopped,     // the stop signal was raised
};
const char* httpOutcomeName(HttpOutcome outcome);

// Reads one reply as it arrives, keeping no more than the limits allow: the body by its
// Content-Length, by chunks, or up to the peer's close.
class HttpResponseReader {
public:
    explicit HttpResponseReader(HttpLimits limits = {}) : _limits(limits) {}

    // Takes the next bytes of the peer; NeedMore until the reply is whole or refused.
    HttpOutcome feed(QByteArrayView bytes);
    // The peer has closed: a body read to the close is whole now; any other reply is cut short.
    HttpOutcome finish();
    HttpOutcome outcome() const { return _outcome; }
    const QByteArray& body() const { return _body; }

private:
    enum class State { Head, Sized, ChunkSize, ChunkData, ChunkEnd, UntilClose, Over };
    HttpOutcome end(HttpOutcome outcome);
    HttpOutcome takeHead(qsizetype length);
    // Appends to `_line` up to and with the next line feed; true once it has one.
    bool takeLine(QByteArrayView bytes, qsizetype& at);

    HttpLimits _limits;
    State _state = State::Head;
    HttpOutcome _outcome = HttpOutcome::NeedMore;
    QByteArray _head;
    QByteArray _line;
    QByteArray _body;
    qint64 _remaining = 0; // of the sized body or of the current chunk
    qint64 _received = 0;  // every byte fed, chunk framing included
};

// Connects to `url`, writes `request` and reads the reply, all before `deadline`.
struct HttpReply {
    HttpOutcome outcome = HttpOutcome::Unreachable;
    QByteArray body;
};
HttpReply httpExchange(const HttpUrl& url, QByteArrayView request, const HttpLimits& limits,
                       SteadyTime deadline, const StopSignal& stop);

} // namespace OXT_NS
