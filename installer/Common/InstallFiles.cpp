/*
 * Copies, replaces, moves and removes files and whole folder trees, and changes their mode and
 * owner. The recursive helpers work from open folder descriptors and treat a symbolic link as an
 * item of its own. copyTree and writeFileInPlace build the new item beside its destination under a
 * partial name, and putInPlace then gives it the final name. A failure is returned as false with a
 * text in *error. While actions are recorded, changes of owner are written down instead of made,
 * and installStep can end the process at a chosen step.
 */
#include "InstallFiles.h"

#include "LaunchJobs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace OXT_NS {

namespace {

// The reason in the text comes from errno as it stands at this call.
QString systemError(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Removes `name` from the open folder `parent`, contents first; `path` serves only for messages.
// An item that is already gone counts as removed. After a failure the remaining siblings are still
// removed, and a later message replaces an earlier one.
bool removeAt(int parent, const char* name, const QString& path, QString* error) {
    struct stat info {};
    // Without following links, a link to a folder shows up as a link and is unlinked below; the
    // folder it leads to is not emptied.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? true : (*error = systemError(QStringLiteral("cannot examine"), path), false);
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
            return true;
        *error = systemError(QStringLiteral("cannot remove"), path);
        return false;
    }
    // If the item has become a link since it was examined, O_NOFOLLOW makes this open fail instead
    // of listing some other folder.
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        *error = systemError(QStringLiteral("cannot open"), path);
        return false;
    }
    // On success the listing owns `folder` and closedir closes it. Only after a failure must the
    // descriptor be closed by hand.
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        *error = systemError(QStringLiteral("cannot list"), path);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The call stands before `&& ok` so that it still runs after an earlier sibling has
        // failed.
        ok = removeAt(::dirfd(listing), entry->d_name,
                      path + QLatin1Char('/') + QString::fromLocal8Bit(entry->d_name), error) &&
             ok;
    }
    ::closedir(listing);
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        *error = systemError(QStringLiteral("cannot remove"), path);
        return false;
    }
    return ok;
}

// Copies the bytes of one regular file into a new file. `mode` is cut to the nine permission bits,
// so setuid and setgid are not carried over.
bool copyFileAt(int sourceParent, const char* name, int destParent, const char* destName, const QString& path,
                mode_t mode, QString* error) {
    const int in = ::openat(sourceParent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *error = systemError(QStringLiteral("cannot read"), path);
        return false;
    }
    struct stat info {};
    // The type is checked on the open descriptor, so the file that passes is the file that is
    // read.
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        *error = QStringLiteral("refused %1: not a regular file").arg(path);
        return false;
    }
    // O_EXCL makes this fail when the name is taken, so nothing existing is written over.
    const int out =
        ::openat(destParent, destName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        ::close(in);
        *error = systemError(QStringLiteral("cannot create a copy of"), path);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than offered: of 65536 bytes with 4096 taken, the next
        // round offers the remaining 61440 from offset 4096.
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                ok = false;
                break;
            }
            done += wrote;
        }
        if (!ok)
            break;
    }
    if (!ok)
        *error = systemError(QStringLiteral("cannot copy"), path);
    // The mode asked for, whatever the umask made of it.
    if (ok && ::fchmod(out, mode & 0777) != 0) {
        *error = systemError(QStringLiteral("cannot set the mode of the copy of"), path);
        ok = false;
    }
    ::close(in);
    // Closing can report a write error that came late, so it counts as a failed copy. An earlier
    // failure keeps its own message.
    if (::close(out) != 0 && ok) {
        *error = systemError(QStringLiteral("cannot copy"), path);
        ok = false;
    }
    return ok;
}

