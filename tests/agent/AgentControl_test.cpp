// How root's tools reach every session's agent: the real uninstaller, run as root against a bus
// of the test's own, delivers its notice as a call each agent answers once it acted, so the agent
// can always tell root's notice from another user's; and one agent per session.

#include "AgentControl.h"

#include "LaunchJobs.h"
#include "OxtalLocal.h"
#include "Paths.h"
#include "support/PrivateSystemBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace oxt;
using namespace oxt::test;

namespace {

constexpr uid_t kOtherUser = 65534;
constexpr int kRuns = 20;

const QStringList kTraces{QStringLiteral("~/Library/Application Support/Oxtal Menus/databases/cpu.db"),
                          QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist"),
                          QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.plist")};

// An agent of a session: the real controller and the real control object, on a bus of the test's
// own standing for the system bus (and the test's session bus).
class SessionAgent {
public:
    explicit SessionAgent(const QString& systemAddress)
        : _system(QDBusConnection::connectToBus(systemAddress, QStringLiteral("agent-system"))),
          _session(
              QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("agent-session"))),
          _controller(OxtalLocal::Services{}), _control([this] { ++quits; }) {
        _control.setUninstall([this] {
            ++acted;
            _controller.removeUserTraces();
        });
        attached = _system.isConnected() && _control.attach(_session, _system);
    }
    ~SessionAgent() {
        QDBusConnection::disconnectFromBus(QStringLiteral("agent-system"));
        QDBusConnection::disconnectFromBus(QStringLiteral("agent-session"));
    }
    bool attached = false;
    int acted = 0, quits = 0;

private:
    QDBusConnection _system, _session;
    OxtalLocal _controller;
    AgentControl _control;
};

void leaveTraces(const ScopedHome& home) {
    for (const QString& trace : kTraces)
        home.writeFile(trace, "trace");
}

bool tracesGone() {
    for (const QString& trace : kTraces)
        if (QFileInfo::exists(resolvePath(trace)))
            return false;
    return true;
}

struct ToolRun {
    int exitCode = -1;
    QString errors;
};

// The uninstaller below a test root (`root`, `home`), reaching the agents on `bus`; as another
// user through setpriv when `uid` is given. The event loop runs meanwhile, so the agent answers.
ToolRun runUninstaller(const QString& program, const QString& bus, const QString& root, const QString& home,
                       std::optional<uid_t> uid = std::nullopt) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OXTAL_ROOT"), root);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("OXTAL_SYSTEM_BUS"), bus);
    environment.insert(QStringLiteral("OXTAL_JOB_BACKING"), QStringLiteral("own"));
    tool.setProcessEnvironment(environment);
    if (uid)
        tool.start(QStringLiteral("/usr/bin/setpriv"),
                   {QStringLiteral("--reuid=%1").arg(*uid), QStringLiteral("--regid=%1").arg(*uid),
                    QStringLiteral("--clear-groups"), program});
    else
        tool.start(program, {});
    if (!tool.waitForStarted(kPatientWaitMs) ||
        !waitUntil([&] { return tool.state() == QProcess::NotRunning; }))
        return {};
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromLocal8Bit(tool.readAllStandardError())};
}

