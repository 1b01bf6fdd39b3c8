/*
 * Carries out an installation by turning each step into a call on the file, job or bus helpers.
 * installWithVersion sets the order: clear away the earlier product, make the folders, unload the
 * daemon, copy, set owners, start again and record the version last. A failed step adds its text
 * to _errors and the run goes on, so one run can report several failures.
 */
#include "AuthenticatedInstaller.h"

#include "InstallFiles.h"
#include "InstalledLayout.h"
#include "Paths.h"
#include "PropertyList.h"
#include "Uninstallation.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace OXT_NS {

AuthenticatedInstaller::AuthenticatedInstaller(QString sourceFolder, JobBacking backing)
    : _sourceFolder(std::move(sourceFolder)), _jobs(backing) {}

// Returns false so that a step can end in "ok || fail(error)".
bool AuthenticatedInstaller::fail(const QString& error) {
    _errors.append(error);
    return false;
}

// "4.0.1-b2" matches; an empty text and "4.0 b2", for its space, do not. installWithVersion does
// not call this, so the check belongs before it.
bool AuthenticatedInstaller::isValidVersion(const QString& version) {
    static const QRegularExpression kVersion(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return kVersion.match(version).hasMatch();
}

bool AuthenticatedInstaller::killProcess(const QString& name) {
    // Any name but the agent's leads to unloading the daemon.
    QString error;
    // Agents run in the users' sessions and are asked over the bus; the daemon is the job's.
    const bool ok = name == QLatin1String("OxtalMenusAgent")
                        ? postAgentsQuit(&error)
                        : _jobs.unloadDaemon(QLatin1String(kDaemonJob), &error);
    return ok || fail(error);
}

bool AuthenticatedInstaller::chmod(const QString& path, mode_t mode) {
    QString error;
    return changeMode(resolvePath(path), mode, &error) || fail(error);
}

bool AuthenticatedInstaller::chownRoot(const QString& path) {
    QString error;
    return changeOwner(resolvePath(path), 0, 0, true, &error) || fail(error);
}

bool AuthenticatedInstaller::copyFile(const QString& name, const QString& destinationFolder) {
    const QString destination = resolvePath(destinationFolder + name);
    QString error;
    // The folder must end in "/", as the name is simply appended. The quarantine mark is taken off
    // only after a whole copy; if that fails, the new item stays in place but the step counts as
    // failed.
    return (copyItem(_sourceFolder + QLatin1Char('/') + name, destination, &error) &&
            releaseFromQuarantine(destination, &error)) ||
           fail(error);
}

bool AuthenticatedInstaller::loadDaemon(const QString& jobFile) {
    // The job file is handed on as a system name, not resolved here as the paths of the file steps
    // are.
    QString error;
    return _jobs.loadDaemon(jobFile, &error) || fail(error);
}

bool AuthenticatedInstaller::unloadDaemon(const QString& jobFile) {
    QString error;
    return _jobs.unloadDaemon(jobFile, &error) || fail(error);
}

bool AuthenticatedInstaller::createDirectory(const QString& path) {
    QString error;
    // Only folders that were missing land in _madeFolders, which keeps those already present out
    // of the uninstallation's list.
    return createFolder(resolvePath(path), &error, &_madeFolders) || fail(error);
}

bool AuthenticatedInstaller::removeFile(const QString& path) {
    QString error;
    return removeItem(resolvePath(path), &error) || fail(error);
}

QString AuthenticatedInstaller::autostartEntryText(const QString& program) {
    // Quoted as the Exec key wants it, then escaped as any string value of the entry.
    QString quoted;
    // A "$" becomes "\$" here and "\\$" after the doubling below. A "%" becomes "%%", because a
    // single one would start a field code in Exec.
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // Must follow the loop, so that the backslashes added there are doubled too: one backslash in
    // the path ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Oxtal Menus Agent\nExec=\"%1\"\n"
                          "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n")
        .arg(quoted);
}

bool AuthenticatedInstaller::writeAgentAutostartEntry() {
    const QString path = resolvePath(QLatin1String(kAgentAutostartEntry));
    QString error;
    return writeFileInPlace(path, autostartEntryText(resolvePath(QLatin1String(kAgentProgram))).toUtf8(),
                            0644, &error) ||
           fail(error);
}

bool AuthenticatedInstaller::recordVersion(const QString& version) {
    const QString path = resolvePath(QLatin1String(kInstallationRecord));
    QVariantMap record;
    // Starting from the existing record keeps its other keys; only "version" is replaced.
    if (QFileInfo::exists(path))
        record = readPropertyListDictionary(path);
    record.insert(QStringLiteral("version"), version);
    QString error;
    return writeFileInPlace(path, propertyListData(record), 0644, &error) || fail(error);
}

bool AuthenticatedInstaller::installWithVersion(const QString& version) {
    _errors.clear();
    _madeFolders.clear();
    // The earlier job is unloaded while its file is still there. The results of these steps are
    // not tested one by one, as failures gather in _errors.
    unloadDaemon(QLatin1String(kEarlierDaemonJob));
    removeFile(QLatin1String(kEarlierDaemonJob));
    removeFile(QLatin1String(kEarlierRecord));
    removeFile(QLatin1String(kEarlierAgentJob));

    for (const char* folder :
         {"/Library/Application Support/", "/Library/LaunchDaemons/", "/Library/LaunchAgents/",
          "/Library/Preferences/", kSupportFolder, kExtrasFolder, kBusPolicyFolder,
          kAuthorizationPolicyFolder, "/etc/xdg/autostart/", kToolsFolder})
        createDirectory(QLatin1String(folder));

    // The old daemon is stopped before its program and job file are replaced.
    unloadDaemon(QLatin1String(kDaemonJob));

    for (const LayoutRow& row : installedLayout())
        for (const QString& item : row.items)
            copyFile(item, row.destination);
    writeAgentAutostartEntry();

    // Root's own copies in folders of root's: what root runs or reads cannot be changed by a user.
    for (const QString& owned :
         QStringList{QLatin1String(kAgentJob), QLatin1String(kDaemonJob), QLatin1String(kDaemonProgram),
                     QLatin1String(kBusPolicyFolder) + QLatin1String(kBusPolicyName),
                     QLatin1String(kBusPolicyFolder) + QLatin1String(kAgentBusPolicyName),
                     QLatin1String(kAuthorizationPolicyFolder) + QLatin1String(kAuthorizationPolicyName),
                     QLatin1String(kAgentAutostartEntry), QLatin1String(kToolsFolder).chopped(1)})
        chownRoot(owned);
    // The copy left the job file at mode 755; this takes away the access of others. Owner and mode
    // are set before the job is loaded below.
    chmod(QLatin1String(kDaemonJob), 0750);

    // Asked only after the copying, so that an agent started from here on finds the new program.
    killProcess(QStringLiteral("OxtalMenusAgent"));
    loadDaemon(QLatin1String(kDaemonJob));
    QString error;
    // Noted even when steps have failed, so that a later uninstallation still knows the folders
    // this run made. A failure here also keeps the version from being recorded.
    if (!noteMadeFolders(_madeFolders, &error))
        fail(error);

    // An existing record then keeps its old version, and this text closes the list of errors.
    if (!_errors.isEmpty())
        return fail(QStringLiteral("the version was not recorded"));
    return recordVersion(version);
}

} // namespace OXT_NS
