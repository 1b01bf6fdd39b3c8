/*
 * Runs a whole time module on a simulated clock and checks what its menu-bar view, its drop-down
 * menu and its timers do as time moves. A test sets preferences and writes calendars first, then
 * calls load(), advances the clock and reads the views back through the module. Menu tests reduce
 * the menu to a list of row kinds, so the order of rows can be compared as plain strings. The moon
 * and calendar collectors are shared objects outside the module, so they have to be cleared
 * separately from it.
 */
#include "OXTTimeModule.h"

#include "CalendarFixture.h"
#include "CalendarStatCollector.h"
#include "MoonData.h"
#include "MoonPhaseView.h"
#include "MoonStatCollector.h"
#include "OxtalTimeMenuExtraView.h"
#include "StatInterfaceCalendar.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceTime.h"
#include "TimeTestSupport.h"

#include <QMenu>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Monday 2012-01-02 01:59:00.5 UTC.
constexpr double kStart = 1325469540.5;

// Starts every test half a second past a whole second, which separates ticks aligned to the clock
// from ticks counted from loading.
class TimeModuleTest : public TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        startAt(kStart);
    }
    void TearDown() override {
        // Null when a test has already unloaded and reset its module, or never loaded one.
        if (module)
            module->willUnload();
        // The module goes before the shared collectors, and the base fixture's own tear-down comes
        // last.
        module.reset();
        MoonStatCollector::cleanupShared();
        CalendarStatCollector::cleanupShared();
        TimeTest::TearDown();
    }

    // The new module is created before the assignment destroys an old one, so a test that loads
    // twice must unload and reset in between.
    OXTTimeModule& load() {
        module = OXTModule::create<OXTTimeModule>(nullptr);
        module->setup();
        module->loadNotifications();
        return *module;
    }

    // The menu as kinds: "calendar", "moon", "filler N", "divider", "button <title>".
    QStringList menuKinds() {
        StatInterfaceTime* interface = module->interface();
        QStringList kinds;
        // The checks run from the most specific to the least. Whatever matches none of them, event
        // rows included, counts as "divider".
        for (QAction* action : interface->menu()->actions()) {
            auto* item = qobject_cast<QWidgetAction*>(action);
            QWidget* view = item ? item->defaultWidget() : nullptr;
            if (view == interface->calendarContainer())
                kinds << "calendar";
            else if (view && view->isAncestorOf(interface->moon()))
                kinds << "moon";
            else if (auto* button = view ? view->findChild<StatInterfaceMenuButton*>() : nullptr)
                kinds << "button " + button->text();
            else if (view && view->width() == 1)
                kinds << QStringLiteral("filler %1").arg(view->height());
            else
                kinds << "divider";
        }
        return kinds;
    }

    std::unique_ptr<OXTTimeModule> module;
};

TEST_F(TimeModuleTest, TheClockTicksOnWholeSeconds) {
    // Shown seconds or blinking separators: every second.
    set("ClockDisplayMode", QStringList{"hh", "':'", "mm", "':'", "ss"});
    OXTTimeModule& time = load();
    OxtalTimeMenuExtraView* view = time.clockView();
    EXPECT_EQ(view->time(), kStart);
    EXPECT_TRUE(time.isTicking());
    // From 01:59:00.5 this lands on 01:59:01.0, so a tick is due after only half a second.
    clock().advance(0.5);
    EXPECT_EQ(view->time(), kStart + 0.5);
    const int flash = view->flashState();
    clock().advance(1.0);
    EXPECT_EQ(view->time(), kStart + 1.5);
    // Exactly one tick lies between the two readings; a second one would toggle the state back.
    EXPECT_NE(view->flashState(), flash);
}

TEST_F(TimeModuleTest, AFaceWithoutSecondsTicksWhenTheMinuteTurns) {
    OXTTimeModule& time = load(); // "EEEE hh:mm", from 01:59:00.5
    OxtalTimeMenuExtraView* view = time.clockView();
    clock().advance(59.0);
    // The clock now reads 01:59:59.5, yet the view still holds the time it took on loading.
    EXPECT_EQ(view->time(), kStart);
    clock().advance(0.5); // 02:00:00
    EXPECT_EQ(view->time(), kStart + 59.5);
    clock().advance(30.0);
    EXPECT_EQ(view->time(), kStart + 59.5);

    // Seconds asked for: the clock takes the time at once and ticks every second from then on.
    set("ClockDisplayMode", QStringList{"mm", "':'", "ss"});
    Notification changed;
    changed.name = OXTTimeModule::preferencesNotification();
    time.preferencesChanged(changed);
    // 59.0 + 0.5 + 30.0 seconds have passed since the start, and no tick was needed to show them.
    EXPECT_EQ(view->time(), kStart + 89.5);
    clock().advance(1.0);
    EXPECT_EQ(view->time(), kStart + 90.5);
}

TEST_F(TimeModuleTest, UnloadingLeavesNoTimerRunning) {
    for (bool partial : {true, false}) {
        SCOPED_TRACE(partial);
        OXTTimeModule& time = load();
        // Without a timer running here, the zero expected after unloading would prove nothing.
        EXPECT_GT(clock().pendingTimers(), 0);
        partial ? time.partialUnload() : time.willUnload();
        EXPECT_FALSE(time.isTicking());
        EXPECT_FALSE(MoonStatCollector::exists());
        EXPECT_EQ(clock().pendingTimers(), 0);
        module.reset();
    }
}

