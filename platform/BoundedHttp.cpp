/*
 * Carries out one plain HTTP request to an IPv4 address, bounded by a deadline and by size limits,
 * and can be interrupted by a stop signal. The exchange uses a non-blocking socket: it connects,
 * sends the request, then pushes whatever arrives into a reader that works as a state machine.
 * When the socket is not ready, the wait goes through one function that watches the socket, the
 * deadline and the stop signal together. The reader is fed until it gives something other than
 * NeedMore, or is told that the stream ended; after that it only repeats its outcome. A body is
 * handed out only for a reply that came in whole.
 */
#include "BoundedHttp.h"

#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace OXT_NS {

namespace {

// A chunk-size line longer than this is no chunk size (extensions included).
constexpr qsizetype kMaxChunkLine = 1024;

bool isDigits(QByteArrayView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A socket closed however the function it serves ends.
class Descriptor {
public:
    // A negative descriptor is accepted, so the result of a failed socket call can be stored first
    // and tested afterwards.
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    // A copy would close the same descriptor a second time.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// Meant for a wait that did not end in Ready; callers test for that first, since Ready would come
// out as TimedOut.
HttpOutcome waitOutcome(WaitResult result) {
    return result == WaitResult::Stopped ? HttpOutcome::Stopped : HttpOutcome::TimedOut;
}

} // namespace

// ---- StopSignal -------------------------------------------------------------------------------

StopSignal::StopSignal() : _fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (_fd >= 0)
        ::close(_fd);
}

// The flag is set before the wake-up, so a woken waiter is sure to see it. waitForDescriptor polls
// the counter without reading it, so one raise wakes current waiters and later ones too. A failed
// write loses nothing when the counter is already non-zero.
void StopSignal::raise() {
    _raised.store(true, std::memory_order_release);
    if (_fd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_fd, &one, sizeof one);
    }
}

