/*
 * Exercises two notification centres: one that works inside the process, and one that carries
 * notifications between processes over the D-Bus session bus. The local tests register handlers,
 * post, and read at once what was logged, except for a post from a worker thread, which has to be
 * waited for. The distributed tests first register, then post, then wait, since delivery comes
 * back through the bus. Small child programs, started again from the tests, play the other process
 * and report through their exit codes. Observers are plain QObjects whose address identifies a
 * registration and whose destruction ends it.
 */
#include "NotificationCenter.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace oxt;

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Every observer callback records what it was given, in call order.
struct Calls {
    // The handlers from record() keep this object's address, so it must stay in place until the
    // last delivery.
    QStringList log;
    // An entry joins the two names: record("byName") called for "X" logs "byName:X".
    NotificationHandler record(const QString& who) {
        return [this, who](const Notification& note) { log << who + ":" + note.name; };
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Local centre

TEST(NotificationCenter, DeliversByNameAndObjectWithAnyNameAndAnyObjectObservers) {
    NotificationCenter center;
    // Only the addresses of these two matter, as identities to filter on; their values are not
    // read.
    int first = 0, second = 0;
    QObject byName, byNameAndObject, anyName, anyNameWithObject;
    Calls calls;
    // An empty name and a null object each act as a wildcard, so the four registrations cover
    // every combination of filtered and unfiltered.
    center.addObserver(&byName, "X", nullptr, calls.record("byName"));
    center.addObserver(&byNameAndObject, "X", &first, calls.record("byNameAndObject"));
    center.addObserver(&anyName, {}, nullptr, calls.record("anyName"));
    center.addObserver(&anyNameWithObject, {}, &second, calls.record("anyNameWithObject"));

    // A post with a null object reaches only observers registered without an object: {"X",
    // nullptr} skips byNameAndObject although the name fits. The lists are compared in order, so
    // delivery must also follow the order of registration.
    struct Case {
        QString name;
        const void* object;
        QStringList expected;
    } cases[] = {
        {"X", &first, {"byName:X", "byNameAndObject:X", "anyName:X"}},
        {"X", &second, {"byName:X", "anyName:X", "anyNameWithObject:X"}},
        {"X", nullptr, {"byName:X", "anyName:X"}},
        {"Y", &second, {"anyName:Y", "anyNameWithObject:Y"}},
        {"Y", nullptr, {"anyName:Y"}},
    };
    for (const auto& c : cases) {
        calls.log.clear();
        center.postNotification(c.name, c.object);
        EXPECT_EQ(calls.log, c.expected) << c.name.toStdString();
    }
}

TEST(NotificationCenter, HandsTheObjectAndUserInfoToTheHandler) {
    NotificationCenter center;
    QObject observer;
    int sender = 0;
    Notification seen;
    // The note is copied out because it is examined after the post has returned. No event loop
    // runs in between, so a post on the main thread must call its handlers before it returns.
    center.addObserver(&observer, "N", nullptr, [&](const Notification& note) { seen = note; });
    center.postNotification("N", &sender, {{"key", "CPUFontSize"}, {"resetKey", "text"}});
    EXPECT_EQ(seen.name, "N");
    EXPECT_EQ(seen.object, &sender);
    EXPECT_EQ(seen.userInfo, (QVariantMap{{"key", "CPUFontSize"}, {"resetKey", "text"}}));
}

TEST(NotificationCenter, RemovesAnObserverByNameOrEntirelyAndLeavesOthersAlone) {
    NotificationCenter center;
    QObject observer, other;
    Calls calls;
    center.addObserver(&observer, "A", nullptr, calls.record("observer"));
    center.addObserver(&observer, "B", nullptr, calls.record("observer"));
    center.addObserver(&other, "A", nullptr, calls.record("other"));

    // Naming "A" takes away just that registration; the same observer must still hear "B".
    center.removeObserver(&observer, "A");
    center.postNotification("A");
    center.postNotification("B");
    EXPECT_EQ(calls.log, (QStringList{"other:A", "observer:B"}));

    calls.log.clear();
    // Without a name, what is left of the observer's registrations goes, here the one for "B".
    center.removeObserver(&observer);
    center.postNotification("A");
    center.postNotification("B");
    EXPECT_EQ(calls.log, (QStringList{"other:A"}));
}

TEST(NotificationCenter, ADestroyedObserverIsNoLongerCalled) {
    NotificationCenter center;
    Calls calls;
    auto observer = std::make_unique<QObject>();
    QObject survivor;
    center.addObserver(observer.get(), "N", nullptr, calls.record("gone"));
    center.addObserver(&survivor, "N", nullptr, calls.record("survivor"));
    // removeObserver() is deliberately not called: destruction alone has to end the registration,
    // or the post would run a handler whose observer is gone.
    observer.reset();
    center.postNotification("N");
    EXPECT_EQ(calls.log, (QStringList{"survivor:N"}));
}

TEST(NotificationCenter, HandlersMayRemoveAndAddObserversDuringDelivery) {
    NotificationCenter center;
    Calls calls;
    QObject remover, removed, added;
    // Held by pointer so that the first handler can destroy it in the middle of a delivery.
    auto destroyed = std::make_unique<QObject>();

    // The first handler removes one later observer, destroys another, removes itself and adds a
    // new one: none of the three is called for this notification, the new one is for the next.
    center.addObserver(&remover, "N", nullptr, [&](const Notification& note) {
        calls.log << "remover:" + note.name;
        center.removeObserver(&removed);
        destroyed.reset();
        center.removeObserver(&remover);
        center.addObserver(&added, "N", nullptr, calls.record("added"));
    });
    center.addObserver(&removed, "N", nullptr, calls.record("removed"));
    center.addObserver(destroyed.get(), "N", nullptr, calls.record("destroyed"));

    center.postNotification("N");
    EXPECT_EQ(calls.log, (QStringList{"remover:N"}));
    calls.log.clear();
    // The second post shows what the first one left behind. Had the remover stayed registered, it
    // would log again and register the new observer a second time.
    center.postNotification("N");
    EXPECT_EQ(calls.log, (QStringList{"added:N"}));
}

TEST(NotificationCenter, APostFromAnotherThreadIsDeliveredOnTheMainThread) {
    NotificationCenter center;
    QObject observer;
    QThread* deliveredOn = nullptr;
    QVariantMap userInfo;
    // The handler writes plain locals without a lock, which works only because it runs on the
    // thread that reads them.
    center.addObserver(&observer, "Threaded", nullptr, [&](const Notification& note) {
        deliveredOn = QThread::currentThread();
        userInfo = note.userInfo;
    });

    std::unique_ptr<QThread> worker(QThread::create([&] {
        center.postNotification("Threaded", nullptr, {{"n", 7}});
    }));
    worker->start();
    // Waiting for the worker does not run this thread's event loop, so a delivery queued to the
    // main thread is still pending at the check below. A value already set there would mean the
    // handler ran on the worker.
    worker->wait();
    EXPECT_EQ(deliveredOn, nullptr) << "delivered on the posting thread";

    ASSERT_TRUE(test::waitUntil([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(userInfo, (QVariantMap{{"n", 7}}));
}

// ---------------------------------------------------------------------------------------------
// Distributed centre

namespace {

// Test programs share one bus and run side by side: each uses names of its own.
QString uniqueName(const QString& word) {
    // With process id 4242, "A" becomes "OxtalMenusTestA_4242". A child has another id and would
    // build another name, so the parent passes the finished name as an argument.
    return QStringLiteral("OxtalMenusTest%1_%2").arg(word).arg(QCoreApplication::applicationPid());
}

// Every kind of value a property list holds, nested inside arrays and dictionaries.
QVariantMap nestedUserInfo() {
    // A fixed instant lets parent and child build equal maps independently; the 123 ms at its end
    // show whether fractions of a second survive the trip.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // The values sit where a conversion could lose something: 1 << 40 does not fit in 32 bits, the
    // bytes begin with a zero and so need their explicit length of 3, and the empty map and empty
    // list must stay distinct.
    return {
        {"key", "cities"},
        {"count", 3},
        {"big", qint64(1) << 40},
        {"ratio", 0.25},
        {"flag", true},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"date", date},
        {"fans", QVariantList{QVariantMap{{"fan", "F0Ac"}, {"speed", 2000}},
                              QVariantMap{{"fan", "F1Ac"}, {"speed", 1800}}}},
        {"deep", QVariantMap{{"list", QVariantList{1, "two", QVariantList{QVariantMap{{"three", 3.5}}}}},
                             {"emptyMap", QVariantMap{}},
                             {"emptyList", QVariantList{}}}},
    };
}

// Waits for one notification of `name` on `center`.
struct Receiver {
    // As a member it is destroyed with the receiver, which ends the registration. The handler
    // keeps the receiver's address, so a receiver must not be copied or moved.
    QObject observer;
    std::vector<Notification> notes;
    Receiver(DistributedNotificationCenter& center, const QString& name) {
        center.addObserver(&observer, name, [this](const Notification& note) { notes.push_back(note); });
    }
    // Tests assert the result before they read notes.front(), which is undefined on an empty
    // vector.
    bool wait(size_t count = 1) {
        return test::waitUntil([&] { return notes.size() >= count; });
    }
};

// Polls instead of blocking in waitForFinished(), so this process can still handle notifications
// meanwhile: nestedWaiter ends well only if its ready signal is answered during this wait.
bool finishes(QProcess& process) {
    return test::waitUntil([&] { return process.state() == QProcess::NotRunning; });
}

} // namespace

// Exit code 0 means the post was accepted, 2 that it failed.
OXT_TEST_CHILD(nestedPoster) {
    // A child that posts and exits at once must not lose the notification on the way out.
    return DistributedNotificationCenter::defaultCenter()->postNotification(args.value(0), nestedUserInfo())
               ? 0
               : 2;
}

// Exit code 3 means nothing arrived in time, 4 that the user info arrived changed.
OXT_TEST_CHILD(nestedWaiter) {
    auto* center = DistributedNotificationCenter::defaultCenter();
    QObject observer;
    // Optional, so that a notification with empty user info still counts as received.
    std::optional<QVariantMap> received;
    center->addObserver(&observer, args.value(0),
                        [&](const Notification& note) { received = note.userInfo; });
    // The bus does not keep signals for later subscribers. The parent therefore posts only on this
    // signal, which must come after the registration above.
    center->postNotification(args.value(0) + "Ready");
    if (!test::waitUntil([&] { return received.has_value(); }))
        return 3;
    return *received == nestedUserInfo() ? 0 : 4;
}

// Exit code 5 means a post claimed success or was delivered, 6 that the number of warnings was not
// exactly one.
OXT_TEST_CHILD(busless) {
    int warnings = 0;
    // qInstallMessageHandler() takes a plain function pointer, to which a capturing lambda does
    // not convert, so the handler reaches the count through a static.
    static int* counter = &warnings;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg && message.contains("distributed notification"))
            ++*counter;
    });
    DistributedNotificationCenter center(DistributedNotificationCenter::Bus::Session);
    QObject observer;
    bool called = false;
    center.addObserver(&observer, "Nowhere", [&](const Notification&) { called = true; });
    // Warnings from connecting and registering are set aside; only those caused by posting count.
    const int before = warnings;
    // The chain stops at the first success, so when posting fails as expected all three posts are
    // made, and together they may warn once.
    const bool posted = center.postNotification("Nowhere", {{"key", "x"}}) ||
                        center.postNotification("Nowhere") || center.postNotification("Elsewhere");
    // Gives a delivery that was merely queued the chance to run before the flag is read.
    QCoreApplication::processEvents();
    if (posted || called)
        return 5;
    return warnings - before == 1 ? 0 : 6;
}

class DistributedNotificationCenterTest : public ::testing::Test {
protected:
    // The centre is a member and is built before this runs, so its constructor has to cope with a
    // missing bus too.
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
    }
    DistributedNotificationCenter center{DistributedNotificationCenter::Bus::Session};
};

