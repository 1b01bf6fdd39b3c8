// The daemon program itself on a private bus: it announces itself, answers the busiest
// processes to the client and to a command-line D-Bus tool, logs to its file, ends on SIGTERM,
// and refuses a fan set from a caller of another, unprivileged uid.

#include "BoundedLog.h"
#include "DaemonBus.h"
#include "NotificationCenter.h"
#include "OXTDaemonConnection.h"

#include "support/PrivateSystemBus.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

using namespace oxt;

// Burns time on every processor under a name of its own until it is killed: one thread per
// processor, so that it stays the busiest process on a machine full of single-threaded work.
OXT_TEST_CHILD(burner) {
    ::prctl(PR_SET_NAME, "oxtburner", 0, 0, 0);
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    const unsigned count = std::max(3u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back([&] {
            volatile unsigned long n = 0;
            while (running)
                n = n + 1;
        });
    for (auto& thread : threads)
        thread.join();
    return 0;
}

// Floods the daemon on the bus at args[0] with fan sets, by call and by notification, as fast
// as the bus takes them, until it is killed; writes "started" once its first call and
// notification are sent, and "flooding" after every round. args[1], when given, is how many
// calls and notifications a round sends (20): past what the daemon answers in the time, its
// queue on the bus grows as far as the bus lets it.
OXT_TEST_CHILD(flooder) {
    QDBusConnection bus = QDBusConnection::connectToBus(args.value(0), QStringLiteral("flood"));
    if (!bus.isConnected())
        return 1;
    auto fans = [](int count) { return QVariantList(count, QVariantMap{{"fan", "F0Ac"}, {"speed", 2000}}); };
    QDBusMessage call = QDBusMessage::createMethodCall(daemonServiceName(), daemonObjectPath(),
                                                       daemonInterfaceName(), QStringLiteral("setFanSet"));
    constexpr int entries = 2000;
    const int perRound = args.size() > 1 ? args.value(1).toInt() : 20;
    call << QVariant::fromValue(QDBusVariant(toDBusValue(fans(entries))));
    QDBusMessage tooLarge = call;
    tooLarge.setArguments({QVariant::fromValue(QDBusVariant(toDBusValue(fans(20000))))});
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"),
                                                     QStringLiteral("com.tolvane.oxtalmenus.Notifications"),
                                                     QStringLiteral("Posted"));
    signal << QStringLiteral("OxtalMenusDaemonSetFanSpeeds")
           << toDBusValue(QVariantMap{{"fans", fans(entries)}});
    const QDBusMessage pace = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    auto say = [](const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    for (bool started = false;;) {
        bus.send(tooLarge);
        for (int i = 0; i < perRound; ++i) {
            bus.send(call);
            bus.send(signal);
            if (!started) {
                started = true;
                say("started");
            }
        }
        bus.call(pace); // keeps pace with the bus
        say("flooding");
    }
}

namespace {

const QString kBurner = QStringLiteral("oxtburner");

// The daemon binary, with its root folder, (when given) a bus of its own and a machine root
// whose drives it reads.
class DaemonProgram {
public:
    DaemonProgram(const QString& root, const QString& busAddress = {}, const QString& sysroot = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("OXTAL_DAEMON_BUS", "session");
        environment.insert("OXTAL_ROOT", root);
        if (!sysroot.isEmpty())
            environment.insert("OXTAL_SYSROOT", sysroot);
        if (!busAddress.isEmpty())
            environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::ForwardedChannels);
        _process.start(QStringLiteral(OXT_DAEMON_BINARY), {});
    }
    ~DaemonProgram() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    QProcess& process() { return _process; }

private:
    QProcess _process;
};

struct ToolResult {
    int exitCode = -1;
    QString out, err;
};

ToolResult run(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(test::kPatientWaitMs);
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}

QStringList callArguments(const QStringList& bus, const QString& method, const QStringList& arguments = {}) {
    return QStringList{"call"} + bus +
           QStringList{"--dest",           daemonServiceName(), "--object-path",
                       daemonObjectPath(), "--method",          daemonInterfaceName() + "." + method} +
           arguments;
}

// The rows of a gdbus reply to a process list, in order: name and "c".
std::vector<std::pair<QString, double>> rowsInReply(const QString& reply) {
    static const QRegularExpression row(
        R"(\{'c': <([^>]*)>, 'd': <[^>]*>, 'm': <[^>]*>, 'name': <'([^']*)'>\})");
    std::vector<std::pair<QString, double>> rows;
    for (auto it = row.globalMatch(reply); it.hasNext();) {
        const auto match = it.next();
        rows.emplace_back(match.captured(2), match.captured(1).toDouble());
    }
    return rows;
}

// Makes one call each time it is queued.
class CallingClient : public QObject, public DaemonConnectionClient {
public:
    CallingClient(OXTDaemonConnection* connection, QString selector, QVariant arg = {})
        : _connection(connection), _selector(std::move(selector)), _arg(std::move(arg)) {}
    void ask() {
        if (pending)
            return;
        pending = true;
        _connection->addItemToQueue(this);
    }
    void deamonConnectionReady() override {
        _connection->resultForSelector(_selector, _arg, this, [this](const QVariant& result) {
            last = result;
            pending = false;
            ++answers;
        });
    }
    bool pending = false;
    int answers = 0;
    QVariant last;

private:
    OXTDaemonConnection* _connection;
    QString _selector;
    QVariant _arg;
};

// Whether the daemon comes to own its name on the peer's bus.
bool daemonOwnsItsName(QDBusConnection& peer) {
    return test::waitUntil([&] {
        const auto owned = peer.interface()->isServiceRegistered(daemonServiceName());
        return owned.isValid() && owned.value();
    });
}

// Starts the flooder child as the unprivileged user nobody.
void startFlooder(QProcess& flooder, const QString& setpriv, const QString& busAddress,
                  const QString& perRound = "20") {
    flooder.start(setpriv,
                  {"--reuid=65534", "--regid=65534", "--clear-groups",
                   QCoreApplication::applicationFilePath(), "--oxt-child", "flooder", busAddress, perRound});
}

// Whether the flood comes under way: every flooder has started, and the daemon has refused both
// calls and notifications of it. How many rounds follow is the machine's pace, so nothing waits
// for an amount of them.
bool floodUnderWay(const std::vector<QProcess*>& flooders, const QString& root) {
    return test::waitUntil(
        [&] {
            if (!std::all_of(flooders.begin(), flooders.end(),
                             [](QProcess* flooder) { return flooder->canReadLine(); }))
                return false;
            QFile log(root + "/Library/Logs/OxtalMenusDaemon.log");
            const QString written =
                log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
            return written.contains("refused setFanSet:") &&
                   written.contains("refused OxtalMenusDaemonSetFanSpeeds");
        },
        60000);
}

// The flood tests flood as user nobody: they need root, setpriv and dbus-daemon.
bool canFloodAsAnotherUid() {
    return ::getuid() == 0 && !QStandardPaths::findExecutable("setpriv").isEmpty() &&
           !QStandardPaths::findExecutable("dbus-daemon").isEmpty();
}

// What the flood tests share: a daemon on a private system bus of its own, and a peer of ours
// on that bus, named `peerName`.
struct FloodedDaemon {
    explicit FloodedDaemon(const QString& name) : peerName(name) {}
    // The bus started and the daemon owns its name on it.
    bool ready() { return bus.started() && daemonOwnsItsName(peer); }

    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    test::ScopedHome home;
    test::PrivateSystemBus bus{QStringList{QStringLiteral(OXT_DAEMON_POLICY)}};
    DaemonProgram daemon{home.root(), bus.address()};
    const QString peerName;
    QDBusConnection peer = QDBusConnection::connectToBus(bus.address(), peerName);
};

} // namespace

