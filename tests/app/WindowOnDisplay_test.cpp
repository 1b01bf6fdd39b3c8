// The preferences window on a real display (an X server of the test's own, Qt's xcb platform)
// shows what its pictures show: in every state of the snapshot tour (each section, each help and
// options popover, the clock format editors and the fan speed sets editor in the overlay, the
// tips, the about window) what the X server shows of the windows is what they render offscreen,
// pixel for pixel but for what antialiasing explains.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"

#include "AppDelegate.h"
#include "Snapshot.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QWidget>

#include <cstdio>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// A channel differing by more than this is a differing pixel: text and edges drawn to the
// window's buffer and to a picture may round their coverage one or two levels apart.
constexpr int kTolerance = 24;
// At most this many differing pixels in a thousand: antialiased edges that land a level apart,
// never a region drawn otherwise (a cut, a stale or a missing area covers thousands).
constexpr int kMostDifferingPerThousand = 1;
// A state whose pictures differ is grabbed again this often (after its windows have painted
// again) before it counts as differing: a repaint that came between the two grabs differs once.
constexpr int kAttempts = 3;

struct Shown {
    int differing = 0;
    int total = 0;
};

bool withinBound(const PictureDifference& difference) {
    return qint64(difference.differing) * 1000 <= qint64(difference.total) * kMostDifferingPerThousand;
}

// A copy of the laptop, whose SMC has sensors and fans.
QString copyOfLaptop(const QString& folder) {
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-a"), fixturePath(QStringLiteral("machines/laptop")), folder});
    copy.waitForFinished();
    return folder;
}

} // namespace

// On the display: the window built as for its pictures, taken through every state; one line per
// state, "state NAME DIFFERING TOTAL" (or "unshown NAME"), on the standard output.
OXT_TEST_CHILD(windowOnDisplay) {
    ScopedHome home;
    stageResourceBundle(home);
    const QString pictures = outputPath(QStringLiteral("window-on-display/"));
    QDir(pictures).removeRecursively();
    QDir().mkpath(pictures);
    Oxtal_MenusAppDelegate delegate;
    buildWindowForPictures(&delegate);
    QWidget* window = delegate.window();
    window->move(40, 60);
    window->show();
    const bool reached = visitWindowStates(&delegate, [&](const WindowState& state) {
        if (!waitUntilShownOnDisplay(state.windows)) {
            std::printf("unshown %s\n", qPrintable(state.name));
            return true;
        }
        const QRect area = screenArea(state.windows);
        QImage shown, rendered;
        PictureDifference difference;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0)
                waitUntilShownOnDisplay(state.windows);
            shown = grabDisplay(area);
            rendered = renderedOffscreen(state.windows, area);
            difference = comparePictures(shown, rendered, kTolerance);
            if (withinBound(difference))
                break;
        }
        if (!withinBound(difference)) {
            // For a reviewer: what the display showed, what was rendered, and where they differ.
            shown.save(pictures + state.name + QStringLiteral("-display.png"));
            rendered.save(pictures + state.name + QStringLiteral("-offscreen.png"));
            differencePicture(shown, rendered, kTolerance)
                .save(pictures + state.name + QStringLiteral("-difference.png"));
        }
        std::printf("state %s %d %d\n", qPrintable(state.name), difference.differing, difference.total);
        std::fflush(stdout);
        return true;
    });
    return reached ? 0 : 1;
}

TEST(WindowOnDisplay, EveryStateShowsOnTheDisplayAsItRendersOffscreen) {
    VirtualDisplay display;
    ASSERT_TRUE(display.isRunning()) << qPrintable(display.error());
    QTemporaryDir machine;
    const QString laptop = copyOfLaptop(machine.filePath(QStringLiteral("laptop")));
    const auto child = display.startChild(QStringLiteral("windowOnDisplay"), {},
                                          {QStringLiteral("OXTAL_SYSROOT=") + laptop});
    ASSERT_TRUE(child->waitForFinished(kPatientWaitMs * 3)) << "the tour did not end";
    const QString report = QString::fromLocal8Bit(child->readAllStandardOutput());
    std::printf("%s", qPrintable(report));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0) << "a state was not reached\n" << qPrintable(report);

    QMap<QString, Shown> states;
    for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() == 2 && parts[0] == QLatin1String("unshown"))
            ADD_FAILURE() << qPrintable(parts[1]) << " was never painted on the display";
        else if (parts.size() == 4 && parts[0] == QLatin1String("state"))
            states.insert(parts[1], Shown{parts[2].toInt(), parts[3].toInt()});
    }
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
        EXPECT_TRUE(states.contains(QLatin1String(name))) << name << " was not shown";
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        EXPECT_LE(qint64(it->differing) * 1000, qint64(it->total) * kMostDifferingPerThousand)
            << qPrintable(it.key()) << ": " << it->differing << " of " << it->total
            << " pixels differ between the display and the offscreen picture (pictures in "
            << qPrintable(outputPath(QStringLiteral("window-on-display/"))) << ")";
}
