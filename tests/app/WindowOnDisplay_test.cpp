// The preferences window on a real display (an X server of the test's own, Qt's xcb platform)
// shows what its pictures show: in every state of the snapshot tour (each section, each help and
// options popover, the clock format editors and the fan speed sets editor in the overlay, the
// tips, the about window) what the X server shows of the windows is what they render offscreen,
// pixel for pixel but for what antialiasing explains (`alike`).

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"

#include "AppDelegate.h"
#include "Snapshot.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

QString picturesFolder() {
    return outputPath(QStringLiteral("window-on-display/"));
}

} // namespace

// On the display: the window built as for its pictures, taken through every state.
OXT_TEST_CHILD(windowOnDisplay) {
    ScopedHome home;
    stageResourceBundle(home);
    QDir(picturesFolder()).removeRecursively();
    Oxtal_MenusAppDelegate delegate;
    buildWindowForPictures(&delegate);
    QWidget* window = delegate.window();
    window->move(40, 60);
    window->show();
    const bool reached = visitWindowStates(&delegate, [&](const WindowState& state) {
        reportStateOnDisplay(state.name, state.windows, picturesFolder());
        return true;
    });
    return reached ? 0 : 1;
}

TEST(WindowOnDisplay, EveryStateShowsOnTheDisplayAsItRendersOffscreen) {
    VirtualDisplay display;
    ASSERT_TRUE(display.isRunning()) << qPrintable(display.error());
    // The laptop's SMC has sensors and fans.
    const DisplayTour tour = runTourOnDisplay(display, QStringLiteral("windowOnDisplay"),
                                              QStringLiteral("laptop"), picturesFolder());
    EXPECT_TRUE(tour.ended);
    EXPECT_EQ(tour.exitCode, 0) << "a state was not reached";
    // The tour reaches every part the window shows.
    for (const char* name : {"general",
                             "cpu",
                             "memory",
                             "disks",
                             "network",
                             "sensors",
                             "battery",
                             "time",
                             "combined",
                             "popover",
                             "combined-popover",
                             "cpu-options-0",
                             "memory-options-0",
                             "disks-options-0",
                             "network-options-0",
                             "sensors-options-0",
                             "battery-options-0",
                             "time-format-editor",
                             "time-world-format-editor",
                             "sensors-fan-sets",
                             "overlay",
                             "about"})
        EXPECT_TRUE(tour.states.contains(QLatin1String(name))) << name << " was not shown";
}
