/*
 * Keeps the list of calendar events for one time window and renews it when the store reports
 * changes. fetchEventsBetweenDates sets the window and fills the list without posting anything;
 * externalEventChange later fetches that same window again and posts kEventsChangedNotification if
 * the list differs. The shared instance is made on first use and lives until cleanupShared or a
 * replacement.
 */
#include "CalendarStatCollector.h"

#include "NotificationCenter.h"
#include "OXTPreferences.h"

#include <QSet>

#include <algorithm>

namespace OXT_NS {

namespace {

std::unique_ptr<CalendarStatCollector>& shared() {
    static std::unique_ptr<CalendarStatCollector> collector;
    return collector;
}

QString calendarFolder() {
    const QString folder = OXTPreferences::sharedPrefs()->objectForKey(kCalendarFolderKey).toString();
    return folder.isEmpty() ? CalCalendarStore::defaultFolder() : folder;
}

} // namespace

CalendarStatCollector* CalendarStatCollector::sharedCalendarCollector() {
    if (!shared())
        shared() = std::make_unique<CalendarStatCollector>();
    return shared().get();
}

// Pointers handed out earlier by sharedCalendarCollector are dangling after this.
void CalendarStatCollector::cleanupShared() {
    if (shared())
        shared()->cleanup();
    shared().reset();
}

void CalendarStatCollector::setSharedCalendarCollector(std::unique_ptr<CalendarStatCollector> collector) {
    shared() = std::move(collector);
}

CalendarStatCollector::CalendarStatCollector(std::unique_ptr<CalCalendarStore> store)
    : _store(store ? std::move(store)
                   : std::make_unique<CalCalendarStore>(calendarFolder(), nullptr,
                                                        CalCalendarStore::FirstReading::InBackground)) {
    // The callback holds a bare this, so the observer has to be removed before the collector is
    // destroyed; the destructor sees to that through cleanup.
    NotificationCenter::defaultCenter()->addObserver(
        this, kCalEventsChangedExternallyNotification, _store.get(),
        [this](const Notification& note) { externalEventChange(note); });
    _observing = true;
}

CalendarStatCollector::~CalendarStatCollector() {
    cleanup();
}

void CalendarStatCollector::cleanup() {
    // cleanupShared calls this and the destructor then calls it again; the flag makes the second
    // call do nothing.
    if (!_observing)
        return;
    NotificationCenter::defaultCenter()->removeObserver(this, kCalEventsChangedExternallyNotification);
    _observing = false;
}

void CalendarStatCollector::fetchEventsBetweenDates(qint64 start, qint64 end) {
    if (start == _start && end == _end)
        return;
    _start = start;
    _end = end;
    _events = _store->eventsWithPredicate(
        CalCalendarStore::eventPredicateWithStartDate(start, end, _store->calendars()));
}

// The events stay in the list. Until the next fetch the window is empty, so a store change can
// only take deleted events out.
void CalendarStatCollector::clear() {
    _start = 0;
    _end = 0;
}

bool CalendarStatCollector::removeUIDs(const QSet<QString>& uids) {
    const auto gone = std::remove_if(_events.begin(), _events.end(),
                                     [&](const CalEvent& e) { return uids.contains(e.uid); });
    // Compared before the erase, which invalidates the iterator.
    const bool removed = gone != _events.end();
    _events.erase(gone, _events.end());
    return removed;
}

void CalendarStatCollector::externalEventChange(const Notification& notification) {
    const QStringList inserted = notification.userInfo.value(kCalInsertedRecordsKey).toStringList();
    const QStringList updated = notification.userInfo.value(kCalUpdatedRecordsKey).toStringList();
    const QStringList deleted = notification.userInfo.value(kCalDeletedRecordsKey).toStringList();
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    bool changed = false;
    if (_end > _start) {
        // One fetch of the window, whatever the number of events named: the list is then what a
        // fetch of the same window gives, every occurrence once and duplicate UIDs all kept.
        std::vector<CalEvent> fresh = _store->eventsWithPredicate(
            CalCalendarStore::eventPredicateWithStartDate(_start, _end, _store->calendars()));
        // The whole lists are compared, so a change that leaves this window's events as they were
        // posts nothing.
        changed = fresh != _events;
        if (changed)
            _events = std::move(fresh);
    } else {
        // Without a window nothing is fetched; what is gone still leaves the list.
        changed = removeUIDs(QSet<QString>(deleted.begin(), deleted.end()));
    }
    // Posted after _events is replaced, so an observer that reads events() gets the new list.
    if (changed)
        NotificationCenter::defaultCenter()->postNotification(kEventsChangedNotification);
}

} // namespace OXT_NS
