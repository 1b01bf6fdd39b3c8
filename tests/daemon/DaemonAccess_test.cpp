// Who may change the machine: root and members of the administrators' group, by the uid the
// bus reports for the caller.

#include "DaemonAccess.h"

#include "DLog.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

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
    DaemonAccess access;
    std::vector<uid_t> asked;
    access.setVerdict([&](uid_t uid) {
        asked.push_back(uid);
        return true;
    });
    EXPECT_FALSE(access.mayChangeMachine(bus, ":1.999999", "setFanSet:"));
    EXPECT_FALSE(access.mayChangeMachine(bus, "", "setFanSet:"));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(access.mayChangeMachine(bus, bus.baseService(), "setFanSet:"));
    EXPECT_EQ(asked, std::vector<uid_t>{::getuid()});
}
