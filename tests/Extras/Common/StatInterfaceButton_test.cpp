/*
 * Checks which program a launcher tag starts, with which arguments, and how its button looks and
 * behaves. The fixture replaces PATH with an empty temporary directory, and tests put small shell
 * scripts there under the names of real tools. The launcher functions look the tools up on that
 * PATH, and a started script writes its arguments to a file beside itself for the test to read.
 * Tools are installed before a button gets its tag, as the checks of its enabled state rely on
 * that order. The icon tests also change the process-wide icon theme and put it back at their end.
 */
#include "StatInterfaceButton.h"

#include "DrawingSupport.h"
#include "Paths.h"
#include "StatInterfaceLauncher.h"
#include "TLVImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace oxt;
using namespace oxt::test;

namespace {

// A PATH of fake tools that record the arguments they were started with.
class Launcher : public DrawingTest {
protected:
    // Made anew for each test, so a test begins with no tool installed.
    QTemporaryDir tools;
    // Read while the fixture is constructed, before SetUp() replaces PATH.
    QByteArray oldPath = qgetenv("PATH");

    void SetUp() override {
        DrawingTest::SetUp();
        // Replaces PATH instead of extending it, so tools installed on the machine cannot change
        // which one is chosen.
        qputenv("PATH", tools.path().toLocal8Bit());
    }
    void TearDown() override {
        qputenv("PATH", oldPath);
        DrawingTest::TearDown();
    }
    void install(const QString& name) { writeTool(tools.filePath(name)); }
    // The script adds .args to the path it was started by, so the file lies beside it.
    QString argumentsFile(const QString& tool) const { return tools.filePath(tool + ".args"); }
    void writeTool(const QString& path) {
        // The preferences application lies several directories deep, and these do not exist yet.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes one argument per line under a temporary name and then renames the file, so a test
        // waiting for it cannot read half of it. The path of mv is spelled out because PATH holds
        // nothing but the fake tools.
        file.write(
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && /bin/mv \"$0.args.tmp\" \"$0.args\"\n");
        file.close();
        // Without the execute permission the file would not count as a program in the lookup, nor
        // could it be started.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

struct LaunchCase {
    int tag;
    QStringList installed;
    QString program; // empty: nothing to start
    QStringList arguments;
};

class LaunchChoice : public Launcher, public ::testing::WithParamInterface<LaunchCase> {};

// The order of preference belongs to the launcher and not to the installed list: tag 1 with
// ksysguard and gnome-system-monitor, in that order, still gives the second.
TEST_P(LaunchChoice, TheFirstInstalledStandInIsChosen) {
    const LaunchCase& c = GetParam();
    for (const QString& name : c.installed)
        install(name);
    const std::optional<LauncherCommand> command = launcherCommandForTag(c.tag);
    if (c.program.isEmpty()) {
        EXPECT_FALSE(command.has_value());
        return;
    }
    ASSERT_TRUE(command.has_value());
    // The program is a full path, so starting it needs no second search.
    EXPECT_EQ(command->program, tools.filePath(c.program));
    EXPECT_EQ(command->arguments, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, LaunchChoice,
    ::testing::Values(LaunchCase{1, {"ksysguard"}, "ksysguard", {}},
                      LaunchCase{1, {"ksysguard", "gnome-system-monitor"}, "gnome-system-monitor", {}},
                      LaunchCase{2, {"gnome-logs"}, "gnome-logs", {}},
                      LaunchCase{3, {"xterm", "konsole"}, "konsole", {}},
                      LaunchCase{5, {"gnome-disks"}, "gnome-disks", {}},
                      LaunchCase{6, {"gnome-nettool"}, "gnome-nettool", {}},
                      LaunchCase{7, {"gnome-control-center"}, "gnome-control-center", {"network"}},
                      // The later choice, as System Profiler stands behind System Information.
                      LaunchCase{8, {"kinfocenter"}, "kinfocenter", {}},
                      LaunchCase{8, {"kinfocenter", "hardinfo"}, "hardinfo", {}},
                      LaunchCase{9, {"systemsettings"}, "systemsettings", {"kcm_powerdevilprofilesconfig"}},
                      LaunchCase{3, {}, "", {}}, LaunchCase{0, {"xterm"}, "", {}},
                      LaunchCase{10, {"xterm"}, "", {}}),
    [](const auto& info) {
        // Names must be unique and hold letters, digits and underscores, so tag and program are
        // joined and the rest replaced: tag1_gnome_system_monitor.
        std::string name = "tag" + std::to_string(info.param.tag) + "_";
        name += info.param.program.isEmpty() ? std::string("nothing") : info.param.program.toStdString();
        // The cast is needed because isalnum() is undefined for negative values, which a plain
        // char may have.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
            '_');
        return name;
    });

// This program is found at a fixed place inside the application and not through PATH. The second
// call has to see it although the first found nothing, so a failed lookup must not be remembered.
TEST_F(Launcher, TagFourStartsThePreferencesApplicationWhenItIsInstalled) {
    EXPECT_FALSE(launcherCommandForTag(4).has_value());
    const QString program = resolvePath(preferencesApplicationPath()) + "/Contents/MacOS/OxtalMenus";
    writeTool(program);
    const std::optional<LauncherCommand> command = launcherCommandForTag(4);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->program, program);
    EXPECT_TRUE(command->arguments.isEmpty());
}

TEST_F(Launcher, AButtonWhoseToolIsMissingIsDisabledAndStartsNothing) {
    StatInterfaceButton button;
    button.setTag(7);
    // Nothing is installed, so the tag alone has to disable the button. Starting the tag directly
    // must report failure too.
    EXPECT_FALSE(button.isEnabled());
    EXPECT_FALSE(launchTag(7));
}

TEST_F(Launcher, AClickStartsTheToolWithItsArgumentVector) {
    install("gnome-control-center");
    StatInterfaceButton button;
    // The same tool serves tag 7 with "network", so the recorded "power" also shows that the
    // arguments follow the tag.
    button.setTag(9);
    ASSERT_TRUE(button.isEnabled());
    button.click();
    const QString recorded = argumentsFile("gnome-control-center");
    // The tool runs as a process of its own, so its file appears some time after click() returns.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(recorded); }));
    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("power\n"));
}

// A desktop without an icon theme (this machine has none) still shows every launcher: our own
// icons stand in, drawn whole, and greyed while the tool is missing.
TEST_F(Launcher, EveryTagDrawsAnIconWhereTheDesktopsThemeHasNone) {
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QTemporaryDir noThemes;
    // An empty directory as the one search path leaves the theme without icons, whatever the
    // machine has.
    QIcon::setThemeSearchPaths({noThemes.path()});
    QIcon::setThemeName("none");
    install("xterm");
    // One cell of 25 per tag, each with an icon 20 wide. Tags count from 1, so the first cell
    // stays white and eleven are needed for ten icons.
    QImage strip(11 * 25, 20, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    for (int tag = 1; tag <= 10; ++tag) {
        EXPECT_FALSE(launcherIconForTag(tag).isNull()) << tag;
        StatInterfaceButton button;
        button.setTag(tag);
        const QImage drawn = render(button);
        // Counts the pixels that are nearly solid. More than 100 of the 400 must be, a quarter of
        // the button.
        int opaque = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                opaque += drawn.pixelColor(x, y).alpha() > 200;
        EXPECT_GT(opaque, 100) << tag; // an icon, not a dot
        // The painter is a temporary and ends with this statement, so the strip is free for the
        // next use.
        QPainter(&strip).drawImage(tag * 25, 0, drawn);
    }
    EXPECT_TRUE(launcherIconForTag(0).isNull());
    keepPicture(strip, "launcher-icons.png");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

TEST_F(Launcher, TheIconIsDrawnAtSeventyPercentWhilePressed) {
    install("xterm");
    StatInterfaceButton button;
    button.setTag(3);
    QPixmap red(20, 20);
    red.fill(Qt::red);
    // Set after the tag, so that it replaces the icon the tag brought. Solid red makes the alpha
    // at the centre exactly the opacity of the drawing.
    button.setIcon(QIcon(red)); // the desktop's theme may have none
    EXPECT_EQ(pixel(render(button), 10, 10).alpha(), 255);
    button.setDown(true);
    // 0.7 * 255 is 178.5, so values from 176 to 181 pass.
    EXPECT_NEAR(pixel(render(button), 10, 10).alpha(), 0.7 * 255, 3);
}

// The icons come from the theme current when they are first drawn: made before the theme is
// chosen (as the menus are made at start-up), they show its icon, the first of the target's names
// it has, and the one whose names it lacks shows our own.
TEST_F(Launcher, TheIconIsTheFirstOfItsNamesTheThemeHas) {
    const QStringList oldPaths = QIcon::themeSearchPaths(), oldFallbacks = QIcon::fallbackSearchPaths();
    const QString oldTheme = QIcon::themeName();
    QTemporaryDir icons;
    const QString apps = icons.filePath("fixture/16x16/apps");
    ASSERT_TRUE(QDir().mkpath(apps));
    QFile index(icons.filePath("fixture/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Qt takes a directory for a theme by this index, and looks for icons in the directories it
    // lists. The file is closed before the theme is chosen, so the text is on disk by then.
    index.write("[Icon Theme]\nName=fixture\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    index.close();
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // The console's second name ("org.gnome.Logs"), not its first; nothing of the terminal's.
    ASSERT_TRUE(red.save(apps + "/org.gnome.Logs.png"));

    // Both icons are taken before the theme changes, so a lookup done at this moment instead of at
    // drawing would miss the fixture.
    const QIcon console = launcherIconForTag(2), terminal = launcherIconForTag(3);
    QIcon::setThemeSearchPaths({icons.path()});
    // Loose icons in the machine's fallback directories could otherwise stand in for the names the
    // fixture lacks.
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName("fixture");
    EXPECT_FALSE(console.isNull());
    EXPECT_EQ(console.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    ASSERT_FALSE(terminal.isNull());
    // The expected image goes through QIcon at the same size, so both sides are scaled alike and
    // can be compared exactly.
    EXPECT_EQ(terminal.pixmap(20, 20).toImage(),
              QIcon(QPixmap::fromImage(imageNamed(QStringLiteral("launcher-terminal.tiff"))))
                  .pixmap(20, 20)
                  .toImage());
    EXPECT_TRUE(launcherIconForTag(0).isNull());

    QIcon::setThemeName(oldTheme);
    QIcon::setThemeSearchPaths(oldPaths);
    QIcon::setFallbackSearchPaths(oldFallbacks);
}

} // namespace
