// The menu bar on a real display (an X server of the test's own, Qt's xcb platform) with every
// extra of the project on the fixture laptop: the bar, and each extra's menu opened by a click on
// its item, show on the X server what they render offscreen, pixel for pixel but for what
// antialiasing explains.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"

#include "MenuBarServer.h"
#include "NSMenuExtra.h"
#include "NSMenuExtraView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include <cstdio>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const char* const kExtras[] = {"OxtalMenusBattery",     "OxtalMenusCPU",     "OxtalMenusDrives",
                               "OxtalMenusMemory",      "OxtalMenusNetwork", "OxtalMenusTemps",
                               "OxtalMenusDateAndTimes"};

QString picturesFolder() {
    return outputPath(QStringLiteral("bar-on-display/"));
}

// A click of the left button on the middle of `widget`, handed to its window as the platform
// hands a click from the X server.
void click(QWidget* widget) {
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    const QPointF at = widget->mapTo(top, QPointF(widget->width() / 2.0, widget->height() / 2.0));
    QMouseEvent press(QEvent::MouseButtonPress, at, top->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, top->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

} // namespace

// On the display: the bar with every extra, then each extra's menu opened by a click ("closed
// WORD" on the standard output for a menu that did not open, "empty WORD" for one without items).
OXT_TEST_CHILD(barOnDisplay) {
    ScopedHome home;
    stageResourceBundle(home);
    QDir(picturesFolder()).removeRecursively();
    QStringList extras;
    for (const char* bundle : kExtras)
        extras << stageExtra(home, QStringLiteral(OXT_STAGE_ROOT "/Library/Application Support/Oxtal Menus "
                                                                 "4/extras/%1.menu")
                                       .arg(QLatin1String(bundle)));
    MenuBarServer server(true);
    server.bar()->show();
    server.start(extras);
    if (server.extras().size() != std::size(kExtras))
        return 1;
    reportStateOnDisplay(QStringLiteral("bar"), {server.bar()}, picturesFolder());
    for (NSMenuExtra* extra : server.extras()) {
        const QString word = extra->word();
        QMenu* menu = extra->menu();
        if (!menu || !extra->view())
            continue;
        // A menu without items opens no window (the disks menu of a machine whose volumes the
        // collector cannot list).
        if (menu->actions().isEmpty()) {
            std::printf("empty %s\n", qPrintable(word));
            continue;
        }
        // On a busy machine the X server's events for the menu closed before can close the new
        // one again before it shows; it is opened again, as a user would click again.
        constexpr int kTries = 3;
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            click(extra->view());
            if (!waitUntil([&] { return menu->isVisible(); })) {
                std::printf("closed %s\n", qPrintable(word));
                break;
            }
            if (reportStateOnDisplay(word + QStringLiteral("-menu"), {server.bar(), menu}, picturesFolder(),
                                     attempt == kTries) ||
                menu->isVisible())
                break;
            std::printf("reopened %s\n", qPrintable(word));
        }
        menu->hide();
        waitUntil([&] { return !menu->isVisible(); });
    }
    server.unloadAll();
    return 0;
}

TEST(MenuBarOnDisplay, TheBarAndEveryMenuShowOnTheDisplayAsTheyRenderOffscreen) {
    VirtualDisplay display;
    ASSERT_TRUE(display.isRunning()) << qPrintable(display.error());
    // The laptop has a battery, and its SMC sensors and fans.
    const DisplayTour tour =
        runTourOnDisplay(display, QStringLiteral("barOnDisplay"), QStringLiteral("laptop"), picturesFolder());
    EXPECT_TRUE(tour.ended);
    EXPECT_EQ(tour.exitCode, 0) << "not every extra was loaded";
    // Other lines are the extras' log, but for these.
    int empty = 0;
    for (const QString& line : tour.others) {
        if (line.startsWith(QLatin1String("closed ")))
            ADD_FAILURE() << "a click on the " << qPrintable(line.mid(7)) << " item opened no menu";
        else if (line.startsWith(QLatin1String("empty ")))
            ++empty;
    }
    // The bar and one menu per extra (a menu without items shows nothing to compare).
    EXPECT_EQ(tour.states.size() + empty, 1 + qsizetype(std::size(kExtras)))
        << qPrintable(tour.states.join(QLatin1Char(' ')));
    EXPECT_LE(empty, 1);
}
