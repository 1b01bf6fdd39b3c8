/*
 * Mounts, unmounts and ejects volumes for a VolumeRequest. perform() first checks the names and
 * paths, then refuses an unmount or eject that would take away a mount the running system depends
 * on. What passes goes to the UDisks2 service over D-Bus; only when that service can't be reached
 * do the command-line tools take over. Both routes unmount before they detach or eject, and both
 * report through VolumeActionResult, with a flag for a busy volume.
 */
#include "VolumeActions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QVariantMap>

namespace OXT_NS {

namespace {

// A UDisks2 object carries only the interfaces that fit its device: a block device without a file
// system has no Filesystem, one that isn't a loop device no Loop. performWithUDisks relies on this
// to tell them apart.
const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlockPrefix = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kLoop = QStringLiteral("org.freedesktop.UDisks2.Loop");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Runs a program directly, without a shell, so arguments arrive exactly as given. The timeout
// applies to the start and to the run separately. `started` and `timedOut` must be looked at
// before `exitCode`, which is set only for a process that ended by itself.
CommandResult runProcess(const QString& program, const QStringList& arguments, int timeoutSeconds) {
    CommandResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutSeconds * 1000)) {
        result.errorOutput = process.errorString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(timeoutSeconds * 1000)) {
        result.timedOut = true;
        process.kill();
        // Gives the killed process up to five seconds to go before the QProcess is destroyed.
        process.waitForFinished(5000);
        return result;
    }
    // A crash has no meaningful exit code; -1 makes it count as a failure in runTool.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errorOutput = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return result;
}

// udisks2 names its block objects after the device, with characters outside [A-Za-z0-9_]
// written as "_" and two hex digits.
QString objectName(const QString& device) {
    // "sda1" stays as it is, while "dm-0" becomes "dm_2d0", as "-" is 0x2d. An underscore is
    // escaped too, to "_5f".
    QString name;
    for (const QChar c : device) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            name += c;
        else
            name += QStringLiteral("_%1").arg(c.unicode() & 0xff, 2, 16, QLatin1Char('0'));
    }
    return name;
}

// Used for both D-Bus error messages and the tools' standard error, as in umount's "target is
// busy".
bool isBusyText(const QString& text) {
    return text.contains(QLatin1String("busy"), Qt::CaseInsensitive);
}

} // namespace

// Returns the mount point of the running system that the request would take away, or an empty
// string when there is none. Mounting takes nothing away, so it passes at once.
QString systemMountTouched(const VolumeRequest& request, const QList<BlockDevice>& devices,
                           const QList<MountEntry>& mounts, const QString& home) {
    if (request.operation == VolumeOperation::Mount)
        return {};
    // An unmount takes the volume's own mounts away; an eject the drive or disk image with
    // everything on it.
    const QString start = request.operation == VolumeOperation::Unmount || request.wholeDisk.isEmpty()
                              ? request.device
                              : request.wholeDisk;
    QStringList touched = request.operation == VolumeOperation::Unmount
                              ? QStringList{request.device}
                              : devicesBuiltOn(start, devices, mounts);
    // The volume itself must be in the list even when the lookup from the whole disk didn't name
    // it.
    if (!touched.contains(request.device))
        touched.append(request.device);
    // The mount that holds the home folder is protected like the system folders. It is recognised
    // below by its address, so it has to point into this same `mounts` list.
    const MountEntry* homeMount = home.isEmpty() ? nullptr : mountHolding(home, mounts);
    static const QStringList kSystemFolders{QStringLiteral("/"), QStringLiteral("/usr"),
                                            QStringLiteral("/boot"), QStringLiteral("/var")};
    for (const MountEntry& m : mounts) {
        if (!kSystemFolders.contains(m.mountPoint) && &m != homeMount)
            continue;
        const BlockDevice* device = deviceOfMount(m, devices);
        // A mount of the device by its path when the disk layer knows no such device.
        const bool named = m.source == QStringLiteral("/dev/") + request.device;
        if ((device && touched.contains(device->name)) || named)
            return m.mountPoint;
    }
    // The volume's own mount point is one of the system's, whatever device it names.
    if (!request.mountPath.isEmpty() && (kSystemFolders.contains(request.mountPath) ||
                                         (homeMount && homeMount->mountPoint == request.mountPath)))
        return request.mountPath;
    return {};
}

