/*
 * Builds the dropdown's long-lived rows once in the constructor, then has rebuildMenu empty the
 * QMenu and fill it again in an order that depends on the preferences, the event rows and the
 * world clocks. Calendar changes arrive through updateEvents, a changed city list through
 * loadClocks, and both end in rebuildMenu. Opening the menu sets _enabled, refreshes what may be
 * stale and starts a tick that rearms itself each second; closing it stops that tick. The date and
 * moon timers rearm themselves whether the menu is open or not. Timer callbacks and the
 * notification observer hold `this`, so the destructor drops them first.
 */
#include "StatInterfaceTime.h"
#include "PreferenceLists.h"

#include "CalendarStatCollector.h"
#include "CityTables.h"
#include "Clock.h"
#include "MoonData.h"
#include "MoonPhaseView.h"
#include "NotificationCenter.h"
#include "OXTDateAndTimeUtilities.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "Paths.h"
#include "StatInterfaceLauncher.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceTimeItem.h"
#include "StatInterfaceView.h"

#include <QMenu>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

const QString kTimeStrings = QStringLiteral("time");
constexpr int kDividerWidth = 237;
constexpr int kPhaseCount = 8;
// Seconds. Lower limit for the moon timer, so a phase that is due or just past cannot make
// updateMoonPhase rearm itself in quick succession.
constexpr double kMinimumPhaseDelay = 300;

QString translated(const QString& key) {
    return OXTLocalizedString(key, QString(), kTimeStrings);
}

// Seconds left until the clock's next whole second: at 100.25 the result is 0.75. On an exact
// second it is 1.0, so a timer armed with it never gets a delay of zero.
double untilNextSecond() {
    const double now = Clock::sharedClock()->now();
    return 1.0 - (now - std::floor(now));
}

} // namespace

// The widgets are children of `parent` through _view, so Qt deletes them with it and the row
// object keeps plain pointers only.
StatInterfaceMoonPhaseRow::StatInterfaceMoonPhaseRow(QWidget* parent, int y) {
    _view = new StatInterfaceView(QRect(0, y, 225, 21), parent);
    _moon = new MoonPhaseView(QRect(12, 2, 17, 17), _view);
    _moon->configure(18, 20, 0.0, QStringLiteral("menubar-moon-light.tiff"),
                     QStringLiteral("menubar-moon-dark.tiff"));
    _name = makeTimeText(_view, QRect(36, 3, 110, 15), 12);
    _date = makeTimeText(_view, QRect(146, 3, 70, 15), 12);
    _date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString StatInterfaceTime::calendarButtonTitle() {
    // The desktop's calendar stands in for the system's one application.
    return QStringLiteral("Open Calendar");
}

// _items is still empty here, so the first fill has no world clocks; they come with the first
// loadClocks call.
StatInterfaceTime::StatInterfaceTime(bool combined) : _menu(std::make_unique<QMenu>()), _combined(combined) {
    setMenuDelegate(_menu.get(), this, this);
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();

    // The moon row: the picture, the phase's name and the next principal phase.
    auto moonRow = std::make_unique<StatInterfaceView>(QRect(0, 0, kDividerWidth, 52));
    moonRow->setHighlightable(true);
    _moon = new MoonPhaseView(QRect(14, 5, 41, 41), moonRow.get());
    _moon->configure(41, 50, 0.5, QStringLiteral("stats-calendar-moon-light.tiff"),
                     QStringLiteral("stats-calendar-moon-dark.tiff"));
    _phaseName = makeTimeText(moonRow.get(), QRect(64, 8, 165, 17), 13, true);
    _nextPhase = makeTimeText(moonRow.get(), QRect(64, 27, 165, 15), 11);
    _moonItem = utilities->menuitemWithView(std::move(moonRow));

    // Only the combined extra gets the summary row. _dateText stays null otherwise, which
    // updateDate checks before it writes.
    if (_combined) {
        auto summary = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 19));
        summary->setHighlightable(true);
        _dateText = makeTimeText(summary.get(), QRect(22, 2, 200, 15), 12);
        _combinedView = summary.get();
        _combinedViewOwned = std::move(summary);
    }

    // The month calendar, in a container that cuts off the week column when it is not wanted.
    auto container = std::make_unique<StatInterfaceFlippedView>(
        QRect(0, 0, StatInterfaceCalendar::kWidth, StatInterfaceCalendar::kHeight));
    // A plain pointer is kept because the container itself moves into _calendarItem below;
    // updateCalendar still needs it to set the width.
    _container = container.get();
    _calendar = new StatInterfaceCalendar(
        QRect(0, 0, StatInterfaceCalendar::kWidth, StatInterfaceCalendar::kHeight), _container);
    _calendar->setDelegate(this);
    _calendar->loadControls();
    _calendar->loadCells();
    _calendarItem = utilities->menuitemWithView(std::move(container));

    // The order matters: createPhasesMenu hangs its submenu on _moonItem, rebuildMenu reads
    // _calendar, _calendarItem and _moonItem, and updateMoonPhase can fill only those phase rows
    // that createPhasesMenu has already made.
    createPhasesMenu();
    rebuildMenu();
    updateCalendar();
    updateDate();
    updateCurrentPhase();
    updateMoonPhase();
    NotificationCenter::defaultCenter()->addObserver(this, kEventsChangedNotification, nullptr,
                                                     [this](const Notification&) { eventsChanged(); });
}

