// OxtalMenusDaemon: the root service. It takes no arguments (but --help), logs to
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
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

using namespace OXT_NS;

namespace {

int terminationPipe[2] = {-1, -1};
// When SIGTERM came, on the monotonic clock: the log says how long the stop took from there.
timespec terminationAsked{};

void onTerminate(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the run loop hears the byte and stops.
    if (terminationAsked.tv_sec == 0 && terminationAsked.tv_nsec == 0)
        ::clock_gettime(CLOCK_MONOTONIC, &terminationAsked);
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

qint64 millisecondsSince(const timespec& from) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec - from.tv_sec) * 1000 + (now.tv_nsec - from.tv_nsec) / 1000000;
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

const char kUsage[] =
    "Usage: OxtalMenusDaemon [--help]\n"
    "\n"
    "The privileged service of Oxtal Menus. It serves com.tolvane.OxtalMenusDaemon2 on the system\n"
    "bus (on the session bus when OXTAL_DAEMON_BUS=session), logs to\n"
    "/Library/Logs/OxtalMenusDaemon.log below OXTAL_ROOT, and runs until it receives SIGTERM.\n"
    "It is started by the system, as root; it takes no arguments.\n"
    "\n"
    "  -h, --help  print this text and exit\n";

} // namespace

int main(int argc, char** argv) {
    // Anything on the command line is a person asking: answer before touching the bus or the log.
    if (argc > 1) {
        const std::string_view argument = argv[1];
        const bool help = argc == 2 && (argument == "--help" || argument == "-h");
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }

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
    if (terminationAsked.tv_sec != 0 || terminationAsked.tv_nsec != 0)
        DLog("Stopped %1 ms after SIGTERM", millisecondsSince(terminationAsked));
    return result;
}
