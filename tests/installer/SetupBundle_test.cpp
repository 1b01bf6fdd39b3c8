// The setup bundle: how it runs the tools through pkexec, what it makes of pkexec's refusals and
// of a failing tool, and that the file commands run only with rights obtained just before.

#include "SetupBundle.h"

#include "LaunchJobs.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace oxt;
using namespace oxt::test;

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";

class SetupBundleRuns : public ::testing::Test {
protected:
    ScopedHome scoped;
    QString bundle = scoped.root() + QStringLiteral("/App/SetupBundle.bundle");
    QList<QStringList> vectors;
    SetupToolRun answer{true, 0, false};
    SetupBundle setup;

    void SetUp() override {
        QDir().mkpath(bundle + QStringLiteral("/Contents"));
        QFile info(bundle + QStringLiteral("/Contents/Info.plist"));
        info.open(QIODevice::WriteOnly);
        info.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
                   "<string>412</string></dict></plist>");
        info.close();
        setup.setNeedsAdministratorRights(true);
        setup.setToolRunner([this](const QStringList& argv) {
            vectors.append(argv);
            return answer;
        });
    }
    QString tool(const char* name) const { return bundle + QStringLiteral("/Contents/Resources/") + name; }
};

TEST_F(SetupBundleRuns, InstallRunsTheInstallerWithTheVersionThenTheFileCommandsThroughIt) {
    ASSERT_EQ(setup.installWithBundle(bundle), 0);
    setup.copyFileAtPath(QStringLiteral("/home/u/Oxtal Menus.app"),
                         QStringLiteral("/Applications/Oxtal Menus.app"));
    setup.chown(QStringLiteral("/Applications/Oxtal Menus.app"), QStringLiteral("1000:1000"));
    const QString installer = tool("Installer");
    ASSERT_EQ(vectors.size(), 3);
    EXPECT_EQ(vectors.at(0), (QStringList{kPkexec, installer, QStringLiteral("412")}));
    EXPECT_EQ(vectors.at(1), (QStringList{kPkexec, installer, QStringLiteral("--copy"),
                                          QStringLiteral("/home/u/Oxtal Menus.app"),
                                          QStringLiteral("/Applications/Oxtal Menus.app")}));
    EXPECT_EQ(vectors.at(2),
              (QStringList{kPkexec, installer, QStringLiteral("--chown"),
                           QStringLiteral("/Applications/Oxtal Menus.app"), QStringLiteral("1000:1000")}));

    ASSERT_EQ(setup.uninstallWithBundle(bundle), 0);
    EXPECT_EQ(vectors.last(), (QStringList{kPkexec, tool("Uninstaller")}));
}

TEST_F(SetupBundleRuns, PkexecRefusalsMeanRightsRefusedAndNothingFollows) {
    for (const int refusal : {126, 127}) {
        vectors.clear();
        answer = {true, refusal, false};
        EXPECT_EQ(setup.installWithBundle(bundle), -1);
        EXPECT_TRUE(setup.rightsWereRefused());
        setup.copyFileAtPath(QStringLiteral("/a.app"), QStringLiteral("/Applications/Oxtal Menus.app"));
        setup.removeFile(scoped.root());
        EXPECT_EQ(vectors.size(), 1) << refusal;
    }
}

TEST_F(SetupBundleRuns, AFailingToolIsAFailureButNoRefusal) {
    for (const SetupToolRun run :
         {SetupToolRun{true, 1, false}, SetupToolRun{true, 0, true}, SetupToolRun{false, -1, false}}) {
        answer = run;
        EXPECT_EQ(setup.uninstallWithBundle(bundle), -1);
        EXPECT_FALSE(setup.rightsWereRefused());
    }
}

TEST_F(SetupBundleRuns, FileCommandsNeedTheRightsOfTheCallJustMade) {
    setup.chown(QStringLiteral("/Applications/Oxtal Menus.app"), QStringLiteral("0:0"));
    EXPECT_TRUE(vectors.isEmpty());
    ASSERT_EQ(setup.installWithBundle(bundle), 0);
    setup.destroy();
    setup.chown(QStringLiteral("/Applications/Oxtal Menus.app"), QStringLiteral("0:0"));
    EXPECT_EQ(vectors.size(), 1);
}

TEST_F(SetupBundleRuns, AnApplicationTheUserMayMoveMovesWithoutRights) {
    ASSERT_EQ(setup.uninstallWithBundle(bundle), 0);
    const QString app = scoped.home() + QStringLiteral("/Oxtal Menus.app");
    QDir().mkpath(app + QStringLiteral("/Contents"));
    QDir().mkpath(scoped.home() + QStringLiteral("/.Trash"));
    setup.moveFileAtPath(app, scoped.home() + QStringLiteral("/.Trash/Oxtal Menus (old).app"));
    EXPECT_TRUE(QFileInfo(scoped.home() + QStringLiteral("/.Trash/Oxtal Menus (old).app/Contents")).isDir());
    EXPECT_EQ(vectors.size(), 1);
}

TEST(SetupBundleRunner, BelowATestRootTheToolRunsAsTheCallerAndItsStatusComesBack) {
    const SetupToolRun run = SetupBundle::runAndWait(
        {kPkexec, QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 3")});
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_FALSE(SetupBundle::runAndWait({QStringLiteral("/nonexistent/tool")}).started);
}

TEST(SetupBundleRunner, WaitsForItsOwnChildAndLeavesTheApplicationsOthersAlone) {
    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(other.waitForStarted(kPatientWaitMs));
    const SetupToolRun run =
        SetupBundle::runAndWait({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 4")});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished(kPatientWaitMs);
}

TEST(SetupBundlePlugIn, ItsEntryMakesOnlyTheSetupBundleClass) {
    QLibrary library(QStringLiteral(OXT_SETUP_BUNDLE_LIBRARY));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    const auto create = reinterpret_cast<SetupBundleInstanceFunction>(library.resolve(kSetupBundleEntry));
    ASSERT_NE(create, nullptr);
    std::unique_ptr<SetupBundlePrincipal> made(create("SetupBundle"));
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(create("Installer"), nullptr);
}

} // namespace
