#pragma once

// Notification centres: the local one (inside a process, delivered on the main thread) and the
// distributed one (between processes, over D-Bus). A notification is a name, an object (local
// only; compared by address) and a user-information dictionary.
//
// Distributed notifications travel as the signal Posted(s name, a{sv} userInfo) of the interface
// "com.tolvane.oxtalmenus.Notifications" on the object path "/", on the session bus (the
// daemon's centre uses the system bus). Every process observing a name receives it, the poster
// included. Without a bus, posting logs once and the process goes on.

#include "OXTNamespace.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace OXT_NS {

struct Notification {
    QString name;
    const void* object = nullptr; // local notifications only
    QVariantMap userInfo;
    // Distributed notifications only: the poster's unique bus name, so that a receiver that
    // acts on a notification (the daemon) can ask the bus who sent it.
    QString sender;
};

using NotificationHandler = std::function<void(const Notification&)>;

// The local centre of a process (one per bundle copy). Observers are keyed by a QObject:
// removing an observer removes all its registrations, and an observer that is destroyed is
// removed by itself. Handlers run on the main thread; a post from another thread is queued.
// Observers are added and removed on the main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter* defaultCenter();

    // An empty name observes every name; a null object accepts any object.
    void addObserver(QObject* observer, const QString& name, const void* object, NotificationHandler handler);
    // Removes the observer's registrations for `name` (all of them when empty).
    void removeObserver(QObject* observer, const QString& name = {});
    void postNotification(const QString& name, const void* object = nullptr,
                          const QVariantMap& userInfo = {});

private:
    struct Registration {
        QPointer<QObject> observer;
        QString name;
        const void* object;
        NotificationHandler handler;
        bool active = true; // cleared on removal, so a delivery in progress skips it
    };
    void deliver(const Notification& note);
    void purgeDestroyed();
    std::vector<std::shared_ptr<Registration>> _registrations;
};

// The distributed centre. `defaultCenter` is on the session bus; `systemCenter` on the system bus
// (posted by the daemon, observed by user processes too).
class DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    enum class Bus { Session, System };
    static DistributedNotificationCenter* defaultCenter();
    static DistributedNotificationCenter* systemCenter();

    void addObserver(QObject* observer, const QString& name, NotificationHandler handler);
    void removeObserver(QObject* observer, const QString& name = {});
    // Posts to every process observing `name`. False when there is no bus (logged once).
    bool postNotification(const QString& name, const QVariantMap& userInfo = {});
    // Drops received notifications whose user information is larger than `maxSize` (as
    // fromDBusValue counts it) before anyone sees them; -1, the default, takes any size. For a
    // process that any user of the machine can post to.
    void setUserInfoLimit(qsizetype maxSize);

    explicit DistributedNotificationCenter(Bus bus, QObject* parent = nullptr);
    ~DistributedNotificationCenter() override;

private:
    void purgeDestroyed();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace OXT_NS