// `relative`: the item's path below the top of the copy (empty for the top); the links made are
// added to *links, to be judged once the whole copy stands.
bool copyAt(int sourceParent, const char* name, int destParent, const char* destName, const QString& path,
            const QString& relative, QStringList* links, QString* error) {
    struct stat info {};
    if (::fstatat(sourceParent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = systemError(QStringLiteral("missing"), path);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        // One byte of the buffer stays free for the terminator that symlinkat needs, as readlinkat
        // writes none.
        const ssize_t length = ::readlinkat(sourceParent, name, target, sizeof target - 1);
        // Only a relative link inside an item; its target is judged on the copy.
        if (relative.isEmpty() || length <= 0 || target[0] == '/') {
            *error = QStringLiteral("refused %1: a symbolic link").arg(path);
            return false;
        }
        target[length] = '\0';
        if (::symlinkat(target, destParent, destName) != 0) {
            *error = systemError(QStringLiteral("cannot copy"), path);
            return false;
        }
        links->append(relative);
        return true;
    }
    if (S_ISREG(info.st_mode))
        return copyFileAt(sourceParent, name, destParent, destName, path, info.st_mode, error);
    // Devices, sockets and pipes end the copy here, before anything opens them.
    if (!S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("refused %1: neither a file nor a folder").arg(path);
        return false;
    }
    const int source = ::openat(sourceParent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) {
        *error = systemError(QStringLiteral("cannot open"), path);
        return false;
    }
    // The copy stays closed to others while it is filled. The source's mode is set after the
    // contents, because a folder without write permission could not take its own entries.
    if (::mkdirat(destParent, destName, 0700) != 0) {
        ::close(source);
        *error = systemError(QStringLiteral("cannot create a copy of"), path);
        return false;
    }
    const int dest = ::openat(destParent, destName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = ::fdopendir(source);
    if (dest < 0 || !listing) {
        if (dest >= 0)
            ::close(dest);
        // Once fdopendir has succeeded the listing owns `source`, so exactly one of the two is
        // closed.
        listing ? ::closedir(listing) : ::close(source);
        *error = systemError(QStringLiteral("cannot copy"), path);
        return false;
    }
    bool ok = true;
    // The first failure ends the loop, unlike in removeAt, because a copy with a part missing is
    // of no use.
    while (ok) {
        dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString entryName = QString::fromLocal8Bit(entry->d_name);
        // `path` grows for messages and `relative` for the list of links: an entry "Contents" at
        // the top stays "Contents", and "lib" inside it becomes "Contents/lib".
        ok = copyAt(::dirfd(listing), entry->d_name, dest, entry->d_name, path + QLatin1Char('/') + entryName,
                    relative.isEmpty() ? entryName : relative + QLatin1Char('/') + entryName, links, error);
    }
    if (ok && ::fchmod(dest, info.st_mode & 0777) != 0) {
        *error = systemError(QStringLiteral("cannot set the mode of the copy of"), path);
        ok = false;
    }
    ::closedir(listing);
    ::close(dest);
    return ok;
}

// Copies the item and then judges every link made in the copy, which only this process can
// change while it is judged.
bool copyAndCheckLinks(int sourceParent, const char* name, int destParent, const char* destName,
                       const QString& path, const QString& copy, QString* error) {
    // Links are judged after copying because one may lead to an item, or through another link,
    // that is copied later than itself.
    QStringList links;
    if (!copyAt(sourceParent, name, destParent, destName, path, QString(), &links, error))
        return false;
    for (const QString& link : links)
        if (!linkStaysInsideTree(copy, link)) {
            *error = QStringLiteral("refused %1/%2: a symbolic link leading out").arg(path, link);
            return false;
        }
    return true;
}

// The parent folder of `path`, opened without following a link in its last part, and the name.
int openParent(const QString& path, QByteArray* name) {
    // `path` must not end in a slash: for "/a/b/" the file name is empty and the folder is "/a/b"
    // itself. The caller closes the returned descriptor, and a negative one leaves the reason in
    // errno.
    const QFileInfo info(path);
    *name = QFile::encodeName(info.fileName());
    return ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Changes the item first and then, if `recursive`, what it holds. A link gets the new owner itself
// and its target is left alone. A failed entry does not stop its siblings, but makes the result
// false.
bool ownAt(int parent, const char* name, const QString& path, uid_t uid, gid_t gid, bool recursive,
           QString* error) {
    if (::fchownat(parent, name, uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = systemError(QStringLiteral("cannot change the owner of"), path);
        return false;
    }
    // A file or a link has nothing below it, so the work ends here for those.
    struct stat info {};
    if (!recursive || ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
        return true;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = folder >= 0 ? ::fdopendir(folder) : nullptr;
    if (!listing) {
        if (folder >= 0)
            ::close(folder);
        *error = systemError(QStringLiteral("cannot list"), path);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ok = ownAt(::dirfd(listing), entry->d_name,
                   path + QLatin1Char('/') + QString::fromLocal8Bit(entry->d_name), uid, gid, true, error) &&
             ok;
    }
    ::closedir(listing);
    return ok;
}

} // namespace

// If the parent folder does not exist, the item cannot either, and that counts as removed.
bool removeItem(const QString& path, QString* error) {
    QByteArray name;
    const int parent = openParent(path, &name);
    if (parent < 0)
        return errno == ENOENT ? true : (*error = systemError(QStringLiteral("cannot open"), path), false);
    const bool ok = removeAt(parent, name.constData(), path, error);
    ::close(parent);
    return ok;
}

// Lets a recorded run break off at a chosen point. With OXTAL_INSTALL_KILL_AT=3 the third call
// kills the process by SIGKILL, which no handler or cleanup can catch, so the files stay as an
// interrupted run leaves them. Outside recorded runs it does nothing.
void installStep() {
    if (!isRecordingActions())
        return;
    // Read once per process. A missing or non-numeric value gives 0, which turns the stop off.
    static const int killAt = qEnvironmentVariableIntValue("OXTAL_INSTALL_KILL_AT");
    static int step = 0;
    if (killAt > 0 && ++step == killAt)
        ::raise(SIGKILL);
}

namespace {

// For "/a/b.app" in process 812 this gives "/a/b.app.partial-812". Being in the same folder, it
// can take its final name by a rename, without another copy.
QString partialName(const QString& destination) {
    return QStringLiteral("%1.partial-%2").arg(destination).arg(::getpid());
}

// What runs that were interrupted left beside `destination`.
bool removeLeftovers(const QString& destination, QString* error) {
    // Partials are matched by name, whichever process made them, so two runs must not work on the
    // same destination at once.
    const QFileInfo info(destination);
    const QString prefix = info.fileName() + QStringLiteral(".partial-");
    bool ok = true;
    for (const QString& name :
         QDir(info.absolutePath())
             .entryList({prefix + QLatin1Char('*')},
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Only a suffix that is a whole number marks a leftover: "b.app.partial-812" goes,
        // "b.app.partial-old" stays.
        bool number = false;
        name.mid(prefix.size()).toLongLong(&number);
        if (number)
            ok = removeItem(info.absolutePath() + QLatin1Char('/') + name, error) && ok;
    }
    return ok;
}

// Puts `partial` in the place of `destination` in one step: renamed over a file, or swapped with
// a folder (which a rename cannot replace) and the old one, now at the partial's name, removed.
bool putInPlace(const QString& partial, const QString& destination, QString* error) {
    const QByteArray from = QFile::encodeName(partial), to = QFile::encodeName(destination);
    struct stat existing {};
    // lstat looks at the item itself, so a link to a folder does not count as one and is replaced
    // by the plain rename.
    const bool folder = ::lstat(to.constData(), &existing) == 0 && S_ISDIR(existing.st_mode);
    installStep();
    // After the exchange both names exist: `destination` holds the new item and `partial` the old
    // one, which is then removed.
    if (folder && ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        installStep();
        return removeItem(partial, error);
    }
    // A folder gets here only when the exchange failed, for example on a file system without it.
    // It must go before the rename, and the destination is missing until that succeeds.
    if (folder && !removeItem(destination, error))
        return false;
    if (::rename(from.constData(), to.constData()) != 0) {
        *error = systemError(QStringLiteral("cannot put in place"), destination);
        return false;
    }
    installStep();
    return true;
}

} // namespace

// The copy without the mode of its top item set. It is made beside the destination first and
// takes its place only once whole, so a refused or failed copy leaves the old item as it was.
static bool copyTree(const QString& source, const QString& destination, QString* error) {
    const QString partial = partialName(destination);
    if (!removeLeftovers(destination, error))
        return false;
    // From here on `partialName` is the bare name within `destParent` and hides the function of
    // that name.
    QByteArray sourceName, partialName;
    const int sourceParent = openParent(source, &sourceName);
    if (sourceParent < 0) {
        *error = systemError(QStringLiteral("missing"), source);
        return false;
    }
    const int destParent = openParent(partial, &partialName);
    if (destParent < 0) {
        ::close(sourceParent);
        *error = systemError(QStringLiteral("cannot open the folder of"), destination);
        return false;
    }
    bool ok = copyAndCheckLinks(sourceParent, sourceName.constData(), destParent, partialName.constData(),
                                source, partial, error);
    ::close(sourceParent);
    ::close(destParent);
    ok = ok && putInPlace(partial, destination, error);
    if (!ok) {
        // A failed cleanup writes to `ignored`, so *error keeps the reason the copy failed.
        QString ignored;
        removeItem(partial, &ignored);
    }
    return ok;
}

// Writes a whole new file and renames it over `path`, so a reader finds either the old contents or
// the new, not a half-written mix.
bool writeFileInPlace(const QString& path, const QByteArray& contents, mode_t mode, QString* error) {
    const QString partial = partialName(path);
    if (!removeLeftovers(path, error))
        return false;
    QFile file(partial);
    // The order matters: flush passes Qt's buffer to the system, fchmod sets the mode regardless
    // of the umask, and fsync brings the data to disk before the rename can make the file visible.
    // NewOnly refuses a partial that already exists.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(contents) != contents.size() ||
        !file.flush() || ::fchmod(file.handle(), mode) != 0 || ::fsync(file.handle()) != 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        file.close();
        QFile::remove(partial);
        return false;
    }
    file.close();
    if (putInPlace(partial, path, error))
        return true;
    QFile::remove(partial);
    return false;
}

// Removes those of the folders that are empty, and ignores any that cannot be removed.
void removeEmptyFolders(QStringList folders) {
    // Trailing slashes go first so that the lengths compare fairly; a lone "/" is kept.
    for (QString& folder : folders)
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
    // A folder's path is longer than its parent's, so sorting by falling length puts "/a/b/c"
    // before "/a/b", and the parent may be empty by its turn.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders)
        ::rmdir(QFile::encodeName(folder).constData()); // refused while something is inside
}

// Tells whether the link at `linkPath`, given relative to `tree`, leads to a place within the
// tree. For a link "A/B/link", the target "../../x" climbs to the top and gives "x", which is
// inside, while "../../../x" climbs past the top and is not.
bool linkStaysInsideTree(const QString& tree, const QString& linkPath) {
    // Resolves `target` as seen from the folder `base` (parts below the tree), following links
    // found inside the tree; nothing when it would leave the tree.
    std::function<std::optional<QStringList>(QStringList, const QByteArray&, int)> resolve =
        [&](QStringList base, const QByteArray& target, int depth) -> std::optional<QStringList> {
        // The depth limit ends chains that never settle, such as a link to itself. An absolute
        // target counts as leaving the tree wherever it points.
        if (depth > 40 || target.isEmpty() || target.startsWith('/'))
            return std::nullopt;
        for (const QByteArray& part : target.split('/')) {
            if (part.isEmpty() || part == ".")
                continue;
            if (part == "..") {
                // Climbing above the top is refused at once, even if later parts would lead back
                // in.
                if (base.isEmpty())
                    return std::nullopt;
                base.removeLast();
                continue;
            }
            const QString name = QFile::decodeName(part);
            const QByteArray here = QFile::encodeName(tree + QLatin1Char('/') +
                                                      (base + QStringList{name}).join(QLatin1Char('/')));
            struct stat info {};
            if (::lstat(here.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
                char inner[4096];
                const ssize_t length = ::readlink(here.constData(), inner, sizeof inner);
                if (length <= 0)
                    return std::nullopt;
                // An inner link's target starts from the folder that holds it, so `base` is passed
                // without the link's name and the result replaces it: in folder "A", a link to
                // "../B" turns the base into "B".
                const auto resolved = resolve(base, QByteArray(inner, length), depth + 1);
                if (!resolved)
                    return std::nullopt;
                base = *resolved;
            } else {
                // A part that does not exist is added like any other, so a link to a missing item
                // inside the tree still passes.
                base.append(name);
            }
        }
        return base;
    };
    QStringList folder = linkPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (folder.isEmpty())
        return false;
    // Targets are read from the folder holding the link, so the link's own name is dropped.
    folder.removeLast();
    char target[4096];
    // For a missing item or one that is no link, readlink gives -1 and the answer is false.
    const ssize_t length =
        ::readlink(QFile::encodeName(tree + QLatin1Char('/') + linkPath).constData(), target, sizeof target);
    return length > 0 && resolve(folder, QByteArray(target, length), 0).has_value();
}

// Sets 0755 on the top item only; what is inside keeps the permission bits of its source.
bool copyItem(const QString& source, const QString& destination, QString* error) {
    return copyTree(source, destination, error) && changeMode(destination, 0755, error);
}

// Creates `path` and its missing parents. `made`, which may be null, receives only the folders
// created here, outermost first: if "/a" exists, "/a/b/c" adds "/a/b" and then "/a/b/c".
bool createFolder(const QString& path, QString* error, QStringList* made) {
    QFileInfo info(path);
    // Asked before isDir, which follows links and would accept a link to a folder.
    if (info.isSymLink()) {
        *error = QStringLiteral("refused %1: a symbolic link").arg(path);
        return false;
    }
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    // Parents are made first. The recursion ends at the root at the latest, whose parent is
    // itself.
    if (parent != path && !QFileInfo(parent).isDir() && !createFolder(parent, error, made))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0) {
        if (errno == EEXIST)
            return true;
        *error = systemError(QStringLiteral("cannot create"), path);
        return false;
    }
    if (made)
        made->append(path);
    return true;
}

// Opens the item once, then checks and changes it through that descriptor. O_PATH needs no read
// permission on the item, so even a file with mode 000 can be changed.
bool changeMode(const QString& path, mode_t mode, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        *error = systemError(QStringLiteral("cannot change the mode of"), path);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("refused %1: a symbolic link").arg(path);
        return false;
    }
    // fchmod does not take an O_PATH descriptor; its /proc name does, and names this very item.
    const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    const bool ok = ::chmod(self.constData(), mode & 07777) == 0;
    if (!ok)
        *error = systemError(QStringLiteral("cannot change the mode of"), path);
    ::close(fd);
    return ok;
}

// A recorded run only checks that the item is there and writes a line such as "chown -R 1000:1000
// /a/b.app"; otherwise ownAt does the work.
bool changeOwner(const QString& path, uid_t uid, gid_t gid, bool recursive, QString* error) {
    if (isRecordingActions()) {
        // exists() follows links and is false for one whose target is missing, so the link itself
        // is asked for as well.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            *error = QStringLiteral("cannot change the owner of %1: missing").arg(path);
            return false;
        }
        if (recordAction(QStringLiteral("chown %1%2:%3 %4")
                             .arg(recursive ? QStringLiteral("-R ") : QString())
                             .arg(uid)
                             .arg(gid)
                             .arg(path)))
            return true;
        *error = QStringLiteral("cannot write %1").arg(recordedActionsPath());
        return false;
    }
    QByteArray name;
    const int parent = openParent(path, &name);
    if (parent < 0) {
        *error = systemError(QStringLiteral("cannot change the owner of"), path);
        return false;
    }
    const bool ok = ownAt(parent, name.constData(), path, uid, gid, recursive, error);
    ::close(parent);
    return ok;
}

// Takes the attribute off the item itself, not its contents or a link's target. An item without
// it, or a file system without such attributes, counts as success.
bool releaseFromQuarantine(const QString& path, QString* error) {
    if (::lremovexattr(QFile::encodeName(path).constData(), "user.com.apple.quarantine") == 0 ||
        errno == ENODATA || errno == ENOTSUP)
        return true;
    *error = systemError(QStringLiteral("cannot release"), path);
    return false;
}

// Moves without replacing anything. Within one file system this is a rename; across two, the item
// is copied and the source removed once the copy stands. Unlike copyItem, the top item keeps its
// source's permission bits.
bool moveItem(const QString& source, const QString& destination, QString* error) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                    QFile::encodeName(destination).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EXDEV) {
        *error = systemError(QStringLiteral("cannot move"), source);
        return false;
    }
    // After EXDEV the destination must be checked here, because copyTree would replace what is
    // there.
    if (QFileInfo::exists(destination)) {
        *error = QStringLiteral("cannot move %1: %2 exists").arg(source, destination);
        return false;
    }
    return copyTree(source, destination, error) && removeItem(source, error);
}

