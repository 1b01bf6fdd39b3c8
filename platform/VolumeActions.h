#pragma once

// Mounting, unmounting and ejecting volumes: through udisks2 on the system bus where it runs,
// else with the command-line tools (umount, eject, losetup, mount), each started by absolute path
// with an argument vector, "--" before the device or mount point (losetup: the device as the value
// of its detach option), so no name can pass for an option. Every step is bounded in time; a failure comes
// back with the reason, and a volume that is in use says so (`busy`).
//
// A volume that holds the running system (its root, /usr, /boot, /var, the user's home) is
// never unmounted or ejected: the request is refused before anything runs.
//
// `perform` blocks: callers run it on a worker thread. The runner of commands and the use of
// udisks2 can be replaced (tests).

#include "OXTNamespace.h"

#include "DiskInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace OXT_NS {

enum class VolumeOperation { Mount, Unmount, Eject };

struct VolumeRequest {
    VolumeOperation operation = VolumeOperation::Eject;
    // The volume's device name ("sdb1", "loop3") and the whole disk holding it ("sdb").
    QString device;
    QString wholeDisk;
    // The mount point (empty while not mounted).
    QString mountPath;
    bool force = false;
    // Eject the whole disk (a disk image or an optical disc): every volume on it is unmounted.
    bool whole = false;
};

struct VolumeActionResult {
    bool ok = false;
    bool busy = false; // the volume is in use
    QString reason;    // why it failed, for the user and the log
    // The mount of the running system the volume holds ("/", "/home"): the action was refused
    // for it and nothing was run.
    QString systemMount = {};
};

struct CommandResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QString errorOutput;
};

// A device name as the kernel gives it: no path separators, no "." or "..", nothing empty.
bool isPlainDeviceName(const QString& name);

// The mount of the running system that the request would take away, empty when none: an unmount
// of a device, or an eject of the disk it sits on (with everything built on that disk), that
// holds "/", "/usr", "/boot", "/var" or the file system of the user's `home`. The running system
// is never unmounted or ejected, whatever the volume says of itself.
QString systemMountTouched(const VolumeRequest& request, const QList<BlockDevice>& devices,
                           const QList<MountEntry>& mounts, const QString& home);

class VolumeActions {
public:
    using CommandRunner = std::function<CommandResult(const QString& program, const QStringList& arguments)>;

    VolumeActions();

    // The request checked, then carried out; blocking.
    VolumeActionResult perform(const VolumeRequest& request) const;

    // Tests: the tools run through `runner`; udisks2 is not asked.
    void setCommandRunner(CommandRunner runner) { _runner = std::move(runner); }
    void setUseUDisks(bool use) { _useUDisks = use; }
    // Back to the system's tools and udisks2.
    void resetForTests();
    // How long one step may take (seconds).
    void setStepTimeout(int seconds) { _stepTimeout = seconds; }
    // The machine whose mounts the refusal of the running system's volumes reads: below `root`,
    // or below the disk layer's root when empty (the default); and the user's home folder there
    // (empty: the process's own).
    void setSystemRoot(const QString& root, const QString& home = {}) {
        _systemRoot = root;
        _home = home;
    }

    // The shared instance the disk menu uses.
    static VolumeActions& shared();

    // The full path of a tool from the system's folders (never $PATH); the bare name when absent.
    static QString toolPath(const QString& name);

private:
    std::optional<VolumeActionResult> performWithUDisks(const VolumeRequest& request) const;
    VolumeActionResult performWithTools(const VolumeRequest& request) const;
    VolumeActionResult runTool(const QString& tool, const QStringList& arguments) const;

    CommandRunner _runner;
    QString _systemRoot;
    QString _home;
    bool _useUDisks = true;
    int _stepTimeout = 60;
};

} // namespace OXT_NS
