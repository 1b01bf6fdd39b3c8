// The login agent: its check schedule on the manual clock against a version server on
// 127.0.0.1, the hand-over of an offer to the preferences application, the migration at login and
// the per-user clean-up on an uninstall from an allowed sender.

#include "OxtalLocal.h"

#include "AgentControl.h"
#include "ApplicationBundle.h"
#include "LaunchJobs.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "Paths.h"
#include "PropertyList.h"
#include "UpdateEngine/UpdateTestSupport.h"
#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// The state lives in the fixture and is reached through pointers, because the launcher itself is
// moved into the agent. A test can therefore flip `running` after the agent exists and still count
// the launches.
struct FakeLauncher : ApplicationLauncher {
    bool* running;
    int* launches;
    FakeLauncher(bool* running, int* launches) : running(running), launches(launches) {}
    bool isApplicationRunning() override { return *running; }
    void launchApplication() override { ++*launches; }
};

// `changes` is the fixed answer of migrate(), on which the agent decides whether to reload the
// menu bar. The runs are counted through a pointer into the fixture, as the agent owns the
// migrator.
struct FakeMigrator : SettingsMigrator {
    bool changes;
    int* runs;
    FakeMigrator(bool changes, int* runs) : changes(changes), runs(runs) {}
    bool migrate() override {
        ++*runs;
        return changes;
    }
};

// The path that migration writes into the menu bar's list and that an uninstall takes out of it
// again; kOtherExtra is the neighbour that has to survive both.
const QString kInstalledCPU = "/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusCPU.menu";
const QString kOtherExtra = "/System/Library/CoreServices/Menu Extras/Clock.menu";

// Runs a real agent against a temporary home, a manual clock and a local version server, with
// counters in place of its outward effects. The fakes and the callbacks point into this object, so
// the agent must not outlive it; `agent` is declared last for the same reason.
class OxtalLocalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared clock owns the object, and `clock` is a plain pointer that stays good until
        // resetSharedClock(). Time starts at 5000, so the first check, a minute after start(),
        // falls at 5060.
        Clock::setSharedClock(std::unique_ptr<Clock>(clock = new ManualClock(5000)));
        setChecksEnabled(true);
    }
    void TearDown() override {
        // The agent goes first, while the clock holding its scheduled check still exists.
        agent.reset();
        Clock::resetSharedClock();
    }
    void setChecksEnabled(bool enabled) {
        // Writes the file behind the preference store's back, replacing all of its contents. A
        // store that has already loaded the file keeps its cached value until it is told to
        // reload, which the last test of this fixture depends on.
        home.writeFile("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist",
                       propertyListData(QVariantMap{{"updateCheckerEnabled", enabled}}));
    }
    // May be called again within a test: the new agent then replaces the old one, which is
    // destroyed by the assignment. Nothing is scheduled until start().
    void makeAgent(bool migrationChanges = false) {
        OxtalLocal::Services services;
        services.migrator = std::make_unique<FakeMigrator>(migrationChanges, &migrations);
        services.launcher = std::make_unique<FakeLauncher>(&appRunning, &launches);
        services.reloadMenuBar = [this] { ++reloads; };
        services.quit = [this] { ++quits; };
        services.sessionCenter = DistributedNotificationCenter::defaultCenter();
        agent = std::make_unique<OxtalLocal>(std::move(services));
        // Has to be set before the first check comes due, so that the request goes to the local
        // server.
        agent->checker().settings.server = QUrl(server.base());
    }
    void serveBuild(int build) {
        // The version text stays 4.1 whatever the build, so the build number alone separates an
        // offer from none: the agent reports its own build as 403, which makes 410 newer and 403
        // not.
        server.route("/oxtalmenus4/version.xml",
                     {200, "<version version=\"4.1\" build=\"" + QByteArray::number(build) +
                               "\" url=\"https://updates.example/u.zip\"/>"});
    }
    // Waits until the agent has scheduled its next check `seconds` from now.
    bool nextCheckIn(double seconds) {
        // Exact comparison of the doubles works because the manual clock stands still during the
        // wait. After a check at 5060, for example, a daily step means a next fire time of 91460.
        // Waiting for `active` to clear makes sure the check has finished.
        return waitUntil(
            [&] { return !agent->checker().active && clock->nextFireTime() == clock->now() + seconds; });
    }
    // Counts the requests since the fixture was built, those answered with an error included, so
    // the expected numbers in a test keep rising.
    qsizetype checks() const { return server.requests().size(); }

    ScopedHome home;
    ManualClock* clock = nullptr;
    UpdateServer server;
    bool appRunning = true;
    int launches = 0, migrations = 0, reloads = 0, quits = 0;
    std::unique_ptr<OxtalLocal> agent;
};

} // namespace