TEST(OxtalMenusDaemon, AnswersTheBusiestProcessesToTheClientAndTheCommandLine) {
    const QString gdbus = QStandardPaths::findExecutable("gdbus");
    ASSERT_FALSE(gdbus.isEmpty()) << "gdbus is missing (scripts/setup installs it)";
    qputenv("OXTAL_DAEMON_BUS", "session");
    test::ScopedHome home;

    QObject observer;
    bool announced = false;
    daemonNotificationCenter()->addObserver(&observer, "OxtalMenusDaemonReady",
                                            [&](const Notification&) { announced = true; });
    DaemonProgram daemon(home.root());
    ASSERT_TRUE(test::waitUntil([&] { return announced; }));

    auto burner = test::startChild("burner");
    ASSERT_TRUE(burner->waitForStarted());

    // Through the client: the burner comes first once the daemon has sampled it twice.
    OXTDaemonConnection connection;
    connection.start();
    ASSERT_TRUE(test::waitUntil([&] { return connection.isConnected(); }));
    CallingClient client(&connection, "cpuProcesses");
    QVariantList rows;
    const bool burnerFirst = test::waitUntil(
        [&] {
            if (!client.pending && client.last.isValid()) {
                rows = client.last.toList();
                if (!rows.isEmpty() && rows[0].toMap().value("name") == kBurner &&
                    rows[0].toMap().value("c").toDouble() > 50)
                    return true;
            }
            client.ask();
            return false;
        },
        60000);
    ASSERT_TRUE(burnerFirst) << "rows: "
                             << QString::fromUtf8(QJsonDocument::fromVariant(rows).toJson()).toStdString();
    ASSERT_LE(rows.size(), 5);
    double previous = 1e9;
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        EXPECT_EQ(map.keys(), QStringList({"c", "d", "m", "name"}));
        for (const char* key : {"c", "d", "m"})
            EXPECT_EQ(map.value(key).metaType().id(), QMetaType::Double) << key;
        EXPECT_EQ(map.value("d").toDouble(), 0.0);
        EXPECT_LE(map.value("c").toDouble(), previous);
        previous = map.value("c").toDouble();
    }
    EXPECT_GT(rows[0].toMap().value("m").toDouble(), 0.0);

    // From the command line, on the same bus.
    const QStringList session{"--session"};
    EXPECT_EQ(run(gdbus, callArguments(session, "version")).out.trimmed(), "(<'4.00 (403)'>,)");
    EXPECT_EQ(run(gdbus, callArguments(session, "exists")).out.trimmed(), "(<1>,)");
    QString reply;
    const bool burnerFirstAgain = test::waitUntil(
        [&] {
            reply = run(gdbus, callArguments(session, "cpuProcesses")).out;
            const auto found = rowsInReply(reply);
            return !found.empty() && found.size() <= 5 && found[0].first == kBurner && found[0].second > 50;
        },
        30000);
    EXPECT_TRUE(burnerFirstAgain) << reply.toStdString();
    // This machine has no drive that speaks ATA SMART.
    EXPECT_EQ(run(gdbus, callArguments(session, "smartStatus")).out.trimmed(), "(<@av []>,)");
    EXPECT_EQ(run(gdbus, callArguments(session, "smartSensors")).out.trimmed(), "(<@av []>,)");
    burner->kill();
    burner->waitForFinished();

    // An operation with an argument, through the client: it arrives whole and answers nothing.
    CallingClient fanSet(&connection, "setFanSet:",
                         QVariantList{QVariantMap{{"fan", "F0Ac"}, {"speed", 2000}},
                                      QVariantMap{{"fan", "F1Ac"}, {"speed", "1500"}}});
    fanSet.ask();
    ASSERT_TRUE(test::waitUntil([&] { return fanSet.answers == 1; }));
    EXPECT_FALSE(fanSet.last.isValid());

    // SIGTERM ends the run loop; the log file holds the daemon's lines.
    daemon.process().terminate();
    ASSERT_TRUE(daemon.process().waitForFinished(test::kPatientWaitMs));
    EXPECT_EQ(daemon.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.process().exitCode(), 0);
    QFile log(home.root() + "/Library/Logs/OxtalMenusDaemon.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(written.contains(": loading smart\n")) << written.toStdString();
    // Let through and well formed; the fixture root has no SMC, so the daemon knows no fan to set.
    EXPECT_FALSE(written.contains("refused setFanSet:")) << written.toStdString();
    EXPECT_FALSE(written.contains("malformed")) << written.toStdString();
    EXPECT_TRUE(written.contains("setFanSet: refused F0Mn: no fan of this SMC")) << written.toStdString();
}

