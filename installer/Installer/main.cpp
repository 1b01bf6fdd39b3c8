// Installer: places the system's components, run as root by the setup bundle.
//   Installer VERSION       installs from the folder holding this program, recording VERSION
//   Installer --copy ...    one of the application's file commands (FileCommands.h)
// Exits 0 when every step succeeded, else 1 with the reasons on standard error (2: bad usage).
#include "AuthenticatedInstaller.h"
#include "FileCommands.h"
#include "InstallFiles.h"
#include "InstalledLayout.h"
#include "LaunchJobs.h"
#include "Paths.h"

#include <QDir>

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

using namespace OxtalInstaller;

static void say(const QString& line) {
    std::fprintf(stderr, "Installer: %s\n", line.toLocal8Bit().constData());
}

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    // Below a test root the tool runs as its caller and records what only root may do.
    if (!isRecordingActions()) {
        if (::geteuid() != 0) {
            say(QStringLiteral("must be run as root"));
            return 1;
        }
        if (::setgid(0) != 0 || ::setuid(0) != 0) {
            say(QStringLiteral("cannot become root"));
            return 1;
        }
    }
    if (isFileCommand(arguments)) {
        QString error;
        const int status = runFileCommand(arguments, askingUser(), &error);
        if (status != 0)
            say(error);
        return status;
    }
    if (arguments.size() != 1 || !AuthenticatedInstaller::isValidVersion(arguments.first())) {
        say(QStringLiteral("usage: Installer VERSION (letters, digits, \".\", \"-\" or \"_\")"));
        return 2;
    }
    // The installed copy (which the action lets run with the rights an administrator gave a few
    // minutes ago) only runs file commands: an installation places what its own setup bundle carries.
    if (QDir::cleanPath(runningProgramFolder()) ==
        QDir::cleanPath(resolvePath(QLatin1String(kToolsFolder)))) {
        say(QStringLiteral("the installed tool does not install; run the setup bundle's"));
        return 2;
    }
    AuthenticatedInstaller installer(runningProgramFolder());
    if (installer.installWithVersion(arguments.first()))
        return 0;
    for (const QString& error : installer.errors())
        say(error);
    return 1;
}
