// OxtalMenusDaemon: the root service. It takes no arguments, logs to
// "/Library/Logs/OxtalMenusDaemon.log" and runs until SIGTERM.

#include "DLog.h"
#include "OxtalLocalDaemon.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace OXT_NS;

namespace {

int terminationPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the run loop hears the byte and stops.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

// Appends standard output to the log file. When the file cannot be opened, output stays
// where it was rather than being lost.
void logToFile() {
    const QString path = resolvePath(QStringLiteral("/Library/Logs/OxtalMenusDaemon.log"));
    makeParentFolder(path);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        DLog("cannot open the log %1", path);
        return;
    }
    std::fflush(stdout);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    QSocketNotifier terminated(terminationPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminated, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    logToFile();

    OxtalLocalDaemon::sharedController();
    const int result = app.exec();
    OxtalLocalDaemon::resetSharedController();
    return result;
}
