// The application's installation flows end to end against a test's own root: the real setup
// bundle and tools, with a stand-in pkexec that records each argument vector and grants or
// refuses. The check, the trash names and the migration are tested on their own.

#include "InstallationCheck.h"
#include "Installer.h"
#include "InstallerPanel.h"
#include "LaunchJobs.h"
#include "OXTPreferences.h"
#include "OxtalMenusMigrator.h"
#include "PropertyList.h"
#include "Uninstaller.h"
#include "UpdateEngine/UpdateTestSupport.h"
#include "WindowedUpdateChecker.h"
#include "installer/InstallerFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

using namespace oxt;
using namespace oxt::test;

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";

// Keeps the last value the flow set and draws nothing. The tab is -1 until the first showTab, so a
// flow that showed no tab cannot pass for one that showed a real one. Tabs shown in between are
// lost, which is why a test that wants the progress tab looks before it waits for the end.
class RecordingView final : public InstallerView {
public:
    int tab = -1;
    QString reason;
    bool animating = false;
    void showTab(int t) override { tab = t; }
    int currentTab() const override { return tab; }
    void setProgressAnimating(bool on) override { animating = on; }
    void setFailureReason(const QString& r) override { reason = r; }
    void setUpgrade(bool) override {}
    QWidget* widget() override { return nullptr; }
};

// Collects the reports in order. Tests wait for the list to fill as the sign that a flow has
// ended, and comparing the whole list also shows that it reported once.
class RecordingDelegate final : public InstallerDelegate {
public:
    QStringList told;
    void installSuceeded() override { told << QStringLiteral("succeeded"); }
    void installFailed() override { told << QStringLiteral("failed"); }
};

// The host: every call in one log, and the stand-in pkexec.
class RecordingHost final : public InstallationHost {
public:
    QString application, setup;
    // Read at every run of a tool and not when the bundle is prepared, so a test can refuse one
    // flow and grant the next with the same host.
    bool grant = true;
    // The answer to loadDefaultExtras. The installation that gets true expects no restart of the
    // menu bar, the upgrade that gets false expects one.
    bool defaultExtrasLoaded = true;
    // The log mixes tool runs and host calls in the order they came and shortens a tool to its
    // file name; the vectors keep full paths and arguments. Order is checked on the first, exact
    // commands on the second.
    QStringList log;
    QList<QStringList> vectors;

    QString applicationBundlePath() override { return application; }
    QString setupBundlePath() override { return setup; }
    void prepareSetupBundle(SetupBundlePrincipal* bundle) override {
        bundle->setNeedsAdministratorRights(true);
        // The runner captures the host itself, so the host has to outlive the bundle that holds
        // the runner.
        bundle->setToolRunner([this](const QStringList& argv) {
            // Recorded before the grant is looked at, so a refused request counts too; the
            // uninstallation tests rely on finding exactly that one.
            vectors.append(argv);
            // The vector is pkexec, the tool, then the tool's arguments. Without arguments the
            // entry ends in a blank, and the uninstallation test expects "pkexec Uninstaller "
            // with it.
            log << QStringLiteral("pkexec ") + QFileInfo(argv.value(1)).fileName() + QLatin1Char(' ') +
                       argv.mid(2).join(' ');
            // 126 is the status pkexec ends with when the user dismisses its dialog. No tool is
            // started in that case, so a refusal leaves the files as they were.
            if (argv.value(0) != QLatin1String(kPkexec) || !grant)
                return SetupToolRun{true, 126, false};
            QProcess tool;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("OXTAL_JOB_BACKING"), QStringLiteral("own"));
            // As pkexec says who asked: the owner of the home stands for the user.
            struct stat home {};
            ::stat(QFile::encodeName(resolvePath(QStringLiteral("~"))).constData(), &home);
            // The owner is looked up at each run, so a test that gives the home folder to another
            // user also changes who the tools take for the one who asked.
            environment.insert(QStringLiteral("PKEXEC_UID"), QString::number(home.st_uid));
            tool.setProcessEnvironment(environment);
            tool.start(argv.at(1), argv.mid(2));
            tool.waitForFinished(kPatientWaitMs);
            // A tool that crashed is marked by the last value, since its exit code then means
            // nothing.
            return SetupToolRun{true, tool.exitCode(), tool.exitStatus() != QProcess::NormalExit};
        });
    }
    bool loadDefaultExtras() override {
        log << QStringLiteral("load default extras");
        return defaultExtrasLoaded;
    }
    void restartMenuBarServer() override { log << QStringLiteral("restart menu bar"); }
    void stopAgent(const QString& job) override { log << QStringLiteral("stop agent ") + job; }
    void startAgent(const QString& job) override { log << QStringLiteral("start agent ") + job; }
    void postDistributedNotification(const QString& name) override { log << QStringLiteral("post ") + name; }
    void startDetached(const QString& program, const QStringList& arguments) override {
        // Nothing is started. For a shell called as "sh -c script program" the argument at index 1
        // is the script, which is what the installation test compares.
        log << QStringLiteral("detached ") + program + QLatin1Char(' ') + arguments.value(1);
    }
    // The test process goes on after this, so a call made after the end of the application would
    // still reach the log; several tests therefore check that this entry is the last.
    void terminateApplication() override { log << QStringLiteral("terminate"); }
    void openHelp() override {}
};

