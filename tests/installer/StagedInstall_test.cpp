// The installer and uninstaller as the build stages them in the setup bundle, with the items the
// build put beside them, against a test's own root: every item that was built is placed, and an
// item that is not there yet is the only thing the installer complains of.

#include "InstallerFixture.h"
#include "LaunchJobs.h"
#include "PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

TEST(StagedSetupBundle, InstallsEveryBuiltItemAndUninstallsThemAgain) {
    ScopedHome scoped;
    const QDir resources = QFileInfo(QStringLiteral(OXT_INSTALLER_TOOL)).absoluteDir();
    ASSERT_TRUE(resources.absolutePath().endsWith(QStringLiteral(
        "/Applications/Oxtal Menus.app/Contents/Resources/SetupBundle.bundle/Contents/Resources")))
        << resources.absolutePath().toStdString();
    QStringList missing;
    for (const LayoutRow& row : installedLayout())
        for (const QString& item : row.items)
            if (!QFileInfo::exists(resources.filePath(item)))
                missing << item;

    const ToolRun run = runTool(QStringLiteral(OXT_INSTALLER_TOOL), {QStringLiteral("400")});
    if (missing.isEmpty()) {
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
    } else {
        EXPECT_NE(run.exitCode, 0);
        const QStringList reasons = run.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& reason : reasons)
            EXPECT_TRUE(std::any_of(missing.begin(), missing.end(),
                                    [&](const QString& item) { return reason.contains(item); }))
                << "not about a missing item: " << reason.toStdString();
        for (const QString& item : missing)
            EXPECT_TRUE(run.errors.contains(item)) << item.toStdString();
    }
    for (const LayoutRow& row : installedLayout())
        for (const QString& item : row.items)
            if (!missing.contains(item)) {
                EXPECT_TRUE(QFileInfo::exists(installed(row.destination + item))) << item.toStdString();
            }

    const ToolRun uninstall = runTool(QStringLiteral(OXT_UNINSTALLER_TOOL), {});
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.errors.toStdString();
    for (const char* gone :
         {kSupportFolder, kDaemonJob, kInstallationRecord, kAgentJob, kAgentAutostartEntry})
        EXPECT_FALSE(QFileInfo::exists(installed(QLatin1String(gone)))) << gone;
}
