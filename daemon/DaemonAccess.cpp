/*
 * Decides whether a caller on the bus may change the machine, in two steps: the caller's bus name
 * is turned into a uid, and the uid is put to a verdict, which by default asks the user and group
 * database. Results come through a callback, which may run before the call returns or later, once
 * the bus has answered. Until serve() has set up the lookup every caller is unknown, and an
 * unknown caller is refused.
 */
#include "DaemonAccess.h"

#include "BoundedLog.h"
#include "CallerCredentials.h"
#include "DLog.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace OXT_NS {

QString administratorsGroup() {
    const QString named = qEnvironmentVariable("OXTAL_ADMIN_GROUP");
    return named.isEmpty() ? QStringLiteral("sudo") : named;
}

bool isAdministratorUid(uid_t uid, const QString& group) {
    if (uid == 0)
        return true;

    // sysconf() gives -1 when the system states no limit, hence the 16384 bytes. A record too big
    // for the buffer makes the lookup fail, which counts as not being an administrator.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> userBuffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(uid, &user, userBuffer.data(), userBuffer.size(), &foundUser) != 0 || !foundUser)
        return false;

    size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> groupBuffer(size > 0 ? static_cast<size_t>(size) : 16384);
    ::group entry{};
    ::group* foundGroup = nullptr;
    const QByteArray groupName = group.toLocal8Bit();
    if (groupName.isEmpty() ||
        ::getgrnam_r(groupName.constData(), &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) !=
            0 ||
        !foundGroup)
        return false;
    const gid_t wanted = foundGroup->gr_gid;
    if (foundUser->pw_gid == wanted)
        return true;

    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // Too small an array gives -1 and puts the size needed in `count`: a user in 40 groups fails
    // with 32 slots and succeeds on the second try with 40.
    if (::getgrouplist(foundUser->pw_name, foundUser->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(foundUser->pw_name, foundUser->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    // `count` is now the number of groups found. The unused slots must go, since the zeros in them
    // would match a wanted gid of 0.
    groups.resize(static_cast<size_t>(count));
    return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

DaemonAccess::DaemonAccess()
    : _verdict([](uid_t uid) { return isAdministratorUid(uid, administratorsGroup()); }) {}

// Defined here because CallerCredentials is only declared in the header, and unique_ptr needs the
// whole class to delete it.
DaemonAccess::~DaemonAccess() = default;

void DaemonAccess::serve(QDBusConnection bus, BoundedLog* log) {
    _callers = std::make_unique<CallerCredentials>(bus);
    _log = log;
}

void DaemonAccess::callerUid(const QString& peer, std::function<void(std::optional<uid_t>)> then) {
    if (!_callers) {
        then(std::nullopt);
        return;
    }
    _callers->uidOf(peer, std::move(then));
}

void DaemonAccess::mayChangeMachine(const QString& peer, const QString& operation,
                                    std::function<void(bool)> then) {
    auto refuse = [this](const QString& operation, const QString& line) {
        const QString kind = QStringLiteral("refused %1").arg(operation);
        if (_log)
            _log->log(kind, line);
        else
            DLog(line);
    };
    // The strings are captured by copy, as the answer may come after the references passed in have
    // ended.
    callerUid(peer, [=, this](std::optional<uid_t> uid) {
        if (!uid) {
            refuse(operation,
                   QStringLiteral("refused %1: the bus does not know the caller %2").arg(operation, peer));
            then(false);
            return;
        }
        if (!_verdict(*uid)) {
            refuse(operation, QStringLiteral("refused %1: uid %2 is neither root nor in the group %3")
                                  .arg(operation)
                                  .arg(*uid)
                                  .arg(administratorsGroup()));
            then(false);
            return;
        }
        then(true);
    });
}

} // namespace OXT_NS