TEST_F(DistributedNotificationCenterTest, ThePosterReceivesItsOwnNotificationWithEveryKindOfValue) {
    Receiver receiver(center, uniqueName("Self"));
    QVariantMap sent = nestedUserInfo();
    sent.insert("names", QStringList{"a", "b"}); // arrives as an array of strings
    sent.insert("point", QPoint(1, 2));          // no property-list form: left out
    ASSERT_TRUE(center.postNotification(uniqueName("Self"), sent));
    ASSERT_TRUE(receiver.wait());

    QVariantMap expected = nestedUserInfo();
    expected.insert("names", QVariantList{"a", "b"});
    const Notification& note = receiver.notes.front();
    EXPECT_EQ(note.name, uniqueName("Self"));
    // An address has no meaning in another process, so no object comes with a distributed
    // notification.
    EXPECT_EQ(note.object, nullptr);
    EXPECT_EQ(note.userInfo, expected);
    // The sender is the poster's unique connection name on the bus, here this process's own.
    EXPECT_EQ(note.sender, QDBusConnection::sessionBus().baseService());
    // Index 2 of deep.list is the inner list. QtDBus hands over nested containers as QDBusArgument
    // until they are unpacked, so its type is checked besides the equality above.
    EXPECT_EQ(note.userInfo.value("deep").toMap().value("list").toList().value(2).metaType().id(),
              QMetaType::QVariantList);
}