TEST_F(OxtalLocalTest, ChecksAfterAMinuteThenDailyAndHourlyAfterAFailure) {
    serveBuild(403);
    makeAgent();
    agent->start();
    // The clock is now at 5059.5, half a second short of the first check.
    clock->advance(59.5);
    EXPECT_EQ(checks(), 0);
    clock->advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return checks() == 1; }));
    EXPECT_TRUE(server.requests().first().startsWith("/oxtalmenus4/version.xml?v=4.00&p="));
    ASSERT_TRUE(nextCheckIn(86400));

    // The route is changed before the clock moves, because the advance is what sets off the next
    // check. A 404 counts as a failed check and shortens the wait from 86400 to 3600 seconds.
    server.route("/oxtalmenus4/version.xml", {404, "gone"});
    clock->advance(86400);
    ASSERT_TRUE(waitUntil([&] { return checks() == 2; }));
    ASSERT_TRUE(nextCheckIn(3600));

    // A good answer after the failure brings the daily step back.
    serveBuild(403);
    clock->advance(3600);
    ASSERT_TRUE(waitUntil([&] { return checks() == 3; }));
    ASSERT_TRUE(nextCheckIn(86400));
    // Three checks have run, and each has to hand over to a single successor; a schedule that
    // added timers without using up the old ones would show more than one here.
    EXPECT_EQ(clock->pendingTimers(), 1); // one chain
}

TEST_F(OxtalLocalTest, ChecksTurnedOffMakeNoRequestAndStopTheSchedule) {
    serveBuild(410);
    // Written before the agent is made, so that the setting is already off when the first check
    // falls due.
    setChecksEnabled(false);
    makeAgent();
    agent->start();
    // The first step reaches the minute at which a check would start; the two days after it go
    // past both the hourly and the daily step.
    clock->advance(60);
    clock->advance(2 * 86400);
    // The condition cannot come true, so this simply waits 100 ms, giving a request that was
    // wrongly sent time to reach the server. The result is ignored on purpose.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(checks(), 0);
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(OxtalLocalTest, AnOfferReachesTheRunningApplicationOverTheBus) {
    serveBuild(410);
    makeAgent();
    // Listening starts before the agent does, so the offer cannot be posted unheard.
    NotificationRecorder recorder({"OxtalMenusUpdaterNewVersionAvailable"});
    agent->start();
    clock->advance(60);
    ASSERT_TRUE(recorder.waitFor("OxtalMenusUpdaterNewVersionAvailable"));
    const QVariantMap info = recorder.received.front().userInfo;
    // The builds travel in the notification as numbers and are compared as doubles.
    EXPECT_DOUBLE_EQ(info.value("versionBuild").toDouble(), 410);
    EXPECT_DOUBLE_EQ(info.value("currentVersionBuild").toDouble(), 403);
    EXPECT_EQ(info.value("url").toString(), "https://updates.example/u.zip");
    // With the application already running, the offer is posted straight away: nothing is launched
    // and nothing is left waiting.
    EXPECT_EQ(launches, 0);
    EXPECT_FALSE(agent->checker().active);
    EXPECT_FALSE(agent->checker().waitingForApp);
}

TEST_F(OxtalLocalTest, AnOfferWaitsForTheApplicationItStarts) {
    serveBuild(410);
    // The fake launcher reads this when the agent asks, so the offer finds no application and has
    // to start one.
    appRunning = false;
    makeAgent();
    NotificationRecorder recorder({"OxtalMenusUpdaterNewVersionAvailable"});
    agent->start();
    clock->advance(60);
    ASSERT_TRUE(waitUntil([&] { return launches == 1; }));
    // The check itself is over, but its offer is held back until the application reports in.
    EXPECT_TRUE(agent->checker().waitingForApp);
    EXPECT_FALSE(agent->checker().active);
    // Another program's launch must not release the offer.
    agent->checker().applicationLaunched("org.example.editor");
    // Flushing first gives the zero below its meaning: a notification already on its way would
    // have been counted.
    ASSERT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count("OxtalMenusUpdaterNewVersionAvailable"), 0);
    agent->checker().applicationLaunched(kApplicationBundleIdentifier);
    ASSERT_TRUE(recorder.waitFor("OxtalMenusUpdaterNewVersionAvailable"));
    EXPECT_FALSE(agent->checker().waitingForApp);
}