// Builds a pretend system below a test root, with an installer, its host and a view that records.
// The order of the members matters: the scoped home comes first because the path in the last
// member is resolved below its root, and the delegate stands before the installer that keeps a
// pointer to it, so it is destroyed later.
class InstallationFlows : public ::testing::Test {
protected:
    ScopedHome scoped;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    RecordingView* view = nullptr;
    RecordingDelegate delegate;
    std::unique_ptr<Installer> installer;
    QString place = installed(QLatin1String(kApplicationPath));

    void SetUp() override {
        // The shared preferences live as long as the process, so they are dropped before and after
        // each test; otherwise a migration marker set under one home would still count under the
        // next.
        OXTPreferences::resetSharedPrefs();
        // The path leaves the test root through "..", so the setup bundle is no part of the
        // pretend system. The ownership test moves it into the application under the user's home.
        host->setup = scoped.root() + QStringLiteral("/../App/Contents/Resources/SetupBundle.bundle");
        makeSetupBundle(host->setup, 400);
        // The application starts outside the applications folder. Tests about one already in its
        // place assign `place` instead.
        host->application = scoped.home() + QStringLiteral("/Downloads/Oxtal Menus.app");
        writeFixtureFile(host->application + QStringLiteral("/Contents/MacOS/OxtalMenus"), "program");
        auto recording = std::make_unique<RecordingView>();
        // The plain pointer is taken before the move, as the installer owns the view from then on;
        // it stays valid as long as the installer does.
        view = recording.get();
        installer = std::make_unique<Installer>(host, std::move(recording));
        installer->setDelegate(&delegate);
    }
    void TearDown() override { OXTPreferences::resetSharedPrefs(); }

    // Can be called again for the same bundle to change its version: QFile::copy does not
    // overwrite an existing target, so the library stays while the property list is written anew.
    // The upgrade test goes from 300 to 400 in this way.
    static void makeSetupBundle(const QString& bundle, int number) {
        makeToolFolder(bundle + QStringLiteral("/Contents/Resources"));
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        QFile::copy(QStringLiteral(OXT_SETUP_BUNDLE_LIBRARY),
                    bundle + QStringLiteral("/Contents/MacOS/SetupBundle.so"));
        // The number is stored as a string, and in the same form it reaches the installer tool as
        // its argument, "400".
        writePropertyList(bundle + QStringLiteral("/Contents/Info.plist"),
                          QVariantMap{{QStringLiteral("CFBundleVersion"), QString::number(number)}});
    }
    // Replaces the whole domain, so any other key in it is gone; a test that needs one writes the
    // file itself.
    void writeMenuBarList(const QStringList& entries) {
        writePropertyList(menuBarDomainPath(),
                          QVariantMap{{QStringLiteral("menuExtras"), QVariant(entries)}});
    }
    QStringList menuBarList() const {
        return readPropertyListDictionary(menuBarDomainPath())
            .value(QStringLiteral("menuExtras"))
            .toStringList();
    }
    // Gives an empty string when the record or its version is absent, so comparing it with "400"
    // also shows that a record was written.
    QString recordedVersion() const {
        return readPropertyListDictionary(installed(QLatin1String(kInstallationRecord)))
            .value(QStringLiteral("version"))
            .toString();
    }
};

TEST_F(InstallationFlows, InstallationCheckComparesNumbersAndRequiredFiles) {
    EXPECT_FALSE(isInstalledAndValid(host->setup)); // no record
    // startInstall has run the whole flow when it returns, so its results can be read at once.
    // install, used in the next test, returns with the progress tab showing and needs a wait.
    installer->startInstall();
    ASSERT_EQ(recordedVersion(), QStringLiteral("400"));
    EXPECT_TRUE(isInstalledAndValid(host->setup));

    struct Case {
        const char* name;
        QVariantMap record;
        int bundleNumber;
        bool valid;
    };
    // The record has to be at least as new as the bundle: 400 against 400 and 400b7 against 399
    // hold, 400 against 401 does not. The letters behind the number do not spoil the comparison,
    // and a record without a version counts as no installation.
    for (const Case& c : {Case{"same number", {{"version", "400"}}, 400, true},
                          Case{"older bundle", {{"version", "400b7"}}, 399, true},
                          Case{"newer bundle", {{"version", "400"}}, 401, false},
                          Case{"record without a version", {{"other", "x"}}, 400, false}}) {
        // The files of the real installation above stay in place, so each verdict in this loop
        // depends on the two version entries alone.
        writePropertyList(installed(QLatin1String(kInstallationRecord)), c.record);
        writePropertyList(host->setup + QStringLiteral("/Contents/Info.plist"),
                          QVariantMap{{QStringLiteral("CFBundleVersion"), QString::number(c.bundleNumber)}});
        EXPECT_EQ(isInstalledAndValid(host->setup), c.valid) << c.name;
    }
    // A matching version goes back first. With the numbers right again, the missing cities.txt is
    // the one thing left that can make the check fail.
    writePropertyList(installed(QLatin1String(kInstallationRecord)), QVariantMap{{"version", "400"}});
    QFile::remove(installed(QLatin1String(kSupportFolder)) + QStringLiteral("cities.txt"));
    EXPECT_FALSE(isInstalledAndValid(host->setup));
}

