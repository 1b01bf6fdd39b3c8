#pragma once

// One row of the selected day's events under the month calendar: a dot in the colour of the
// event's calendar, its title, and a time text at the right ("All Day", "Starts 10 PM",
// "Ends 1 AM", "9 - 10:30 AM"). The time keeps the width its text needs, 15 points from the right
// edge; the title takes what is left, on one line, and ends in "…" when it needs more.

#include "OXTNamespace.h"

#include "CalendarStore.h"
#include "DotView.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidgetAction>

#include <memory>

namespace OXT_NS {

class StatInterfaceEventItem {
public:
    // Loads the row's layout ("StatInterfaceCalendarEvent") and makes its menu item, which owns
    // the view.
    StatInterfaceEventItem();
    ~StatInterfaceEventItem();
    StatInterfaceEventItem(const StatInterfaceEventItem&) = delete;
    StatInterfaceEventItem& operator=(const StatInterfaceEventItem&) = delete;

    // Fills the row from the event, read in `zone` (the local zone); nothing without an event.
    void updateWithEvent(const CalEvent* event, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                         const QLocale& locale = QLocale());

    StatInterfaceView* view() const { return _view; }
    StatInterfaceTextField* name() const { return _name; }
    StatInterfaceTextField* time() const { return _time; }
    DotView* dot() const { return _dot; }
    QWidgetAction* menuitem() const { return _menuitem.get(); }

    // The occurrence the row shows: its event's UID and start.
    QString uuid() const { return _uuid; }
    void setUuid(const QString& uuid) { _uuid = uuid; }
    qint64 occurrence() const { return _occurrence; }
    void setOccurrence(qint64 start) { _occurrence = start; }
    // The day the row is listed under, wall-clock.
    qint64 start() const { return _start; }
    void setStart(qint64 start) { _start = start; }
    qint64 end() const { return _end; }
    void setEnd(qint64 end) { _end = end; }
    bool exists() const { return _exists; }
    void setExists(bool exists) { _exists = exists; }

private:
    QPointer<StatInterfaceView> _view;
    QPointer<StatInterfaceTextField> _name;
    QPointer<StatInterfaceTextField> _time;
    QPointer<DotView> _dot;
    std::unique_ptr<QWidgetAction> _menuitem;
    QString _uuid;
    qint64 _occurrence = 0;
    qint64 _start = 0;
    qint64 _end = 0;
    bool _exists = false;
};

} // namespace OXT_NS
