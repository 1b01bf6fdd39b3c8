// Uninstaller: removes what the installer placed, run as root by the setup bundle or the
// application. Takes no arguments but the application's file commands (FileCommands.h), and
// "--authorize", which only obtains the rights (pkexec asks as it starts) and does nothing.
// Exits 0 when every step succeeded, else 1 with the reasons on standard error (2: bad usage).
#include "FileCommands.h"
#include "LaunchJobs.h"
#include "SystemUninstall.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

using namespace OxtalInstaller;

static void say(const QString& line) {
    std::fprintf(stderr, "Uninstaller: %s\n", line.toLocal8Bit().constData());
}

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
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
    if (arguments == QStringList{QStringLiteral("--authorize")})
        return 0;
    if (isFileCommand(arguments)) {
        QString error;
        const int status = runFileCommand(arguments, askingUser(), &error);
        if (status != 0)
            say(error);
        return status;
    }
    if (!arguments.isEmpty()) {
        say(QStringLiteral("usage: Uninstaller (no arguments)"));
        return 2;
    }
    QStringList errors, warnings;
    const bool done = uninstallEverything(&errors, defaultJobBacking(), &warnings);
    for (const QString& warning : warnings)
        say(warning);
    if (done)
        return 0;
    for (const QString& error : errors)
        say(error);
    return 1;
}
