/*
 * Checks one privileged file command against the application's place and the asking user, then
 * hands the work to the file functions of InstallFiles.h. isFileCommand recognises a command by
 * its name, askingUser finds the user it is for, and runFileCommand takes both the arguments and
 * that user. Its checks come before the file operation of each command, and a failed check ends
 * the run with a reason in *error. Paths are compared as cleaned text, so they must already be
 * resolved.
 */
#include "FileCommands.h"

#include "InstallFiles.h"
#include "InstalledLayout.h"
#include "LaunchJobs.h"
#include "Paths.h"
#include "Uninstallation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OXT_NS {

namespace {

// `arguments` counts what follows the name: --copy has 2, so its full list holds 3 strings.
struct Command {
    const char* name;
    int arguments;
};
// Both isFileCommand and the count check read this table. A new row also needs its own branch in
// runFileCommand, because a name without one falls through to the --move code at the end.
constexpr Command kCommands[] = {
    {"--copy", 2}, {"--chown", 2}, {"--chmod", 2}, {"--move", 2}, {"--remove", 1}};

// `path` made absolute and clean, without resolving links (a link is judged as itself).
QString cleanPath(const QString& path) {
    // A relative path becomes a null string, which the checks below refuse, rather than being read
    // against the working directory. ".." is worked out as text: "/a/b/../c" becomes "/a/c".
    return path.startsWith(QLatin1Char('/')) ? QDir::cleanPath(path) : QString();
}

// With `inside`, items below the place count too. The added slash keeps out neighbours whose names
// merely begin alike: "/x/A.app2" starts with "/x/A.app" but is not in it.
bool isApplicationPlace(const QString& path, bool inside) {
    const QString place = QDir::cleanPath(resolvePath(QLatin1String(kApplicationPath)));
    return path == place || (inside && path.startsWith(place + QLatin1Char('/')));
}

// While `known` is false, `group` is still 0, which is root's group, so the facts must not be
// used.
struct UserFacts {
    QString home;
    gid_t group = 0;
    bool known = false;
};
// The values are copied out at once because getpwuid returns storage that a later lookup may
// overwrite.
UserFacts userFacts(uid_t user) {
    UserFacts facts;
    if (const passwd* entry = ::getpwuid(user)) {
        facts.home = QFile::decodeName(entry->pw_dir);
        facts.group = entry->pw_gid;
        facts.known = true;
    }
    // Below a test root the home is the one the run was given.
    if (isRecordingActions()) {
        facts.home = resolvePath(QStringLiteral("~"));
        facts.group = ::getgid();
        facts.known = true;
    }
    return facts;
}

// Returns the exit code for a refusal, so a check can set the reason and end the command in one
// statement.
int refuse(QString* error, const QString& why) {
    *error = QStringLiteral("refused: %1").arg(why);
    return 1;
}

} // namespace

// Only the first argument is looked at. A known name with the wrong number of arguments still
// gives true and gets the usage text from runFileCommand.
bool isFileCommand(const QStringList& arguments) {
    for (const Command& command : kCommands)
        if (!arguments.isEmpty() && arguments.first() == QLatin1String(command.name))
            return true;
    return false;
}

// PKEXEC_UID counts only while the process runs with root's rights, since whoever starts a program
// can set its environment. A missing or non-numeric value leads to the real user.
uid_t askingUser() {
    bool ok = false;
    const uint user = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    return ok && ::geteuid() == 0 ? static_cast<uid_t>(user) : ::getuid();
}

