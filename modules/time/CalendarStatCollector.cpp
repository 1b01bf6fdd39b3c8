#include "CalendarStatCollector.h"

#include "NotificationCenter.h"
#include "OXTPreferences.h"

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

void CalendarStatCollector::cleanupShared() {
    if (shared())
        shared()->cleanup();
    shared().reset();
}

void CalendarStatCollector::setSharedCalendarCollector(std::unique_ptr<CalendarStatCollector> collector) {
    shared() = std::move(collector);
}

CalendarStatCollector::CalendarStatCollector(std::unique_ptr<CalCalendarStore> store)
    : _store(store ? std::move(store) : std::make_unique<CalCalendarStore>(calendarFolder())) {
    NotificationCenter::defaultCenter()->addObserver(
        this, kCalEventsChangedExternallyNotification, _store.get(),
        [this](const Notification& note) { externalEventChange(note); });
    _observing = true;
}

CalendarStatCollector::~CalendarStatCollector() {
    cleanup();
}

void CalendarStatCollector::cleanup() {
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

void CalendarStatCollector::clear() {
    _start = 0;
    _end = 0;
}

std::vector<CalEvent> CalendarStatCollector::eventsWithUID(const QString& uid) const {
    return _store->eventsWithPredicate(
        CalCalendarStore::eventPredicateWithStartDate(_start, _end, uid, _store->calendars()));
}

void CalendarStatCollector::insertSorted(CalEvent event) {
    const auto at = std::upper_bound(_events.begin(), _events.end(), event.startDate,
                                     [](qint64 start, const CalEvent& e) { return start < e.startDate; });
    _events.insert(at, std::move(event));
}

bool CalendarStatCollector::removeUID(const QString& uid) {
    const auto gone =
        std::remove_if(_events.begin(), _events.end(), [&](const CalEvent& e) { return e.uid == uid; });
    const bool removed = gone != _events.end();
    _events.erase(gone, _events.end());
    return removed;
}

void CalendarStatCollector::externalEventChange(const Notification& notification) {
    bool changed = false;
    const QStringList inserted = notification.userInfo.value(kCalInsertedRecordsKey).toStringList();
    for (const QString& uid : inserted) {
        for (CalEvent& event : eventsWithUID(uid)) {
            const auto copy = std::find_if(_events.begin(), _events.end(),
                                           [&](const CalEvent& e) { return e.isSameOccurrence(event); });
            if (copy != _events.end())
                _events.erase(copy);
            insertSorted(std::move(event));
            changed = true;
        }
    }
    const QStringList deleted = notification.userInfo.value(kCalDeletedRecordsKey).toStringList();
    for (const QString& uid : deleted)
        changed = removeUID(uid) || changed;
    // An updated event's occurrences all go and its current ones come back, so a moved event
    // leaves its old day and an event moved out of the window leaves the list.
    const QStringList updated = notification.userInfo.value(kCalUpdatedRecordsKey).toStringList();
    for (const QString& uid : updated) {
        changed = removeUID(uid) || changed;
        for (CalEvent& event : eventsWithUID(uid)) {
            insertSorted(std::move(event));
            changed = true;
        }
    }
    if (changed)
        NotificationCenter::defaultCenter()->postNotification(kEventsChangedNotification);
}

} // namespace OXT_NS