// The name is appended to "/dev/" and given to tools as an argument. A slash or a dot name would
// lead to another path, and a leading dash could be read as an option. "sdb1" passes,
// "mapper/data" doesn't.
bool isPlainDeviceName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.startsWith(QLatin1Char('-'));
}

VolumeActions::VolumeActions() {
    resetForTests();
}

// Also sets the initial state for the constructor. An empty root and home make perform() use the
// real ones.
void VolumeActions::resetForTests() {
    _useUDisks = true;
    _systemRoot.clear();
    _home.clear();
    // The runner keeps `this`, so a copied or moved object would still call into the old one. The
    // timeout is read when a tool runs, so a later change of it applies.
    _runner = [this](const QString& program, const QStringList& arguments) {
        return runProcess(program, arguments, _stepTimeout);
    };
}

VolumeActions& VolumeActions::shared() {
    static VolumeActions actions;
    return actions;
}

// The first executable found in these folders wins, whatever PATH says; the sbin folders are often
// absent from a desktop user's PATH. If none has it, the bare name is left for QProcess to look
// up.
QString VolumeActions::toolPath(const QString& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const QString path = QString::fromLatin1(folder) + name;
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return name;
}

// The order matters: systemMountTouched and both routes build on names and paths checked here, and
// nothing is run before the system check has passed.
VolumeActionResult VolumeActions::perform(const VolumeRequest& request) const {
    if (!isPlainDeviceName(request.device) ||
        (!request.wholeDisk.isEmpty() && !isPlainDeviceName(request.wholeDisk)))
        return {false, false, QStringLiteral("the volume has no device to act on")};
    if (request.operation != VolumeOperation::Mount && !request.mountPath.isEmpty() &&
        !QFileInfo(request.mountPath).isAbsolute())
        return {false, false, QStringLiteral("the volume's mount point is not an absolute path")};
    if (request.operation == VolumeOperation::Unmount && request.mountPath.isEmpty())
        return {false, false, QStringLiteral("the volume is not mounted")};
    if (request.operation != VolumeOperation::Mount) {
        // The disks and mounts are read afresh for each request, as they may have changed since
        // the volume was listed.
        const DiskInfo machine(_systemRoot.isEmpty() ? DiskInfo::defaultRoot() : _systemRoot);
        const QString held = systemMountTouched(request, machine.blockDevices(), machine.mounts(),
                                                _home.isEmpty() ? QDir::homePath() : _home);
        if (!held.isEmpty())
            return {false, false, QStringLiteral("it holds %1 of the running system").arg(held), held};
    }
    if (_useUDisks) {
        // An answer from the service is final, even a refusal; the tools aren't tried after it.
        if (std::optional<VolumeActionResult> answered = performWithUDisks(request))
            return *answered;
    }
    return performWithTools(request);
}

