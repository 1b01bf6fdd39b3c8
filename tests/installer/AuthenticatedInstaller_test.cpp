// The installer and uninstaller tools against a test's own root: the installed layout, the
// record, the jobs, the stand-ins of this desktop, and every failure reported in the exit status.

#include "AuthenticatedInstaller.h"
#include "InstallerFixture.h"
#include "LaunchJobs.h"
#include "PropertyList.h"
#include "SystemUninstall.h"
#include "Uninstallation.h"

#include <QDirIterator>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Fixture for the tests here. Each one gets its own root from ScopedHome and a filled folder of
// tools to install from. A test either runs the built tool as a program and judges its exit status
// and error output, or drives AuthenticatedInstaller in this process. Both ways leave their
// results under the same root, so the checks read files there and the list of recorded actions.
class InstallerTool : public ::testing::Test {
protected:
    // Must stay above tools: members are initialized in the order they are declared, and tools
    // asks this one for its root.
    ScopedHome scoped;
    // Beside the root, not in it, so the tests that walk the whole root for leftovers don't meet
    // the source files.
    QString tools = scoped.root() + QStringLiteral("/../tools");

    void SetUp() override { makeToolFolder(tools); }

    // Reads the record from disk at each call, so it shows what the last run left. Without a
    // version entry it gives an empty string, which the fault tests take as nothing recorded.
    QString recordedVersion() const {
        return readPropertyListDictionary(installed(QLatin1String(kInstallationRecord)))
            .value(QStringLiteral("version"))
            .toString();
    }
};

TEST_F(InstallerTool, PlacesEveryItemRecordsTheVersionAndRegistersTheJobs) {
    // With systemd the job shows up as a unit file and a recorded systemctl call, which the checks
    // below look for. The tests with JobBacking::Own find plain start and stop lines instead.
    const ToolRun run = runTool(QStringLiteral(OXT_INSTALLER_TOOL), {QStringLiteral("400")}, tools,
                                QStringLiteral("systemd"));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Exit status 0 is not enough: a run that succeeds must also have printed no errors.
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();

    // Destination and item are joined as they stand, so the separator between them has to be part
    // of the layout's own texts.
    for (const LayoutRow& row : installedLayout())
        for (const QString& item : row.items)
            EXPECT_TRUE(QFileInfo::exists(installed(row.destination + item))) << item.toStdString();
    EXPECT_EQ(recordedVersion(), QStringLiteral("400"));
    struct stat job {};
    ASSERT_EQ(::stat(QFile::encodeName(installed(QLatin1String(kDaemonJob))).constData(), &job), 0);
    // The mask keeps the set-user, set-group and sticky bits along with the permissions, so 04750
    // would fail here just as 0755 would.
    EXPECT_EQ(job.st_mode & 07777, 0750u);

    const QString unit = installed(LaunchJobs::unitPath(QStringLiteral("com.tolvane.oxtalmenusdaemon")));
    QFile unitFile(unit);
    ASSERT_TRUE(unitFile.open(QIODevice::ReadOnly));
    // The line break belongs to the text looked for: it pins the end of the line, so an argument
    // after the quoted program would fail the test.
    EXPECT_TRUE(unitFile.readAll().contains(
        ("ExecStart=\"" + installed(QLatin1String(kDaemonProgram)) + "\"\n").toUtf8()));

    QFile entry(installed(QLatin1String(kAgentAutostartEntry)));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        entry.readAll().contains(("Exec=\"" + installed(QLatin1String(kAgentProgram)) + "\"\n").toUtf8()));

    // Root's part is recorded, not done: the owners, the daemon's start, the agents' quit.
    const QStringList actions = recordedActions();
    for (const char* owned : {kDaemonJob, kAgentJob, kDaemonProgram})
        EXPECT_TRUE(actions.contains(QStringLiteral("chown -R 0:0 ") + installed(QLatin1String(owned))));
    EXPECT_TRUE(actions.contains(QStringLiteral("signal com.tolvane.oxtalmenus.AgentControl.Quit")));
    // Counted, not just looked for: enabling the service twice in one run would fail too.
    EXPECT_EQ(
        actions.filter(QStringLiteral("systemctl enable --now com.tolvane.oxtalmenusdaemon.service")).size(),
        1);
}