// Returns Ready for errors and hang-ups as well as for the events asked for; the caller's next
// socket call then reports what happened. A raised stop wins over both the deadline and a ready
// socket.
WaitResult waitForDescriptor(int fd, short events, SteadyTime deadline, const StopSignal& stop) {
    for (;;) {
        if (stop.raised())
            return WaitResult::Stopped;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return WaitResult::TimedOut;
        // Rounded up, because 0.4 ms left would otherwise become a poll of 0 ms and spin until the
        // deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // Without an event descriptor nothing can wake the poll, so the flag is looked at every 50
        // ms at the latest.
        if (stop.fd() < 0)
            left = std::min<long long>(left, 50);
        // The cap of one minute keeps a far deadline within poll's int; the loop simply waits
        // again.
        pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
        const int ready =
            ::poll(fds, stop.fd() >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
        // An interrupted poll goes round again with the time left worked out anew. Other failures
        // end the wait as a time-out, so they cannot loop.
        if (ready < 0 && errno != EINTR)
            return WaitResult::TimedOut;
        if (stop.raised())
            return WaitResult::Stopped;
        if (ready > 0 && fds[0].revents != 0)
            return WaitResult::Ready;
    }
}

// ---- URLs -------------------------------------------------------------------------------------

std::optional<HttpUrl> parseHttpUrl(QByteArrayView text) {
    constexpr QByteArrayView scheme = "http://";
    // The scheme alone is too short to pass, which also keeps the slice that follows within the
    // text.
    if (text.size() > 512 || text.size() <= scheme.size() ||
        QByteArrayView(text.first(scheme.size())).compare(scheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArrayView rest = text.sliced(scheme.size());
    const qsizetype slash = rest.indexOf('/');
    const QByteArrayView authority = slash < 0 ? rest : rest.first(slash);
    HttpUrl url;
    url.path = slash < 0 ? QByteArray("/") : rest.sliced(slash).toByteArray();
    // Written into a request line as it is: no blank, no control character, nothing beyond ASCII.
    if (std::any_of(url.path.begin(), url.path.end(), [](char c) { return c <= ' ' || c > '~'; }))
        return std::nullopt;
    // Whatever stands before the first colon must be a dotted IPv4 address. User names, host names
    // and bracketed IPv6 addresses therefore fail below, and no name lookup is ever needed.
    const qsizetype colon = authority.indexOf(':');
    const QByteArray host = (colon < 0 ? authority : authority.first(colon)).toByteArray();
    if (colon >= 0) {
        const QByteArrayView port = authority.sliced(colon + 1);
        // Five digits always fit an int, so 99999 converts without overflow and is then refused by
        // the range check.
        if (!isDigits(port) || port.size() > 5)
            return std::nullopt;
        const int value = port.toByteArray().toInt();
        if (value < 1 || value > 65535)
            return std::nullopt;
        url.port = static_cast<quint16>(value);
    }
    in_addr address{};
    if (host.size() > 15 || inet_pton(AF_INET, host.constData(), &address) != 1)
        return std::nullopt;
    // Kept in network byte order, as httpExchange puts it into the socket address unchanged; the
    // port is in host order and is converted there.
    url.address = address.s_addr;
    // The port is always written out, even when the text gave none.
    url.host = host + ':' + QByteArray::number(url.port);
    return url;
}

// ---- Replies ----------------------------------------------------------------------------------

const char* httpOutcomeName(HttpOutcome outcome) {
    switch (outcome) {
    case HttpOutcome::NeedMore:
        return "need more";
    case HttpOutcome::Done:
        return "done";
    case HttpOutcome::NotOK:
        return "not OK";
    case HttpOutcome::TooLong:
        return "too long";
    case HttpOutcome::Malformed:
        return "malformed";
    case HttpOutcome::TimedOut:
        return "timed out";
    case HttpOutcome::Unreachable:
        return "unreachable";
    case HttpOutcome::Stopped:
        return "stopped";
    }
    return "?";
}

// The one way into the Over state. A partial body is dropped unless the outcome is Done, so it
// cannot be mistaken for a reply.
HttpOutcome HttpResponseReader::end(HttpOutcome outcome) {
    _state = State::Over;
    _outcome = outcome;
    if (outcome != HttpOutcome::Done)
        _body.clear();
    _head.clear();
    _line.clear();
    return outcome;
}

// Collects one line across reads, newline included, and returns whether it is complete. "1"
// followed by "a\r\n" in the next read gives "1a\r\n". `at` moves either way, and the caller must
// empty `_line` once it has used it.
bool HttpResponseReader::takeLine(QByteArrayView bytes, qsizetype& at) {
    const qsizetype feed = bytes.indexOf('\n', at);
    const qsizetype stop = feed < 0 ? bytes.size() : feed + 1;
    _line += bytes.sliced(at, stop - at);
    at = stop;
    return feed >= 0;
}

// `length` leaves out the blank line. Returns NeedMore when a body is to follow and has already
// set the state that will read it.
HttpOutcome HttpResponseReader::takeHead(qsizetype length) {
    const QList<QByteArray> lines = QByteArray(_head.first(length)).replace("\r\n", "\n").split('\n');
    // "HTTP/1.x 200 reason"
    const QByteArray& status = lines.value(0);
    // "HTTP/1.1 200" is exactly 12 characters, with the blank at 8 and the code at 9 to 11. The
    // size is tested before the indexing, and a missing reason is allowed.
    if (!status.startsWith("HTTP/1.") || status.size() < 12 || status[8] != ' ' ||
        !isDigits(QByteArrayView(status).sliced(9, 3)) || (status.size() > 12 && status[12] != ' '))
        return end(HttpOutcome::Malformed);
    if (QByteArrayView(status).sliced(9, 3) != "200")
        return end(HttpOutcome::NotOK);
    std::optional<qint64> length_;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.first(colon).trimmed().toLower();
        const QByteArray value = line.sliced(colon + 1).trimmed();
        if (name == "content-length") {
            // Eighteen digits always fit a qint64. A repeated header is accepted only with the
            // same number, since two lengths would leave the end of the body in doubt.
            if (!isDigits(value) || value.size() > 18)
                return end(HttpOutcome::Malformed);
            const qint64 n = value.toLongLong();
            if (length_ && *length_ != n)
                return end(HttpOutcome::Malformed);
            length_ = n;
        } else if (name == "transfer-encoding") {
            chunked = value.toLower().endsWith("chunked");
        }
    }
    _head.clear();
    // Chunked framing takes precedence over a Content-Length sent beside it.
    if (chunked) {
        _state = State::ChunkSize;
    } else if (length_) {
        // A body announced as too large is refused before any of it is stored.
        if (*length_ > _limits.bodyBytes)
            return end(HttpOutcome::TooLong);
        _remaining = *length_;
        _state = State::Sized;
        // Must end here: feed acts only on further bytes, and an empty body brings none.
        if (_remaining == 0)
            return end(HttpOutcome::Done);
    } else {
        _state = State::UntilClose;
    }
    return HttpOutcome::NeedMore;
}

HttpOutcome HttpResponseReader::feed(QByteArrayView bytes) {
    if (_state == State::Over)
        return _outcome;
    // Counts head and framing too. A chunk of one byte costs six on the wire, so with a large
    // limit a body cut that small is stopped at about two thirds of bodyBytes.
    _received += bytes.size();
    // Framing may add to the body's bytes, never without bound.
    if (_received > _limits.headerBytes + 4 * _limits.bodyBytes + 4 * kMaxChunkLine)
        return end(HttpOutcome::TooLong);
    qsizetype at = 0;
    while (at < bytes.size() && _state != State::Over) {
        switch (_state) {
        case State::Head: {
            // Looked for from a little before the new bytes: the blank line may straddle two reads.
            const qsizetype from = std::max<qsizetype>(0, _head.size() - 3);
            // Allows a head of exactly headerBytes plus its blank line. The stored head is at most
            // headerBytes long on entry, so at least one byte is taken each time.
            const qsizetype take = std::min(bytes.size() - at, _limits.headerBytes + 4 - _head.size());
            _head += bytes.sliced(at, take);
            qsizetype blank = _head.indexOf("\r\n\r\n", from);
            qsizetype after = blank < 0 ? -1 : blank + 4;
            const qsizetype bare = _head.indexOf("\n\n", from);
            // Bare newlines are accepted as well, and the earlier blank line wins; a later one
            // already belongs to the body.
            if (bare >= 0 && (blank < 0 || bare < blank)) {
                blank = bare;
                after = bare + 2;
            }
            if (blank < 0) {
                if (_head.size() > _limits.headerBytes)
                    return end(HttpOutcome::TooLong);
                at += take;
                break;
            }
            // What followed the blank line in this read is the body's beginning.
            at += take - (_head.size() - after);
            // Comes after `at` is moved, because takeHead empties `_head`, whose size that step
            // needs. With 20 bytes held, 30 taken and the head ending at 45, `at` moves by 25 and
            // the last 5 go to the body.
            if (takeHead(blank) != HttpOutcome::NeedMore)
                return _outcome;
            break;
        }
        case State::Sized:
        case State::ChunkData: {
            // Compared as qint64, so a large remainder is not cut short before the smaller value
            // is chosen.
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(_remaining, bytes.size() - at));
            _body += bytes.sliced(at, take);
            at += take;
            _remaining -= take;
            if (_remaining == 0) {
                if (_state == State::Sized)
                    return end(HttpOutcome::Done);
                _state = State::ChunkEnd;
            }
            break;
        }
        case State::ChunkSize: {
            const bool whole = takeLine(bytes, at);
            // Tested even when the line is incomplete, so a line that never ends cannot keep
            // growing.
            if (_line.size() > kMaxChunkLine)
                return end(HttpOutcome::Malformed);
            if (!whole)
                break;
            QByteArray size = _line.trimmed();
            _line.clear();
            const qsizetype extension = size.indexOf(';');
            if (extension >= 0)
                size = size.first(extension).trimmed();
            bool ok = false;
            // Fifteen hexadecimal digits are 60 bits and cannot overflow; "1a" gives 26. A longer
            // or empty size leaves `ok` false and is refused.
            const qint64 n = size.size() <= 15 ? size.toLongLong(&ok, 16) : 0;
            if (!ok || n < 0 || size.startsWith('-') || size.startsWith('+'))
                return end(HttpOutcome::Malformed);
            if (n == 0)
                return end(HttpOutcome::Done); // trailers, if any, are not waited for
            if (_body.size() + n > _limits.bodyBytes)
                return end(HttpOutcome::TooLong);
            _remaining = n;
            _state = State::ChunkData;
            break;
        }
        case State::ChunkEnd: {
            const bool whole = takeLine(bytes, at);
            // Only the line end after the chunk's data may stand here. A lone "\r" waits for the
            // next read, while another character fails at once without waiting for the newline.
            if (!_line.trimmed().isEmpty() || _line.size() > 2)
                return end(HttpOutcome::Malformed);
            if (whole) {
                _line.clear();
                _state = State::ChunkSize;
            }
            break;
        }
        case State::UntilClose: {
            // Nothing in the bytes marks the end of this body, so only finish can complete it.
            if (_body.size() + (bytes.size() - at) > _limits.bodyBytes)
                return end(HttpOutcome::TooLong);
            _body += bytes.sliced(at);
            at = bytes.size();
            break;
        }
        case State::Over:
            break;
        }
    }
    return _outcome;
}

// For the end of the stream. It completes a body that runs until close; in the other unfinished
// states it means the reply was cut off.
HttpOutcome HttpResponseReader::finish() {
    if (_state == State::Over)
        return _outcome;
    return end(_state == State::UntilClose ? HttpOutcome::Done : HttpOutcome::Malformed);
}

// ---- The exchange ----------------------------------------------------------------------------

HttpReply httpExchange(const HttpUrl& url, QByteArrayView request, const HttpLimits& limits,
                       SteadyTime deadline, const StopSignal& stop) {
    HttpReply reply;
    const Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return reply;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(url.port);
    target.sin_addr.s_addr = url.address;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (errno != EINPROGRESS)
            return reply;
        const WaitResult connected = waitForDescriptor(socket.get(), POLLOUT, deadline, stop);
        if (connected != WaitResult::Ready)
            return {waitOutcome(connected), {}};
        // Writable means only that the attempt is over; the socket's pending error tells whether
        // it succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return reply;
    }
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket.get(), request.data() + sent,
                                 static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
        // The kernel may take only part of the request, so the next round goes on from there.
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return {HttpOutcome::Malformed, {}};
        const WaitResult writable = waitForDescriptor(socket.get(), POLLOUT, deadline, stop);
        if (writable != WaitResult::Ready)
            return {waitOutcome(writable), {}};
    }
    HttpResponseReader reader(limits);
    char buffer[16 * 1024];
    // Reads first and waits only when nothing is there. The deadline and stop signal are looked at
    // in that wait; while data keeps coming without a pause, the reader's size limits bound the
    // loop.
    for (;;) {
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        HttpOutcome outcome = HttpOutcome::NeedMore;
        if (n > 0) {
            outcome = reader.feed(QByteArrayView(buffer, n));
        } else if (n == 0) {
            outcome = reader.finish();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            outcome = HttpOutcome::Malformed; // reset by the peer
        } else {
            const WaitResult readable = waitForDescriptor(socket.get(), POLLIN, deadline, stop);
            if (readable != WaitResult::Ready)
                return {waitOutcome(readable), {}};
            continue;
        }
        if (outcome == HttpOutcome::NeedMore)
            continue;
        reply.outcome = outcome;
        if (outcome == HttpOutcome::Done)
            reply.body = reader.body();
        return reply;
    }
}

} // namespace OXT_NS