StatInterfaceTime::~StatInterfaceTime() {
    // The timers and the observer call back into this object, so both go before any member is
    // destroyed.
    stopTimers();
    removeNotifications();
    // The menu lets go of the items before they go.
    if (_menu)
        for (QAction* item : _menu->actions())
            _menu->removeAction(item);
}

// A later call finds _combinedViewOwned empty and returns the watched pointer, which is null once
// the widget has been destroyed. If nobody calls this, the row is deleted together with this
// object.
QWidget* StatInterfaceTime::combinedView() {
    if (_combinedViewOwned)
        (void)_combinedViewOwned.release(); // the caller owns it from now on; _combinedView watches it
    return _combinedView.data();
}

void StatInterfaceTime::createPhasesMenu() {
    _phasesMenu = std::make_unique<QMenu>();
    auto holder = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 225, 190));
    // Rows are 21 high and start every 23 points from 3: the eighth starts at 3 + 23 * 7 = 164 and
    // ends at 185, inside the holder's 190.
    for (int i = 0; i < kPhaseCount; ++i)
        _phaseRows.push_back(std::make_unique<StatInterfaceMoonPhaseRow>(holder.get(), 3 + 23 * i));
    QWidgetAction* item =
        OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(holder)).release();
    // The item was released from its unique_ptr, so the submenu becomes its owner. setMenu takes
    // no ownership, which is why _phasesMenu stays a member.
    item->setParent(_phasesMenu.get());
    _phasesMenu->addAction(item);
    _moonItem->setMenu(_phasesMenu.get());
}

// For items that outlive a refill (calendar, moon, event and clock rows). QMenu does not take
// ownership of an added action, so their owners keep them.
void StatInterfaceTime::addItem(QWidgetAction* item) {
    _menu->addAction(item);
}

// For items made afresh at each refill. _madeItems keeps them alive while the menu shows them,
// until the next rebuildMenu clears the list.
void StatInterfaceTime::addOwned(std::unique_ptr<QWidgetAction> item) {
    _menu->addAction(item.get());
    _madeItems.push_back(std::move(item));
}

