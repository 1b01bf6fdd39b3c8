#pragma once

// The address-echo lookup: an HTTP/1.1 GET of the root of a service whose whole reply body is
// the caller's IPv4 address. The result goes to the local notification centre (object nil):
// "OxtalMenusExternalIPFetched" with {"ip"}, or "OxtalMenusExternalIPFailed".
//
// The reply is bounded: the status line and headers at most 8 KiB, a body of at most 64 bytes
// named by its Content-Length, a time-out on connecting and one on the whole exchange. The body
// is trimmed and must be a dotted-quad address; anything else is a failure.
//
// Settings (environment): OXTAL_ECHO_HOST "host[:port]" (default "api.ipify.org", port 80);
// OXTAL_NETWORK_LOOKUPS=off makes every lookup fail at once, so nothing leaves the machine.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QTcpSocket;

namespace OXT_NS {

class ClockTimer;

struct IPFetcherSettings {
    bool enabled = true;
    QString host = QStringLiteral("api.ipify.org");
    quint16 port = 80;
    double connectTimeout = 30;  // seconds
    double exchangeTimeout = 60; // seconds, from the start of the lookup to the body's end

    static IPFetcherSettings fromEnvironment();
};

class OXTIPFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeaderBytes = 8 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64;

    static OXTIPFetcher* sharedFetcher();
    // Ends a lookup in flight without a word and forgets the instance.
    static void cleanup();

    explicit OXTIPFetcher(IPFetcherSettings settings = IPFetcherSettings::fromEnvironment());
    ~OXTIPFetcher() override;

    const IPFetcherSettings& settings() const { return _settings; }
    void setSettings(const IPFetcherSettings& settings) { _settings = settings; }
    bool isActive() const { return _active; }

    // When no lookup is active: replaces a lookup scheduled earlier by one `seconds` from now
    // (on the shared clock).
    void fetchAfterDelay(qint32 seconds);
    // When no lookup is active: starts one on the next turn of the main event loop.
    void fetch();

    // The request as it goes out: the request line and the headers, in their order.
    static QByteArray request(const QString& host, quint16 port);

private:
    void _fetch();
    void connected();
    void readAvailable();
    void socketFailed();
    bool takeHeader();
    void finish(const QString& address); // empty: failed

    IPFetcherSettings _settings;
    std::unique_ptr<QTcpSocket> _socket;
    bool _active = false;
    bool _inBody = false;
    QByteArray _message; // header bytes until the header ends, then the body's
    qsizetype _contentLength = 0;
    std::unique_ptr<ClockTimer> _delayed;
    std::unique_ptr<ClockTimer> _connectTimer;
    std::unique_ptr<ClockTimer> _exchangeTimer;
};

} // namespace OXT_NS
