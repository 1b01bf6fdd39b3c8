#pragma once

// Mounting, unmounting and ejecting volumes: through udisks2 on the system bus where it runs,
// else with the command-line tools (umount, eject, losetup, mount), each started by absolute path
// with an argument vector, "--" before the device or mount point (losetup: the device as the value
// of its detach option), so no name can pass for an option. Every step is bounded in time; a failure comes
// back with the reason, and a volume that is in use says so (`busy`).
//
// `perform` blocks: callers run it on a worker thread. The runner of commands and the use of
// udisks2 can be replaced (tests).

#include "OXTNamespace.h"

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
};

struct CommandResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QString errorOutput;
};

// A device name as the kernel gives it: no path separators, no "." or "..", nothing empty.
bool isPlainDeviceName(const QString& name);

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

    // The shared instance the disk menu uses.
    static VolumeActions& shared();

    // The full path of a tool from the system's folders (never $PATH); the bare name when absent.
    static QString toolPath(const QString& name);

private:
    std::optional<VolumeActionResult> performWithUDisks(const VolumeRequest& request) const;
    VolumeActionResult performWithTools(const VolumeRequest& request) const;
    VolumeActionResult runTool(const QString& tool, const QStringList& arguments) const;

    CommandRunner _runner;
    bool _useUDisks = true;
    int _stepTimeout = 60;
};

} // namespace OXT_NS
