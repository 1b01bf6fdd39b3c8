#pragma once

// A stand-in daemon for the client's tests: a child process that owns the daemon's bus name
// and answers its list operations with one row whose "c" counts the calls ("smartStatus" with
// one drive's row), and that can hold its answers until the test releases them one by one. The
// test controls it over the bus.
// Include this header in exactly one test file of a program.

#include "DaemonBus.h"
#include "NotificationCenter.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QVariantMap>

#include <deque>
#include <memory>

namespace fake {

inline QString controlPath() {
    return QStringLiteral("/control");
}
inline QString controlInterface() {
    return QStringLiteral("test.FakeDaemon");
}

class FakeDaemonObject : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.path() == controlPath()) {
            const QString member = message.member();
            if (member == QLatin1String("hold")) {
                _holding = message.arguments().value(0).toBool();
            } else if (member == QLatin1String("release")) {
                if (!_held.empty()) {
                    connection.send(_held.front());
                    _held.pop_front();
                }
            } else if (member == QLatin1String("calls")) {
                connection.send(message.createReply(QVariant(_calls)));
                return true;
            } else if (member == QLatin1String("held")) {
                connection.send(message.createReply(QVariant(static_cast<int>(_held.size()))));
                return true;
            }
            connection.send(message.createReply());
            return true;
        }
        _calls.append(message.member());
        QVariantMap row{{QStringLiteral("name"), QStringLiteral("fake")},
                        {QStringLiteral("c"), static_cast<double>(_calls.size())},
                        {QStringLiteral("m"), 0.0},
                        {QStringLiteral("d"), 0.0}};
        // A drive's SMART row, its "c" likewise counting the calls.
        if (message.member() == QLatin1String("smartStatus"))
            row = {{QStringLiteral("key"), QStringLiteral("sda")},
                   {QStringLiteral("status"), false},
                   {QStringLiteral("attributes"),
                    QVariantList{QVariantMap{{QStringLiteral("c"), QString::number(_calls.size())},
                                             {QStringLiteral("w"), QStringLiteral("100")},
                                             {QStringLiteral("th"), QStringLiteral("10")}}}}};
        QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusVariant(QVariantList{row})));
        if (_holding)
            _held.push_back(reply);
        else
            connection.send(reply);
        return true;
    }

private:
    bool _holding = false;
    QStringList _calls;
    std::deque<QDBusMessage> _held;
};

// The test's handle on a running fake daemon.
class FakeDaemon {
public:
    // Starts the fake; with `announce` it posts "OxtalMenusDaemonReady" once it owns the name.
    // Returns when the name is owned.
    explicit FakeDaemon(bool announce) {
        _process = oxt::test::startChild(QStringLiteral("fakeDaemon"),
                                         announce ? QStringList{QStringLiteral("announce")} : QStringList{});
        _process->waitForStarted();
        oxt::test::waitUntil([] { return nameOwned(); });
    }
    ~FakeDaemon() { kill(); }

    static bool nameOwned() {
        const auto reply = oxt::daemonBus().interface()->isServiceRegistered(oxt::daemonServiceName());
        return reply.isValid() && reply.value();
    }

    void hold(bool on) { control(QStringLiteral("hold"), {on}); }
    void release() { control(QStringLiteral("release")); }
    QStringList calls() { return control(QStringLiteral("calls")).value(0).toStringList(); }
    int held() { return control(QStringLiteral("held")).value(0).toInt(); }
    bool waitForHeld(int count) {
        return oxt::test::waitUntil([&] { return held() >= count; });
    }

    void kill() {
        if (!_process || _process->state() == QProcess::NotRunning)
            return;
        _process->kill();
        _process->waitForFinished();
        oxt::test::waitUntil([] { return !nameOwned(); });
    }

private:
    QVariantList control(const QString& member, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(oxt::daemonServiceName(), controlPath(),
                                                           controlInterface(), member);
        call.setArguments(arguments);
        return oxt::daemonBus().call(call).arguments();
    }

    std::unique_ptr<QProcess> _process;
};

} // namespace fake

OXT_TEST_CHILD(fakeDaemon) {
    qputenv("OXTAL_DAEMON_BUS", "session");
    QDBusConnection bus = oxt::daemonBus();
    fake::FakeDaemonObject object;
    bus.registerVirtualObject(oxt::daemonObjectPath(), &object);
    bus.registerVirtualObject(fake::controlPath(), &object);
    if (!bus.registerService(oxt::daemonServiceName()))
        return 1;
    if (args.contains(QStringLiteral("announce")))
        oxt::daemonNotificationCenter()->postNotification(QStringLiteral("OxtalMenusDaemonReady"));
    return QCoreApplication::exec();
}
