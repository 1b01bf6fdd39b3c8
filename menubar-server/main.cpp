// menubar-server [--snapshot DIR] [--defaults] [EXTRA ...]
//
// Starts the menu bar with the extras of its list and the EXTRA bundles named here (paths as
// the system names them; for this run only). --defaults loads the named extras only when the
// list names no installed extra. --snapshot DIR runs headless: it lets the extras run a few
// seconds, writes DIR/bar.png and DIR/WORD.png, opens each menu for a few seconds more to write
// DIR/WORD-menu.png, and exits.

#include "MenuBarServer.h"
#include "PlatformNotes.h"
#include "SystemLog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace OXT_NS;

namespace {

// Long enough for the bar's collectors to have a few samples.
constexpr int kSnapshotDelayMs = 3000;
// An open menu's first answers from the daemon come a second or two after it opens.
constexpr int kMenuOpenMs = 2500;

// An exception that escapes an extra's handler is logged, and the server and the other extras
// go on, as the desktop's own server does.
class ServerApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            NSLog(QStringLiteral("menubar-server: uncaught exception: %1")
                      .arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            NSLog(QStringLiteral("menubar-server: uncaught exception"));
        }
        return false;
    }
};

// The bar's flushes are small: an extra's graph or figures, a few thousand bytes at a time. On an
// X display Qt puts a window's pixels through shared memory unless told not to, and then waits
// for the X server before every paint that follows a flush (a round trip that wakes a thread of
// ours and the X server once more); a plain image put of that size costs both sides less. Told
// for this process alone: the variable is gone again once the application has connected to the
// display, so the programs the extras open see the environment as the user left it.
constexpr char kNoSharedMemoryPuts[] = "QT_XCB_NO_MITSHM";

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    // Pictures need no display, and never flash a window on one.
    useHeadlessPlatformWhenNeeded(argc, argv);
    dropPlatformNotes();

    const bool plainPuts = !qEnvironmentVariableIsSet(kNoSharedMemoryPuts);
    if (plainPuts)
        qputenv(kNoSharedMemoryPuts, "1");
    ServerApplication app(argc, argv);
    if (plainPuts)
        qunsetenv(kNoSharedMemoryPuts);
    app.setApplicationName(QStringLiteral("menubar-server"));
    app.setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The menu bar that hosts the Oxtal Menus extras."));
    parser.addHelpOption();
    const QCommandLineOption snapshotOption(
        QStringLiteral("snapshot"),
        QStringLiteral("Write pictures of the bar and its menus to <dir>, then quit."),
        QStringLiteral("dir"));
    const QCommandLineOption defaultsOption(
        QStringLiteral("defaults"),
        QStringLiteral("Load the named extras only when the list names no installed extra."));
    parser.addOption(snapshotOption);
    parser.addOption(defaultsOption);
    parser.addPositionalArgument(QStringLiteral("extra"),
                                 QStringLiteral("Extra bundles to load for this run."),
                                 QStringLiteral("[extra...]"));
    parser.process(app);

    MenuBarServer server(!parser.isSet(snapshotOption));
    // Pictures need no bus name: a snapshot runs beside a live menu bar.
    if (!parser.isSet(snapshotOption)) {
        switch (server.registerOnBus()) {
        case MenuBarServer::BusRegistration::Registered:
            break;
        case MenuBarServer::BusRegistration::NoBus:
            std::fprintf(stderr,
                         "menubar-server: no session bus; extras cannot be added or removed while it runs\n");
            break;
        case MenuBarServer::BusRegistration::NameTaken:
            std::fprintf(stderr, "menubar-server: another menu-bar server is running\n");
            return 1;
        }
    }
    server.bar()->show();

    if (pipe(signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    server.start(parser.positionalArguments(), parser.isSet(defaultsOption));

    int status = 0;
    if (parser.isSet(snapshotOption)) {
        const QString folder = parser.value(snapshotOption);
        QTimer::singleShot(kSnapshotDelayMs, &app, [&] {
            bool ok = false;
            const QStringList written = server.writeSnapshots(folder, &ok, kMenuOpenMs);
            for (const QString& path : written)
                std::printf("%s\n", qPrintable(path));
            std::fflush(stdout);
            status = ok ? 0 : 1;
            QCoreApplication::quit();
        });
    }
    const int loop = app.exec();
    server.unloadAll();
    return status ? status : loop;
}
