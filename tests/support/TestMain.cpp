// The main of every test program: private home and root folders, an offscreen Qt application,
// then either a registered child program or the tests.

#include "PlatformNotes.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Each test program talks on a session bus of its own, so that programs running side by side
// never hear each other's notifications or take each other's names. The bus daemon ends with
// the program (it is told so by the kernel when its parent goes, however the parent ends); the
// program's children (the menu-bar server, the daemon, child programs) inherit the address.
bool startOwnSessionBus() {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        char printAddress[32];
        std::snprintf(printAddress, sizeof printAddress, "--print-address=%d", fds[1]);
        execl(OXT_PRIVATE_BUS_DAEMON, OXT_PRIVATE_BUS_DAEMON, "--session", "--nofork", printAddress,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string address;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        address += c;
    close(fds[0]);
    if (address.empty())
        return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

bool listingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    oxt::test::passSanitizerOptions();
    QTemporaryDir scratch;
    qputenv("HOME", (scratch.path() + QStringLiteral("/home")).toLocal8Bit());
    qputenv("OXTAL_ROOT", (scratch.path() + QStringLiteral("/root")).toLocal8Bit());
    // A runtime folder of the run's own where the machine gives none (Qt would note its fallback).
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = scratch.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    oxt::dropPlatformNotes();
    // Tests and their children always use a fixed language, whatever the machine's.
    qputenv("LANG", "en_US.UTF-8");
    // No test asks the router or an outside echo service, however it is started; tests that
    // exercise the lookups point them at servers of their own on 127.0.0.1.
    qputenv("OXTAL_NETWORK_LOOKUPS", "off");

    // A child program stays on its parent's bus.
    const bool isChild = argc >= 2 && std::strcmp(argv[1], "--oxt-child") == 0;
    if (!isChild && !listingOnly(argc, argv) && !startOwnSessionBus())
        std::fprintf(stderr, "TestMain: no bus of its own; the tests use the session bus they were given\n");

    QApplication app(argc, argv);
    const int child = oxt::test::runChildIfAsked(argc, argv);
    if (child >= 0)
        return child;

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