TEST_F(InstallationFlows, InstallFromOutsideApplicationsPlacesItselfAndEnds) {
    // A preferences file under the earlier name gives the migration something to remove; that it
    // is gone is checked further down.
    scoped.writeFile(QStringLiteral("~/Library/Preferences/com.tolvane.oxtallocal.plist"), "<plist/>");
    installer->install();
    EXPECT_EQ(view->tab, InstallerView::ProgressTab);
    EXPECT_TRUE(view->animating);
    ASSERT_TRUE(waitUntil([&] { return !delegate.told.isEmpty(); }));

    EXPECT_EQ(delegate.told, QStringList{QStringLiteral("succeeded")});
    EXPECT_FALSE(view->animating);
    EXPECT_TRUE(isInstalledAndValid(host->setup));
    // The setup bundle's installer places everything; the file commands go through the copy it
    // installed in root's folder.
    const QString bundleTool = host->setup + QStringLiteral("/Contents/Resources/Installer");
    const QString installedTool = installed(QLatin1String(kInstalledInstaller));
    // An assertion and not an expectation, because at() on a list that is too short would abort
    // the whole run. The three requests are the installation, the copy into place and the change
    // of owner.
    ASSERT_EQ(host->vectors.size(), 3);
    EXPECT_EQ(host->vectors.at(0), (QStringList{kPkexec, bundleTool, QStringLiteral("400")}));
    EXPECT_EQ(host->vectors.at(1),
              (QStringList{kPkexec, installedTool, QStringLiteral("--copy"), host->application, place}));
    // The third vector is compared up to the place it acts on; what follows is left out here, and
    // the ownership test checks the user and group it leads to.
    EXPECT_EQ(host->vectors.at(2).mid(0, 4),
              (QStringList{kPkexec, installedTool, QStringLiteral("--chown"), place}));
    EXPECT_TRUE(QFileInfo::exists(place + QStringLiteral("/Contents/MacOS/OxtalMenus")));

    // Migrated once, the agent loaded, the default extras asked for, then the hand-over.
    EXPECT_TRUE(OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("migratedExtras4.0")));
    EXPECT_FALSE(
        QFileInfo::exists(resolvePath(QStringLiteral("~/Library/Preferences/com.tolvane.oxtallocal.plist"))));
    // Keeps four kinds of entry in their order, so tool runs and notifications in between do not
    // disturb the indexes below.
    const QStringList steps =
        host->log.filter(QRegularExpression(QStringLiteral("^(start agent|load|detached|terminate)")));
    ASSERT_EQ(steps.size(), 5) << host->log.join('\n').toStdString();
    EXPECT_EQ(steps.at(0), QStringLiteral("start agent ") + QLatin1String(kAgentJob));
    EXPECT_EQ(steps.at(1), QStringLiteral("load default extras"));
    // The shell waits a second and then turns into the program given as $1. Both detached shells
    // have to be started before the terminate entry, as no application would be left to start them
    // afterwards.
    EXPECT_EQ(steps.at(2), QStringLiteral("detached /bin/sh /bin/sleep 1; exec \"$1\""));
    EXPECT_TRUE(steps.at(3).startsWith(QStringLiteral("detached /bin/sh /bin/sleep 5;")));
    EXPECT_EQ(steps.at(4), QStringLiteral("terminate"));
    EXPECT_FALSE(host->log.contains(QStringLiteral("restart menu bar")));
}

TEST_F(InstallationFlows, UpgradeOverAnEarlierVersionFromTheApplicationsPlace) {
    makeSetupBundle(host->setup, 300);
    installer->startInstall();
    ASSERT_EQ(recordedVersion(), QStringLiteral("300"));
    makeSetupBundle(host->setup, 400);
    // Makes sure that the newer bundle turns the installed 300 invalid; without that the second
    // run would prove nothing about an upgrade.
    ASSERT_FALSE(isInstalledAndValid(host->setup));

    host->application = place;
    host->defaultExtrasLoaded = false;
    // Cleared so that the first entry and the count below belong to the upgrade alone and not to
    // the installation that prepared it.
    host->log.clear();
    host->vectors.clear();
    installer->startInstall();
    EXPECT_EQ(recordedVersion(), QStringLiteral("400"));
    EXPECT_TRUE(isInstalledAndValid(host->setup));
    // The agent of the earlier installation stops first; the server reloads its extras; the
    // application in its place stays and runs on.
    EXPECT_EQ(host->log.value(0), QStringLiteral("stop agent ") + QLatin1String(kAgentJob));
    EXPECT_TRUE(host->log.contains(QStringLiteral("restart menu bar")));
    // Just the installer tool asks for rights. The application is already in its place, so the
    // copy and the change of owner, which made three requests in the test above, fall away.
    EXPECT_EQ(host->vectors.size(), 1);
    EXPECT_FALSE(host->log.contains(QStringLiteral("terminate")));
}

TEST_F(InstallationFlows, RefusedRightsShowTheErrorTabAndLoadTheAgentAgain) {
    host->grant = false;
    installer->startInstall();
    EXPECT_EQ(view->tab, InstallerView::InstallErrorTab);
    EXPECT_EQ(view->reason, rightsRefusedText());
    EXPECT_EQ(delegate.told, QStringList{QStringLiteral("failed")});
    EXPECT_TRUE(host->log.contains(QStringLiteral("start agent ") + QLatin1String(kAgentJob)));
    EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(kInstallationRecord))));
    // Checks that the key is absent, not merely false: a refused installation must leave the
    // migration to be done by the next one that succeeds.
    EXPECT_FALSE(OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("migratedExtras4.0")).isValid());
}