// Like moveItem, but into the open folder `folder`, which the caller keeps and closes. `owner` and
// `group` are given only to a copy made across file systems; a renamed item keeps its own.
bool moveItemInto(const QString& source, int folder, const QString& name, uid_t owner, gid_t group,
                  QString* error) {
    const QByteArray target = QFile::encodeName(name);
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), folder, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EXDEV) {
        *error = systemError(QStringLiteral("cannot move"), source);
        return false;
    }
    struct stat existing {};
    if (::fstatat(folder, target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        *error = QStringLiteral("cannot move %1: %2 exists").arg(source, name);
        return false;
    }
    QByteArray sourceName;
    const int sourceParent = openParent(source, &sourceName);
    if (sourceParent < 0) {
        *error = systemError(QStringLiteral("missing"), source);
        return false;
    }
    // Judging the links needs a path, so the folder's present one is read back from its
    // descriptor; the copying itself uses the descriptor.
    QString copy = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(folder));
    bool ok = copyAndCheckLinks(sourceParent, sourceName.constData(), folder, target.constData(), source,
                                copy + QLatin1Char('/') + name, error);
    ::close(sourceParent);
    if (ok && isRecordingActions())
        ok = recordAction(QStringLiteral("chown -R %1:%2 %3").arg(owner).arg(group).arg(name));
    else if (ok)
        ok = ownAt(folder, target.constData(), name, owner, group, true, error);
    // The source goes last, so a failed copy or change of owner leaves it in place.
    return ok && removeItem(source, error);
}

// "/proc/self/exe" links to the running program's file, so for "/a/b/tool" this gives "/a/b",
// whatever the working directory.
QString runningProgramFolder() {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace OXT_NS