int runFileCommand(const QStringList& arguments, uid_t caller, QString* error) {
    const QString name = arguments.value(0);
    int wanted = -1;
    for (const Command& command : kCommands)
        if (name == QLatin1String(command.name))
            wanted = command.arguments;
    // An unknown name leaves `wanted` at -1. The list also holds the name itself, so --remove,
    // with 1 argument, needs a size of 2.
    if (wanted < 0 || arguments.size() != wanted + 1) {
        *error =
            QStringLiteral("usage: --copy SOURCE DESTINATION | --chown PATH UID:GID | --chmod MODE PATH | "
                           "--move SOURCE DESTINATION | --remove PATH");
        return 2;
    }
    const UserFacts user = userFacts(caller);
    if (!user.known)
        return refuse(error, QStringLiteral("unknown user %1").arg(caller));

    if (name == QLatin1String("--copy")) {
        const QString source = cleanPath(arguments.at(1)), destination = cleanPath(arguments.at(2));
        if (!isApplicationPlace(destination, false))
            return refuse(error, QStringLiteral("%1 is not the application's place").arg(arguments.at(2)));
        // A source in the place is refused because the copy would replace the very folder it is
        // read from.
        if (source.isEmpty() || isApplicationPlace(source, true) || !source.endsWith(QLatin1String(".app")))
            return refuse(error, QStringLiteral("%1 is no application to copy").arg(arguments.at(1)));
        // This desktop has no applications folder of its own until the first installation.
        QStringList made;
        // Each step runs only if the one before it succeeded. `made` collects the folders created
        // here, even when a later step fails.
        const bool copied = createFolder(QFileInfo(destination).absolutePath(), error, &made) &&
                            copyItem(source, destination, error) && releaseFromQuarantine(destination, error);
        QString unnoted;
        // Noted after a failed copy too, because the folders exist by then. A failure to note them
        // is printed and leaves the exit code alone.
        if (!made.isEmpty() && !noteMadeFolders(made, &unnoted))
            std::fprintf(stderr, "%s\n", unnoted.toLocal8Bit().constData());
        return copied ? 0 : 1;
    }
    if (name == QLatin1String("--chown")) {
        const QString path = cleanPath(arguments.at(1));
        if (!isApplicationPlace(path, false))
            return refuse(error, QStringLiteral("%1 is not the application's place").arg(arguments.at(1)));
        static const QRegularExpression kOwner(QStringLiteral("^([0-9]{1,10}):([0-9]{1,10})$"));
        const auto match = kOwner.match(arguments.at(2));
        if (!match.hasMatch() || match.captured(1).toUInt() != caller)
            return refuse(error, QStringLiteral("the owner must be the asking user"));
        const gid_t group = match.captured(2).toUInt();
        struct stat home {};
        // The home folder's group is accepted beside the one in the password entry: with a home of
        // group 100 and an entry of group 1000, both pass.
        const bool homeGroup =
            ::stat(QFile::encodeName(user.home).constData(), &home) == 0 && home.st_gid == group;
        if (group != user.group && !homeGroup)
            return refuse(error, QStringLiteral("the group must be the asking user's"));
        return changeOwner(path, caller, group, true, error) ? 0 : 1;
    }
    if (name == QLatin1String("--chmod")) {
        // Three octal digits end at 777, so the setuid, setgid and sticky bits cannot be asked
        // for. "0755" has four digits and is refused.
        static const QRegularExpression kMode(QStringLiteral("^[0-7]{1,3}$"));
        const QString path = cleanPath(arguments.at(2));
        if (!kMode.match(arguments.at(1)).hasMatch())
            return refuse(error, QStringLiteral("mode %1").arg(arguments.at(1)));
        // Unlike the other commands, this one also accepts items inside the application.
        if (!isApplicationPlace(path, true))
            return refuse(error, QStringLiteral("%1 is not in the application's place").arg(arguments.at(2)));
        return changeMode(path, arguments.at(1).toUInt(nullptr, 8), error) ? 0 : 1;
    }
    if (name == QLatin1String("--remove")) {
        const QString path = cleanPath(arguments.at(1));
        if (!isApplicationPlace(path, false))
            return refuse(error, QStringLiteral("%1 is not the application's place").arg(arguments.at(1)));
        return removeItem(path, error) ? 0 : 1;
    }
    // --move: the installed application into the asking user's own trash.
    const QString source = cleanPath(arguments.at(1)), destination = cleanPath(arguments.at(2));
    if (!isApplicationPlace(source, false))
        return refuse(error, QStringLiteral("%1 is not the application's place").arg(arguments.at(1)));
    const QString trash = QDir::cleanPath(user.home + QStringLiteral("/.Trash"));
    const QFileInfo target(destination);
    // The parent must equal the trash, so the target lies directly in it: ".Trash/a/b.app" is
    // refused, and so is a hidden name.
    if (destination.isEmpty() || target.absolutePath() != trash ||
        target.fileName().startsWith(QLatin1Char('.')))
        return refuse(error, QStringLiteral("%1 is not in the user's trash").arg(arguments.at(2)));
    if (!target.fileName().endsWith(QLatin1String(".app")))
        return refuse(error, QStringLiteral("%1 is no application's name").arg(target.fileName()));
    // The trash is opened once, without following a link, and used by that descriptor: it cannot
    // be swapped for a link to a folder of root's between the check and the move.
    const int folder =
        ::open(QFile::encodeName(trash).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    // The owner is read from the open descriptor, so it belongs to the folder the move will use.
    if (folder < 0 || ::fstat(folder, &info) != 0 || info.st_uid != caller) {
        if (folder >= 0)
            ::close(folder);
        return refuse(error, QStringLiteral("%1 is not the user's own folder").arg(trash));
    }
    const bool moved = moveItemInto(source, folder, target.fileName(), caller, user.group, error);
    ::close(folder);
    // The last step of an uninstallation (its main run left the tools for this command).
    if (moved && !QFileInfo::exists(resolvePath(QLatin1String(kInstallationRecord)))) {
        // Problems in this last step are only printed; the move has succeeded, so the exit code
        // stays 0.
        QStringList errors;
        finishUninstallation(&errors);
        for (const QString& line : errors)
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    return moved ? 0 : 1;
}

} // namespace OXT_NS