TEST_F(InstallationFlows, UninstallTakesRightsThenTheUsersFilesThenTheSystemsAndMovesToTheTrash) {
    installer->startInstall();
    // From here on the application is the installed copy, so that is what the uninstallation has
    // to move to the trash.
    host->application = place;
    host->log.clear();
    scoped.writeFile(QStringLiteral("~/Library/Application Support/Oxtal Menus/databases/cpu.db"), "rows");
    scoped.writeFile(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist"), "<plist/>");
    // The second entry names the same folder in other letter case and has to go as well, so paths
    // are matched without regard to case. The clock lies outside the support folder and must stay.
    writeMenuBarList(
        {QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusCPU.menu"),
         QStringLiteral("/library/application support/OXTAL MENUS 4/extras/OxtalMenusMemory.menu"),
         QStringLiteral("/System/Library/CoreServices/Menu Extras/Clock.menu")});
    // With the plain name and number 2 taken, the moved application has to end up as "Oxtal Menus
    // (old) 3.app".
    for (const char* taken : {"Oxtal Menus (old).app", "Oxtal Menus (old) 2.app"})
        QDir().mkpath(scoped.home() + QStringLiteral("/.Trash/") + QLatin1String(taken));

    installer->uninstall();

    const QStringList order = host->log.filter(QRegularExpression(QStringLiteral("^(pkexec|post|restart)")));
    ASSERT_EQ(order.size(), 5) << order.join('\n').toStdString();
    // Asking for rights comes first, so a refusal can stop the flow before anything is deleted.
    // The extras are told and the menu bar restarted before the system's files go, and the fourth
    // entry is the uninstaller run without arguments.
    EXPECT_EQ(order.mid(0, 4),
              (QStringList{QStringLiteral("pkexec Uninstaller --authorize"),
                           QStringLiteral("post OxtalMenusUninstall"), QStringLiteral("restart menu bar"),
                           QStringLiteral("pkexec Uninstaller ")}));
    // The move comes after the removal, and just the start of the entry is compared because paths
    // follow it.
    EXPECT_TRUE(order.at(4).startsWith(QStringLiteral("pkexec Uninstaller --move ")));
    EXPECT_FALSE(QFileInfo::exists(resolvePath(QStringLiteral("~/Library/Application Support/Oxtal Menus"))));
    EXPECT_FALSE(QFileInfo::exists(
        resolvePath(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist"))));
    EXPECT_EQ(menuBarList(),
              QStringList{QStringLiteral("/System/Library/CoreServices/Menu Extras/Clock.menu")});
    EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(kSupportFolder))));
    EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(kInstallationRecord))));
    EXPECT_FALSE(isInstalledAndValid(host->setup));
    EXPECT_TRUE(QFileInfo::exists(
        scoped.home() + QStringLiteral("/.Trash/Oxtal Menus (old) 3.app/Contents/MacOS/OxtalMenus")));
    EXPECT_FALSE(QFileInfo::exists(place));
    // The move, through the installed uninstaller, was its last step: the tools, their action and
    // the folders the installation made have gone with it.
    EXPECT_EQ(host->vectors.last().value(1), installed(QLatin1String(kInstalledUninstaller)));
    EXPECT_EQ(host->vectors.last().value(2), QStringLiteral("--move"));
    EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(kToolsFolder))));
    EXPECT_FALSE(QFileInfo::exists(
        installed(QLatin1String(kAuthorizationPolicyFolder) + QLatin1String(kAuthorizationPolicyName))));
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("/Applications"))));
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("/Library"))));
    EXPECT_EQ(host->log.last(), QStringLiteral("terminate"));
}

