#include "OXTIPFetcher.h"

#include "Clock.h"
#include "DLog.h"
#include "IPv4Address.h"
#include "NotificationCenter.h"

#include <QTcpSocket>

namespace OXT_NS {

namespace {

std::unique_ptr<OXTIPFetcher>& sharedSlot() {
    static std::unique_ptr<OXTIPFetcher> slot;
    return slot;
}

// A host name or address that can go into a request line unchanged: letters, digits, dots and
// hyphens only, so a setting can never add a header or a second request.
bool isPlainHost(const QString& host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-')
            return false;
    return true;
}

// The value of a Content-Length header: decimal digits only; -1 when it is not one or larger
// than any body this lookup accepts.
qsizetype contentLengthValue(QByteArrayView value) {
    value = value.trimmed();
    if (value.isEmpty() || value.size() > 9)
        return -1;
    qsizetype length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        length = length * 10 + (c - '0');
    }
    return length;
}

} // namespace

IPFetcherSettings IPFetcherSettings::fromEnvironment() {
    IPFetcherSettings settings;
    settings.enabled = qEnvironmentVariable("OXTAL_NETWORK_LOOKUPS") != QLatin1String("off");
    const QString echo = qEnvironmentVariable("OXTAL_ECHO_HOST");
    if (!echo.isEmpty()) {
        const qsizetype colon = echo.lastIndexOf(u':');
        bool portOk = true;
        settings.host = colon < 0 ? echo : echo.left(colon);
        if (colon >= 0)
            settings.port = echo.mid(colon + 1).toUShort(&portOk);
        if (!portOk || settings.port == 0 || !isPlainHost(settings.host)) {
            DLog("OXTAL_ECHO_HOST '%1' is not a host[:port]; external-address lookups are off", echo);
            settings.enabled = false;
        }
    }
    return settings;
}

OXTIPFetcher* OXTIPFetcher::sharedFetcher() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<OXTIPFetcher>();
    return slot.get();
}

void OXTIPFetcher::cleanup() {
    sharedSlot().reset();
}

OXTIPFetcher::OXTIPFetcher(IPFetcherSettings settings)
    : _settings(std::move(settings)), _socket(std::make_unique<QTcpSocket>()) {
    // Qt keeps what the peer sends in the socket's own buffer until it is read; this bound
    // stops it reading more from the connection than the reply may hold.
    _socket->setReadBufferSize(kMaxHeaderBytes + kMaxBodyBytes);
    connect(_socket.get(), &QTcpSocket::connected, this, &OXTIPFetcher::connected);
    connect(_socket.get(), &QTcpSocket::readyRead, this, &OXTIPFetcher::readAvailable);
    connect(_socket.get(), &QTcpSocket::errorOccurred, this, &OXTIPFetcher::socketFailed);
}

OXTIPFetcher::~OXTIPFetcher() {
    // Nothing of a lookup in flight may call back or post once the fetcher is gone.
    _socket->disconnect(this);
    _socket->abort();
}

QByteArray OXTIPFetcher::request(const QString& host, quint16 port) {
    QByteArray hostHeader = host.toLatin1();
    if (port != 80)
        hostHeader += ':' + QByteArray::number(port);
    return "GET / HTTP/1.1\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.1.4322)\r\n"
           "Host: " +
           hostHeader +
           "\r\n"
           "Accept-Language: en\r\n"
           "Cache-Control: no-cache\r\n"
           "Connection: close\r\n"
           "\r\n";
}

void OXTIPFetcher::fetchAfterDelay(qint32 seconds) {
    if (_active)
        return;
    _delayed = Clock::sharedClock()->scheduleOnce(seconds, [this] {
        _delayed.reset();
        fetch();
    });
}

void OXTIPFetcher::fetch() {
    if (_active)
        return;
    QMetaObject::invokeMethod(this, &OXTIPFetcher::_fetch, Qt::QueuedConnection);
}

void OXTIPFetcher::_fetch() {
    if (_active)
        return;
    _socket->abort();
    _active = true;
    _inBody = false;
    _message.clear();
    _contentLength = 0;
    if (!_settings.enabled || !isPlainHost(_settings.host)) {
        finish({});
        return;
    }
    Clock* clock = Clock::sharedClock();
    _connectTimer = clock->scheduleOnce(_settings.connectTimeout, [this] {
        DLog("External address: no connection to %1 in time", _settings.host);
        finish({});
    });
    _exchangeTimer = clock->scheduleOnce(_settings.exchangeTimeout, [this] {
        DLog("External address: no whole reply from %1 in time", _settings.host);
        finish({});
    });
    // The echo answers with the address the request came from: it must come over IPv4.
    _socket->connectToHost(_settings.host, _settings.port, QIODevice::ReadWrite,
                           QAbstractSocket::IPv4Protocol);
}

void OXTIPFetcher::connected() {
    if (!_active)
        return;
    _connectTimer.reset();
    _socket->write(request(_settings.host, _settings.port));
}

void OXTIPFetcher::readAvailable() {
    while (_active) {
        if (_inBody && _message.size() >= _contentLength) {
            const QString text = QString::fromUtf8(_message.left(_contentLength)).trimmed();
            finish(isDottedQuad(text) ? text : QString());
            return;
        }
        // Never hold more than the bounds: the header's room, then exactly the body.
        const qsizetype room = _inBody ? _contentLength - _message.size() : kMaxHeaderBytes - _message.size();
        const QByteArray chunk = _socket->read(room);
        if (chunk.isEmpty())
            return;
        _message += chunk;
        if (!_inBody && !takeHeader())
            return;
    }
}

// Looks for the header's end in what has arrived. False when the lookup ended or more header
// is needed; true when the body follows (its first bytes, if any, left in _message).
bool OXTIPFetcher::takeHeader() {
    const qsizetype end = _message.indexOf("\r\n\r\n");
    if (end < 0) {
        if (_message.size() >= kMaxHeaderBytes)
            finish({});
        return false;
    }
    const QList<QByteArray> lines = _message.left(end).split('\n');
    // "HTTP/1.1 200 OK"
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "200") {
        finish({});
        return false;
    }
    qsizetype length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        const qsizetype value = contentLengthValue(QByteArrayView(line).sliced(colon + 1));
        if (value < 0 || (length >= 0 && value != length)) {
            finish({});
            return false;
        }
        length = value;
    }
    if (length <= 0 || length > kMaxBodyBytes) {
        finish({});
        return false;
    }
    _contentLength = length;
    _message.remove(0, end + 4);
    _inBody = true;
    return true;
}

void OXTIPFetcher::socketFailed() {
    if (!_active)
        return;
    // A peer that closes once the whole body is in has answered: take what is buffered first.
    readAvailable();
    if (_active)
        finish({});
}

void OXTIPFetcher::finish(const QString& address) {
    _connectTimer.reset();
    _exchangeTimer.reset();
    _socket->abort();
    _message.clear();
    _inBody = false;
    _active = false;
    if (address.isEmpty())
        NotificationCenter::defaultCenter()->postNotification(QStringLiteral("OxtalMenusExternalIPFailed"));
    else
        NotificationCenter::defaultCenter()->postNotification(QStringLiteral("OxtalMenusExternalIPFetched"),
                                                              nullptr, {{QStringLiteral("ip"), address}});
}

} // namespace OXT_NS