TEST_F(InstallerTool, SecondRunReplacesTheCopiesAndKeepsTheRecordsOtherEntries) {
    AuthenticatedInstaller first(tools, JobBacking::Own);
    ASSERT_TRUE(first.installWithVersion(QStringLiteral("400"))) << first.errors().join('\n').toStdString();
    // An entry the installer knows nothing of is added between the two runs. It survives only if
    // the second run changes the version within the existing record and doesn't write a new one.
    QVariantMap record = readPropertyListDictionary(installed(QLatin1String(kInstallationRecord)));
    record.insert(QStringLiteral("kept"), QStringLiteral("yes"));
    ASSERT_TRUE(writePropertyList(installed(QLatin1String(kInstallationRecord)), record));

    // The source is emptied before it is filled again, so it holds the file "second" and no longer
    // "first". If "first" is still in the installed copy afterwards, the new bundle was merged
    // into the old one and did not replace it.
    QDir(tools).removeRecursively();
    makeToolFolder(tools, "second");
    AuthenticatedInstaller second(tools, JobBacking::Own);
    ASSERT_TRUE(second.installWithVersion(QStringLiteral("401"))) << second.errors().join('\n').toStdString();

    const QString cpu =
        installed(QLatin1String(kExtrasFolder)) + QStringLiteral("OxtalMenusCPU.menu/Contents/Resources/");
    EXPECT_FALSE(QFileInfo::exists(cpu + QStringLiteral("first")));
    EXPECT_TRUE(QFileInfo::exists(cpu + QStringLiteral("second")));
    record = readPropertyListDictionary(installed(QLatin1String(kInstallationRecord)));
    EXPECT_EQ(record.value(QStringLiteral("version")).toString(), QStringLiteral("401"));
    EXPECT_EQ(record.value(QStringLiteral("kept")).toString(), QStringLiteral("yes"));
    // The daemon started by the first run is stopped before its files are replaced, then started again.
    const QStringList jobs = recordedActions().filter(QStringLiteral(" com.tolvane.oxtalmenusdaemon"));
    // The filter's leading space picks lines where the name stands as a word of its own, not
    // inside a path. Three are due: the first run's start, then the second run's stop and start.
    // The count is asserted because at() needs those entries to exist.
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_TRUE(jobs.at(0).startsWith(QStringLiteral("start ")));
    EXPECT_EQ(jobs.at(1), QStringLiteral("stop com.tolvane.oxtalmenusdaemon"));
    EXPECT_EQ(jobs.at(2), QStringLiteral("start com.tolvane.oxtalmenusdaemon ") +
                              installed(QLatin1String(kDaemonProgram)));
}

TEST_F(InstallerTool, EarlierProductsJobIsStoppedBeforeItsFilesGo) {
    // The label given here is the name the stop line below must carry.
    ASSERT_TRUE(writePropertyList(
        installed(QLatin1String(kEarlierDaemonJob)),
        QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.tolvane.oxtallocaldaemon")},
                    {QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/x")}}}));
    scoped.writeFile(QLatin1String(kEarlierRecord), "<plist/>");
    scoped.writeFile(QLatin1String(kEarlierAgentJob), "<plist/>");

    AuthenticatedInstaller installer(tools, JobBacking::Own);
    ASSERT_TRUE(installer.installWithVersion(QStringLiteral("400")))
        << installer.errors().join('\n').toStdString();
    // The first entry of the list, so the stop came before every other recorded action. value()
    // gives an empty string for an empty list, which makes that a plain mismatch.
    EXPECT_EQ(recordedActions().value(0), QStringLiteral("stop com.tolvane.oxtallocaldaemon"));
    for (const char* gone : {kEarlierDaemonJob, kEarlierRecord, kEarlierAgentJob})
        EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(gone)))) << gone;
}