// Nothing means the service isn't on the bus, and no call has been made to it. Otherwise the
// result is the outcome, good or bad.
std::optional<VolumeActionResult> VolumeActions::performWithUDisks(const VolumeRequest& request) const {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value())
        return std::nullopt;
    const int timeout = _stepTimeout * 1000;
    const auto call = [&](const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, timeout);
    };
    // Here nothing means that the call went well, so callers can return whatever comes back. The
    // error name stands in when the service sends no message.
    const auto failed = [](const QDBusMessage& reply) -> std::optional<VolumeActionResult> {
        if (reply.type() != QDBusMessage::ErrorMessage)
            return std::nullopt;
        const bool busy =
            reply.errorName().endsWith(QLatin1String("DeviceBusy")) || isBusyText(reply.errorMessage());
        return VolumeActionResult{false, busy,
                                  reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()};
    };
    // Get wraps its value in a D-Bus variant, which is unwrapped here. Any failure, a missing
    // interface included, gives an invalid QVariant.
    const auto property = [&](const QString& path, const QString& interface, const QString& name) {
        const QDBusMessage reply = call(path, kProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return reply.arguments().first().value<QDBusVariant>().variant();
    };
    const QString volumePath = kBlockPrefix + objectName(request.device);
    const QString wholePath =
        kBlockPrefix + objectName(request.wholeDisk.isEmpty() ? request.device : request.wholeDisk);
    QVariantMap options;
    if (request.force)
        options.insert(QStringLiteral("force"), true);

    if (request.operation == VolumeOperation::Mount) {
        if (auto refused = failed(call(volumePath, kFilesystem, QStringLiteral("Mount"), {QVariantMap()})))
            return refused;
        return VolumeActionResult{true, false, {}};
    }

    // Unmount this volume, or every mounted volume of the whole disk.
    const QString target = request.whole ? wholePath : volumePath;
    // An eject of a volume that isn't mounted skips this step and goes straight on to the drive.
    if (!request.mountPath.isEmpty() || request.whole) {
        const QDBusMessage reply = call(target, kFilesystem, QStringLiteral("Unmount"), {options});
        if (auto refused = failed(reply)) {
            // A whole disk with no file system of its own, or a volume already gone, is no refusal.
            if (!reply.errorName().endsWith(QLatin1String("NotMounted")) &&
                !reply.errorName().endsWith(QLatin1String("UnknownInterface")) &&
                !reply.errorName().endsWith(QLatin1String("UnknownMethod")))
                return refused;
        }
    }
    if (request.operation == VolumeOperation::Unmount)
        return VolumeActionResult{true, false, {}};

    // A loop device is detached; a drive is ejected.
    const QVariant backing = property(wholePath, kLoop, QStringLiteral("BackingFile"));
    // Only a loop device has this property, so a valid value, even an empty one, identifies it.
    if (backing.isValid()) {
        if (auto refused = failed(call(wholePath, kLoop, QStringLiteral("Delete"), {QVariantMap()})))
            return refused;
        return VolumeActionResult{true, false, {}};
    }
    const QDBusObjectPath drive =
        property(volumePath, kBlock, QStringLiteral("Drive")).value<QDBusObjectPath>();
    // UDisks2 gives "/" for a block device without a drive, and a failed lookup gives an empty
    // path. Either way there is nothing to eject, and the unmount was all there was to do.
    if (drive.path().isEmpty() || drive.path() == QLatin1String("/"))
        return VolumeActionResult{true, false, {}};
    if (auto refused = failed(call(drive.path(), kDrive, QStringLiteral("Eject"), {QVariantMap()})))
        return refused;
    return VolumeActionResult{true, false, {}};
}

// Turns the outcome of one tool into a result. The tool's own error text is passed on when there
// is any, otherwise its exit status.
VolumeActionResult VolumeActions::runTool(const QString& tool, const QStringList& arguments) const {
    const CommandResult ran = _runner(toolPath(tool), arguments);
    if (!ran.started)
        return {false, false, QStringLiteral("%1 could not be started").arg(tool)};
    if (ran.timedOut)
        return {false, false, QStringLiteral("%1 did not finish in time").arg(tool)};
    if (ran.exitCode != 0) {
        const QString reason = ran.errorOutput.isEmpty()
                                   ? QStringLiteral("%1 failed with status %2").arg(tool).arg(ran.exitCode)
                                   : ran.errorOutput;
        return {false, isBusyText(ran.errorOutput), reason};
    }
    return {true, false, {}};
}

VolumeActionResult VolumeActions::performWithTools(const VolumeRequest& request) const {
    const QString device = QStringLiteral("/dev/") + request.device;
    const QString whole =
        QStringLiteral("/dev/") + (request.wholeDisk.isEmpty() ? request.device : request.wholeDisk);
    // Given only a device, mount looks up the mount point and options in /etc/fstab. The "--" ends
    // the options.
    if (request.operation == VolumeOperation::Mount)
        return runTool(QStringLiteral("mount"), {QStringLiteral("--"), device});

    if (!request.mountPath.isEmpty()) {
        QStringList arguments;
        if (request.force)
            arguments << QStringLiteral("-f");
        arguments << QStringLiteral("--") << request.mountPath;
        // A failed unmount ends the request here, so a volume still in use is neither detached nor
        // ejected.
        const VolumeActionResult unmounted = runTool(QStringLiteral("umount"), arguments);
        if (!unmounted.ok)
            return unmounted;
    }
    if (request.operation == VolumeOperation::Unmount)
        return {true, false, {}};
    // losetup takes the device as the value of its detach option (it would read a "--" after
    // "-d" as the device): joined to the option, the name can never pass for another option.
    if (whole.startsWith(QLatin1String("/dev/loop")))
        return runTool(QStringLiteral("losetup"), {QStringLiteral("--detach=") + whole});
    return runTool(QStringLiteral("eject"), {QStringLiteral("--"), request.whole ? whole : device});
}

} // namespace OXT_NS