TEST_F(DistributedNotificationCenterTest, DeliversOncePerRegistrationAndNotAfterRemoval) {
    QObject byName, anyName, removed;
    Calls calls;
    center.addObserver(&byName, uniqueName("A"), calls.record("byName"));
    center.addObserver(&anyName, {}, calls.record("anyName"));
    center.addObserver(&removed, uniqueName("A"), calls.record("removed"));
    center.removeObserver(&removed);
    {
        auto destroyed = std::make_unique<QObject>();
        center.addObserver(destroyed.get(), uniqueName("A"), calls.record("destroyed"));
    }
    // A marker posted last proves absence: once it has arrived, "A" and "B" have been handled, and
    // a missing call is not just a late one.
    Receiver end(center, uniqueName("End"));

    ASSERT_TRUE(center.postNotification(uniqueName("A")));
    ASSERT_TRUE(center.postNotification(uniqueName("B")));
    ASSERT_TRUE(center.postNotification(uniqueName("End"))); // signals arrive in order
    ASSERT_TRUE(end.wait());
    // The observer of every name also sees what other test programs post meanwhile.
    QStringList mine = calls.log.filter(
        QRegularExpression(QString("OxtalMenusTest[AB]_%1$").arg(QCoreApplication::applicationPid())));
    mine.sort(); // no order holds between observers of a name and of every name
    // The observer of every name may also have logged the end marker by now; the [AB] in the
    // filter keeps that entry out.
    EXPECT_EQ(mine, (QStringList{"anyName:" + uniqueName("A"), "anyName:" + uniqueName("B"),
                                 "byName:" + uniqueName("A")}));
}