// The calendar comes first, then the events with the button right below them, the moon, and the
// clocks; without events the button moves to the bottom. With the moon on, no events and two
// clocks the order is: calendar, fillers of 2 and 3, moon, divider, filler of 1, both clocks,
// divider, filler of 2, button, filler of 3.
void StatInterfaceTime::rebuildMenu() {
    // actions() returns a copy of the list, so removing items inside the loop does not disturb it.
    // The menu must let go of the old fillers before _madeItems.clear() deletes them.
    for (QAction* item : _menu->actions())
        _menu->removeAction(item);
    _madeItems.clear();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    // Without a launcher command for the calendar tag the button is made with no handler, so the
    // row keeps its place in the layout.
    const auto button = [this, utilities] {
        const bool installed = launcherCommandForTag(kCalendarLauncherTag).has_value();
        return installed ? utilities->buttonItemWithTitle(calendarButtonTitle(), this, [this] { openCal(); })
                         : utilities->buttonItemWithTitle(calendarButtonTitle());
    };
    const bool worldClocks = !_items.empty();

    addItem(_calendarItem.get());
    addOwned(utilities->fillerItemWithHeight(2));
    // True only when the preference is on and there is at least one event row; it decides the
    // dividers and the button's place further down.
    bool events = false;
    if (prefs->boolForKey(QStringLiteral("CalendarShowEvents")) &&
        !_calendar->upcomingEventsItems().isEmpty()) {
        events = true;
        addOwned(utilities->fillerItemWithHeight(3));
        for (QWidgetAction* row : _calendar->upcomingEventsItems())
            addItem(row);
        addOwned(utilities->spacerWithWidth(kDividerWidth));
        addOwned(utilities->fillerItemWithHeight(2));
        addOwned(button());
        addOwned(utilities->fillerItemWithHeight(2));
    }
    if (prefs->boolForKey(QStringLiteral("ClockShowMoon"))) {
        addOwned(events ? utilities->spacerWithWidth(kDividerWidth) : utilities->fillerItemWithHeight(3));
        addItem(_moonItem.get());
        if (worldClocks) {
            addOwned(utilities->spacerWithWidth(kDividerWidth));
            addOwned(utilities->fillerItemWithHeight(1));
        }
    } else if (events && worldClocks) {
        addOwned(utilities->spacerWithWidth(kDividerWidth));
    } else if (!events) {
        addOwned(utilities->fillerItemWithHeight(4));
    }
    for (const auto& clock : _items)
        addItem(clock->menuItem());
    if (!events) {
        addOwned(utilities->spacerWithWidth(kDividerWidth));
        addOwned(utilities->fillerItemWithHeight(2));
        addOwned(button());
        addOwned(utilities->fillerItemWithHeight(3));
    }
}

void StatInterfaceTime::updateCalendar() {
    const bool weeks = OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("CalShowWeekNumbers"));
    const int height = _container->height();
    _calendar->setShowWeeks(weeks);
    // Fixed, so the menu item neither stretches the container nor keeps it at its first width.
    _container->setFixedSize(weeks ? StatInterfaceCalendar::kWidth : kDividerWidth, height);
    // Without week numbers the calendar moves 34 points to the left inside the narrower container,
    // which clips the week column. The calendar keeps its full width, so its cells need no second
    // layout.
    _calendar->setGeometry(weeks ? 0 : -34, 0, StatInterfaceCalendar::kWidth, _calendar->height());
    _calendar->updateCalendar();
    _calendar->updateHeaders();
}

void StatInterfaceTime::updateEvents() {
    rebuildMenu();
}

// Runs when kEventsChangedNotification is posted. The calendar recomputes its month; updateEvents
// is the way back through which it has the menu refilled.
void StatInterfaceTime::eventsChanged() {
    _calendar->updateCalendar();
}

// An existing timer is restarted instead of replaced, since updateClocks calls this from within
// that timer's own callback. The delay is worked out anew each time, so ticks stay on whole
// seconds and do not drift.
void StatInterfaceTime::resetClockTimer() {
    if (_clockTimer)
        _clockTimer->restart(untilNextSecond());
    else
        _clockTimer = Clock::sharedClock()->scheduleOnce(untilNextSecond(), [this] { updateClocks(); });
}

// The world clocks tick only while the menu shows them.
void StatInterfaceTime::updateClocks() {
    // Returning before resetClockTimer ends the chain of ticks; menuWillOpen starts it again.
    if (!_enabled)
        return;
    updateWorldClocks();
    resetClockTimer();
}

void StatInterfaceTime::updateWorldClocks() {
    for (const auto& clock : _items)
        clock->update();
}

QString StatInterfaceTime::cityFilePath() {
    return resolvePath(QStringLiteral("/Library/Application Support/Oxtal Menus 4/cities.txt"));
}

StatInterfaceTimeItem* StatInterfaceTime::itemWithIdentifier(int identifier) const {
    for (const auto& clock : _items)
        if (clock->identifier == identifier)
            return clock.get();
    return nullptr;
}

