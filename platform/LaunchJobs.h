#pragma once

// Launch jobs. Their property lists are kept as written ("Label", "ProgramArguments",
// "KeepAlive", "RunAtLoad"); a system job (a daemon's) is registered as a systemd unit named
// after its label where systemd runs the machine, and otherwise started by this layer, which
// keeps the pid and start time of what it started in "/run/oxtalmenus/<label>.pid" and stops
// only that process. Nothing here ever matches processes by name.
//
// With $OXTAL_ROOT set (tests, scripts/run) every path lies below it and nothing is started,
// stopped or given to another owner: each such action is appended as one line to
// recordedActionsPath() instead, so the whole installation runs as an ordinary user.

#include "OXTNamespace.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace OXT_NS {

// Whether actions are recorded rather than applied ($OXTAL_ROOT is set).
bool isRecordingActions();
// "$OXTAL_ROOT/recorded-actions.txt".
QString recordedActionsPath();
// Appends `line` to the record. False when it cannot be written.
bool recordAction(const QString& line);
QStringList recordedActions();

// How root reaches the login agents of every session (it cannot reach their session buses): each
// agent queues for kAgentBusName on the system bus and serves kAgentObjectPath there; root calls
// the methods below on every queued owner and waits for the answers, and each agent checks, while
// the call waits, that the caller is root. A user's own agent owns the same name on its session
// bus, where the application asks it to quit.
inline constexpr const char* kAgentControlInterface = "com.tolvane.oxtalmenus.AgentControl";
inline constexpr const char* kAgentQuitSignal = "Quit";           // the method that ends an agent
inline constexpr const char* kAgentUninstallMethod = "Uninstall"; // "OxtalMenusUninstall" from root
inline constexpr const char* kAgentBusName = "com.tolvane.oxtalmenus.Agent";
inline constexpr const char* kAgentObjectPath = "/Agent";
// How long the tools wait for an agent's answer.
inline constexpr int kAgentAnswerMs = 25000;

// The tools this layer runs, by their fixed places (never looked up through PATH).
inline constexpr const char* kSystemctl = "/bin/systemctl";

// A job file, as read from its property list.
struct LaunchJob {
    QString label;
    QStringList programArguments; // as written (system names)
    bool keepAlive = false;
    bool isValid() const { return !label.isEmpty() && !programArguments.isEmpty(); }
};
// The job of a property-list dictionary; invalid without a label or a program, or when the label
// holds anything but letters, digits, ".", "-" and "_" (it names files and units).
LaunchJob launchJobFromDictionary(const QVariantMap& job);

enum class JobBacking { Systemd, Own };
// systemd when it runs the machine (it is PID 1: "/run/systemd/system" exists); the setting
// $OXTAL_JOB_BACKING ("systemd" or "own") chooses instead.
JobBacking defaultJobBacking();

class LaunchJobs {
public:
    explicit LaunchJobs(JobBacking backing = defaultJobBacking());

    JobBacking backing() const { return _backing; }

    // `jobFile` names the property list as the system does ("/Library/LaunchDaemons/x.plist").
    // Loading registers and starts the job; false with *error when any step failed.
    bool loadDaemon(const QString& jobFile, QString* error);
    // Stops and unregisters the job. A job that is not running or not registered is no failure,
    // and neither is a missing job file.
    bool unloadDaemon(const QString& jobFile, QString* error);

    // The systemd unit of a label: "/etc/systemd/system/<label>.service" (a system name).
    static QString unitPath(const QString& label);
    // The unit file's text for a job; program paths are resolved and quoted for systemd.
    static QString unitText(const LaunchJob& job);
    // Where this layer keeps the process it started for a label (system name).
    static QString pidFilePath(const QString& label);

private:
    bool runCommand(const QStringList& argv, QString* error);
    bool startOwn(const LaunchJob& job, QString* error);
    bool stopOwn(const QString& label, QString* error);
    JobBacking _backing;
};

// Asks every session's agent to quit (see kAgentQuitSignal). Recorded under $OXTAL_ROOT, and
// made there only on the test's own bus that $OXTAL_SYSTEM_BUS names. False with *error only when
// the agents could not be asked; an agent that refuses or gives no answer is said in *notTaken
// and stops nothing else (no other user can hold up an installation so).
bool postAgentsQuit(QString* error, QStringList* notTaken = nullptr);
// Tells every session's agent of the uninstallation ("OxtalMenusUninstall"), so that it removes
// its user's traces before it is told to quit; each call is answered once the agent did so
// (recorded as "post OxtalMenusUninstall" below a test root). Failures as postAgentsQuit's.
bool postUninstallNotice(QString* error, QStringList* notTaken = nullptr);

} // namespace OXT_NS
