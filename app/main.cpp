// OxtalMenus: the preferences application.
//   OxtalMenus [--snapshot DIR]
// Its log is "~/Library/Logs/OxtalMenus.log". --snapshot DIR writes pictures of the window (one
// per section, the overlay, the help popover, the about window) into DIR and quits, without
// touching the user's settings; it needs no display.

#include "AppDelegate.h"
#include "Controller.h"
#include "DLog.h"
#include "OverlayController.h"
#include "Paths.h"
#include "PlatformNotes.h"
#include "Snapshot.h"
#include "WindowedUpdateChecker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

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
    if (!snapshot)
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

    Oxtal_MenusAppDelegate delegate;
    if (parser.isSet(snapshotOption)) {
        // The window as it is built, without the running phase: no question, no setting changed.
        delegate.controller()->setup();
        OverlayController::sharedOverlayController()->setParentWindow(delegate.window());
        delegate.applicationWillFinishLaunching();
        delegate.controller()->selectItem(delegate.controller()->sourceListeItems().front());
        bool ok = false;
        const QStringList files = writeSnapshots(&delegate, parser.value(snapshotOption), &ok);
        for (const QString& file : files)
            std::printf("%s\n", qPrintable(file));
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
