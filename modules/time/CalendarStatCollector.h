#pragma once

// The events of the calendar store that the month calendar shows: the store's occurrences in the
// window the calendar last asked for, kept up to date from the store's change notifications. When
// they change the list, "OxtalMenusEventsChanged" is posted on the local centre (no object, no
// user information). A plain object with one shared instance; main thread only.
//
// A change the store announces costs one fetch of the window, however many events it names: the
// list is then what a fetch of that window gives (so an occurrence is listed once, one that moved
// out of the window leaves it, and events sharing a UID are all kept), in the store's order (by
// start).

#include "OXTNamespace.h"

#include "CalendarStore.h"

#include <QLatin1String>
#include <QObject>
#include <QSet>

#include <memory>
#include <vector>

namespace OXT_NS {

struct Notification;

inline constexpr QLatin1String kEventsChangedNotification("OxtalMenusEventsChanged");
// The preference naming the folder of calendar files; "~/Library/Calendars" when not set.
inline constexpr QLatin1String kCalendarFolderKey("CalendarFolder");

class CalendarStatCollector : public QObject {
    Q_OBJECT
public:
    static CalendarStatCollector* sharedCalendarCollector();
    // Runs the shared collector's cleanup and forgets it; the next use makes a new one.
    static void cleanupShared();
    // For tests: a collector over a store of their own.
    static void setSharedCalendarCollector(std::unique_ptr<CalendarStatCollector> collector);

    // Without a store, one over the folder the preferences name, read in the background: the
    // calendars arrive as a change once they are read.
    explicit CalendarStatCollector(std::unique_ptr<CalCalendarStore> store = nullptr);
    ~CalendarStatCollector() override;

    // Stops observing the store.
    void cleanup();

    // Fills the list with the occurrences between the two instants (seconds since 1970), unless
    // that window is the one already fetched.
    void fetchEventsBetweenDates(qint64 start, qint64 end);
    // Forgets the window, so that the next fetch asks the store whatever its window.
    void clear();

    const std::vector<CalEvent>& events() const { return _events; }
    void setEvents(std::vector<CalEvent> events) { _events = std::move(events); }
    qint64 start() const { return _start; }
    void setStart(qint64 start) { _start = start; }
    qint64 end() const { return _end; }
    void setEnd(qint64 end) { _end = end; }
    CalCalendarStore* store() const { return _store.get(); }

    void externalEventChange(const Notification& notification);

private:
    bool removeUIDs(const QSet<QString>& uids);

    std::unique_ptr<CalCalendarStore> _store;
    std::vector<CalEvent> _events;
    qint64 _start = 0;
    qint64 _end = 0;
    bool _observing = false;
};

} // namespace OXT_NS
