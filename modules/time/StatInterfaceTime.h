#pragma once

// The date and time module's dropdown: the month calendar with the upcoming events, a button
// that opens the calendar application, the current moon phase with a submenu of the next eight
// phases, and (in the combined extra) the summary row with today's date. It is the delegate of
// its menu and of the calendar; its clock, date and moon timers run on the shared clock.

#include "OXTNamespace.h"

#include "MenuDelegate.h"
#include "StatInterfaceCalendar.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QMenu;
class QWidgetAction;

namespace OXT_NS {

class ClockTimer;
class MoonPhaseView;
class StatInterfaceTextField;
class StatInterfaceTimeItem;
class StatInterfaceView;

// One row of the phase submenu: a small moon, the phase's name and its date.
class StatInterfaceMoonPhaseRow {
public:
    StatInterfaceMoonPhaseRow(QWidget* parent, int y);
    StatInterfaceView* view() const { return _view; }
    MoonPhaseView* moon() const { return _moon; }
    StatInterfaceTextField* name() const { return _name; }
    StatInterfaceTextField* date() const { return _date; }

private:
    StatInterfaceView* _view;
    MoonPhaseView* _moon;
    StatInterfaceTextField* _name;
    StatInterfaceTextField* _date;
};

class StatInterfaceTime : public QObject, public MenuDelegate, public StatInterfaceCalendarDelegate {
    Q_OBJECT
public:
    // `combined`: the combined extra's dropdown, which also has the summary row.
    explicit StatInterfaceTime(bool combined);
    ~StatInterfaceTime() override;

    QMenu* menu() const { return _menu.get(); }
    // The summary row (null in the single extra); the first call hands it to the caller.
    QWidget* combinedView();
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }

    void rebuildMenu();

    // The world clocks of "cities", read from the city file for cities without a row yet; the
    // rows keep the order of the list.
    void loadClocks();
    void removeInvalidClocks();
    void sortClocks();
    StatInterfaceTimeItem* itemWithIdentifier(int identifier) const;
    const std::vector<std::unique_ptr<StatInterfaceTimeItem>>& items() const { return _items; }
    // Every row's time and face.
    void updateWorldClocks();
    // "/Library/Application Support/Oxtal Menus 4/cities.txt", resolved.
    static QString cityFilePath();

    // Week numbers shown or cut off, then the month recomputed.
    void updateCalendar();
    // StatInterfaceCalendarDelegate
    void updateEvents() override;
    void eventsChanged();

    void updateDate();
    void updateCurrentPhase();
    void updateMoonPhase();
    void forceUpdate();
    void stopTimers();
    void removeNotifications();
    // Closes the menu and starts the desktop's calendar.
    void openCal();

    // MenuDelegate
    void menuWillOpen(QMenu* menu) override;
    void menuDidClose(QMenu* menu) override;
    void menuWillHighlightItem(QMenu* menu, QAction* item) override;

    StatInterfaceCalendar* calendar() const { return _calendar; }
    QWidget* calendarContainer() const { return _container; }
    MoonPhaseView* moon() const { return _moon; }
    StatInterfaceTextField* phaseName() const { return _phaseName; }
    StatInterfaceTextField* nextPhase() const { return _nextPhase; }
    StatInterfaceTextField* dateText() const { return _dateText; }
    const std::vector<std::unique_ptr<StatInterfaceMoonPhaseRow>>& phaseRows() const { return _phaseRows; }
    QMenu* phasesMenu() const { return _phasesMenu.get(); }
    // The delay the moon timer was last armed with, in seconds.
    double moonTimerDelay() const { return _moonDelay; }
    // The calendar button's title.
    static QString calendarButtonTitle();

private:
    void createPhasesMenu();
    void resetClockTimer();
    void updateClocks();
    void addItem(QWidgetAction* item);
    void addOwned(std::unique_ptr<QWidgetAction> item);

    std::unique_ptr<QMenu> _menu;
    bool _enabled = false;
    std::vector<std::unique_ptr<StatInterfaceTimeItem>> _items;
    bool _combined;

    QWidget* _container = nullptr;
    StatInterfaceCalendar* _calendar = nullptr;
    std::unique_ptr<QWidgetAction> _calendarItem;

    std::unique_ptr<QWidgetAction> _moonItem;
    MoonPhaseView* _moon = nullptr;
    StatInterfaceTextField* _phaseName = nullptr;
    StatInterfaceTextField* _nextPhase = nullptr;
    std::unique_ptr<QMenu> _phasesMenu;
    std::vector<std::unique_ptr<StatInterfaceMoonPhaseRow>> _phaseRows;

    std::unique_ptr<QWidget> _combinedViewOwned;
    QPointer<QWidget> _combinedView;
    StatInterfaceTextField* _dateText = nullptr;

    std::unique_ptr<ClockTimer> _clockTimer;
    std::unique_ptr<ClockTimer> _dateTimer;
    std::unique_ptr<ClockTimer> _moonTimer;
    double _moonDelay = 0;
    // Items rebuildMenu made for this fill (fillers, dividers, the button row).
    std::vector<std::unique_ptr<QWidgetAction>> _madeItems;
};

} // namespace OXT_NS