// The tool killed just before and just after each item is put in place, over an earlier
// installation: at no step is an item missing, and the next run leaves the whole installation and
// nothing of the interrupted one beside it.
TEST_F(InstallerTool, KilledAtAnyStepTheNextRunLeavesAWholeInstallation) {
    // A whole installation has to be there before the first kill, or missing() would report items
    // that were never placed.
    ASSERT_EQ(runTool(QStringLiteral(OXT_INSTALLER_TOOL), {QStringLiteral("400")}, tools).exitCode, 0);
    // Looks at the full path, so everything inside a partial folder is reported along with the
    // folder. Hidden and System are asked for because names starting with a dot and links to
    // nothing are otherwise passed over.
    const auto leftovers = [&] {
        QStringList found;
        QDirIterator items(scoped.root(),
                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (items.hasNext())
            if (const QString item = items.next(); item.contains(QStringLiteral(".partial-")))
                found << item;
        return found;
    };
    // The items of the layout, plus three files the installer writes itself and the layout doesn't
    // list.
    const auto missing = [&] {
        QStringList found;
        for (const LayoutRow& row : installedLayout())
            for (const QString& item : row.items)
                if (!QFileInfo::exists(installed(row.destination + item)))
                    found << item;
        for (const char* file : {kInstallationRecord, kAgentAutostartEntry, kMadeFoldersList})
            if (!QFileInfo::exists(installed(QLatin1String(file))))
                found << QLatin1String(file);
        return found;
    };
    // Declared outside the loop because the number of steps is checked after it.
    int step = 1;
    for (;; ++step) {
        // Each round kills a run one step later than the round before, then lets a second run
        // finish. The next kill therefore starts from a whole installation again.
        const ToolRun killed =
            runTool(QStringLiteral(OXT_INSTALLER_TOOL), {QStringLiteral("401")}, tools, QStringLiteral("own"),
                    {{QStringLiteral("OXTAL_INSTALL_KILL_AT"), QString::number(step)}});
        // -1 stands for a tool that was killed. Any other status ends the loop, a failure
        // included; the step count after the loop tells an early end from a complete run.
        if (killed.exitCode != -1)
            break; // the run had fewer steps: it went to its end
        EXPECT_EQ(missing(), QStringList{}) << "killed at step " << step;
        const ToolRun next = runTool(QStringLiteral(OXT_INSTALLER_TOOL), {QStringLiteral("401")}, tools);
        // Asserted, since a failed repair would make the results of all later steps meaningless.
        ASSERT_EQ(next.exitCode, 0) << "after step " << step << ": " << next.errors.toStdString();
        EXPECT_EQ(missing(), QStringList{}) << "after step " << step;
        EXPECT_EQ(leftovers(), QStringList{}) << "after step " << step;
        EXPECT_EQ(recordedVersion(), QStringLiteral("401"));
    }
    // Two steps for each item, the record and the agent's entry (the list of folders made stays:
    // this run made none).
    int items = 0;
    for (const LayoutRow& row : installedLayout())
        items += int(row.items.size());
    // The loop ends at the first step that no longer exists, so step - 1 is the number of steps.
    // With 10 items that would be 2 * (10 + 2) = 24 kills, and the run told to die at 25 goes to
    // its end.
    EXPECT_EQ(step - 1, 2 * (items + 2));
    // The last run left the loop before the checks in it, so its leftovers are looked for here.
    EXPECT_EQ(leftovers(), QStringList{});
}

// A relative link that stays inside its item is copied as a link; one that leads out, however
// it is written, is refused.
TEST_F(InstallerTool, LinksInsideAnItemAreCopiedAndLinksOutAreRefused) {
    const QString resources = tools + QStringLiteral("/OxtalMenusCPU.menu/Contents/Resources/");
    QFile::link(QStringLiteral("first"), resources + QStringLiteral("current"));
    // Climbs one level, from Resources to Contents, and so still ends inside the bundle: ".."
    // alone is no reason to refuse a link.
    QFile::link(QStringLiteral("../Info.plist"), resources + QStringLiteral("info"));
    ASSERT_EQ(runTool(QStringLiteral(OXT_INSTALLER_TOOL), {QStringLiteral("400")}, tools).exitCode, 0);
    const QString copy =
        installed(QLatin1String(kExtrasFolder)) + QStringLiteral("OxtalMenusCPU.menu/Contents/Resources/");
    // symLinkTarget() gives an absolute path, worked out from where the link lies. The result must
    // be the installed "first", not the one in the tools folder.
    EXPECT_EQ(QFile::symLinkTarget(copy + QStringLiteral("current")), copy + QStringLiteral("first"));
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("info")).isSymLink());
    QFile info(copy + QStringLiteral("info"));
    // Opening follows the link, so this also shows that its target was copied.
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_EQ(info.readAll(), "<plist/>");
}