TEST(RootsNotice, TheRealUninstallerReachesTheAgentEveryTimeAndAnotherUsersNeverActs) {
    if (::getuid() != 0)
        GTEST_SKIP() << "the uninstaller runs as root, and another user's run needs root to start it";
    ScopedHome home;
    // The agents' policy, and for the other user's runs one more rule that lets anyone's call
    // through, so that it is the agent itself that refuses it (the agents' policy alone leaves
    // the bus refusing it first, as the last run shows).
    QTemporaryDir extra;
    QFile open(extra.filePath("anyone-calls.conf"));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    open.write("<busconfig><policy context=\"default\"><allow send_interface=\"" +
               QByteArray(kAgentControlInterface) + "\" send_type=\"method_call\"/></policy></busconfig>\n");
    open.close();
    PrivateSystemBus bus({QStringLiteral(OXT_AGENT_BUS_POLICY), open.fileName()});
    ASSERT_TRUE(bus.started());

    // Another user's copy of the same tool, where that user may run it, below a root of its own.
    QTemporaryDir other;
    QDir(other.path()).mkpath(QStringLiteral("root"));
    QDir(other.path()).mkpath(QStringLiteral("home"));
    const QString program = other.filePath(QStringLiteral("Uninstaller"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OXT_UNINSTALLER_TOOL), program));
    for (const QString& path : {other.path(), other.filePath("root"), other.filePath("home"), program})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
    const auto runAsOther = [&](const QString& address) {
        return runUninstaller(program, address, other.filePath("root"), other.filePath("home"), kOtherUser);
    };

    {
        SessionAgent agent(bus.address());
        ASSERT_TRUE(agent.attached);
        for (int run = 1; run <= kRuns; ++run) {
            leaveTraces(home);
            const ToolRun uninstall =
                runUninstaller(QStringLiteral(OXT_UNINSTALLER_TOOL), bus.address(), home.root(), home.home());
            ASSERT_EQ(uninstall.exitCode, 0) << uninstall.errors.toStdString();
            // Answered only once the agent acted, so it acted before the tool ended.
            EXPECT_EQ(agent.acted, run);
            EXPECT_TRUE(tracesGone()) << "run " << run;
        }

        CapturedLog log;
        for (int run = 1; run <= kRuns; ++run) {
            leaveTraces(home);
            const ToolRun uninstall = runAsOther(bus.address());
            // Said, but no failure of the uninstallation: no agent can hold one up.
            EXPECT_EQ(uninstall.exitCode, 0) << uninstall.errors.toStdString();
            EXPECT_TRUE(uninstall.errors.contains(QStringLiteral("Uninstall was not taken")))
                << uninstall.errors.toStdString();
            EXPECT_EQ(agent.acted, kRuns);
            EXPECT_FALSE(tracesGone()) << "run " << run;
        }
        EXPECT_EQ(log.contents().count(QStringLiteral("Ignored an uninstall notice")), kRuns);
        EXPECT_EQ(log.contents().count(QStringLiteral("Ignored a request to quit")), kRuns);
    }

    // With the agents' policy alone, the bus turns the other user's call away itself.
    PrivateSystemBus strict({QStringLiteral(OXT_AGENT_BUS_POLICY)});
    ASSERT_TRUE(strict.started());
    SessionAgent guarded(strict.address());
    ASSERT_TRUE(guarded.attached);
    const ToolRun uninstall = runAsOther(strict.address());
    EXPECT_EQ(uninstall.exitCode, 0);
    EXPECT_TRUE(uninstall.errors.contains(QStringLiteral("Uninstall was not taken")))
        << uninstall.errors.toStdString();
    EXPECT_EQ(guarded.acted, 0);
}

TEST(OneAgentASession, ASecondAgentFindsTheNameTakenAndExitsSaying) {
    ScopedHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Never the machine's system bus.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/bus"));
    QProcess first, second;
    for (QProcess* agent : {&first, &second})
        agent->setProcessEnvironment(environment);
    first.start(QStringLiteral(OXT_AGENT_PROGRAM), {});
    QDBusConnection session = QDBusConnection::sessionBus();
    ASSERT_TRUE(waitUntil(
        [&] { return session.interface()->isServiceRegistered(QLatin1String(kAgentBusName)).value(); }));

    second.start(QStringLiteral(OXT_AGENT_PROGRAM), {});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("com.tolvane.oxtalmenus.Agent is taken"));
    EXPECT_EQ(first.state(), QProcess::Running);

    // The first one still answers for the session, and goes when its user asks.
    const QDBusMessage reply =
        session.call(QDBusMessage::createMethodCall(
                         QLatin1String(kAgentBusName), QLatin1String(kAgentObjectPath),
                         QLatin1String(kAgentControlInterface), QLatin1String(kAgentQuitSignal)),
                     QDBus::Block, kPatientWaitMs);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