TEST_F(TimeModuleTest, MenuRows) {
    const QString button = "button " + StatInterfaceTime::calendarButtonTitle();
    set("CalendarShowEvents", 0);
    set("ClockShowMoon", 0);
    load();
    EXPECT_EQ(menuKinds(),
              QStringList({"calendar", "filler 2", "filler 4", "divider", "filler 2", button, "filler 3"}));
    module->willUnload();
    module.reset();

    // Events on but none coming: the button stays at the bottom.
    set("CalendarShowEvents", 1);
    set("ClockShowMoon", 1);
    load();
    EXPECT_EQ(menuKinds(), QStringList({"calendar", "filler 2", "filler 3", "moon", "divider", "filler 2",
                                        button, "filler 3"}));
}

TEST_F(TimeModuleTest, WeekNumbersWidenTheCalendar) {
    set("CalShowWeekNumbers", 0);
    // Without week numbers the container loses 34 points (271 - 34 = 237) and the calendar moves
    // left by the same 34, so its left edge is clipped away.
    OXTTimeModule& time = load();
    EXPECT_EQ(time.interface()->calendarContainer()->width(), 237);
    EXPECT_EQ(time.interface()->calendar()->x(), -34);
    set("CalShowWeekNumbers", 1);
    time.interface()->updateCalendar();
    EXPECT_EQ(time.interface()->calendarContainer()->width(), 271);
    EXPECT_EQ(time.interface()->calendar()->x(), 0);
}

TEST_F(TimeModuleTest, MoonRowsAndThePhaseTimer) {
    OXTTimeModule& time = load();
    StatInterfaceTime* interface = time.interface();
    // 2012-01-01 06:15 UTC was a first quarter; the next phase is the full moon of 9 January.
    EXPECT_EQ(interface->phaseName()->stringValue(), "Waxing Gibbous");
    EXPECT_EQ(interface->nextPhase()->stringValue(), "Jan 9 - Full Moon");
    ASSERT_EQ(interface->phaseRows().size(), 8u);
    EXPECT_EQ(interface->phaseRows()[0]->name()->stringValue(), "Full Moon");
    EXPECT_EQ(interface->phaseRows()[1]->name()->stringValue(), "Last Quarter");
    EXPECT_EQ(interface->phaseRows()[0]->moon()->illumination(), 1.0);
    EXPECT_EQ(interface->phaseRows()[1]->moon()->illumination(), 0.5);
    // Both quarters are half lit, so the age decides the side. A real last quarter is about 22
    // days old, but 16 is already past the half lunation of some 14.76 days.
    EXPECT_EQ(interface->phaseRows()[1]->moon()->age(), 16.0);
    EXPECT_GT(interface->moonTimerDelay(), 300);

    // Just before a phase, the timer still waits five minutes.
    const double fullMoon = MoonData::sharedMoon().findNextPhases(1, clock().now()).front().time;
    // With 100 seconds left, the delay must come out as the minimum of 300, not as 100.
    clock().setNow(fullMoon - 100);
    interface->updateMoonPhase();
    EXPECT_EQ(interface->moonTimerDelay(), 300);

    // The collector lights the menu-bar icon.
    MoonStatCollector::sharedMoonCollector()->updateCurrentPhase();
    EXPECT_NEAR(time.clockView()->moon()->illumination(), 1.0, 0.02);
}

// A calendar with an event every minute fills at most the 12 rows of the day; the moon stays on
// the menu below them, and the menu's height does not grow with the calendar.
TEST_F(TimeModuleTest, ACrowdedDayKeepsTheMoonOnTheMenu) {
    set("CalendarShowEvents", 1);
    set("ClockShowMoon", 1);
    // The rule has no end: from 02:00 to midnight UTC it gives 22 * 60 = 1320 events, far beyond
    // the 12 rows.
    writeCalendar(QStringLiteral("crowded.ics"),
                  {"BEGIN:VEVENT", "UID:minutes@oxtal.test", "SUMMARY:Tick", "DTSTART:20120102T020000Z",
                   "RRULE:FREQ=MINUTELY", "END:VEVENT"});
    load();
    // The calendars are read in the background and arrive as a change.
    ASSERT_TRUE(waitUntil([&] {
        // One divider per event row plus two, so 14 here. A menu without events has just one, so
        // the wait cannot end before the events arrive.
        return menuKinds().count("divider") == StatInterfaceCalendar::kMostEventRows + 2;
    })) << menuKinds().join(", ").toStdString();
    EXPECT_TRUE(menuKinds().contains("moon"));
    const int crowded = module->interface()->menu()->sizeHint().height();

    // One event that day makes a menu only the 11 rows shorter.
    module->willUnload();
    module.reset();
    // The collector outlives the module, so it is dropped to make the second load start without
    // the crowded day's events.
    CalendarStatCollector::cleanupShared();
    writeCalendar(QStringLiteral("crowded.ics"), {"BEGIN:VEVENT", "UID:one@oxtal.test", "SUMMARY:Tick",
                                                  "DTSTART:20120102T020000Z", "END:VEVENT"});
    load();
    ASSERT_TRUE(waitUntil([&] { return menuKinds().count("divider") == 1 + 2; }));
    // Rows are 18 high: 11 * 18 = 198.
    EXPECT_EQ(crowded - module->interface()->menu()->sizeHint().height(),
              (StatInterfaceCalendar::kMostEventRows - 1) * 18);
}

} // namespace