// Each fault leaves the version unrecorded and the tool ends non-zero, saying why.
struct Fault {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Spoils the tools folder or the root just before the tool runs.
    std::function<void(const QString& tools, const QString& root)> make;
    // A part of the expected error output, not the whole of it.
    const char* message;
};

// SetUp() of the base class has filled the tools folder by the time a fault is made, so each case
// differs from a good run by that one fault.
class InstallerFaults : public InstallerTool, public ::testing::WithParamInterface<Fault> {};

TEST_P(InstallerFaults, EndNonZeroWithTheReason) {
    GetParam().make(tools, scoped.root());
    const ToolRun run = runTool(QStringLiteral(OXT_INSTALLER_TOOL), {QStringLiteral("400")}, tools);
    // Exactly 1, the status of a failed installation; wrong arguments end with 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QLatin1String(GetParam().message))) << run.errors.toStdString();
    EXPECT_TRUE(recordedVersion().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerFaults,
    ::testing::Values(
        Fault{"missing_source",
              [](const QString& tools, const QString&) { QFile::remove(tools + "/cities.txt"); }, "missing "},
        Fault{"symlinked_item",
              [](const QString& tools, const QString&) {
                  // The real file has to go first, as QFile::link() doesn't replace an existing
                  // one.
                  QFile::remove(tools + "/OxtalMenusDaemon");
                  QFile::link(QStringLiteral("/etc/hostname"), tools + "/OxtalMenusDaemon");
              },
              "OxtalMenusDaemon: a symbolic link"},
        Fault{"symlink_inside_a_bundle",
              [](const QString& tools, const QString&) {
                  QFile::link(QStringLiteral("/etc"), tools + "/OxtalMenusCPU.menu/Contents/Resources/etc");
              },
              "Resources/etc: a symbolic link"},
        Fault{"relative_link_climbing_out",
              [](const QString& tools, const QString&) {
                  // From Resources the four climbs lead to Contents, the bundle, the tools folder
                  // and the folder above it. The third is already outside the item.
                  QFile::link(QStringLiteral("../../../../etc"),
                              tools + "/OxtalMenusCPU.menu/Contents/Resources/etc");
              },
              "Resources/etc: a symbolic link leading out"},
        Fault{"link_out_through_an_inner_link",
              [](const QString& tools, const QString&) {
                  // "here" is the folder itself, so "here/../.." climbs above the bundle.
                  const QString resources = tools + "/OxtalMenusCPU.menu/Contents/Resources/";
                  QFile::link(QStringLiteral("."), resources + "here");
                  QFile::link(QStringLiteral("here/../../../../etc"), resources + "etc");
              },
              "a symbolic link leading out"},
        Fault{"unwritable_destination",
              [](const QString&, const QString& root) {
                  // A file where a folder must go: refused whoever runs the test, root included.
                  writeFixtureFile(root + "/Library/LaunchAgents", "in the way");
              },
              "LaunchAgents"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerTool, RefusesAMissingOrStrangeVersion) {
    // No version, a version with shell characters in it, and one argument too many.
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("4;rm -rf /")},
                                         QStringList{QStringLiteral("400"), QStringLiteral("extra")}}) {
        const ToolRun run = runTool(QStringLiteral(OXT_INSTALLER_TOOL), arguments, tools);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.errors.contains(QLatin1String("usage")));
    }
    // Checked after all three runs: none of them got as far as making the support folder.
    EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(kSupportFolder))));
}

