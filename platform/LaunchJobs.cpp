/*
 * Turns a job file into a running background program, either as a systemd unit driven through
 * systemctl or as a detached process tracked by a pid file, and takes it down again. Loading and
 * unloading both begin by reading the job file, because the label found there names the unit or
 * pid file. While OXTAL_ROOT is set, commands are appended to a text file instead of being run,
 * though unit files are still written and removed. The last part reaches the session agents over
 * D-Bus with one shared routine. Failures come back as false with a message in the caller's error
 * string, which is dereferenced unchecked and so must not be null.
 */
#include "LaunchJobs.h"

#include "Paths.h"
#include "PropertyList.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <csignal>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace OXT_NS {

// A variable that is set but empty counts as unset, so commands then run for real.
bool isRecordingActions() {
    return !qEnvironmentVariableIsEmpty("OXTAL_ROOT");
}

QString recordedActionsPath() {
    return resolvePath(QStringLiteral("/recorded-actions.txt"));
}

bool recordAction(const QString& line) {
    const QString path = recordedActionsPath();
    makeParentFolder(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The newline ends each record, so even an empty line writes one byte and the test for more
    // than zero holds on success.
    return file.write((line + QLatin1Char('\n')).toUtf8()) > 0;
}

QStringList recordedActions() {
    QFile file(recordedActionsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The text ends in a newline, so a plain split would add an empty last entry: "a\nb\n" gives
    // two entries, not three.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gives a default LaunchJob, which callers recognise through isValid(), when the label or program
// is unusable.
LaunchJob launchJobFromDictionary(const QVariantMap& dictionary) {
    LaunchJob job;
    const QString label = dictionary.value(QStringLiteral("Label")).toString();
    // The label becomes part of a file name and of a systemctl argument, so a slash or a space is
    // refused, and so is a leading dot.
    static const QRegularExpression kLabel(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!kLabel.match(label).hasMatch() || label.startsWith(QLatin1Char('.')))
        return {};
    for (const QVariant& argument : dictionary.value(QStringLiteral("ProgramArguments")).toList())
        job.programArguments.append(argument.toString());
    // The program must be an absolute path: nothing here searches PATH, and only arguments with a
    // leading slash are later passed through resolvePath.
    if (job.programArguments.isEmpty() || !job.programArguments.first().startsWith(QLatin1Char('/')))
        return {};
    job.label = label;
    job.keepAlive = dictionary.value(QStringLiteral("KeepAlive")).toBool();
    return job;
}

JobBacking defaultJobBacking() {
    const QString chosen = qEnvironmentVariable("OXTAL_JOB_BACKING");
    if (chosen == QLatin1String("systemd"))
        return JobBacking::Systemd;
    // Any other value, like no value at all, falls through to detection by the directory that
    // exists when systemd is the running init.
    if (chosen == QLatin1String("own"))
        return JobBacking::Own;
    return QFileInfo(QStringLiteral("/run/systemd/system")).isDir() ? JobBacking::Systemd : JobBacking::Own;
}

LaunchJobs::LaunchJobs(JobBacking backing) : _backing(backing) {}

QString LaunchJobs::unitPath(const QString& label) {
    return QStringLiteral("/etc/systemd/system/%1.service").arg(label);
}

QString LaunchJobs::pidFilePath(const QString& label) {
    return QStringLiteral("/run/oxtalmenus/%1.pid").arg(label);
}

namespace {

// One word of an ExecStart line: quoted, with the characters systemd reads specially escaped.
QString systemdWord(const QString& word) {
    // For example, a"b%c becomes "a\"b%%c": the quote gains a backslash and the percent sign is
    // doubled, so systemd does not expand it as a specifier. A dollar sign is doubled against
    // variable expansion.
    QString quoted;
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        if (c == QLatin1Char('$'))
            quoted += QLatin1Char('$');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Has three outcomes: a missing file gives an invalid job, which callers treat as nothing to do
// and a success; a file that describes no usable job gives nullopt and sets the error; otherwise
// the job itself is returned.
std::optional<LaunchJob> readJob(const QString& jobFile, QString* error) {
    const QString path = resolvePath(jobFile);
    if (!QFileInfo::exists(path))
        return LaunchJob{};
    const LaunchJob job = launchJobFromDictionary(readPropertyListDictionary(path));
    if (!job.isValid()) {
        *error = QStringLiteral("%1 is no launch job (label or program missing)").arg(path);
        return std::nullopt;
    }
    return job;
}

// The start time (clock ticks after boot) of a process, the 22nd field of /proc/<pid>/stat;
// with the pid it tells the process this layer started from a later one given the same pid.
QString processStartTime(qint64 pid) {
    const auto stat = readSystemFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat)
        return {};
    // The command name, the second field, stands in parentheses and may itself hold spaces or
    // parentheses, so counting starts after the last closing one.
    const qsizetype close = stat->lastIndexOf(')');
    if (close < 0)
        return {};
    // Skipping the parenthesis and the space puts field 3 at index 0, so field 22 is at index 19.
    const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

} // namespace

QString LaunchJobs::unitText(const LaunchJob& job) {
    QStringList words;
    for (const QString& argument : job.programArguments)
        words.append(systemdWord(argument.startsWith(QLatin1Char('/')) ? resolvePath(argument) : argument));
    // Both values go in through one arg call, which substitutes in a single pass; chained calls
    // would also replace a "%1" that occurs inside an argument.
    QString text =
        QStringLiteral("[Unit]\nDescription=%1\n\n[Service]\nExecStart=%2\n").arg(job.label, words.join(' '));
    if (job.keepAlive)
        text += QStringLiteral("Restart=always\n");
    text += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");
    return text;
}

// Expects at least the program name in argv. When not recording, it blocks without a time limit
// until the command ends, and a failed start, a crash and a non-zero exit code all count as
// failure.
bool LaunchJobs::runCommand(const QStringList& argv, QString* error) {
    if (isRecordingActions()) {
        // Recorded by the tool's name, as the system's manuals write it.
        QStringList named = argv;
        named[0] = QFileInfo(named[0]).fileName();
        if (recordAction(named.join(QLatin1Char(' '))))
            return true;
        *error = QStringLiteral("cannot write %1").arg(recordedActionsPath());
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(argv.first(), argv.mid(1));
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed").arg(argv.join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

bool LaunchJobs::loadDaemon(const QString& jobFile, QString* error) {
    const auto job = readJob(jobFile, error);
    if (!job)
        return false;
    if (!job->isValid())
        return true;
    if (_backing == JobBacking::Own)
        return startOwn(*job, error);
    const QString unit = resolvePath(unitPath(job->label));
    makeParentFolder(unit);
    // Written beside and renamed over the old unit: systemd never reads half of one.
    QSaveFile file(unit);
    // Permissions are set before the commit, so the unit appears under its final name already
    // readable by all. Returning without a commit discards the temporary file and leaves an old
    // unit untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(unitText(*job).toUtf8()) < 0 ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther) ||
        !file.commit()) {
        *error = QStringLiteral("cannot write %1").arg(unit);
        return false;
    }
    const QString name = job->label + QStringLiteral(".service");
    // systemd must reread its units before it can enable the new one; if the reload fails, enable
    // is not attempted.
    return runCommand({QLatin1String(kSystemctl), QStringLiteral("daemon-reload")}, error) &&
           runCommand({QLatin1String(kSystemctl), QStringLiteral("enable"), QStringLiteral("--now"), name},
                      error);
}

// Needs the job file to be still in place: once it is gone the label is unknown, and the call
// returns true without stopping anything.
bool LaunchJobs::unloadDaemon(const QString& jobFile, QString* error) {
    const auto job = readJob(jobFile, error);
    if (!job)
        return false;
    if (!job->isValid())
        return true;
    if (_backing == JobBacking::Own)
        return stopOwn(job->label, error);
    const QString unit = resolvePath(unitPath(job->label));
    if (!QFileInfo::exists(unit))
        return true;
    const QString name = job->label + QStringLiteral(".service");
    // Disabling comes before the removal because systemctl reads the unit's Install section to
    // find the links to delete. A failure is remembered but does not end the cleanup.
    bool ok = runCommand(
        {QLatin1String(kSystemctl), QStringLiteral("disable"), QStringLiteral("--now"), name}, error);
    if (!QFile::remove(unit)) {
        *error = QStringLiteral("cannot remove %1").arg(unit);
        ok = false;
    }
    // The command stands left of the && so that the reload runs even after an earlier failure. The
    // error string keeps the message of the last step that failed.
    return runCommand({QLatin1String(kSystemctl), QStringLiteral("daemon-reload")}, error) && ok;
}

// Starts the program detached, after passing any earlier process recorded for the label through
// stopOwn, and writes "pid starttime" for a later stopOwn to check.
bool LaunchJobs::startOwn(const LaunchJob& job, QString* error) {
    QStringList argv;
    for (const QString& argument : job.programArguments)
        argv.append(argument.startsWith(QLatin1Char('/')) ? resolvePath(argument) : argument);
    if (isRecordingActions())
        return runCommand(QStringList{QStringLiteral("start"), job.label} + argv, error);
    // A job of ours already running is left as it is.
    stopOwn(job.label, error);
    qint64 pid = 0;
    if (!QProcess::startDetached(argv.first(), argv.mid(1), QStringLiteral("/"), &pid)) {
        *error = QStringLiteral("cannot start %1").arg(argv.first());
        return false;
    }
    const QString pidFile = resolvePath(pidFilePath(job.label));
    makeParentFolder(pidFile);
    QFile file(pidFile);
    // If the start time could not be read, the line holds the pid alone, and stopOwn will then
    // send no signal.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QStringLiteral("%1 %2\n").arg(pid).arg(processStartTime(pid)).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(pidFile);
        return false;
    }
    return true;
}

// Having no pid file counts as already stopped. The signal is only sent, not waited for, and the
// pid file is removed whether or not one was sent.
bool LaunchJobs::stopOwn(const QString& label, QString* error) {
    if (isRecordingActions())
        return runCommand({QStringLiteral("stop"), label}, error);
    const QString pidFile = resolvePath(pidFilePath(label));
    const auto text = readSystemFile(pidFile);
    if (!text)
        return true;
    const QList<QByteArray> fields = text->trimmed().split(' ');
    // Unreadable text converts to 0. The check for more than 1 matters because kill treats 0 and
    // negative numbers as process groups or as every process, and 1 is init.
    const qint64 pid = fields.value(0).toLongLong();
    // Only the very process started: a pid of a process that ended may be someone else's now.
    if (pid > 1 && fields.size() == 2 && processStartTime(pid) == QString::fromLatin1(fields.at(1)))
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    QFile::remove(pidFile);
    return true;
}

namespace {

// The bus the tools reach the agents on: the system bus; below a test root only the one
// $OXTAL_SYSTEM_BUS names (a test's own), never the machine's.
std::optional<QDBusConnection> agentsBus() {
    if (!isRecordingActions()) {
        QDBusConnection bus = QDBusConnection::systemBus();
        return bus.isConnected() ? std::optional<QDBusConnection>(bus) : std::nullopt;
    }
    const QString address = qEnvironmentVariable("OXTAL_SYSTEM_BUS");
    if (address.isEmpty())
        return std::nullopt;
    // The connection name must match the one callAgents disconnects, since Qt keeps named
    // connections registered until then.
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("oxtal-agents-bus"));
    return bus.isConnected() ? std::optional<QDBusConnection>(bus) : std::nullopt;
}

// Calls `method` of every session's agent (the queued owners of the agents' name) and waits for
// each answer: the agent checks who calls while the call waits, so it can tell root from anyone.
bool callAgents(const QString& method, const QString& recorded, QString* error, QStringList* notTaken) {
    if (isRecordingActions() && !recordAction(recorded)) {
        *error = QStringLiteral("cannot write %1").arg(recordedActionsPath());
        return false;
    }
    std::optional<QDBusConnection> bus = agentsBus();
    // Without a system bus no agent can be listening.
    if (!bus)
        return true;
    QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
    list << QLatin1String(kAgentBusName);
    const QDBusMessage owners = bus->call(list, QDBus::Block, kAgentAnswerMs);
    // No agent runs when the name has no owner.
    if (owners.type() != QDBusMessage::ReplyMessage &&
        owners.errorName() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        *error = QStringLiteral("the agents could not be listed: %1").arg(owners.errorMessage());
        return false;
    }
    const QStringList agents = owners.type() == QDBusMessage::ReplyMessage
                                   ? owners.arguments().value(0).toStringList()
                                   : QStringList{};
    // All calls are sent before any answer is awaited, so the agents' time limits run side by side
    // instead of adding up. Entries keep the order of the agents list, which lets a reply be
    // matched to its agent by index.
    std::vector<QDBusPendingCall> calls;
    for (const QString& agent : agents)
        calls.push_back(
            bus->asyncCall(QDBusMessage::createMethodCall(agent, QLatin1String(kAgentObjectPath),
                                                          QLatin1String(kAgentControlInterface), method),
                           kAgentAnswerMs));
    for (qsizetype i = 0; i < qsizetype(calls.size()); ++i) {
        calls[size_t(i)].waitForFinished();
        const QDBusMessage reply = calls[size_t(i)].reply();
        // An agent that went away meanwhile (its user logged out) took nothing and needs nothing.
        if (notTaken && reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
            notTaken->append(
                QStringLiteral("%1 was not taken by %2: %3").arg(method, agents.at(i), reply.errorMessage()));
    }
    if (isRecordingActions())
        QDBusConnection::disconnectFromBus(QStringLiteral("oxtal-agents-bus"));
    return true;
}

} // namespace

bool postUninstallNotice(QString* error, QStringList* notTaken) {
    return callAgents(QLatin1String(kAgentUninstallMethod), QStringLiteral("post OxtalMenusUninstall"), error,
                      notTaken);
}

// Although recorded as a signal, this too is sent as a method call to each agent, so refusals can
// be collected.
bool postAgentsQuit(QString* error, QStringList* notTaken) {
    return callAgents(QLatin1String(kAgentQuitSignal),
                      QStringLiteral("signal %1.%2")
                          .arg(QLatin1String(kAgentControlInterface), QLatin1String(kAgentQuitSignal)),
                      error, notTaken);
}

} // namespace OXT_NS
