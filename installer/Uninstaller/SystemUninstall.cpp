#include "SystemUninstall.h"

#include "InstallFiles.h"
#include "InstalledLayout.h"
#include "Paths.h"
#include "Uninstallation.h"

#include <QFileInfo>

namespace OXT_NS {

bool uninstallEverything(QStringList* errors, JobBacking backing, QStringList* warnings) {
    LaunchJobs jobs(backing);
    QString error;
    if (!jobs.unloadDaemon(QLatin1String(kDaemonJob), &error))
        errors->append(error);
    // The agents clean up after their users first, then go.
    if (!postUninstallNotice(&error, warnings))
        errors->append(error);
    if (!postAgentsQuit(&error, warnings))
        errors->append(error);
    for (const QString& item : QStringList{
             QLatin1String(kSupportFolder), QLatin1String(kDaemonJob), QLatin1String(kInstallationRecord),
             QLatin1String(kAgentJob), QLatin1String(kAgentAutostartEntry),
             QLatin1String(kBusPolicyFolder) + QLatin1String(kBusPolicyName),
             QLatin1String(kBusPolicyFolder) + QLatin1String(kAgentBusPolicyName)}) {
        QString path = resolvePath(item);
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!removeItem(path, &error))
            errors->append(error);
    }
    // The application in its place is moved out by the file command that follows, which needs
    // the tools and their action: that command ends the uninstallation then.
    const QFileInfo application(resolvePath(QLatin1String(kApplicationPath)));
    if (!application.exists() && !application.isSymLink())
        finishUninstallation(errors);
    return errors->isEmpty();
}

} // namespace OXT_NS