TEST(OxtalMenusDaemon, AnswersTheSMARTRowsOfTheFixtureDrives) {
    const QString gdbus = QStandardPaths::findExecutable("gdbus");
    ASSERT_FALSE(gdbus.isEmpty()) << "gdbus is missing (scripts/setup installs it)";
    qputenv("OXTAL_DAEMON_BUS", "session");
    test::ScopedHome home;
    QObject observer;
    bool announced = false;
    daemonNotificationCenter()->addObserver(&observer, "OxtalMenusDaemonReady",
                                            [&](const Notification&) { announced = true; });
    DaemonProgram daemon(home.root(), {}, test::fixturePath("smart/drives"));
    ASSERT_TRUE(test::waitUntil([&] { return announced; }));

    const QStringList session{"--session"};
    const ToolResult sensors = run(gdbus, callArguments(session, "smartSensors"));
    ASSERT_EQ(sensors.exitCode, 0) << sensors.err.toStdString();
    EXPECT_EQ(sensors.out.trimmed(),
              "(<[<{'key': <'SAMSUNG HM160JI-S1JDJ90Q123456'>, 'name': <'SAMSUNG HM160JI'>, "
              "'temperature': <'36 (Min 20 Max 50)'>}>, "
              "<{'key': <'Maxtor 6B200M0-B40ABCDE'>, 'name': <'Maxtor 6B200M0'>, 'temperature': <'40'>}>, "
              "<{'key': <'WDC WD10EZEX-00BN5A0-WD-WCC3F1234567'>, 'name': <'WDC WD10EZEX-00BN5A0'>, "
              "'temperature': <'38'>}>]>,)");

    const ToolResult status = run(gdbus, callArguments(session, "smartStatus"));
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    // One row per listed drive, in order, with its verdict.
    static const QRegularExpression drive(R"('key': <'([a-z]+)'>, 'status': <(true|false)>)");
    QStringList drives;
    for (auto it = drive.globalMatch(status.out); it.hasNext();) {
        const auto match = it.next();
        drives << match.captured(1) + ":" + match.captured(2);
    }
    EXPECT_EQ(drives,
              QStringList({"sda:false", "sdb:true", "sdc:false", "sdd:false", "sde:false", "sdg:false"}))
        << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("{'c': <'99'>, 'f': <'50'>, 't': <'0'>, 'th': <'0'>, "
                                    "'value': <'60 hours, 0 minutes'>, 'w': <'99'>}"))
        << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("{'c': <'5'>, 'f': <'51'>, 't': <'0'>, 'th': <'63'>, 'w': <'5'>}"))
        << status.out.toStdString();
    // The stalled drive's row has no attributes.
    EXPECT_TRUE(status.out.contains("{'attributes': <@av []>, 'key': <'sde'>")) << status.out.toStdString();

    daemon.process().terminate();
    ASSERT_TRUE(daemon.process().waitForFinished(test::kPatientWaitMs));
    QFile log(home.root() + "/Library/Logs/OxtalMenusDaemon.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    EXPECT_EQ(written.count(": loading smart\n"), 1) << written.toStdString();
    EXPECT_TRUE(written.contains(": SMART data of sde timed out\n")) << written.toStdString();
}