TEST_F(DistributedNotificationCenterTest, ANotificationPostedByAnotherProcessArrivesWithItsNestedUserInfo) {
    // Registered before the child starts, because the child posts without waiting for anyone.
    Receiver receiver(center, uniqueName("FromChild"));
    auto child = test::startChild("nestedPoster", {uniqueName("FromChild")});
    ASSERT_TRUE(finishes(*child));
    EXPECT_EQ(child->exitCode(), 0);
    // The poster has already exited here, so this wait also shows that its last message was really
    // sent.
    ASSERT_TRUE(receiver.wait());
    EXPECT_EQ(receiver.notes.front().userInfo, nestedUserInfo());
    EXPECT_NE(receiver.notes.front().sender, QDBusConnection::sessionBus().baseService());
}

TEST_F(DistributedNotificationCenterTest, ANotificationPostedHereReachesAnotherProcess) {
    QObject observer;
    // Answers the child's ready signal; posting any earlier could miss its registration.
    center.addObserver(&observer, uniqueName("ToChild") + "Ready", [&](const Notification&) {
        center.postNotification(uniqueName("ToChild"), nestedUserInfo());
    });
    auto child = test::startChild("nestedWaiter", {uniqueName("ToChild")});
    ASSERT_TRUE(finishes(*child));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0);
}

TEST(DistributedNotificationCenterWithoutBus, PostingFailsAndWarnsOnceAndTheProcessGoesOn) {
    // No address, no per-user bus socket and no display to start a bus from.
    QTemporaryDir runtime;
    const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    auto child = test::startChild("busless");
    // Restored as soon as the child has its copy and before the assertion below, which leaves the
    // test on failure and would otherwise pass the changed environment on to later tests.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR"}) {
        // A variable that was not set is removed again, since set but empty is a different state.
        if (saved.contains(name))
            qputenv(name, saved.value(name).toLocal8Bit());
        else
            qunsetenv(name);
    }

    ASSERT_TRUE(finishes(*child));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0);
}