TEST(BusApplicationLauncher, FindsTheApplicationByItsBusNameAndStartsTheInstalledPath) {
    ScopedHome home;
    BusApplicationLauncher launcher;
    EXPECT_FALSE(launcher.isApplicationRunning());

    // The application appearing on the bus is its launch.
    HeadlessUpdateChecker checker(std::make_unique<BusApplicationLauncher>());
    // The watch has to be in place before the name is registered below, since the name's
    // appearance is the event it waits for. The waiting state and the offer are set by hand, so no
    // server or check is involved.
    checker.watchLaunches();
    checker.waitingForApp = true;
    checker.updateInfo = {{"versionBuild", 410.0}};
    NotificationRecorder recorder({"OxtalMenusUpdaterNewVersionAvailable"});
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The test process itself takes the application's bus name, which is all that the launcher and
    // the checker look at.
    ASSERT_TRUE(bus.registerService(kApplicationBundleIdentifier));
    EXPECT_TRUE(launcher.isApplicationRunning());
    ASSERT_TRUE(recorder.waitFor("OxtalMenusUpdaterNewVersionAvailable"));
    EXPECT_FALSE(checker.waitingForApp);
    // The name belongs to the process-wide session connection and would otherwise still look like
    // a running application to later tests.
    bus.unregisterService(kApplicationBundleIdentifier);

    // Started from the installed path, detached.
    const QString program = home.writeFile("/Applications/Oxtal Menus.app/Contents/MacOS/OxtalMenus",
                                           "#!/bin/sh\ntouch \"$0.started\"\n");
    // The script needs the execute bit to be started. It creates a file named after its own path
    // plus ".started", which shows that the program below the test home was the one run.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    launcher.launchApplication();
    // A detached process reports nothing back, so its file is waited for.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(program + ".started"); }));
}

TEST_F(OxtalLocalTest, MigrationRunsOnceAtLoginAndReloadsTheMenuBarWhenItChangedSomething) {
    for (bool changes : {false, true}) {
        // Both passes share the counters, and the second makeAgent() replaces the first agent.
        migrations = reloads = 0;
        makeAgent(changes);
        agent->start();
        // No event loop runs between start() and this line, so the migration must have happened
        // inside start().
        EXPECT_EQ(migrations, 1);
        EXPECT_EQ(reloads, changes ? 1 : 0);
        // Three days take the clock past several scheduled checks, none of which may migrate
        // again.
        clock->advance(86400 * 3);
        EXPECT_EQ(migrations, 1);
    }
}