TEST_F(InstallationFlows, RefusedRightsLeaveEverythingOfAnUninstallationInPlace) {
    installer->startInstall();
    scoped.writeFile(QStringLiteral("~/Library/Application Support/Oxtal Menus/databases/cpu.db"), "rows");
    const QStringList listed{
        QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusCPU.menu")};
    writeMenuBarList(listed);
    // Refusal starts after the installation has succeeded, so there is something complete for the
    // uninstallation to leave alone.
    host->grant = false;
    host->log.clear();

    installer->uninstall();
    EXPECT_EQ(view->tab, InstallerView::UninstallFailedTab);
    EXPECT_EQ(view->reason, rightsRefusedText());
    // The whole log is compared. One entry means that after the refusal no agent was stopped, no
    // notification posted, no menu bar restarted and the application not ended.
    EXPECT_EQ(host->log, QStringList{QStringLiteral("pkexec Uninstaller --authorize")});
    EXPECT_TRUE(QFileInfo::exists(
        resolvePath(QStringLiteral("~/Library/Application Support/Oxtal Menus/databases/cpu.db"))));
    EXPECT_EQ(menuBarList(), listed);
    EXPECT_TRUE(isInstalledAndValid(host->setup));
}

TEST_F(InstallationFlows, TheWindowsOwnUninstallationEndsTheApplicationEitherWay) {
    installer->startInstall();
    // The refused pass has to come first: it leaves the installation standing for the granted one,
    // while the other way round nothing would be left to remove.
    for (const bool grant : {false, true}) {
        host->grant = grant;
        host->log.clear();
        // The flow does not free the widget it is given, so the loop deletes it through view() at
        // the end of each pass.
        Uninstaller flow(host, new QWidget);
        flow.doUninstall();
        EXPECT_EQ(host->log.value(0), QStringLiteral("stop agent ") + QLatin1String(kAgentJob));
        // Refused, the log holds the question alone; granted, the question and the removal. The
        // move to the trash that the installer's own uninstallation adds as a third request does
        // not occur here.
        EXPECT_EQ(host->log.filter(QStringLiteral("pkexec")).size(), grant ? 2 : 1);
        EXPECT_EQ(host->log.last(), QStringLiteral("terminate"));
        EXPECT_EQ(isInstalledAndValid(host->setup), !grant);
        delete flow.view();
    }
}

TEST_F(InstallationFlows, TheUpdateEngineReplacesTheInstalledApplication) {
    host->application = place;
    installer->startInstall();
    // The two programs differ in length, 11 bytes against 19, so the size of the installed file
    // tells which one is in place.
    writeFixtureFile(place + QStringLiteral("/Contents/MacOS/OxtalMenus"), "old program");
    const QString update = scoped.home() + QStringLiteral("/update/Oxtal Menus.app");
    writeFixtureFile(update + QStringLiteral("/Contents/MacOS/OxtalMenus"), "new program, longer");

    host->grant = false;
    EXPECT_FALSE(installer->replaceApplication(update));
    EXPECT_EQ(QFileInfo(place + QStringLiteral("/Contents/MacOS/OxtalMenus")).size(), 11);

    host->grant = true;
    host->vectors.clear();
    EXPECT_TRUE(installer->replaceApplication(update));
    EXPECT_EQ(QFileInfo(place + QStringLiteral("/Contents/MacOS/OxtalMenus")).size(), 19);
    ASSERT_EQ(host->vectors.size(), 3);
    // mid(2) drops pkexec and the tool, leaving the command with its source and its destination.
    EXPECT_EQ(host->vectors.at(1).mid(2), (QStringList{QStringLiteral("--copy"), update, place}));
}

// An update over the loopback whose application holds a relative link inside its bundle: the
// privileged copy takes the link as a link, and the update installs.
TEST_F(InstallationFlows, ASignedUpdateWithALinkInsideItsBundleInstallsThroughTheTools) {
    // Joins the update engine to the fixture's installer, so an update goes through the same
    // privileged tools as an installation. It borrows the installer; the checker that owns this
    // object is a local and so is gone before the fixture's members are.
    struct ThroughTheInstaller : ApplicationReplacer {
        Installer* installer;
        explicit ThroughTheInstaller(Installer* installer) : installer(installer) {}
        bool replaceApplication(const QString& newBundle, const QString&) override {
            return installer->replaceApplication(newBundle);
        }
    };
    struct Relaunches : Relauncher {
        int* count;
        explicit Relaunches(int* count) : count(count) {}
        // Counts the call and starts nothing. The count is above zero after the increment, so the
        // engine is told that the relaunch worked.
        bool relaunch(const QString&, qint64) override { return ++*count > 0; }
    };
    host->application = place;
    installer->startInstall();
    // The replacement is run by the installed tools, so without this file a failure further down
    // would look like a fault of the update.
    ASSERT_TRUE(QFileInfo(installed(QLatin1String(kInstalledInstaller))).isFile());

    UpdateServer server;
    SigningKey key;
    const QByteArray archive = makeArchive(applicationEntries("new")); // "Contents/current" -> "MacOS"
    server.route("/oxtalmenus4/version.xml", {200, "<version version=\"4.1\" build=\"410\" url=\"" +
                                                       server.url("/update.zip").toLatin1() + "\"/>"});
    server.route("/update.zip", {200, archive});
    // The signature takes in the build number as well as the archive, so 410 here repeats the
    // build that version.xml announces.
    server.route("/update.zip.sig", {200, key.sign(archive, 410)});
    QTemporaryDir temp;
    // Sends temporary files into a folder of the test's own. The folder is declared before the
    // checker, so it is removed after the checker has gone.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    int relaunches = 0, quits = 0;
    WindowedUpdateChecker checker;
    checker.userInitiated = true;
    checker.settings.server = QUrl(server.base());
    checker.settings.signingKey = key.publicKey();
    checker.setApplicationReplacer(std::make_unique<ThroughTheInstaller>(installer.get()));
    checker.setRelauncher(std::make_unique<Relaunches>(&relaunches));
    // Takes the place of quitting, which would end the test process; the count shows that it was
    // asked for once.
    checker.quitApplication = [&] { ++quits; };

    // The stages follow one another through the windows: the check opens the update window, its
    // button starts the download, and the finished download opens the install window. The buttons
    // are clicked once their window is visible.
    checker.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return checker.updateWindow->isVisible(); }));
    checker.updateWindowDownloadButton->click();
    // Waits for either outcome, so a failed download ends the wait at once and the next line can
    // print the alert's text. Reading the alert there is sound because the message is built just
    // when the assertion fails, and then the alert is what ended the wait.
    ASSERT_TRUE(waitUntil([&] { return checker.installWindow->isVisible() || checker.currentAlert(); }));
    ASSERT_TRUE(checker.installWindow->isVisible()) << checker.currentAlert()->text.toStdString();
    checker.installWindowInstallButton->click();
    qunsetenv("TMPDIR");

    EXPECT_FALSE(checker.currentAlert().has_value());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(readAll(place + QStringLiteral("/Contents/marker")), "new");
    EXPECT_TRUE(QFileInfo(place + QStringLiteral("/Contents/current")).isSymLink());
    // symLinkTarget gives an absolute path worked out from where the link lies. A target inside
    // the installed application shows that the relative link was kept, and that it does not point
    // back to the folder the update was unpacked in.
    EXPECT_EQ(QFile::symLinkTarget(place + QStringLiteral("/Contents/current")),
              place + QStringLiteral("/Contents/MacOS"));
    EXPECT_EQ(host->vectors.last().value(1), installed(QLatin1String(kInstalledUninstaller)));
}

