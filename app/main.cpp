// OxtalMenus: the preferences application.
//   OxtalMenus [--snapshot DIR]
// Its log is "~/Library/Logs/OxtalMenus.log". --snapshot DIR writes pictures of the window (see
// Snapshot.h) into DIR, prints their paths and quits, without changing the user's settings; it
// needs no display.

#include "AppDelegate.h"
#include "DLog.h"
#include "OXTPreferences.h"
#include "Paths.h"
#include "PlatformNotes.h"
#include "Snapshot.h"
#include "WindowedUpdateChecker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace OXT_NS;

namespace {

// Every debug line of the process goes to the application's log, appended.
void openLog() {
    const QString path = resolvePath(QStringLiteral("~/Library/Logs/OxtalMenus.log"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!std::freopen(QFile::encodeName(path).constData(), "a", stdout))
        std::fprintf(stderr, "OxtalMenus: cannot open its log %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv) {
    bool snapshot = false;
    for (int i = 1; i < argc; ++i)
        snapshot = snapshot || QByteArray(argv[i]) == "--snapshot";
    useHeadlessPlatformWhenNeeded(argc, argv);
    // The pictures' paths go to the standard output the program was given; every debug line
    // goes to the log, as in any run.
    std::FILE* paths = nullptr;
    if (snapshot) {
        const int given = dup(STDOUT_FILENO);
        paths = given >= 0 ? fdopen(given, "w") : nullptr;
    }
    openLog();
    dropPlatformNotes();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oxtal Menus"));
    QApplication::setOrganizationDomain(QStringLiteral("tolvane.com"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Oxtal Menus preferences."));
    parser.addHelpOption();
    const QCommandLineOption snapshotOption(
        QStringLiteral("snapshot"), QStringLiteral("Write pictures of the window to <dir>, then quit."),
        QStringLiteral("dir"));
    parser.addOption(snapshotOption);
    parser.process(app);

    // The pictures read the user's settings and write none: what the window stores as it is built
    // (the startup volume, the model's sensors, the first fan speed sets) stays in memory.
    if (parser.isSet(snapshotOption))
        OXTPreferences::setSharedPrefs(std::make_unique<OXTPreferences>(OXTPreferences::Storage::InMemory));
    Oxtal_MenusAppDelegate delegate;
    if (parser.isSet(snapshotOption)) {
        buildWindowForPictures(&delegate);
        bool ok = false;
        const QStringList files = writeSnapshots(&delegate, parser.value(snapshotOption), &ok);
        if (paths) {
            for (const QString& file : files)
                std::fprintf(paths, "%s\n", qPrintable(file));
            std::fclose(paths);
        }
        return ok ? 0 : 1;
    }
    delegate.launch();
    delegate.window()->show();
    delegate.window()->activateWindow();
    const int result = app.exec();
    // Its windows go while the application object is still there.
    WindowedUpdateChecker::setSharedUpdateChecker(nullptr);
    return result;
}
