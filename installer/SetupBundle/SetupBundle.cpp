#include "SetupBundle.h"

#include "InstallFiles.h"
#include "InstalledLayout.h"
#include "LaunchJobs.h"
#include "Paths.h"
#include "PropertyList.h"
#include "SystemLog.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace OXT_NS {

namespace {
constexpr const char* kPkexec = "/usr/bin/pkexec";

QString bundleVersion(const QString& bundlePath) {
    return readPropertyListDictionary(bundlePath + QStringLiteral("/Contents/Info.plist"))
        .value(QStringLiteral("CFBundleVersion"))
        .toString();
}

QString bundleTool(const QString& bundlePath, const QString& name) {
    return bundlePath + QStringLiteral("/Contents/Resources/") + name;
}

// The installed copy of a tool, in root's folder, which the action names; the setup bundle's own
// (in the user's application bundle) only while none is installed, and then pkexec asks each time.
QString installedOrBundleTool(const QString& bundlePath, const QString& name) {
    const QString installed = resolvePath(QLatin1String(kToolsFolder)) + name;
    return QFileInfo(installed).isFile() ? installed : bundleTool(bundlePath, name);
}
} // namespace

SetupBundle::SetupBundle() : _runner(&SetupBundle::runAndWait), _throughPkexec(::geteuid() != 0) {}

SetupToolRun SetupBundle::runAndWait(const QStringList& argv) {
    QStringList command = argv;
    if (isRecordingActions() && command.value(0) == QLatin1String(kPkexec))
        command.removeFirst();
    SetupToolRun run;
    if (command.isEmpty())
        return run;
    // QProcess waits for its own child only, never for another child of the application.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(-1))
        return run;
    run.started = true;
    process.waitForFinished(-1);
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    return run;
}

bool SetupBundle::getAuthorization() {
    // pkexec asks as the tool starts; root needs no asking.
    _auth = _throughPkexec ? Rights::Asked : Rights::Held;
    _refused = false;
    return true;
}

bool SetupBundle::executeWithPrivilegesAndWait(const QString& tool, const QStringList& arguments) {
    if (_auth == Rights::None)
        return false;
    const bool throughPkexec = _throughPkexec;
    QStringList argv = QStringList{tool} + arguments;
    if (throughPkexec)
        argv.prepend(QLatin1String(kPkexec));
    const SetupToolRun run = _runner(argv);
    if (!run.started) {
        NSLog(QStringLiteral("didnt get auth"));
        return false;
    }
    if (throughPkexec && !run.crashed && (run.exitCode == 126 || run.exitCode == 127)) {
        _auth = Rights::None;
        _refused = true;
        return false;
    }
    _auth = Rights::Held;
    if (run.crashed || run.exitCode != 0) {
        NSLog(QStringLiteral("pid issue"));
        return false;
    }
    return true;
}

int SetupBundle::installWithBundle(const QString& bundlePath) {
    _bundle = bundlePath;
    // The installation is the setup bundle's: it carries what it places. The file commands after
    // it run through the tool it installed.
    _tool = bundleTool(bundlePath, QStringLiteral("Installer"));
    if (!getAuthorization())
        return -1;
    const bool ran = executeWithPrivilegesAndWait(_tool, {bundleVersion(bundlePath)});
    _tool = installedOrBundleTool(bundlePath, QStringLiteral("Installer"));
    return ran ? 0 : -1;
}

int SetupBundle::uninstallWithBundle(const QString& bundlePath) {
    _tool = installedOrBundleTool(bundlePath, QStringLiteral("Uninstaller"));
    if (!getAuthorization())
        return -1;
    return executeWithPrivilegesAndWait(_tool, {}) ? 0 : -1;
}

int SetupBundle::authorizeWithBundle(const QString& bundlePath) {
    _tool = installedOrBundleTool(bundlePath, QStringLiteral("Uninstaller"));
    if (!getAuthorization())
        return -1;
    return executeWithPrivilegesAndWait(_tool, {QStringLiteral("--authorize")}) ? 0 : -1;
}

void SetupBundle::destroy() {
    _auth = Rights::None;
}

bool SetupBundle::runPrivileged(const QStringList& arguments) {
    // Only with the rights of the install or uninstall just made.
    if (_auth != Rights::Held || _tool.isEmpty())
        return false;
    return executeWithPrivilegesAndWait(_tool, arguments);
}

void SetupBundle::copyFileAtPath(const QString& source, const QString& destination) {
    // The tool removes the old copy first and releases and opens up the new one.
    runPrivileged({QStringLiteral("--copy"), source, destination});
}

void SetupBundle::chown(const QString& path, const QString& owner) {
    runPrivileged({QStringLiteral("--chown"), path, owner});
}

void SetupBundle::moveFileAtPath(const QString& source, const QString& destination) {
    // An application the user may move needs no rights. Below a test root, the folders there
    // stand for root's, whoever runs the test.
    const QString folder = QFileInfo(source).absolutePath();
    const bool usersOwn = isRecordingActions()
                              ? !(folder + QLatin1Char('/')).startsWith(resolvePath(QStringLiteral("/")))
                              : QFileInfo(folder).isWritable();
    if (usersOwn) {
        QString error;
        if (!moveItem(source, destination, &error))
            NSLog(error);
        return;
    }
    runPrivileged({QStringLiteral("--move"), source, destination});
}

void SetupBundle::chmod(const QString& path, const QString& mode) {
    runPrivileged({QStringLiteral("--chmod"), mode, path});
}

void SetupBundle::removeFile(const QString& path) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        runPrivileged({QStringLiteral("--remove"), path});
}

} // namespace OXT_NS
