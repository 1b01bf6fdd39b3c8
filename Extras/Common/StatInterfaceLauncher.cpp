/*
 * Turns a tag into a program to start and an icon to show, both from one fixed table. launchTag
 * asks launcherCommandForTag, which searches PATH anew on each call, so a program installed or
 * removed meanwhile counts at the next call; an icon engine instead keeps the first icon it finds.
 * The preferences tag skips the search for a path of its own, and the calendar tag adds a last
 * resort after it.
 */
#include "StatInterfaceLauncher.h"

#include "CalendarStore.h"
#include "DLog.h"
#include "OXTPreferences.h"
#include "Paths.h"
#include "TLVImage.h"

#include <QFileInfo>
#include <QIconEngine>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

namespace OXT_NS {

namespace {

const QString kPreferencesApplication = QStringLiteral("/Applications/Oxtal Menus.app");
// The program inside the application bundle.
const QString kPreferencesProgram = QStringLiteral("/Contents/MacOS/OxtalMenus");
constexpr int kPreferencesTag = 4;
// Without a calendar application the calendar folder is opened with the desktop's default.
const QString kCalendarFolderOpener = QStringLiteral("xdg-open");

// A launcher's icon, looked up in the desktop's icon theme (else our own image) the first time
// anything asks for it: the lookup reads folder after folder of the theme, and the buttons are
// made with the menus as the extras load, long before one is shown.
class ThemeIconEngine : public QIconEngine {
public:
    ThemeIconEngine(QStringList names, QString own) : _names(std::move(names)), _own(std::move(own)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        found().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return found().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return found().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return found().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return found().availableSizes(mode, state);
    }
    QString iconName() override { return found().name(); }
    // This question runs the lookup too: only its result tells whether neither the theme nor our
    // own image gave anything.
    bool isNull() override { return found().isNull(); }
    QString key() const override { return QStringLiteral("OXTThemeIconEngine"); }
    // A copy takes along an icon already found; one made before the first lookup searches for
    // itself.
    QIconEngine* clone() const override { return new ThemeIconEngine(*this); }

private:
    // The first of the names the theme has, else our own image.
    const QIcon& found() {
        // The optional records that the search was made, not that it succeeded: a null icon is
        // kept as well, so a fruitless search is not repeated at each paint.
        if (!_found)
            _found = lookUp();
        return *_found;
    }
    QIcon lookUp() const {
        // For tag 1 this tries utilities-system-monitor, then org.gnome.SystemMonitor, and only
        // then launcher-system-monitor.tiff.
        for (const QString& name : _names) {
            QIcon icon = QIcon::fromTheme(name);
            if (!icon.isNull())
                return icon;
        }
        const QImage own = imageNamed(_own);
        return own.isNull() ? QIcon() : QIcon(QPixmap::fromImage(own));
    }