TEST_F(InstallationFlows, ThePanelsButtonsRunTheFlowAndItsErrorTabSaysWhy) {
    auto panel = std::make_unique<InstallerPanel>();
    // The installer takes over the panel, so the test keeps a plain pointer to it. The fixture's
    // own installer stays idle here; both share the host and so its grant and log.
    InstallerPanel* shown = panel.get();
    Installer flows(host, std::move(panel));
    flows.setDelegate(&delegate);
    host->grant = false;
    flows.showInstall();
    EXPECT_EQ(shown->currentTab(), InstallerView::InstallTab);

    // The buttons are found by object name, so renaming one in the panel makes this lookup return
    // null.
    shown->findChild<QPushButton*>(QStringLiteral("installButton"))->click();
    EXPECT_EQ(shown->currentTab(), InstallerView::ProgressTab);
    EXPECT_TRUE(shown->isProgressAnimating());
    ASSERT_TRUE(waitUntil([&] { return !delegate.told.isEmpty(); }));
    EXPECT_EQ(shown->currentTab(), InstallerView::InstallErrorTab);
    EXPECT_EQ(shown->failureReason(), rightsRefusedText());
    EXPECT_FALSE(shown->isProgressAnimating());

    // Tried again with the rights given.
    host->grant = true;
    // The first try left "failed" in the list. If it stayed there, the wait after the retry would
    // end at once and the checks would run before the new result.
    delegate.told.clear();
    shown->findChild<QPushButton*>(QStringLiteral("retryInstallButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !delegate.told.isEmpty(); }));
    EXPECT_EQ(delegate.told, QStringList{QStringLiteral("succeeded")});
    EXPECT_TRUE(isInstalledAndValid(host->setup));
}

// Who would own each item had the tools run as root: what they made below the test root is
// root's, what was there before is the user's, and each recorded owner change applies in turn.
class OwnershipModel {
public:
    // Has to be built after the user's files are in place and before the first tool runs, since
    // anything found now counts as the user's and anything that appears later as root's. Hidden
    // items are taken in as well, so dot folders of the home are not mistaken for root's.
    explicit OwnershipModel(const QString& root) : _root(root) {
        QDirIterator items(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (items.hasNext())
            _users.insert(items.next());
    }
    // Empty when `path` is root's and so is every folder above it below the test root, and no
    // group or other user may write any of them; else what is wrong.
    QString problem(const QString& path) const {
        QString current = QDir::cleanPath(path);
        // The slash in the prefix keeps a neighbour from passing: with the root /tmp/a, the path
        // /tmp/ab lies outside. It also makes sure that the climb below meets the root and ends.
        if (!current.startsWith(_root + QLatin1Char('/')))
            return QStringLiteral("%1 lies outside the system").arg(path);
        bool item = true;
        // Climbs from the item to the test root, because whoever may write a folder can swap what
        // lies in it. The root itself is not checked.
        while (current != _root) {
            struct stat info {};
            // lstat looks at a link itself and not at what it points to, and a path that was never
            // installed is reported here as missing.
            if (::lstat(QFile::encodeName(current).constData(), &info) != 0)
                return QStringLiteral("%1 is missing").arg(current);
            if (!isRoots(current))
                return QStringLiteral("%1 %2 is not root's").arg(item ? "" : "the folder", current).trimmed();
            // 022 holds the write bits of group and others: 0755 leaves nothing and passes, 0775
            // leaves 020 and is reported.
            if (info.st_mode & 022)
                return QStringLiteral("%1 may be written by others (mode %2)")
                    .arg(current)
                    .arg(info.st_mode & 07777, 0, 8);
            item = false;
            current = QFileInfo(current).absolutePath();
        }
        return {};
    }

private:
    // The tools run with the test's own rights, so the real owner on disk says nothing. The answer
    // starts from the snapshot and replays the recorded owner changes in order, and the last one
    // that covers the path wins.
    bool isRoots(const QString& path) const {
        bool roots = !_users.contains(path);
        // From "chown -R 1000:1000 /path" it captures the -R, the user 1000 and the path; the
        // group is matched but plays no part in the answer.
        static const QRegularExpression kChown(QStringLiteral("^chown (-R )?([0-9]+):[0-9]+ (/.*)$"));
        for (const QString& action : recordedActions()) {
            const auto match = kChown.match(action);
            if (!match.hasMatch())
                continue;
            const QString target = match.captured(3);
            // A plain change covers its target alone, a recursive one also what lies below it. The
            // added slash keeps a change of /x/app from reaching /x/application.
            if (path == target ||
                (!match.captured(1).isEmpty() && path.startsWith(target + QLatin1Char('/'))))
                roots = match.captured(2) == QLatin1String("0");
        }
        return roots;
    }
    QString _root;
    QSet<QString> _users;
};

// Every file that root runs or reads because of the installation: the authorisation policy and
// the programs it lets run, the daemon's job and program (and its unit), the bus policies, and
// everything of the support folder.
QStringList pathsRootRunsOrReads() {
    // Collects the paths from the installed files themselves, so a program added to the policy or
    // a further bus policy is checked without a change here. It has to be called again after an
    // update, which may have changed those files.
    QStringList paths;
    const QString policy =
        installed(QLatin1String(kAuthorizationPolicyFolder) + QLatin1String(kAuthorizationPolicyName));
    paths << policy;
    QFile policyFile(policy);
    // If the policy cannot be opened, its path is in the list already, and a missing file is then
    // reported by the ownership check.
    if (policyFile.open(QIODevice::ReadOnly)) {
        QXmlStreamReader xml(&policyFile);
        while (!xml.atEnd()) {
            xml.readNext();
            // polkit names the program an action lets run in this annotation. The text is a path
            // on the real system, so installed() maps it below the test root.
            if (xml.isStartElement() && xml.name() == QLatin1String("annotate") &&
                xml.attributes().value(QLatin1String("key")) ==
                    QLatin1String("org.freedesktop.policykit.exec.path"))
                paths << installed(xml.readElementText());
        }
    }
    paths << installed(QLatin1String(kDaemonJob));
    const QVariantList program =
        readPropertyListDictionary(installed(QLatin1String(kDaemonJob))).value("ProgramArguments").toList();
    paths << installed(program.value(0).toString());
    const QString unit = installed(LaunchJobs::unitPath(QStringLiteral("com.tolvane.oxtalmenusdaemon")));
    // The unit may be absent, so it is listed just when it exists. The job, its program and the
    // record are listed regardless, which turns their absence into a reported problem.
    if (QFileInfo::exists(unit))
        paths << unit;
    for (const QString& busPolicy : QDir(installed(QLatin1String(kBusPolicyFolder))).entryList(QDir::Files))
        paths << installed(QLatin1String(kBusPolicyFolder)) + busPolicy;
    QDirIterator support(installed(QLatin1String(kSupportFolder)), QDir::AllEntries | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (support.hasNext())
        paths << support.next();
    paths << installed(QLatin1String(kInstallationRecord));
    return paths;
}

TEST_F(InstallationFlows, NothingRootRunsOrReadsIsTheUsersAfterAnInstallAndAnUpdate) {
    // The application as it is downloaded, its setup bundle inside, in a home of a user's own.
    host->application = scoped.home() + QStringLiteral("/Downloads/Oxtal Menus.app");
    // With the setup bundle inside the downloaded application, the tools copy from files that are
    // the user's. Anything placed that kept this owner would be found below.
    host->setup = host->application + QStringLiteral("/Contents/Resources/SetupBundle.bundle");
    makeSetupBundle(host->setup, 400);
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(scoped.home()).constData(), 65534, 65534), 0);
    }
    const OwnershipModel owners(scoped.root());

    // Gathers every problem instead of stopping at the first. The text is compared with an empty
    // one, so a failure prints the whole list.
    const auto problems = [&] {
        QStringList found;
        for (const QString& path : pathsRootRunsOrReads())
            if (const QString problem = owners.problem(path); !problem.isEmpty())
                found << problem;
        return found;
    };
    installer->startInstall();
    ASSERT_EQ(recordedVersion(), QStringLiteral("400"));
    ASSERT_TRUE(QFileInfo::exists(place + QStringLiteral("/Contents/MacOS/OxtalMenus")));
    // Shows that owner changes are recorded and carry the expected user. Without such a record the
    // model would take every new file for root's, and the check below would pass for the wrong
    // reason.
    ASSERT_TRUE(recordedActions().contains(
        QStringLiteral("chown -R %1:%1 %2").arg(::getuid() == 0 ? 65534 : ::getuid()).arg(place)));
    EXPECT_EQ(problems().join('\n').toStdString(), "") << "after the installation";

    const QString update = scoped.home() + QStringLiteral("/update/Oxtal Menus.app");
    // The update brings a setup bundle of its own with the higher number 401, inside a folder that
    // belongs to the user, so the ownership rule is tried on a second source.
    makeSetupBundle(update + QStringLiteral("/Contents/Resources/SetupBundle.bundle"), 401);
    writeFixtureFile(update + QStringLiteral("/Contents/MacOS/OxtalMenus"), "new program");
    ASSERT_TRUE(installer->replaceApplication(update));
    EXPECT_EQ(problems().join('\n').toStdString(), "") << "after the update";
}

TEST(TrashNames, FirstFreeOldName) {
    ScopedHome scoped;
    const QString trash = scoped.home() + QStringLiteral("/.Trash/");
    EXPECT_EQ(temporaryCopyNameForPath(trash + "Oxtal Menus.app"), trash + "Oxtal Menus (old).app");
    // The call proposes a name and creates nothing. This folder takes the first proposal, so the
    // next one is numbered 2, with the extension kept at the end; a name without an extension just
    // gets the suffix.
    QDir().mkpath(trash + "Oxtal Menus (old).app");
    EXPECT_EQ(temporaryCopyNameForPath(trash + "Oxtal Menus.app"), trash + "Oxtal Menus (old) 2.app");
    EXPECT_EQ(temporaryCopyNameForPath(trash + "notes"), trash + "notes (old)");
}

TEST(Migration, MovesEarlierEntriesOnceAndNeverAgain) {
    ScopedHome scoped;
    OXTPreferences::resetSharedPrefs();
    scoped.writeFile(QStringLiteral("~/Library/Preferences/com.tolvane.oxtallocal.plist"), "<plist/>");
    const QStringList before{
        QStringLiteral("/Library/Application Support/Oxtal local/extras/OxtalMenusCPU.menu"),
        QStringLiteral("/System/Library/CoreServices/Menu Extras/Clock.menu")};
    // The other key is there to show that the migration rewrites the list of extras and keeps the
    // rest of the domain.
    writePropertyList(menuBarDomainPath(), QVariantMap{{QStringLiteral("menuExtras"), QVariant(before)},
                                                       {QStringLiteral("other"), 1}});
    EXPECT_TRUE(OxtalMenusMigrator().migrate());
    const QVariantMap domain = readPropertyListDictionary(menuBarDomainPath());
    EXPECT_EQ(
        domain.value(QStringLiteral("menuExtras")).toStringList(),
        (QStringList{QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusCPU.menu"),
                     before.at(1)}));
    EXPECT_EQ(domain.value(QStringLiteral("other")).toInt(), 1);
    EXPECT_FALSE(
        QFileInfo::exists(resolvePath(QStringLiteral("~/Library/Preferences/com.tolvane.oxtallocal.plist"))));

    // Puts the old list back while the marker stays set. The second run returns false and leaves
    // the old path as it is, so the marker decides and not what the list holds.
    writePropertyList(menuBarDomainPath(), QVariantMap{{QStringLiteral("menuExtras"), QVariant(before)}});
    EXPECT_FALSE(OxtalMenusMigrator().migrate());
    EXPECT_EQ(
        readPropertyListDictionary(menuBarDomainPath()).value(QStringLiteral("menuExtras")).toStringList(),
        before);
    OXTPreferences::resetSharedPrefs();
}

// Runs the migration in the home folder args[0] as an unprivileged user (permissions do not
// stop root); 0 when it ran, said that it could not write the list and left the marker unset.
OXT_TEST_CHILD(migrateUnprivileged) {
    // Set before the preferences are reset and the migrator built, so that both work in the home
    // folder given by the parent.
    qputenv("HOME", args.value(0).toLocal8Bit());
    // The order is fixed: after setuid the process may no longer change its groups. A step that
    // fails ends in 77, which the parent turns into a skipped test; a process that is not root to
    // begin with goes on as it is.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 77;
    OXTPreferences::resetSharedPrefs();
    OxtalMenusMigrator migrator;
    const bool ran = migrator.migrate();
    const bool marked =
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("migratedExtras4.0")).isValid();
    // Zero needs all three together: the migration ran, it noticed the failed write, and it left
    // the marker unset.
    return ran && migrator.failed() && !marked ? 0 : 1;
}