TEST_F(InstallerTool, UninstallerLeavesNothingOfTheInstallation) {
    // A folder the installation shares with others was there before it.
    scoped.writeFile(QStringLiteral("/Library/LaunchDaemons/org.example.other.plist"), "<plist/>");
    ASSERT_EQ(
        runTool(QStringLiteral(OXT_INSTALLER_TOOL), {QStringLiteral("400")}, tools, QStringLiteral("systemd"))
            .exitCode,
        0);
    const ToolRun run = runTool(QStringLiteral(OXT_UNINSTALLER_TOOL), {}, {}, QStringLiteral("systemd"));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    for (const char* gone :
         {kSupportFolder, kDaemonJob, kInstallationRecord, kAgentJob, kAgentAutostartEntry})
        EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(gone)))) << gone;
    EXPECT_FALSE(
        QFileInfo::exists(installed(LaunchJobs::unitPath(QStringLiteral("com.tolvane.oxtalmenusdaemon")))));
    EXPECT_FALSE(
        QFileInfo::exists(installed(QLatin1String(kBusPolicyFolder) + QLatin1String(kBusPolicyName))));
    EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(kToolsFolder))));
    EXPECT_FALSE(QFileInfo::exists(
        installed(QLatin1String(kAuthorizationPolicyFolder) + QLatin1String(kAuthorizationPolicyName))));
    // The folders it made go once empty; those it shares with others stay.
    for (const char* made : {"/Library/LaunchAgents", "/Library/Application Support", "/usr/libexec", "/usr"})
        EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(made)))) << made;
    EXPECT_TRUE(QFileInfo(installed(QStringLiteral("/Library/LaunchDaemons"))).isDir());
    EXPECT_EQ(recordedActions()
                  .filter(QStringLiteral("systemctl disable --now com.tolvane.oxtalmenusdaemon.service"))
                  .size(),
              1);
    // Every session's agent is told of the uninstallation before it is asked to quit.
    const QStringList actions = recordedActions();
    // Matches a whole entry and gives -1 if there is none, hence the assertion before the
    // positions are compared.
    const qsizetype notice = actions.indexOf(QStringLiteral("post OxtalMenusUninstall"));
    ASSERT_GE(notice, 0);
    // The last quit signal, because the installer's run has already recorded one of its own, which
    // comes before the notice.
    EXPECT_GT(actions.lastIndexOf(QStringLiteral("signal com.tolvane.oxtalmenus.AgentControl.Quit")), notice);
}

TEST_F(InstallerTool, UninstallingNothingChangesNothing) {
    QStringList errors;
    EXPECT_TRUE(uninstallEverything(&errors, JobBacking::Systemd)) << errors.join('\n').toStdString();
    // Folders are listed too, so even an empty one made along the way would fail the test.
    QDirIterator files(scoped.root(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList left;
    while (files.hasNext())
        left.append(files.next());
    // Only the record of what root would have done (asking the agents to quit).
    EXPECT_EQ(left, QStringList{recordedActionsPath()});
    EXPECT_EQ(runTool(QStringLiteral(OXT_UNINSTALLER_TOOL), {QStringLiteral("--bogus")}).exitCode, 2);
}

} // namespace