    QStringList _names;
    QString _own;
    std::optional<QIcon> _found;
};

LauncherCommand command(const char* program, QStringList arguments = {}) {
    return LauncherCommand{QString::fromLatin1(program), std::move(arguments)};
}

// Candidates and icon names are tried in the order written, so moving one can change what gets
// started or shown. Each tag must occur once, since targetForTag stops at the first match. The
// arguments belong to their program: tag 7 opens gnome-control-center with network, but
// nm-connection-editor with none.
QList<LauncherTarget> makeTargets() {
    return {
        {1,
         QStringLiteral("Activity Monitor"),
         {command("gnome-system-monitor"), command("plasma-systemmonitor"), command("ksysguard"),
          command("mate-system-monitor"), command("xfce4-taskmanager"), command("lxtask")},
         {QStringLiteral("utilities-system-monitor"), QStringLiteral("org.gnome.SystemMonitor")},
         QStringLiteral("launcher-system-monitor.tiff")},
        {2,
         QStringLiteral("Console"),
         {command("gnome-logs"), command("ksystemlog"), command("mate-system-log")},
         {QStringLiteral("utilities-log-viewer"), QStringLiteral("org.gnome.Logs")},
         QStringLiteral("launcher-log-viewer.tiff")},
        {3,
         QStringLiteral("Terminal"),
         {command("x-terminal-emulator"), command("gnome-terminal"), command("konsole"),
          command("xfce4-terminal"), command("mate-terminal"), command("lxterminal"), command("xterm")},
         {QStringLiteral("utilities-terminal")},
         QStringLiteral("launcher-terminal.tiff")},
        {kPreferencesTag,
         QStringLiteral("Oxtal Menus"),
         {}, // preferencesApplicationPath()
         {QStringLiteral("preferences-system")},
         QStringLiteral("launcher-preferences.tiff")},
        {5,
         QStringLiteral("Disk Utility"),
         {command("gnome-disks"), command("partitionmanager")},
         {QStringLiteral("gnome-disks"), QStringLiteral("drive-harddisk")},
         QStringLiteral("launcher-disk-utility.tiff")},
        {6,
         QStringLiteral("Network Utility"),
         {command("gnome-nettool")},
         {QStringLiteral("gnome-nettool"), QStringLiteral("network-workgroup")},
         QStringLiteral("launcher-network-utility.tiff")},
        {7,
         QStringLiteral("the Network preference pane"),
         {command("gnome-control-center", {QStringLiteral("network")}),
          command("systemsettings", {QStringLiteral("kcm_networkmanagement")}),
          command("nm-connection-editor")},
         {QStringLiteral("preferences-system-network"), QStringLiteral("network-wired")},
         QStringLiteral("launcher-network-settings.tiff")},
        // The system offers System Information, else System Profiler: the same choice in order.
        {8,
         QStringLiteral("System Information"),
         {command("hardinfo2"), command("hardinfo"), command("kinfocenter")},
         {QStringLiteral("computer"), QStringLiteral("hardinfo")},
         QStringLiteral("launcher-system-information.tiff")},
        {9,
         QStringLiteral("the Energy Saver preference pane"),
         {command("gnome-control-center", {QStringLiteral("power")}),
          command("systemsettings", {QStringLiteral("kcm_powerdevilprofilesconfig")}),
          command("xfce4-power-manager-settings"), command("mate-power-preferences")},
         {QStringLiteral("preferences-system-power"), QStringLiteral("battery")},
         QStringLiteral("launcher-power-settings.tiff")},
        // Then the calendar folder through xdg-open (calendarFolderCommand).
        {kCalendarLauncherTag,
         QStringLiteral("iCal"),
         {command("gnome-calendar"), command("korganizer"),
          command("evolution", {QStringLiteral("--component=calendar")})},
         {QStringLiteral("x-office-calendar"), QStringLiteral("org.gnome.Calendar")},
         QStringLiteral("launcher-calendar.tiff")},
    };
}

// The pointer leads into the static list, which is handed out as const and lives until the program
// ends, so callers may use it without copying. Null means an unknown tag, such as the 0 of a
// button not yet set.
const LauncherTarget* targetForTag(int tag) {
    for (const LauncherTarget& target : launcherTargets()) {
        if (target.tag == tag)
            return &target;
    }
    return nullptr;
}

} // namespace

const QList<LauncherTarget>& launcherTargets() {
    static const QList<LauncherTarget> targets = makeTargets();
    return targets;
}

QString calendarFolderPath() {
    // Asked for at each call rather than kept; a missing or empty preference falls back to the
    // store's default folder.
    const QString chosen =
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("CalendarFolder")).toString();
    return resolvePath(chosen.isEmpty() ? CalCalendarStore::defaultFolder() : chosen);
}

QString preferencesApplicationPath() {
    return kPreferencesApplication;
}

std::optional<LauncherCommand> launcherCommandForTag(int tag) {
    const LauncherTarget* target = targetForTag(tag);
    if (!target)
        return std::nullopt;
    // Has to come before the loop: this tag's candidate list is empty, so the search alone would
    // find nothing.
    if (tag == kPreferencesTag) {
        const QFileInfo program(resolvePath(kPreferencesApplication) + kPreferencesProgram);
        // A directory can carry the execute permission too, hence the test for a file.
        if (program.isFile() && program.isExecutable())
            return LauncherCommand{program.absoluteFilePath(), {}};
        return std::nullopt;
    }
    // findExecutable returns a full path, or an empty string when PATH has no such program. With
    // gnome-control-center absent and systemsettings present, tag 7 gives the full path of
    // systemsettings and the argument kcm_networkmanagement.
    for (const LauncherCommand& candidate : target->candidates) {
        const QString found = QStandardPaths::findExecutable(candidate.program);
        if (!found.isEmpty())
            return LauncherCommand{found, candidate.arguments};
    }
    // Reached only when no calendar program was found; the folder becomes the opener's single
    // argument.
    if (tag == kCalendarLauncherTag) {
        const QString opener = QStandardPaths::findExecutable(kCalendarFolderOpener);
        if (!opener.isEmpty())
            return LauncherCommand{opener, {calendarFolderPath()}};
    }
    return std::nullopt;
}

QIcon launcherIconForTag(int tag) {
    const LauncherTarget* target = targetForTag(tag);
    if (!target)
        return QIcon();
    // QIcon takes ownership of the engine. Nothing is searched here; the engine only receives the
    // names and the image's file name.
    return QIcon(new ThemeIconEngine(target->iconNames, target->ownIcon));
}

bool launchTag(int tag) {
    // Looked up again instead of relying on the button's enabled state, which dates from setTag: a
    // tool removed since then ends here with a log line.
    const std::optional<LauncherCommand> found = launcherCommandForTag(tag);
    if (!found) {
        if (const LauncherTarget* target = targetForTag(tag))
            DLog(QStringLiteral("Nothing installed stands in for %1").arg(target->standsFor));
        return false;
    }
    // Never through a shell: the program and its arguments as they stand.
    if (!QProcess::startDetached(found->program, found->arguments)) {
        DLog(QStringLiteral("Could not start %1").arg(found->program));
        return false;
    }
    // The tool started detached, so it can outlive this program; how it fares afterwards is not
    // followed.
    return true;
}

} // namespace OXT_NS