TEST(AgentSettingsMigration, IsTheInstallationsMigrationRunOnce) {
    ScopedHome home;
    // The store is shared by the whole process, and one loaded under another test's home would
    // carry the wrong "already migrated" state.
    OXTPreferences::resetSharedPrefs();
    // Same file name in an earlier folder; migration has to swap the folder and leave the entry in
    // its place in the list.
    const QString earlier = "/Library/Application Support/Oxtal local/extras/OxtalMenusCPU.menu";
    home.writeFile("~/Library/Preferences/com.apple.systemuiserver.plist",
                   propertyListData(QVariantMap{{"menuExtras", QStringList{earlier, kOtherExtra}}}));
    // Reads the file afresh at each call, so it sees what was written to disk and no cached copy.
    const auto listed = [] {
        return readPropertyListDictionary(resolvePath("~/Library/Preferences/com.apple.systemuiserver.plist"))
            .value("menuExtras")
            .toStringList();
    };
    // Each call builds a new migrator, so the second can know of the first only through what was
    // stored.
    EXPECT_TRUE(makeSettingsMigrator()->migrate());
    EXPECT_EQ(listed(), (QStringList{kInstalledCPU, kOtherExtra}));
    EXPECT_FALSE(makeSettingsMigrator()->migrate()); // marked in the shared store
    OXTPreferences::resetSharedPrefs();
}

// The interface the application's installer and root's tools use to stop the agent.
TEST(AgentControlTest, QuitsForItsOwnUserOnTheSessionBusAndForRootOnTheSystemBus) {
    QDBusConnection session = QDBusConnection::sessionBus();
    ASSERT_TRUE(session.isConnected());
    // A second connection stands in for the system bus; what this process calls there comes from
    // its own uid, which is root's only when the tests run as root.
    QDBusConnection system = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "system-stand-in");
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "application");
    ASSERT_TRUE(system.isConnected() && caller.isConnected());
    // BlockWithGui keeps the event loop running during the wait. The control that has to answer
    // lives in this same process, and a plain blocking call would keep it from doing so until the
    // timeout.
    const auto askToQuit = [&](const QString& destination) {
        return caller.call(QDBusMessage::createMethodCall(destination, QLatin1String(kAgentObjectPath),
                                                          QLatin1String(kAgentControlInterface),
                                                          QLatin1String(kAgentQuitSignal)),
                           QDBus::BlockWithGui, kPatientWaitMs);
    };
    CapturedLog log;
    for (const bool ownUser : {false, true}) {
        int quits = 0;
        // With uid + 1 the agent belongs to somebody else, so the caller's own uid is the wrong
        // one. That holds for root too, which has no special standing on the session bus.
        AgentControl control([&] { ++quits; }, ownUser ? ::getuid() : ::getuid() + 1);
        ASSERT_TRUE(control.attach(session, system));
        EXPECT_TRUE(session.interface()->isServiceRegistered(QLatin1String(kAgentBusName)).value());

        // As the application asks it: a method call, obeyed only for the agent's user.
        const QDBusMessage reply = askToQuit(QLatin1String(kAgentBusName));
        EXPECT_EQ(reply.type(), ownUser ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage)
            << reply.errorMessage().toStdString();
        if (ownUser) {
            EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
        } else {
            // Checked without a wait, as the error reply has already settled the matter.
            EXPECT_EQ(quits, 0);
            EXPECT_TRUE(log.contents().contains("Ignored a request to quit"));
        }

        if (ownUser) {
            // As root's tools ask it: the same call to the agent's connection to the system bus,
            // where it queues for the name behind the session's owner.
            const QDBusMessage fromRoot = askToQuit(system.baseService());
            // The session call has already counted one. As root this second call is obeyed and
            // makes two; for any other user it is refused and the count stays at one.
            const int expected = ::getuid() == 0 ? 2 : 1;
            EXPECT_EQ(fromRoot.type(),
                      expected == 2 ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage);
            EXPECT_TRUE(waitUntil([&] { return quits == expected; }));
            EXPECT_EQ(quits, expected);
        }
    }
    // The control was destroyed at the end of the loop's last pass, and it must give up the bus
    // name with it.
    EXPECT_FALSE(session.interface()->isServiceRegistered(QLatin1String(kAgentBusName)).value());
    QDBusConnection::disconnectFromBus("application");
    QDBusConnection::disconnectFromBus("system-stand-in");
}