// Keeps only the rows marked in `exists`, so loadClocks must have set the flags for the whole list
// first. A removed row is destroyed along with its menu item.
void StatInterfaceTime::removeInvalidClocks() {
    std::erase_if(_items, [](const std::unique_ptr<StatInterfaceTimeItem>& clock) { return !clock->exists; });
}

void StatInterfaceTime::sortClocks() {
    std::stable_sort(_items.begin(), _items.end(), &StatInterfaceTimeItem::sort);
}

// Rows are reused by identifier and only new cities are read from the file. With "cities" 5, 9, 2
// and rows for 5 and 2, the first pass gives those rows index 0 and 2, the file pass appends 9
// with index 1, and sortClocks puts it between them.
void StatInterfaceTime::loadClocks() {
    QList<int> ids;
    for (const QVariant& id :
         boundedList(OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("cities")), kMostChosenItems,
                     "cities")) {
        bool ok = false;
        const int value = id.toString().trimmed().toInt(&ok);
        // Entries that are not whole numbers are skipped and take no position in the list.
        if (ok)
            ids.append(value);
    }
    // Every row counts as gone until the list names it again; removeInvalidClocks deletes those
    // still unmarked.
    for (const auto& clock : _items)
        clock->exists = false;
    bool missing = false;
    for (int p = 0; p < ids.size(); ++p) {
        if (StatInterfaceTimeItem* clock = itemWithIdentifier(ids[p])) {
            clock->exists = true;
            clock->index = p;
        } else {
            missing = true;
        }
    }
    if (missing) {
        const QString text = readCityFile(cityFilePath());
        if (text.isEmpty())
            return; // the rows and the menu stay as they are
        for (int p = 0; p < ids.size(); ++p) {
            // The brace and the comma enclose the whole number: "{12," does not match a record
            // that starts with "{123,". The text passed on is what lies between the braces.
            const int start = text.indexOf(QStringLiteral("{%1,").arg(ids[p]));
            if (start < 0)
                continue;
            const int end = text.indexOf(QLatin1Char('}'), start);
            if (end < 0)
                continue;
            const std::optional<CityRecord> record = cityRecordFromText(text.mid(start + 1, end - start - 1));
            if (!record)
                continue;
            // Covers cities that already had a row and a city listed twice, whose first pass
            // through this loop made the row. Neither gets a second one.
            if (StatInterfaceTimeItem* clock = itemWithIdentifier(record->id)) {
                clock->exists = true;
                continue;
            }
            auto clock = std::make_unique<StatInterfaceTimeItem>();
            clock->exists = true;
            clock->identifier = record->id;
            // A new row takes its place in the list at once.
            clock->index = p;
            clock->country = countryWithID(record->country);
            clock->state = stateWithID(record->state);
            clock->timezone = timezoneWithID(record->timezone);
            clock->longitude = record->longitude;
            clock->latitude = record->latitude;
            clock->name()->setStringValue(clock->country.isEmpty()
                                              ? record->name
                                              : QStringLiteral("%1, %2").arg(record->name, clock->country));
            _items.push_back(std::move(clock));
        }
    }
    // Delete, sort, then refill: rebuildMenu adds the clocks in the order of _items. A new row has
    // no time text until the next updateWorldClocks, from an open menu's tick or from forceUpdate.
    removeInvalidClocks();
    sortClocks();
    rebuildMenu();
}

void StatInterfaceTime::updateDate() {
    if (_dateText)
        _dateText->setStringValue(OXTDateAndTimeUtilities::sharedUtilities()->format(
            QStringLiteral("d MMMM yyyy"), Clock::sharedClock()->now()));
    // Rearmed on every call, so a new date shows about a minute after midnight at the latest.
    _dateTimer = Clock::sharedClock()->scheduleOnce(60.0, [this] { updateDate(); });
}

void StatInterfaceTime::updateCurrentPhase() {
    double age = 0, illumination = 0;
    const MoonPhaseIndex phase = currentPhase(age, illumination, Clock::sharedClock()->now());
    _phaseName->setStringValue(translated(MoonData::sharedMoon().nameOfPhase(phase)));
    _moon->setAge(age);
    _moon->setIllumination(illumination);
    _moon->setImage(QImage());
    _moon->update();
}