// A list the migration cannot write is not marked done: the next start moves it.
TEST(Migration, AListThatCannotBeWrittenIsMovedAtTheNextStart) {
    ScopedHome scoped;
    OXTPreferences::resetSharedPrefs();
    const QString preferences = scoped.home() + QStringLiteral("/Library/Preferences");
    const QString locked = scoped.root() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(preferences) && QDir().mkpath(locked));
    // Opens the way down to the list for a user other than the owner. 0755 lets the child pass
    // through and read but not write, which is what makes the last folder a locked one.
    for (const QString& folder : {QFileInfo(scoped.home()).path(), scoped.root(), scoped.home(),
                                  scoped.home() + QStringLiteral("/Library"), locked})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The preferences folder goes to the child's user, so the list behind the link is what stays
    // out of its reach.
    ASSERT_EQ(::chown(QFile::encodeName(preferences).constData(), 65534, 65534), 0);
    // The list is read through a link into a folder the user may not write.
    const QStringList before{
        QStringLiteral("/Library/Application Support/Oxtal local/extras/OxtalMenusCPU.menu")};
    const QString list = locked + QStringLiteral("/list.plist");
    ASSERT_TRUE(writePropertyList(list, QVariantMap{{QStringLiteral("menuExtras"), QVariant(before)}}));
    ::chmod(QFile::encodeName(list).constData(), 0644);
    ASSERT_TRUE(QFile::link(list, menuBarDomainPath()));

    // A process of its own is needed because giving up root's rights cannot be undone, and the
    // second half of the test has to write the list.
    auto child = startChild(QStringLiteral("migrateUnprivileged"), {scoped.home()});
    ASSERT_TRUE(child->waitForFinished(kPatientWaitMs));
    // Looked at before the check for zero, or a machine that does not allow the change of user
    // would count as a failure.
    if (child->exitCode() == 77)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(child->exitCode(), 0) << "the failed write went unnoticed";
    EXPECT_EQ(readPropertyListDictionary(list).value(QStringLiteral("menuExtras")).toStringList(), before);

    // Drops what this process holds of the preferences, so the migration below goes by what the
    // child left on disk.
    OXTPreferences::resetSharedPrefs();
    OxtalMenusMigrator migrator;
    EXPECT_TRUE(migrator.migrate());
    EXPECT_FALSE(migrator.failed());
    // Reads the target file directly and not through the link, which shows that the new entry was
    // written to the list behind it.
    EXPECT_EQ(
        readPropertyListDictionary(list).value(QStringLiteral("menuExtras")).toStringList(),
        QStringList{QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusCPU.menu")});
    OXTPreferences::resetSharedPrefs();
}

} // namespace
