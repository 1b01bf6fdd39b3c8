// Launch jobs: which job files are jobs, how a unit names its program, and what loading and
// unloading do below a test root (recorded, never run).

#include "LaunchJobs.h"
#include "Paths.h"
#include "PropertyList.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Label and ProgramArguments are the two keys these tests need for a job. The same dictionary
// serves the validity checks in memory and, written as a property list, the loading test.
QVariantMap job(const QString& label, const QVariantList& program) {
    return {{QStringLiteral("Label"), label}, {QStringLiteral("ProgramArguments"), program}};
}

TEST(LaunchJobs, OnlyPlainLabelsAndAbsoluteProgramsMakeAJob) {
    EXPECT_TRUE(launchJobFromDictionary(job(QStringLiteral("com.tolvane.oxtalmenusdaemon"), {"/bin/true"}))
                    .isValid());
    // The label also names the unit, since unitPath is made from it, so an empty one, one with
    // slashes, one with a blank and one with a leading dot are all refused.
    for (const QString& label :
         {QString(), QStringLiteral("../../etc/x"), QStringLiteral("a b"), QStringLiteral(".hidden")})
        EXPECT_FALSE(launchJobFromDictionary(job(label, {"/bin/true"})).isValid()) << label.toStdString();
    EXPECT_FALSE(launchJobFromDictionary(job(QStringLiteral("ok"), {"relative/tool"})).isValid());
    EXPECT_FALSE(launchJobFromDictionary(job(QStringLiteral("ok"), {})).isValid());
}

TEST(LaunchJobs, UnitQuotesEveryWordSystemdWouldReadOtherwise) {
    LaunchJob daemon;
    daemon.label = QStringLiteral("com.tolvane.oxtalmenusdaemon");
    daemon.programArguments = {QStringLiteral("/Library/Application Support/Oxtal Menus 4/OxtalMenusDaemon"),
                               QStringLiteral("50% \"x\" $HOME \\")};
    daemon.keepAlive = true;
    const QString text = LaunchJobs::unitText(daemon);
    // The unit names the program by its resolved path, so below a test root it points into that
    // root. Only %1 is a place marker for arg; the doubled percent sign passes through it
    // unchanged.
    EXPECT_TRUE(text.contains(QStringLiteral("ExecStart=\"%1\" \"50%% \\\"x\\\" $$HOME \\\\\"\n")
                                  .arg(resolvePath(daemon.programArguments.first()))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Restart=always\n")));
}

TEST(LaunchJobs, LoadingAndUnloadingBelowATestRootAreRecorded) {
    ScopedHome scoped;
    const QString file = QStringLiteral("/Library/LaunchDaemons/com.tolvane.test.plist");
    ASSERT_TRUE(
        writePropertyList(resolvePath(file), job(QStringLiteral("com.tolvane.test"), {"/usr/bin/tool"})));
    QString error;
    // Both backings work on the same job file one after the other, so their actions end up in one
    // common record.
    LaunchJobs own(JobBacking::Own), systemd(JobBacking::Systemd);
    ASSERT_TRUE(own.loadDaemon(file, &error)) << error.toStdString();
    ASSERT_TRUE(own.unloadDaemon(file, &error));
    ASSERT_TRUE(systemd.loadDaemon(file, &error));
    EXPECT_TRUE(QFileInfo::exists(resolvePath(LaunchJobs::unitPath(QStringLiteral("com.tolvane.test")))));
    ASSERT_TRUE(systemd.unloadDaemon(file, &error));
    EXPECT_FALSE(QFileInfo::exists(resolvePath(LaunchJobs::unitPath(QStringLiteral("com.tolvane.test")))));
    // A job no longer registered, and a job file that is gone, are no failures.
    EXPECT_TRUE(systemd.unloadDaemon(file, &error));
    EXPECT_TRUE(own.unloadDaemon(QStringLiteral("/Library/LaunchDaemons/absent.plist"), &error));

    // The order matters: systemd has to reload before it can enable a new unit, and reloads again
    // after the disabled unit's file is gone. The list also shows that the second systemd unload
    // and the one of the absent file recorded nothing.
    EXPECT_EQ(
        recordedActions(),
        (QStringList{QStringLiteral("start com.tolvane.test ") + resolvePath(QStringLiteral("/usr/bin/tool")),
                     QStringLiteral("stop com.tolvane.test"), QStringLiteral("systemctl daemon-reload"),
                     QStringLiteral("systemctl enable --now com.tolvane.test.service"),
                     QStringLiteral("systemctl disable --now com.tolvane.test.service"),
                     QStringLiteral("systemctl daemon-reload")}));

    QFile::remove(resolvePath(file));
    scoped.writeFile(file, "not a property list");
    // A file that exists but holds no job is a failure with a message, unlike the missing file in
    // the unload above.
    EXPECT_FALSE(own.loadDaemon(file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no launch job")));
}

} // namespace
