// Who may change the machine: root and members of the administrators' group, by the uid the
// bus reports for the caller.

#include "CallerCredentials.h"
#include "DaemonAccess.h"

#include "DLog.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

using namespace oxt;

TEST(DaemonAccess, RootAndGroupMembersAreAdministrators) {
    EXPECT_TRUE(isAdministratorUid(0, "no-such-group"));
    EXPECT_FALSE(isAdministratorUid(4'000'000'000u, "sudo")); // no such user

    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const group* own = ::getgrgid(nobody->pw_gid);
    ASSERT_NE(own, nullptr);
    const QString ownGroup = QString::fromLocal8Bit(own->gr_name);
    const uid_t nobodyUid = nobody->pw_uid;
    EXPECT_TRUE(isAdministratorUid(nobodyUid, ownGroup)); // by its primary group
    EXPECT_FALSE(isAdministratorUid(nobodyUid, "sudo"));
    EXPECT_FALSE(isAdministratorUid(nobodyUid, "no-such-group"));
    EXPECT_FALSE(isAdministratorUid(nobodyUid, ""));
}

TEST(DaemonAccess, SupplementaryGroupsCount) {
    // Any listed member of a group that is not its primary one will do.
    ::setgrent();
    QString groupName;
    uid_t member = 0;
    while (const group* entry = ::getgrent()) {
        for (char** name = entry->gr_mem; name && *name && groupName.isEmpty(); ++name) {
            const passwd* user = ::getpwnam(*name);
            if (user && user->pw_uid != 0 && user->pw_gid != entry->gr_gid) {
                groupName = QString::fromLocal8Bit(entry->gr_name);
                member = user->pw_uid;
            }
        }
        if (!groupName.isEmpty())
            break;
    }
    ::endgrent();
    if (groupName.isEmpty())
        GTEST_SKIP() << "no user of this machine has a supplementary group";
    EXPECT_TRUE(isAdministratorUid(member, groupName));
}

TEST(DaemonAccess, TheGroupIsASetting) {
    qunsetenv("OXTAL_ADMIN_GROUP");
    EXPECT_EQ(administratorsGroup(), "sudo");
    qputenv("OXTAL_ADMIN_GROUP", "wheel");
    EXPECT_EQ(administratorsGroup(), "wheel");
    qunsetenv("OXTAL_ADMIN_GROUP");
}

TEST(DaemonAccess, ACallerTheBusCannotNameIsRefused) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    test::CapturedLog log;
    DaemonAccess access;
    std::vector<uid_t> asked;
    access.setVerdict([&](uid_t uid) {
        asked.push_back(uid);
        return true;
    });
    auto verdict = [&](const QString& peer) {
        std::optional<bool> allowed;
        access.mayChangeMachine(peer, "setFanSet:", [&](bool answer) { allowed = answer; });
        EXPECT_TRUE(test::waitUntil([&] { return allowed.has_value(); })) << peer.toStdString();
        return allowed.value_or(true);
    };
    EXPECT_FALSE(verdict(bus.baseService())); // not serving yet: nobody is known
    access.serve(bus, nullptr);
    EXPECT_FALSE(verdict(":1.999999"));
    EXPECT_FALSE(verdict(""));
    EXPECT_FALSE(verdict("org.freedesktop.DBus")); // only unique names are callers
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(verdict(bus.baseService()));
    EXPECT_EQ(asked, std::vector<uid_t>{::getuid()});
    EXPECT_TRUE(log.contents().contains("refused setFanSet:: the bus does not know the caller :1.999999"))
        << log.contents().toStdString();
}

// Callers are looked up without waiting, once per connection, and forgotten when they go.
TEST(DaemonAccess, CallersAreKeptUntilTheirConnectionGoes) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    CallerCredentials callers(bus);
    // A second connection, held only by its name so that it can go.
    const QString name =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other-caller").baseService();
    ASSERT_FALSE(name.isEmpty());

    std::vector<std::optional<uid_t>> answers;
    for (int i = 0; i < 3; ++i)
        callers.uidOf(name, [&](std::optional<uid_t> uid) { answers.push_back(uid); });
    EXPECT_TRUE(answers.empty()); // nothing waited for the bus
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 3; }));
    for (const auto& uid : answers)
        EXPECT_EQ(uid, std::optional<uid_t>(::getuid()));
    EXPECT_EQ(callers.knownCount(), 1);
    callers.uidOf(name, [&](std::optional<uid_t> uid) { answers.push_back(uid); });
    EXPECT_EQ(answers.size(), 4u); // known: answered at once

    // More callers waiting for one lookup than are kept are told "unknown" at once.
    const QString another = QDBusConnection::sessionBus().baseService();
    int unknown = 0, known = 0;
    for (int i = 0; i < CallerCredentials::kMaxWaiting + 10; ++i)
        callers.uidOf(another, [&](std::optional<uid_t> uid) { ++(uid ? known : unknown); });
    EXPECT_EQ(unknown, 10);
    ASSERT_TRUE(test::waitUntil([&] { return known == CallerCredentials::kMaxWaiting; }));

    QDBusConnection::disconnectFromBus("other-caller");
    EXPECT_TRUE(test::waitUntil([&] { return callers.knownCount() == 1; }));
}
