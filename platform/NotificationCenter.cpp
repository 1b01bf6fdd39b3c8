/*
 * Delivers named notifications to registered handlers, inside the process from a list of
 * registrations and between processes through a D-Bus signal. A local post walks the registrations
 * at once on the centre's thread, or is queued to that thread from another. A distributed post
 * only sends the signal; the bus brings it back to a listener for the observed name, which passes
 * it on to the registrations under that name. Both centres share registrations with deliveries in
 * progress and clear a flag on removal, so handlers may change the list while it is being served.
 */
#include "NotificationCenter.h"

#include "DBusValues.h"
#include "Queues.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDateTime>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace OXT_NS {

namespace {

// The centres live on the main thread whoever asks for them first.
void moveToMainThread(QObject* object) {
    // Qt lets an object be pushed only from the thread it lives in, so this has to run in the
    // thread that just made the object. Without an application there is no thread to move to and
    // the object stays where it is.
    if (QCoreApplication* app = QCoreApplication::instance(); app && object->thread() != app->thread())
        object->moveToThread(app->thread());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Local centre

NotificationCenter* NotificationCenter::defaultCenter() {
    // The move is part of the static's initialiser, so a second thread that asks meanwhile waits
    // and gets the centre only after it has changed threads.
    static const std::unique_ptr<NotificationCenter> center = [] {
        auto made = std::make_unique<NotificationCenter>();
        moveToMainThread(made.get());
        return made;
    }();
    return center.get();
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, const void* object,
                                     NotificationHandler handler) {
    // A null observer would look like a destroyed one to the purge, and calling an empty handler
    // would throw.
    if (!observer || !handler)
        return;
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = name;
    registration->object = object;
    registration->handler = std::move(handler);
    _registrations.push_back(std::move(registration));
    // An observer with several registrations still gets one connection, so its end triggers one
    // purge. The connection outlasts removeObserver; a purge that finds nothing to remove does no
    // harm.
    connect(observer, &QObject::destroyed, this, &NotificationCenter::purgeDestroyed, Qt::UniqueConnection);
}

// Since an empty name means all, a registration made for every name cannot be removed by itself:
// removing "" also takes the observer's registrations for "A" and "B".
void NotificationCenter::removeObserver(QObject* observer, const QString& name) {
    if (!observer)
        return;
    std::erase_if(_registrations, [&](const std::shared_ptr<Registration>& registration) {
        const bool matches =
            registration->observer == observer && (name.isEmpty() || registration->name == name);
        // A delivery in progress holds its own reference to the registration, so erasing it from
        // the list is not enough to stop the call.
        if (matches)
            registration->active = false;
        return matches;
    });
}

// QPointers are already null when QObject emits destroyed(), so the registrations to drop are
// recognised by their empty observer and the signal's argument is not needed.
void NotificationCenter::purgeDestroyed() {
    std::erase_if(_registrations, [](const std::shared_ptr<Registration>& registration) {
        if (registration->observer)
            return false;
        registration->active = false;
        return true;
    });
}

// On the centre's own thread the handlers have run by the time this returns; from another thread
// it returns first. The object is carried as a bare address and is not dereferenced here.
void NotificationCenter::postNotification(const QString& name, const void* object,
                                          const QVariantMap& userInfo) {
    Notification note{name, object, userInfo, {}};
    if (QThread::currentThread() == thread()) {
        deliver(note);
        return;
    }
    // Handlers touch main-thread state; hand the post over. Dropped if the centre goes first.
    runOnThreadOf(this, [this, note] { deliver(note); });
}

void NotificationCenter::deliver(const Notification& note) {
    // A snapshot, so that handlers may add and remove observers; those removed meanwhile are
    // skipped by their flag, and those added meanwhile wait for the next notification.
    std::vector<std::shared_ptr<Registration>> targets;
    // Handlers are called in the order of registration. A post without an object reaches only the
    // registrations that accept any object, because null equals none of the others.
    for (const auto& registration : _registrations) {
        if ((registration->name.isEmpty() || registration->name == note.name) &&
            (!registration->object || registration->object == note.object))
            targets.push_back(registration);
    }
    for (const auto& registration : targets) {
        // Checked just before each call, since an earlier handler of the same round may have
        // removed or destroyed this observer.
        if (registration->active && registration->observer)
            registration->handler(note);
    }
}

// ---------------------------------------------------------------------------------------------
// Distributed centre

namespace {

// Connecting, disconnecting and posting share these four values; a listener is disconnected only
// by the same values it was connected with.
const QString kInterface = QStringLiteral("com.tolvane.oxtalmenus.Notifications");
const QString kPath = QStringLiteral("/");
const QString kMember = QStringLiteral("Posted");
const QString kSignature = QStringLiteral("sa{sv}");
// How long a new observation waits for the bus to take it up; a slow bus only costs the
// guarantee, never the observation.
constexpr int kSettleTimeoutMs = 2000;

} // namespace

// Receives the signal for one observed name (or for every name, when the name is empty). One
// receiver per name keeps a process that observes a name twice over (by name and for every
// name) from getting one signal twice.
class DistributedSignalListener : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const QString& name, const QDBusMessage& message)>;
    DistributedSignalListener(QString name, Receiver receiver)
        : _name(std::move(name)), _receiver(std::move(receiver)) {}
    const QString& name() const { return _name; }
    // A signal already queued for a listener that was stopped is not delivered.
    void silence() { _receiver = nullptr; }

public Q_SLOTS:
    // Connected by its signature as text, so a change of name or parameter here must also be made
    // in both SLOT() strings.
    void received(const QDBusMessage& message) {
        if (_receiver)
            _receiver(_name, message);
    }

private:
    QString _name;
    Receiver _receiver;
};