// Fills the moon row's line from the first entry and one submenu row from each entry, then arms
// the timer for the next run.
void StatInterfaceTime::updateMoonPhase() {
    const double now = Clock::sharedClock()->now();
    const std::vector<MoonPhaseEntry> phases = MoonData::sharedMoon().findNextPhases(kPhaseCount, now);
    OXTDateAndTimeUtilities* utilities = OXTDateAndTimeUtilities::sharedUtilities();
    const QString datePattern = translated(QStringLiteral("MMM d"));
    double delay = 0;
    if (!phases.empty()) {
        const MoonPhaseEntry& first = phases.front();
        _nextPhase->setStringValue(
            QStringLiteral("%1 - %2").arg(utilities->format(datePattern, first.time),
                                          translated(MoonData::sharedMoon().nameOfPhase(first.phase))));
        // One second past the phase, in whole seconds: a phase 1000.4 s ahead gives 1001, so the
        // timer fires after it and the list can move on. One 100 s ahead gives 101, which the
        // minimum raises to 300.
        delay = std::trunc(first.time + 1 - now);
    }
    for (size_t i = 0; i < phases.size() && i < _phaseRows.size(); ++i) {
        const int index = phases[i].phase;
        StatInterfaceMoonPhaseRow& row = *_phaseRows[i];
        row.moon()->setAge(index < 4 ? 0.0 : 16.0);
        row.moon()->setIllumination(index == 2 || index == 6 ? 0.5 : index == 0 ? 0.0 : 1.0);
        row.moon()->setImage(QImage());
        row.moon()->update();
        row.name()->setStringValue(translated(MoonData::sharedMoon().nameOfPhase(index)));
        row.date()->setStringValue(utilities->format(datePattern, phases[i].time));
    }
    _moonDelay = std::max(delay, kMinimumPhaseDelay);
    _moonTimer = Clock::sharedClock()->scheduleOnce(_moonDelay, [this] { updateMoonPhase(); });
}

// Brings the menu up to date as it opens. A new day of the month recomputes the whole month; on
// the same day the upcoming events are enough, and the menu is refilled here.
void StatInterfaceTime::forceUpdate() {
    const int today = OXTDateAndTimeUtilities::sharedUtilities()->fieldsAt(Clock::sharedClock()->now()).day;
    if (today != _calendar->lastDay()) {
        _calendar->setLastDay(today);
        _calendar->updateCalendar();
    } else {
        _calendar->updateUpcomingEvents();
        rebuildMenu();
    }
    updateWorldClocks();
    // update() recalculates sun and moon times only when a city's hour changes. A menu opened at 9
    // on two days running would otherwise still show the first day's times.
    for (const auto& clock : _items)
        clock->updateSoonAndMoon();
    updateCurrentPhase();
}

void StatInterfaceTime::stopTimers() {
    _clockTimer.reset();
    _dateTimer.reset();
    _moonTimer.reset();
}

// Clears the calendar's way back to this object as well as the observer, so neither can reach it
// during destruction.
void StatInterfaceTime::removeNotifications() {
    if (_calendar)
        _calendar->setDelegate(nullptr);
    NotificationCenter::defaultCenter()->removeObserver(this, kEventsChangedNotification);
}

void StatInterfaceTime::openCal() {
    _menu->close();
    launchTag(kCalendarLauncherTag);
}

void StatInterfaceTime::menuWillOpen(QMenu* menu) {
    if (menu != _menu.get())
        return;
    // Set before the timer is armed, because updateClocks neither updates nor rearms while this is
    // false.
    _enabled = true;
    forceUpdate();
    resetClockTimer();
}

void StatInterfaceTime::menuDidClose(QMenu* menu) {
    // Clears the highlight in whichever menu closed; only the main menu's closing stops the clock
    // tick.
    menuWillHighlightItem(menu, nullptr);
    if (menu == _menu.get()) {
        _enabled = false;
        _clockTimer.reset();
    }
}

void StatInterfaceTime::menuWillHighlightItem(QMenu* menu, QAction* item) {
    highlightMenuItem(menu, item);
}

} // namespace OXT_NS