TEST(UninstallSenders, RootOnTheSystemBusOrThisUserOnTheSessionBus) {
    struct Case {
        bool systemBus;
        // Empty when the bus could not name the sender's user, which must stay distinct from uid
        // 0, root.
        std::optional<uid_t> uid;
        bool allowed;
    };
    const uid_t self = 1000;
    // Each bus accepts a single user: uid 0 is allowed on the system bus but refused on the
    // session bus, 1000 the other way round. An unknown uid is refused on both.
    for (const Case& c : {Case{true, 0, true}, Case{true, self, false}, Case{true, 1001, false},
                          Case{false, self, true}, Case{false, 0, false}, Case{false, 1001, false},
                          Case{true, std::nullopt, false}, Case{false, std::nullopt, false}})
        EXPECT_EQ(isAllowedUninstallSender(c.systemBus, c.uid, self), c.allowed)
            << c.systemBus << " " << (c.uid ? int(*c.uid) : -1);
}

// Adds a used installation with unrelated files next to it and starts the agent. The third trace,
// the extras' preferences, comes from the base SetUp().
class OxtalLocalUninstallTest : public OxtalLocalTest {
protected:
    void SetUp() override {
        OxtalLocalTest::SetUp();
        // The second key shows whether an uninstall edits just the list or rewrites the whole
        // domain.
        home.writeFile("~/Library/Preferences/com.apple.systemuiserver.plist",
                       propertyListData(QVariantMap{{"menuExtras", QStringList{kInstalledCPU, kOtherExtra}},
                                                    {"other", "kept"}}));
        home.writeFile("~/Library/Application Support/Oxtal Menus/databases/cpu.db", "db");
        home.writeFile("~/Library/Preferences/com.tolvane.oxtalmenus.plist", "defaults");
        home.writeFile("~/Library/Application Support/Other/file", "other");
        home.writeFile("~/Library/Preferences/org.example.other.plist", "other");
        makeAgent();
        agent->start();
    }
    bool tracesGone() const {
        return !QFileInfo::exists(resolvePath("~/Library/Application Support/Oxtal Menus")) &&
               !QFileInfo::exists(resolvePath("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist")) &&
               !QFileInfo::exists(resolvePath("~/Library/Preferences/com.tolvane.oxtalmenus.plist"));
    }
    bool othersKept() const {
        // Compares contents, so a file that was emptied but not deleted counts as lost as well.
        return readAll(resolvePath("~/Library/Application Support/Other/file")) == "other" &&
               readAll(resolvePath("~/Library/Preferences/org.example.other.plist")) == "other";
    }
};

TEST_F(OxtalLocalUninstallTest, FromThisUserRemovesItsTracesAndNothingElse) {
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter()->postNotification("OxtalMenusUninstall"));
    // Quitting is the one thing waited for. The checks below follow at once, so the clean-up has
    // to be complete before the agent asks to quit.
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_TRUE(tracesGone());
    EXPECT_TRUE(othersKept());
    const QVariantMap domain =
        readPropertyListDictionary(resolvePath("~/Library/Preferences/com.apple.systemuiserver.plist"));
    EXPECT_EQ(domain.value("menuExtras").toStringList(), QStringList{kOtherExtra});
    EXPECT_EQ(domain.value("other").toString(), "kept");
    EXPECT_EQ(reloads, 1);
}

TEST_F(OxtalLocalUninstallTest, WithoutInstalledExtrasTheMenuBarIsLeftAsItWas) {
    const QString domainPath =
        home.writeFile("~/Library/Preferences/com.apple.systemuiserver.plist",
                       propertyListData(QVariantMap{{"menuExtras", QStringList{kOtherExtra}}}));
    // Kept as bytes, so that even a rewrite with equal values would show if it altered the file.
    const QByteArray before = readAll(domainPath);
    Notification note;
    note.name = "OxtalMenusUninstall";
    // This connection's unique name, which the bus can trace to the current user.
    note.sender = QDBusConnection::sessionBus().baseService();
    agent->uninstall(note, false);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(readAll(domainPath), before);
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(tracesGone());
}

