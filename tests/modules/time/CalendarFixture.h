#pragma once

// Shared by the calendar tests: the fixture calendars copied into the test's own
// "~/Library/Calendars", local times of a zone, and waiting for the store's change notice.

#include "CalendarStore.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTimeZone>

namespace oxt::test {

inline QString calendarsFolder() {
    return resolvePath(CalCalendarStore::defaultFolder());
}

// Copies tests/fixtures/calendars/<name> into the calendars folder; returns the copy's path.
inline QString installCalendar(const QString& name) {
    QDir().mkpath(calendarsFolder());
    const QString target = calendarsFolder() + QLatin1Char('/') + name;
    QFile::remove(target);
    QFile::copy(fixturePath(QStringLiteral("calendars/") + name), target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// Writes `text` over a calendar file the way an editor saves: a new file renamed into place.
inline void saveCalendar(const QString& path, const QByteArray& text) {
    const QString temporary = path + QStringLiteral(".saving");
    QFile file(temporary);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    QFile::remove(path);
    QFile::rename(temporary, path);
}

// Writes a calendar of these lines (its events and time zones) into the calendars folder, the way
// an editor saves; returns the file's path.
inline QString writeCalendar(const QString& name, const QStringList& lines) {
    QDir().mkpath(calendarsFolder());
    const QString path = calendarsFolder() + QLatin1Char('/') + name;
    saveCalendar(path, (QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Oxtal//Tests//EN\r\n") +
                        lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nEND:VCALENDAR\r\n"))
                           .toUtf8());
    return path;
}

// Seconds since 1970 of a time written "2027-03-14T07:30:00Z".
inline qint64 utcTime(const char* text) {
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate).toSecsSinceEpoch();
}

inline qint64 localTime(const QTimeZone& zone, int year, int month, int day, int hour = 0, int minute = 0) {
    return secondsOfLocalTime(QDate(year, month, day), QTime(hour, minute), zone);
}

// Counts the store's change notices and keeps the last one's user information.
class StoreChanges : public QObject {
public:
    explicit StoreChanges(const CalCalendarStore* store) {
        NotificationCenter::defaultCenter()->addObserver(this, kCalEventsChangedExternallyNotification, store,
                                                         [this](const Notification& note) {
                                                             ++count;
                                                             last = note.userInfo;
                                                         });
    }
    QStringList list(QLatin1String key) const { return last.value(key).toStringList(); }
    // A file-system change arrives on its own time: wait for it, but never for long.
    bool waitForMore(int seen) const {
        return waitUntil([&] { return count > seen; }, 10000);
    }
    int count = 0;
    QVariantMap last;
};

} // namespace oxt::test