// The state behind a distributed centre. Registrations say who wants which name, listeners hold
// one bus subscription per name, and an empty name is a key like any other. A registration can be
// without a listener when the bus was not available.
struct DistributedNotificationCenter::Private {
    struct Registration {
        QPointer<QObject> observer;
        QString name;
        NotificationHandler handler;
        bool active = true;
    };

    QDBusConnection connection;
    QString busWord;
    // Atomic so that of several threads posting without a bus just one logs the warning.
    std::atomic<bool> warned{false};
    qsizetype userInfoLimit = -1;
    std::vector<std::shared_ptr<Registration>> registrations;
    std::map<QString, std::unique_ptr<DistributedSignalListener>> listeners;

    explicit Private(Bus bus)
        : connection(bus == Bus::System ? QDBusConnection::systemBus() : QDBusConnection::sessionBus()),
          busWord(bus == Bus::System ? QStringLiteral("system") : QStringLiteral("session")) {}

    // The bus compares this list with the first argument of the signal, which is the name, so
    // signals under other names are not sent to this listener. An empty list filters nothing.
    QStringList argumentMatch(const QString& name) const {
        return name.isEmpty() ? QStringList() : QStringList{name};
    }

    void listen(const QString& name) {
        // A second observer of a name shares the first one's listener. Without a connection the
        // registration stays unheard, and a later addObserver for the same name tries again.
        if (listeners.count(name) || !connection.isConnected())
            return;
        auto listener = std::make_unique<DistributedSignalListener>(
            name,
            [this](const QString& listened, const QDBusMessage& message) { dispatch(listened, message); });
        // The empty service name accepts the signal from any sender. The listener enters the map
        // only once this succeeds, so a failed attempt leaves no entry that would block the next
        // one.
        if (!connection.connect(QString(), kPath, kInterface, kMember, argumentMatch(name), kSignature,
                                listener.get(), SLOT(received(QDBusMessage)))) {
            qWarning("Cannot observe the distributed notification \"%s\" on the %s bus: %s", qPrintable(name),
                     qPrintable(busWord), qPrintable(connection.lastError().message()));
            return;
        }
        // The answer to the call below is not looked at. QDBus::Block waits without running the
        // event loop, so no handler runs in the middle of addObserver.
        listeners.emplace(name, std::move(listener));
        // The bus handles one connection's messages in order: once it answers, the new match
        // rule is in force, so whatever anyone posts from now on reaches this observer.
        connection.call(QDBusMessage::createMethodCall(
                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
                        QDBus::Block, kSettleTimeoutMs);
    }

    // Stops listening for names nobody observes any more. The listener may be the one delivering
    // right now, so it goes later.
    void unlistenUnobserved() {
        for (auto it = listeners.begin(); it != listeners.end();) {
            const QString& name = it->first;
            const bool observed =
                std::any_of(registrations.begin(), registrations.end(),
                            [&](const auto& registration) { return registration->name == name; });
            if (observed) {
                ++it;
                continue;
            }
            stop(it->second.get());
            // The map gives up ownership first, so that erasing the entry does not delete the
            // listener on the spot.
            it->second.release()->deleteLater();
            it = listeners.erase(it);
        }
    }

    void stop(DistributedSignalListener* listener) {
        connection.disconnect(QString(), kPath, kInterface, kMember, argumentMatch(listener->name()),
                              kSignature, listener, SLOT(received(QDBusMessage)));
        listener->silence();
    }

    // Listeners are reviewed only after the erasure because they are judged by the registrations
    // left. With two observers of "A", removing the first keeps its listener and removing the
    // second stops it.
    void remove(const std::function<bool(const Registration&)>& matches) {
        std::erase_if(registrations, [&](const std::shared_ptr<Registration>& registration) {
            if (!matches(*registration))
                return false;
            registration->active = false;
            return true;
        });
        unlistenUnobserved();
    }

    void dispatch(const QString& listenerName, const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        // Anything but a name and a dictionary is ignored.
        if (arguments.size() != 2)
            return;
        Notification note;
        note.name = arguments.at(0).toString();
        if (!listenerName.isEmpty() && note.name != listenerName)
            return;
        // A negative limit converts without counting. With a limit, a failed conversion drops the
        // whole notification instead of delivering it with an empty dictionary.
        if (userInfoLimit < 0) {
            note.userInfo = fromDBusValue(arguments.at(1)).toMap();
        } else {
            const auto userInfo = fromDBusValue(arguments.at(1), userInfoLimit);
            if (!userInfo)
                return;
            note.userInfo = userInfo->toMap();
        }
        // The bus fills in the sender of a message, so this is not a value the poster chose.
        note.sender = message.service();

        std::vector<std::shared_ptr<Registration>> targets;
        for (const auto& registration : registrations) {
            // Compared with the listener's name, not the notification's. If "A" and the empty name
            // are both observed, a post of "A" arrives through both listeners; the first serves
            // the "A" registrations, the second those for every name, and each handler runs once.
            if (registration->name == listenerName)
                targets.push_back(registration);
        }
        for (const auto& registration : targets) {
            if (registration->active && registration->observer)
                registration->handler(note);
        }
    }
};

namespace {

// The shared centres hold bus connections; they go while the application (and with it the
// bus machinery) still exists, or when the bundle that owns them is unloaded first.
std::unique_ptr<DistributedNotificationCenter>& sharedCenter(DistributedNotificationCenter::Bus bus) {
    static std::unique_ptr<DistributedNotificationCenter> session, system;
    return bus == DistributedNotificationCenter::Bus::System ? system : session;
}

void releaseSharedCenters() {
    sharedCenter(DistributedNotificationCenter::Bus::Session).reset();
    sharedCenter(DistributedNotificationCenter::Bus::System).reset();
}

struct SharedCentersGuard {
    // Qt runs post routines while the QCoreApplication is being destroyed.
    SharedCentersGuard() { qAddPostRoutine(releaseSharedCenters); }
    ~SharedCentersGuard() {
        // Taken back so that the application does not later call a function of a bundle that is
        // gone.
        qRemovePostRoutine(releaseSharedCenters);
        releaseSharedCenters();
    }
};

DistributedNotificationCenter* sharedCenterFor(DistributedNotificationCenter::Bus bus) {
    static std::mutex lock;
    // Covers the check, the creation and the move, so threads asking at the same time get one
    // centre per bus.
    std::lock_guard locked(lock);
    static SharedCentersGuard guard;
    auto& center = sharedCenter(bus);
    if (!center) {
        center = std::make_unique<DistributedNotificationCenter>(bus);
        moveToMainThread(center.get());
    }
    return center.get();
}

} // namespace

DistributedNotificationCenter* DistributedNotificationCenter::defaultCenter() {
    return sharedCenterFor(Bus::Session);
}

DistributedNotificationCenter* DistributedNotificationCenter::systemCenter() {
    return sharedCenterFor(Bus::System);
}

DistributedNotificationCenter::DistributedNotificationCenter(Bus bus, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(bus)) {}

// The listeners' receivers point into the private state, so they are disconnected and silenced
// before it goes. The map then deletes them directly.
DistributedNotificationCenter::~DistributedNotificationCenter() {
    for (auto& [name, listener] : d->listeners)
        d->stop(listener.get());
}

void DistributedNotificationCenter::addObserver(QObject* observer, const QString& name,
                                                NotificationHandler handler) {
    if (!observer || !handler)
        return;
    auto registration = std::make_shared<Private::Registration>();
    registration->observer = observer;
    registration->name = name;
    registration->handler = std::move(handler);
    // Stored before listening starts, and kept even if that fails. For a name not yet listened to,
    // the next step can block until the bus answers or the settle time runs out.
    d->registrations.push_back(std::move(registration));
    d->listen(name);
    connect(observer, &QObject::destroyed, this, &DistributedNotificationCenter::purgeDestroyed,
            Qt::UniqueConnection);
}

void DistributedNotificationCenter::purgeDestroyed() {
    d->remove([](const Private::Registration& registration) { return !registration.observer; });
}

void DistributedNotificationCenter::removeObserver(QObject* observer, const QString& name) {
    if (!observer)
        return;
    d->remove([&](const Private::Registration& registration) {
        return registration.observer == observer && (name.isEmpty() || registration.name == name);
    });
}

// Applies to signals dispatched from now on. Zero is a real limit; only negative values switch it
// off.
void DistributedNotificationCenter::setUserInfoLimit(qsizetype maxSize) {
    d->userInfoLimit = maxSize;
}

// Observers in this process are not called from here; they hear the post when the bus returns it.
// True means the message was handed to the connection, not that anyone received it.
bool DistributedNotificationCenter::postNotification(const QString& name, const QVariantMap& userInfo) {
    if (!d->connection.isConnected()) {
        if (!d->warned.exchange(true))
            qWarning("No %s bus: distributed notifications are not sent (first was \"%s\")",
                     qPrintable(d->busWord), qPrintable(name));
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
    signal << name << toDBusValue(QVariant(userInfo)).toMap();
    if (!d->connection.send(signal)) {
        qWarning("Cannot post the distributed notification \"%s\" on the %s bus: %s", qPrintable(name),
                 qPrintable(d->busWord), qPrintable(d->connection.lastError().message()));
        return false;
    }
    return true;
}

} // namespace OXT_NS

#include "NotificationCenter.moc"
#include "moc_NotificationCenter.cpp"