TEST(OxtalMenusDaemon, RefusesAFanSetFromANonAdministrator) {
    const QString gdbus = QStandardPaths::findExecutable("gdbus");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const QString busDaemon = QStandardPaths::findExecutable("dbus-daemon");
    if (::getuid() != 0 || setpriv.isEmpty() || gdbus.isEmpty() || busDaemon.isEmpty())
        GTEST_SKIP() << "needs root, setpriv, gdbus and dbus-daemon to call as another uid";
    test::ScopedHome home;

    test::PrivateSystemBus bus({QStringLiteral(OXT_DAEMON_POLICY)});
    ASSERT_TRUE(bus.started());
    const QString address = bus.address();

    DaemonProgram daemon(home.root(), address, test::fixturePath("smart/drives"));
    QDBusConnection peer = QDBusConnection::connectToBus(address, "uid-test");
    ASSERT_TRUE(test::waitUntil([&] {
        const auto owned = peer.interface()->isServiceRegistered(daemonServiceName());
        return owned.isValid() && owned.value();
    }));

    const QStringList onBus{"--address", address};
    const QStringList fans{"<[<{'fan': <'F0Ac'>, 'speed': <2000>}>]>"};
    const QStringList asNobody{"--reuid=65534", "--regid=65534", "--clear-groups", gdbus};

    // Nobody but root may own the daemon's name.
    const ToolResult posing = run(
        setpriv, asNobody + QStringList{"call", "--address", address, "--dest", "org.freedesktop.DBus",
                                        "--object-path", "/org/freedesktop/DBus", "--method",
                                        "org.freedesktop.DBus.RequestName", daemonServiceName(), "uint32 4"});
    EXPECT_NE(posing.exitCode, 0);
    EXPECT_TRUE(posing.err.contains("AccessDenied")) << posing.err.toStdString();

    // The bus lets the call through; the daemon refuses it.
    const ToolResult refused = run(setpriv, asNobody + callArguments(onBus, "setFanSet", fans));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("AccessDenied: Only an administrator may do this."))
        << refused.err.toStdString();
    // Reading stays open to that caller, SMART included; changing is served to root.
    EXPECT_EQ(run(setpriv, asNobody + callArguments(onBus, "exists")).out.trimmed(), "(<1>,)");
    const std::pair<const char*, const char*> readings[] = {{"smartStatus", "'key': <'sda'>"},
                                                            {"smartSensors", "'name': <'SAMSUNG HM160JI'>"}};
    for (const auto& [reading, row] : readings) {
        const ToolResult asRoot = run(gdbus, callArguments(onBus, reading));
        const ToolResult asOther = run(setpriv, asNobody + callArguments(onBus, reading));
        EXPECT_EQ(asOther.exitCode, 0) << asOther.err.toStdString();
        EXPECT_EQ(asOther.out, asRoot.out) << reading;
        EXPECT_TRUE(asRoot.out.contains(row)) << asRoot.out.toStdString();
    }
    const ToolResult allowed = run(gdbus, callArguments(onBus, "setFanSet", fans));
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err.toStdString();

    daemon.process().terminate();
    ASSERT_TRUE(daemon.process().waitForFinished(test::kPatientWaitMs));
    QFile log(home.root() + "/Library/Logs/OxtalMenusDaemon.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    EXPECT_EQ(written.count("refused setFanSet:"), 1) << written.toStdString();
    EXPECT_TRUE(written.contains("uid 65534 is neither root nor in the group sudo")) << written.toStdString();

    QDBusConnection::disconnectFromBus("uid-test");
}