// A notice is acted on only when the bus vouches for its sender, so it must come in a form
// whose sender is still there to be asked for. The session's notification (a signal) from a sender
// that is gone or never was is ignored; as a call, a sender that did not wait for the answer and
// has gone is ignored too, and one that waits (as root's uninstaller does) is acted on.
TEST_F(OxtalLocalUninstallTest, FromASenderTheBusCannotVouchForIsIgnored) {
    CapturedLog log;
    // No name at all, a unique name that nobody holds and a well-known name without an owner. Each
    // must leave one log line, three in all.
    for (const QString& sender :
         {QString(), QStringLiteral(":1.99999"), QStringLiteral("org.example.nobody")}) {
        Notification note;
        note.name = "OxtalMenusUninstall";
        note.sender = sender;
        agent->uninstall(note, false);
    }
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(tracesGone());
    EXPECT_EQ(log.contents().count("Ignored an uninstall notice"), 3);

    QDBusConnection agentBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "agent-stand-in");
    AgentControl control([&] { ++quits; });
    control.setUninstall([&] { agent->removeUserTraces(); });
    ASSERT_TRUE(control.attach(agentBus, std::nullopt));
    const QDBusMessage notice = QDBusMessage::createMethodCall(
        QLatin1String(kAgentBusName), QLatin1String(kAgentObjectPath), QLatin1String(kAgentControlInterface),
        QLatin1String(kAgentUninstallMethod));
    // The inner scope matters: Qt closes a named connection only when the last QDBusConnection
    // object referring to it is gone, so `gone` has to be destroyed before disconnectFromBus() can
    // take effect.
    QString goneName;
    {
        QDBusConnection gone = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "gone");
        goneName = gone.baseService();
        ASSERT_TRUE(gone.send(notice));
        // A round trip behind it: the bus has the call once this is answered.
        gone.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetId"));
    }
    QDBusConnection::disconnectFromBus("gone");
    // No event loop runs meanwhile, so the agent handles the call only after its sender has gone.
    QDBusConnection session = QDBusConnection::sessionBus();
    // Bounds the loop, which sleeps instead of running events, in case the name never leaves the
    // bus.
    const QDeadlineTimer deadline(kPatientWaitMs);
    while (session.interface()->isServiceRegistered(goneName).value() && !deadline.hasExpired())
        QThread::msleep(10);
    // Three lines from the direct calls above plus one for this notice. Only now do events run and
    // the queued call gets handled.
    ASSERT_TRUE(waitUntil([&] { return log.contents().count("Ignored an uninstall notice") == 4; }));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(tracesGone());

    // The same message again, from a connection that stays open for the answer, so the sender's
    // user can be looked up.
    const QDBusMessage reply = session.call(notice, QDBus::BlockWithGui, kPatientWaitMs);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The reply comes after the removal, so the traces are checked at once; the request to quit
    // may follow later and is waited for.
    EXPECT_TRUE(tracesGone());
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    QDBusConnection::disconnectFromBus("agent-stand-in");
}

TEST_F(OxtalLocalTest, TheSettingChangeReloadsThePreferenceStoreButLeavesTheSchedule) {
    makeAgent();
    agent->start();
    // Drops whatever an earlier test left in the shared store, so the value comes from this home's
    // file.
    OXTPreferences::sharedPrefs()->resetPrefs();
    EXPECT_TRUE(OXTPreferences::sharedPrefs()->boolForKey("updateCheckerEnabled"));
    setChecksEnabled(false);
    EXPECT_TRUE(OXTPreferences::sharedPrefs()->boolForKey("updateCheckerEnabled")); // still the cached value
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter()->postNotification(
        "OxtalMenusUpdateCheckerChange", {{"key", "updateCheckerEnabled"}}));
    EXPECT_TRUE(waitUntil([] { return !OXTPreferences::sharedPrefs()->boolForKey("updateCheckerEnabled"); }));
    // 5000 + 60: the first check keeps its original time even though checks have just been turned
    // off.
    EXPECT_EQ(clock->nextFireTime(), 5060);
}
