#pragma once

// Helpers of the external-address tests: an address-echo server on 127.0.0.1, a recorder of the
// lookup's local notifications and a manual shared clock for the test's lifetime.

#include "Clock.h"
#include "NotificationCenter.h"
#include "OXTIPFetcher.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace oxt::test {

// Records "OxtalMenusExternalIPFetched" as "fetched <ip>" and "OxtalMenusExternalIPFailed" as
// "failed", in order.
class LookupRecorder : public QObject {
public:
    LookupRecorder() {
        auto* center = NotificationCenter::defaultCenter();
        center->addObserver(this, QStringLiteral("OxtalMenusExternalIPFetched"), nullptr,
                            [this](const Notification& note) {
                                results << QStringLiteral("fetched ") + note.userInfo.value("ip").toString();
                            });
        center->addObserver(this, QStringLiteral("OxtalMenusExternalIPFailed"), nullptr,
                            [this](const Notification&) { results << QStringLiteral("failed"); });
    }
    QStringList results;
};

// Installs a ManualClock as the shared clock and puts the system clock back afterwards.
class ScopedManualClock {
public:
    explicit ScopedManualClock(double start = 1'000'000) {
        auto clock = std::make_unique<ManualClock>(start);
        _clock = clock.get();
        Clock::setSharedClock(std::move(clock));
    }
    ~ScopedManualClock() { Clock::resetSharedClock(); }
    ManualClock* operator->() const { return _clock; }
    ManualClock& operator*() const { return *_clock; }

private:
    ManualClock* _clock;
};

// An address-echo service on 127.0.0.1: it reads each request up to its blank line, then
// answers with `reply` (all at once, or a byte every 20 ms when dripping) and closes the
// connection when `closeAfter` says so.
class EchoServer : public QObject {
public:
    QByteArray reply;
    bool closeAfter = true;
    bool drip = false;
    QByteArray lastRequest;
    int connections = 0;
    qint64 bytesSent = 0;
    QList<QPointer<QTcpSocket>> peers;

    EchoServer() {
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = _server.nextPendingConnection()) {
                ++connections;
                peers << peer;
                auto request = std::make_shared<QByteArray>();
                connect(peer, &QTcpSocket::readyRead, peer, [this, peer, request] {
                    *request += peer->readAll();
                    // One answer per connection, to its first request.
                    if (request->contains("\r\n\r\n") && !peer->property("answered").toBool()) {
                        peer->setProperty("answered", true);
                        lastRequest = *request;
                        answer(peer);
                    }
                });
                connect(peer, &QTcpSocket::bytesWritten, this, [this](qint64 n) { bytesSent += n; });
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }
    bool peerGone() const {
        for (const auto& peer : peers)
            if (peer && peer->state() == QAbstractSocket::ConnectedState)
                return false;
        return true;
    }

private:
    void answer(QTcpSocket* peer) {
        if (!drip) {
            peer->write(reply);
            if (closeAfter)
                peer->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(peer);
        connect(timer, &QTimer::timeout, peer, [peer, this, at = qsizetype(0)]() mutable {
            if (at < reply.size())
                peer->write(reply.mid(at++, 1));
        });
        timer->start(20);
    }
    QTcpServer _server;
};

inline IPFetcherSettings loopback(quint16 port) {
    IPFetcherSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.connectTimeout = 10;
    settings.exchangeTimeout = 20;
    return settings;
}

inline QByteArray okReply(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace oxt::test