TEST(OxtalMenusDaemon, KeepsAnsweringWhileAnUnprivilegedCallerFloods) {
    if (!canFloodAsAnotherUid())
        GTEST_SKIP() << "needs root, setpriv and dbus-daemon to flood as another uid";
    FloodedDaemon flood("flood-test");
    ASSERT_TRUE(flood.ready());
    const test::ScopedHome& home = flood.home;
    DaemonProgram& daemon = flood.daemon;
    QElapsedTimer running;
    running.start();

    QProcess flooder;
    startFlooder(flooder, flood.setpriv, flood.bus.address());
    ASSERT_TRUE(floodUnderWay({&flooder}, home.root())) << "the flood did not start";

    // Another caller is answered meanwhile, reading and changing; generous bounds, for liveness.
    auto callDaemon = [&](const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(daemonServiceName(), daemonObjectPath(),
                                                              daemonInterfaceName(), method);
        message.setArguments(arguments);
        return flood.peer.call(message, QDBus::Block, 60000);
    };
    for (const char* method : {"exists", "cpuProcesses", "version"}) {
        const QDBusMessage answer = callDaemon(method);
        EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage)
            << method << ": " << answer.errorMessage().toStdString();
    }
    const QDBusMessage changed =
        callDaemon("setFanSet", {QVariant::fromValue(QDBusVariant(toDBusValue(
                                    QVariantList{QVariantMap{{"fan", "F0Ac"}, {"speed", 2000}}})))});
    EXPECT_EQ(changed.type(), QDBusMessage::ReplyMessage) << changed.errorMessage().toStdString();
    // An argument past the bound is refused before anything else.
    const QDBusMessage huge = callDaemon(
        "setFanSet",
        {QVariant::fromValue(QDBusVariant(toDBusValue(QVariantList(20000, QVariantMap{{"fan", "F0Ac"}}))))});
    EXPECT_EQ(huge.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");

    // SIGTERM is served while the flood goes on.
    daemon.process().terminate();
    ASSERT_TRUE(daemon.process().waitForFinished(60000));
    EXPECT_EQ(daemon.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.process().exitCode(), 0);
    const qint64 intervals = 1 + running.elapsed() / qint64(BoundedLog::kInterval * 1000);
    flooder.kill();
    flooder.waitForFinished();
    QDBusConnection::disconnectFromBus(flood.peerName);

    // Thousands of refusals, a few lines of them.
    QFile log(home.root() + "/Library/Logs/OxtalMenusDaemon.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    // (A kind writes a few lines an interval, and one with the count of the others.)
    for (const char* kind : {"refused setFanSet:", "refused OxtalMenusDaemonSetFanSpeeds"}) {
        EXPECT_GE(written.count(kind), 1) << kind;
        EXPECT_LE(written.count(kind), intervals * (BoundedLog::kLinesPerInterval + 1))
            << kind << written.toStdString();
    }
}

// Behind a flood of several callers, each sending more than the daemon answers meanwhile,
// SIGTERM still ends it within 2 s. The 2 s are measured by the daemon itself, from the signal
// to the end of its stop: the flood's start-up and the waits here do not count, only the stop's
// own work (a few hundred milliseconds on a machine at a load of 60).
TEST(OxtalMenusDaemon, StopsWithinTwoSecondsOfSIGTERMBehindAFlood) {
    if (!canFloodAsAnotherUid())
        GTEST_SKIP() << "needs root, setpriv and dbus-daemon to flood as another uid";
    FloodedDaemon flood("stop-test");
    ASSERT_TRUE(flood.ready());
    const test::ScopedHome& home = flood.home;
    DaemonProgram& daemon = flood.daemon;
    // Several callers at once, each sending more than the daemon answers meanwhile.
    std::vector<std::unique_ptr<QProcess>> flooders;
    for (int i = 0; i < 4; ++i) {
        flooders.push_back(std::make_unique<QProcess>());
        startFlooder(*flooders.back(), flood.setpriv, flood.bus.address(), "200");
    }
    std::vector<QProcess*> started;
    for (const auto& flooder : flooders)
        started.push_back(flooder.get());
    ASSERT_TRUE(floodUnderWay(started, home.root())) << "the flood did not start";

    daemon.process().terminate();
    ASSERT_TRUE(daemon.process().waitForFinished(60000));
    for (const auto& flooder : flooders) {
        flooder->kill();
        flooder->waitForFinished();
    }
    QDBusConnection::disconnectFromBus(flood.peerName);
    EXPECT_EQ(daemon.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.process().exitCode(), 0);
    QFile log(home.root() + "/Library/Logs/OxtalMenusDaemon.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    const QRegularExpressionMatch stopped =
        QRegularExpression("Stopped (\\d+) ms after SIGTERM").match(written);
    ASSERT_TRUE(stopped.hasMatch()) << written.right(2000).toStdString();
    EXPECT_LE(stopped.captured(1).toLongLong(), 2000) << "the stop waited on the flood";
}

TEST(OxtalMenusDaemon, HelpPrintsTheUsageAndStartsNothing) {
    test::ScopedHome home;
    struct Case {
        QStringList arguments;
        int exitCode;
        bool onStandardOutput;
    } cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"--bogus"}, 2, false},
        {{"--help", "extra"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolResult result = run(QStringLiteral(OXT_DAEMON_BINARY), c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        const QString usage = c.onStandardOutput ? result.out : result.err;
        EXPECT_TRUE(usage.startsWith("Usage: OxtalMenusDaemon")) << usage.toStdString();
        EXPECT_TRUE((c.onStandardOutput ? result.err : result.out).isEmpty());
    }
    // It never got as far as opening its log.
    EXPECT_FALSE(QFile::exists(home.root() + "/Library/Logs/OxtalMenusDaemon.log"));
}
