/*
 * Builds a picture of the disks below one root folder from kernel text files, sysfs attributes and
 * udev links. The lists from blockDevices(), mounts() and swaps() go as plain arguments to free
 * functions that join them into volumes, follow layers down to drives or up to what is built on
 * them, so the lists of one call belong to one scan. An empty root means the running system, with
 * capacities from statvfs; another root reads them from a file. watch() turns its sources into the
 * one signal changed(), which carries no details, so a listener reads the lists again.
 */
#include "DiskInfo.h"

#include "DLog.h"
#include "KernelEvents.h"
#include "KernelFile.h"
#include "Paths.h"
#include "ProcessorStats.h"
#include "TextScan.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <QRegularExpression>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace OXT_NS {

// ---- block devices

bool BlockDevice::isPseudo() const {
    // RAM-backed devices go by name prefix alone, so "zram0" and "ram3" are pseudo even when they
    // report a size.
    if (name.startsWith(QLatin1String("zram")) || name.startsWith(QLatin1String("ram")))
        return true;
    // A loop device with no backing file has nothing attached. This is tested before the size, so
    // it holds whatever size the device still reports.
    if (isLoop() && backingFile.isEmpty())
        return true;
    // An empty card reader or optical drive, an unconnected network block device.
    return !partition && size == 0;
}

// ---- parsing

namespace {

// The line cursor with the readers of /proc/diskstats.
struct LineCursor : TextLineCursor {
    using TextLineCursor::TextLineCursor;

    // Reads one unsigned decimal after any blanks. On failure `out` keeps its value; on success
    // the cursor stands just past the last digit, so repeated calls walk the columns of a line
    // without crossing into the next.
    bool number(quint64& out) {
        skipBlanks();
        if (atLineEnd() || *p < '0' || *p > '9')
            return false;
        quint64 value = 0;
        while (p < end && *p >= '0' && *p <= '9')
            value = value * 10 + quint64(*p++ - '0');
        out = value;
        return true;
    }
    // The view points into the text being parsed and lives no longer than it does. At the end of a
    // line the view is empty, which parseDiskStats takes as a broken line.
    QByteArrayView word() {
        skipBlanks();
        const char* start = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\n')
            ++p;
        return QByteArrayView(start, p - start);
    }
};

} // namespace

namespace {

// The counter fields of a device (after its numbers and name in proc/diskstats): reads, reads
// merged, sectors read, ms reading, writes, writes merged, sectors written.
bool counterFields(LineCursor& c, DiskCounters& out) {
    // All seven numbers are read before `out` is touched, so a short line changes nothing in it.
    // Sectors here are 512 bytes whatever the drive's own sector size: a third field of 800 gives
    // readBytes 409600.
    quint64 field[7] = {};
    for (quint64& f : field)
        if (!c.number(f))
            return false;
    out.readOps = field[0];
    out.readBytes = field[2] * 512;
    out.writeOps = field[4];
    out.writeBytes = field[6] * 512;
    return true;
}

} // namespace

// Parses one device per line and passes over lines it cannot read. "8 1 sda1 100 5 800 40 50 2
// 400" gives device 8:1 with 100 reads of 409600 bytes and 50 writes of 204800 bytes. Returns
// false when no line was usable.
bool parseDiskStats(QByteArrayView text, std::vector<DiskCounters>& out) {
    out.clear();
    LineCursor c(text);
    while (c.p < c.end) {
        quint64 major = 0, minor = 0;
        bool ok = c.number(major) && c.number(minor);
        const QByteArrayView name = ok ? c.word() : QByteArrayView();
        DiskCounters counters;
        // The name must leave room for its closing zero in the fixed array, hence "<". A longer
        // name drops the line instead of being cut, since a cut name could match another device.
        ok = ok && !name.isEmpty() && name.size() < qsizetype(sizeof(DiskCounters::name)) &&
             counterFields(c, counters);
        if (ok) {
            std::copy(name.begin(), name.end(), counters.name);
            counters.name[name.size()] = '\0';
            counters.major = int(major);
            counters.minor = int(minor);
            out.push_back(counters);
        }
        // Runs for good and bad lines alike. It passes the columns that were not read, and it
        // moves the loop on when a line fails at its first column.
        c.skipLine();
    }
    return !out.empty();
}

// Takes the same counters from a device's own stat file, which has no numbers or name in front.
// Starting from a copy of `out` keeps the name and device numbers the caller has already filled
// in.
bool parseDeviceStats(QByteArrayView text, DiskCounters& out) {
    LineCursor c(text);
    DiskCounters counters = out;
    if (!counterFields(c, counters))
        return false;
    out = counters;
    return true;
}

// Undoes the octal escapes of the kernel's mount tables, where blanks separate the fields: "\040"
// becomes 0*64 + 4*8 + 0 = 32, a blank. A backslash without three fitting digits after it is kept
// as it stands.
QString unescapeMountField(QByteArrayView field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char ch = field[i];
        if (ch == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            // The first digit stops at 3 because "\377" is 3*64 + 7*8 + 7 = 255, the largest value
            // of a byte.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out.append(char((a - '0') * 64 + (b - '0') * 8 + (d - '0')));
                i += 3;
                continue;
            }
        }
        out.append(ch);
    }
    // Decoding waits until all bytes are gathered, because one UTF-8 character can span several of
    // them.
    return QString::fromUtf8(out);
}

QList<MountEntry> parseMountInfo(QByteArrayView text) {
    QList<MountEntry> entries;
    for (const QByteArrayView line : QByteArray::fromRawData(text.data(), text.size()).split('\n')) {
        // id parent major:minor root mount-point options [optional fields...] - type source super
        const QList<QByteArray> fields = QByteArray(line.data(), line.size()).split(' ');
        // The number of optional fields varies, so type and source are found from the lone "-". In
        // "36 35 8:1 / /home rw shared:1 - ext4 /dev/sda1 rw" it is field 7, which makes field 8
        // the type and field 9 the source. With no optional fields it is field 6, the smallest
        // index accepted.
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields.at(2).split(':');
        bool majorOk = false, minorOk = false;
        MountEntry entry;
        if (numbers.size() == 2) {
            entry.major = numbers.at(0).toInt(&majorOk);
            entry.minor = numbers.at(1).toInt(&minorOk);
        }
        // An entry without two readable device numbers is dropped, since mountIsOf() would
        // otherwise compare it by numbers it never had.
        if (!majorOk || !minorOk)
            continue;
        entry.root = unescapeMountField(fields.at(3));
        entry.mountPoint = unescapeMountField(fields.at(4));
        entry.fsType = unescapeMountField(fields.at(dash + 1));
        entry.source = unescapeMountField(fields.at(dash + 2));
        entries.append(entry);
    }
    return entries;
}

// The match is exact, so FUSE types are listed with their "fuse." prefix. volumesOf() gives a
// mount of an unlisted type no volume of its own; it shows up only through a block device it
// belongs to.
bool isNetworkFileSystem(const QString& fsType) {
    static const QStringList types{
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),       QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"),      QStringLiteral("afs"),
        QStringLiteral("9p"),        QStringLiteral("fuse.sshfs"), QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("davfs"),      QStringLiteral("fuse.davfs2"),
    };
    return types.contains(fsType);
}

// Forms the identity of a network volume, which volumesOf() stores as `bsd` and uses to recognise
// repeats. The same type and source must therefore give the same text each time.
QString networkVolumeURL(const QString& fsType, const QString& source) {
    if (fsType.startsWith(QLatin1String("nfs"))) {
        const qsizetype colon = source.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            QString exported = source.mid(colon + 1);
            if (!exported.startsWith(QLatin1Char('/')))
                exported.prepend(QLatin1Char('/'));
            return QStringLiteral("nfs://") + source.left(colon) + exported;
        }
    }
    if ((fsType == QLatin1String("cifs") || fsType.startsWith(QLatin1String("smb"))) &&
        source.startsWith(QLatin1String("//")))
        return QStringLiteral("smb:") + source;
    QString scheme = fsType;
    scheme.remove(QStringLiteral("fuse."));
    return scheme + QStringLiteral("://") + source;
}

namespace {

// "/media/stick/" and "/media/stick" both give "stick". The root folder "/" and an empty path give
// an empty string, which the callers that name volumes test for.
QString lastComponent(const QString& path) {
    const QString trimmed = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// A mount of the device: by its number, or by the device it names when the file system reports
// an anonymous number (btrfs).
bool mountIsOf(const MountEntry& m, const BlockDevice& device) {
    // Major 0 is shared by file systems without a device of their own, so numbers count only when
    // the major is not 0. A btrfs mount numbered 0:45 with source "/dev/sda2" still matches sda2
    // by name.
    return (m.major == device.major && m.minor == device.minor && m.major != 0) ||
           (m.major == 0 && m.source.startsWith(QLatin1String("/dev/")) &&
            lastComponent(m.source) == device.name);
}

// The mount a volume is known by: the first that mounts the whole file system (not a bind
// mount of a folder of it), else the first at all.
const MountEntry* mountFor(const BlockDevice& device, const QList<MountEntry>& mounts) {
    // The result points into `mounts`, so it is good only while that list is unchanged; null means
    // the device is not mounted.
    const MountEntry* first = nullptr;
    for (const MountEntry& m : mounts) {
        if (!mountIsOf(m, device))
            continue;
        if (m.root == QLatin1String("/"))
            return &m;
        if (!first)
            first = &m;
    }
    return first;
}

// Describes one volume. `device` supplies the name, numbers and file system, `disk` the traits of
// the hardware, because blockDevices() fills those in for whole disks only. For a disk without
// partitions both are the same device.
DiskVolume volumeOf(const BlockDevice& device, const BlockDevice& disk, const QList<MountEntry>& mounts,
                    const QStringList& swaps) {
    DiskVolume volume;
    volume.bsd = device.name;
    volume.wholeDisk = disk.name;
    volume.whole = !device.partition;
    volume.uuid = device.fsUUID;
    volume.major = device.major;
    volume.minor = device.minor;
    if (const MountEntry* m = mountFor(device, mounts)) {
        volume.path = m->mountPoint;
        volume.fsType = m->fsType;
    }
    volume.name = device.fsLabel;
    // The name falls back from label to mount folder to device name. An unlabelled sda2 mounted on
    // "/" ends up as "sda2", since the last component of "/" is empty.
    if (volume.name.isEmpty())
        volume.name = lastComponent(volume.path);
    if (volume.name.isEmpty())
        volume.name = device.name;
    // Without a mount, a file system that udev found (it has a UUID) can be mounted; swap,
    // RAID members and the disks under a device mapper cannot.
    volume.mountable = !volume.path.isEmpty() ||
                       (!device.fsUUID.isEmpty() && !swaps.contains(device.name) && device.holders.isEmpty());
    volume.ejectable = disk.ejectable;
    // Has to follow the naming above, because volumeTypeOf() looks at the volume's name as well as
    // at the disk.
    volume.type = volumeTypeOf(volume, &disk);
    return volume;
}

} // namespace

// The tests run from the most specific to the most general. The name is checked first and wins
// over whatever disk the volume lies on, and a network volume is settled before the null check
// because it comes with no disk.
int volumeTypeOf(const DiskVolume& volume, const BlockDevice* disk) {
    if (volume.name == QLatin1String("Time Machine Backups"))
        return DiskVolumeNetwork;
    if (volume.network)
        return DiskVolumeNetwork;
    if (!disk)
        return DiskVolumeUnknown;
    // Tells disk images by the protocol that protocolOf() gives to loop devices.
    if (disk->protocol == QLatin1String(kDiskProtocolVirtual))
        return DiskVolumeDiskImage;
    if (disk->optical)
        return DiskVolumeOptical;
    return DiskVolumePhysical;
}

// Lists the volumes of local disks first, in the order of `devices`, then network mounts in mount
// order. Unmounted local volumes are included with an empty path.
QList<DiskVolume> volumesOf(const QList<BlockDevice>& devices, const QList<MountEntry>& mounts,
                            const QStringList& swaps) {
    QList<DiskVolume> volumes;
    for (const BlockDevice& disk : devices) {
        if (disk.partition || disk.isPseudo())
            continue;
        // A partitioned disk is represented by its partitions alone. With sda, sda1 and sda2 the
        // result has sda1 and sda2 but not sda; a disk without partitions stands as one volume.
        bool hasPartitions = false;
        for (const BlockDevice& part : devices) {
            if (part.partition && part.wholeDisk == disk.name) {
                hasPartitions = true;
                volumes.append(volumeOf(part, disk, mounts, swaps));
            }
        }
        if (!hasPartitions)
            volumes.append(volumeOf(disk, disk, mounts, swaps));
    }
    QStringList seen;
    for (const MountEntry& m : mounts) {
        if (!isNetworkFileSystem(m.fsType))
            continue;
        DiskVolume volume;
        volume.bsd = networkVolumeURL(m.fsType, m.source);
        // A share mounted in two places has the same URL twice. It is listed once, with the path
        // of the first mount.
        if (seen.contains(volume.bsd))
            continue;
        seen.append(volume.bsd);
        volume.whole = true;
        volume.network = true;
        volume.path = m.mountPoint;
        volume.fsType = m.fsType;
        volume.name = lastComponent(m.mountPoint);
        if (volume.name.isEmpty())
            volume.name = volume.bsd;
        volume.mountable = true;
        volume.ejectable = true;
        // Network volumes have no block device, hence the null disk; `network` must already be
        // set, or the type would come out as unknown.
        volume.type = volumeTypeOf(volume, nullptr);
        volumes.append(volume);
    }
    return volumes;
}

// Finds the mount a path lies on by the longest mount point above it. With mounts on "/" and
// "/home", "/home/a.img" is on "/home", while "/homework/a.img" is on "/".
const MountEntry* mountHolding(const QString& path, const QList<MountEntry>& mounts) {
    const MountEntry* best = nullptr;
    for (const MountEntry& m : mounts) {
        const QString& point = m.mountPoint;
        // The character after the prefix must be a slash, which keeps "/home" from claiming
        // "/homework". The index is in range, because a path that starts with the point without
        // being equal to it is longer.
        const bool above = point == QLatin1String("/") || path == point ||
                           (path.startsWith(point) && path.at(point.size()) == QLatin1Char('/'));
        // On equal length the later entry wins: a file system mounted over another at the same
        // point hides the earlier one.
        if (above && (!best || point.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best;
}

// The reverse of mountFor(), using the same match. Returns null for mounts with no block device in
// the list, such as tmpfs or a network share; the pointer is into `devices`.
const BlockDevice* deviceOfMount(const MountEntry& m, const QList<BlockDevice>& devices) {
    for (const BlockDevice& d : devices)
        if (mountIsOf(m, d))
            return &d;
    return nullptr;
}

namespace {

// The backing file of a loop device, as the kernel names it (it marks a file removed after the
// device was attached).
QString loopFile(const BlockDevice& device) {
    // The mark is ten characters long with its leading blank. It has to go before the path is
    // looked up in the mounts, as it is no part of the file's name.
    QString file = device.backingFile;
    if (file.endsWith(QLatin1String(" (deleted)")))
        file.chop(10);
    return file;
}

// Walks down from a device to the drives its data lies on, through partitions, loop files and
// stacked devices. It keeps references and pointers into the caller's lists, which must outlive it
// unchanged, and remembers results, so one walk serves many devices.
class DriveWalk {
public:
    DriveWalk(const QList<BlockDevice>& devices, const QList<MountEntry>& mounts)
        : _devices(devices), _mounts(mounts) {
        for (const BlockDevice& d : devices)
            _byName.insert(d.name, &d);
        // A holder names the device it is built on from below; a slave from above.
        for (const BlockDevice& d : devices)
            for (const QString& holder : d.holders)
                _below[holder].append(d.name);
        // The kernel shows one relation from both ends, so most slaves are already noted through a
        // holder. The check keeps a pair from being entered twice.
        for (const BlockDevice& d : devices)
            for (const QString& slave : d.slaves)
                if (!_below[d.name].contains(slave))
                    _below[d.name].append(slave);
    }

    // Recurses one layer at a time. For md0 on sda1 and sdb1 it asks for sda1 and sdb1, which lead
    // to their disks, and returns sda and sdb. Unknown and pseudo devices give an empty list.
    QStringList drivesOf(const QString& name) {
        if (const auto known = _drives.constFind(name); known != _drives.cend())
            return *known;
        // A loop in the layers (a file of a loop device on that device) leads nowhere.
        if (_walking.contains(name))
            return {};
        const BlockDevice* device = _byName.value(name);
        if (!device || device->isPseudo())
            return {};
        // Marks the name for as long as its lower layers are being followed, so that meeting it
        // again further down ends the recursion.
        _walking.insert(name);
        QStringList drives;
        if (device->partition) {
            drives = drivesOf(device->wholeDisk);
        } else if (device->isLoop()) {
            // A disk image lies where its file lies: for a file under "/home" on sda2 the walk
            // goes on from sda2 and ends at sda.
            const MountEntry* holding = mountHolding(loopFile(*device), _mounts);
            if (const BlockDevice* below = holding ? deviceOfMount(*holding, _devices) : nullptr)
                drives = drivesOf(below->name);
            // When the file's place cannot be traced to a drive, for example on a network share,
            // the loop device counts as its own drive.
            if (drives.isEmpty())
                drives = {name};
        } else if (device->isLeafDisk()) {
            drives = {name};
        } else {
            // Several lower devices can share a drive, as two partitions of sda in one volume
            // group do, so each drive is added once.
            for (const QString& below : _below.value(name))
                for (const QString& drive : drivesOf(below))
                    if (!drives.contains(drive))
                        drives.append(drive);
            // Gives an order that does not depend on how the layers were listed.
            drives.sort();
        }
        _walking.remove(name);
        _drives.insert(name, drives);
        return drives;
    }

private:
    const QList<BlockDevice>& _devices;
    const QList<MountEntry>& _mounts;
    QHash<QString, const BlockDevice*> _byName;
    QHash<QString, QStringList> _below;
    QHash<QString, QStringList> _drives;
    QSet<QString> _walking;
};

} // namespace

// Uses one walk for all devices, so shared layers are followed once. A device that leads to no
// drive has no entry, and looking it up yields an empty list.
QHash<QString, QStringList> drivesOfDevices(const QList<BlockDevice>& devices,
                                            const QList<MountEntry>& mounts) {
    DriveWalk walk(devices, mounts);
    QHash<QString, QStringList> drives;
    for (const BlockDevice& d : devices)
        if (const QStringList found = walk.drivesOf(d.name); !found.isEmpty())
            drives.insert(d.name, found);
    return drives;
}

// Goes the opposite way to drivesOfDevices(): returns `name` and everything that depends on it,
// sorted. A name missing from `devices` gives an empty list. For sda with sda1 under md0 the
// result is md0, sda, sda1.
QStringList devicesBuiltOn(const QString& name, const QList<BlockDevice>& devices,
                           const QList<MountEntry>& mounts) {
    QStringList built;
    const auto known = [&devices](const QString& n) {
        return std::any_of(devices.begin(), devices.end(),
                           [&n](const BlockDevice& d) { return d.name == n; });
    };
    if (!known(name))
        return built;
    // The device itself starts the set. The loop below ends because a further pass needs a new
    // name, and each device enters once.
    built.append(name);
    // Each pass adds what sits directly on what was found; the layers end in a few passes.
    for (bool grew = true; grew;) {
        grew = false;
        for (const BlockDevice& d : devices) {
            if (built.contains(d.name))
                continue;
            bool on = d.partition && built.contains(d.wholeDisk);
            on = on || std::any_of(d.slaves.begin(), d.slaves.end(),
                                   [&built](const QString& s) { return built.contains(s); });
            // Looks at the same relation from the lower device's side, so a link that shows only
            // in `holders` is found as well.
            on = on || std::any_of(devices.begin(), devices.end(), [&](const BlockDevice& below) {
                     return built.contains(below.name) && below.holders.contains(d.name);
                 });
            // A disk image depends on the device that holds its file, a link that neither holders
            // nor slaves show.
            if (!on && d.isLoop() && !d.backingFile.isEmpty()) {
                const MountEntry* holding = mountHolding(loopFile(d), mounts);
                const BlockDevice* below = holding ? deviceOfMount(*holding, devices) : nullptr;
                on = below && built.contains(below->name);
            }
            if (on) {
                built.append(d.name);
                grew = true;
            }
        }
    }
    built.sort();
    return built;
}

// ---- capacities

std::optional<VolumeCapacity> StatvfsCapacityReader::read(const QString& path) {
    // Asks the running system. The call can be interrupted by a signal and is then repeated; other
    // failures, such as a path that is gone, give no capacity.
    struct statvfs st {};
    const QByteArray local = QFile::encodeName(path);
    int rc;
    do
        rc = ::statvfs(local.constData(), &st);
    while (rc != 0 && errno == EINTR);
    // A block size of zero would make each capacity 0 bytes, so it counts as no answer.
    if (rc != 0 || st.f_frsize == 0)
        return std::nullopt;
    VolumeCapacity capacity;
    capacity.size = quint64(st.f_blocks) * quint64(st.f_frsize);
    // f_bavail leaves out the blocks reserved for the superuser, so `free` is what ordinary users
    // can fill and can be less than size minus used space.
    capacity.free = quint64(st.f_bavail) * quint64(st.f_frsize);
    return capacity;
}

// Answers from a text file with one "path size free" line per volume, sizes in bytes. The file is
// read again on each call, so edits to it take effect at once.
std::optional<VolumeCapacity> FileCapacityReader::read(const QString& path) {
    QFile file(_file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Fields are split at blanks, so a blank in a path is written "\040", as in the mount
        // table. Lines with another number of fields are passed over.
        if (fields.size() != 3 || unescapeMountField(fields.at(0)) != path)
            continue;
        bool sizeOk = false, freeOk = false;
        VolumeCapacity capacity{fields.at(1).toULongLong(&sizeOk), fields.at(2).toULongLong(&freeOk)};
        // Once the path has matched, unusable figures end the search with no answer; a later line
        // for the same path is not tried.
        if (!sizeOk || !freeOk || capacity.free > capacity.size)
            return std::nullopt;
        return capacity;
    }
    return std::nullopt;
}

// ---- reading the files

namespace {

// sysfs attributes never exceed a page; anything longer is not one.
constexpr qint64 kLongestAttribute = 4096;

// Plain system calls: a rescan reads a dozen attributes of every device.
QByteArray attributeBytes(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[kLongestAttribute];
    ssize_t n;
    do
        n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    // Drivers answer attributes they cannot read now with an error (EIO, ENODATA).
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

// A missing or unreadable attribute comes back as an empty string, which callers use to try the
// next source. Trimming removes the newline that sysfs puts after a value.
QString attribute(const QString& path) {
    return QString::fromUtf8(attributeBytes(path)).trimmed();
}

bool exists(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

// Where a sysfs link leads. Its target is relative and made of real folders, so one readlink
// and a textual clean-up do what realpath would, without a readlink of every component.
QString resolvedLink(const QString& folder, const QString& name) {
    // `folder` must end in a slash, since the name and a relative target are put directly behind
    // it. An entry that is a real folder and no link is returned as it is; one that does not exist
    // gives an empty string.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(folder + name).constData(), target, sizeof target - 1);
    if (n <= 0)
        return exists(folder + name) ? folder + name : QString();
    const QString relative = QFile::decodeName(QByteArray(target, n));
    return QDir::cleanPath(relative.startsWith(QLatin1Char('/')) ? relative : folder + relative);
}

// The names in a folder, without "." and "..".
QStringList folderEntries(const QString& path) {
    // A folder that is missing or cannot be opened counts as empty. The names come in directory
    // order, which is arbitrary, so callers that need a stable order sort them.
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

// The last component of a link's target; empty when `path` is no link.
QString linkTargetName(const QString& path) {
    // readlink adds no closing zero, so the text is cut by the returned length. "../../sda1" gives
    // "sda1", the name that devices go by here.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    return lastComponent(QFile::decodeName(QByteArray(target, n)));
}

// Missing or non-numeric text gives 0, so callers treat an absent attribute like a zero.
quint64 numberAttribute(const QString& path) {
    return attribute(path).toULongLong();
}

// SCSI page 0x80 (unit serial number): four bytes of header, then the serial in ASCII.
QString serialFromVPDPage(const QString& path) {
    const QByteArray page = attributeBytes(path);
    if (page.size() <= 4)
        return {};
    return QString::fromLatin1(page.mid(4)).trimmed();
}

// udev's encoding of link names: "\x20" for a blank.
QString unescapeLinkName(const QString& name) {
    // Works on bytes and decodes at the end, because udev escapes single bytes and a UTF-8
    // character may take several.
    QByteArray in = QFile::encodeName(name), out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Needs all four characters of an escape: "My\x20Disk" becomes "My Disk", as hexadecimal
        // 20 is 32. If the two digits are not hexadecimal, the backslash is kept.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int value = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

// Names the connection of a disk from its kind, then from the controllers that its resolved sysfs
// path runs through. The path must be the resolved one, as the link under sys/class/block shows no
// controllers.
QString protocolOf(const BlockDevice& device, const QString& devicePath) {
    if (device.isLoop())
        return QLatin1String(kDiskProtocolVirtual);
    if (device.isRaid())
        return QStringLiteral("RAID");
    if (device.isMapper())
        return QStringLiteral("Device Mapper");
    // Order matters from here on. USB and SATA disks go through the SCSI layer and have "/host" in
    // their paths too, so the general SCSI test comes last and the specific ones before it.
    if (devicePath.contains(QLatin1String("/usb")))
        return QStringLiteral("USB");
    if (device.name.startsWith(QLatin1String("nvme")))
        return QStringLiteral("NVMe");
    if (devicePath.contains(QLatin1String("/ata")))
        return QStringLiteral("SATA");
    if (devicePath.contains(QLatin1String("/virtio")))
        return QStringLiteral("Virtio");
    if (devicePath.contains(QLatin1String("/mmc")))
        return QStringLiteral("SD");
    if (devicePath.contains(QLatin1String("/host")))
        return QStringLiteral("SCSI");
    return {};
}

// "raid5" becomes "RAID5" and "linear" becomes "Linear"; an empty level stays empty.
QString raidLevelName(const QString& level) {
    if (level.startsWith(QLatin1String("raid")))
        return QStringLiteral("RAID") + level.mid(4);
    if (level.isEmpty())
        return level;
    return level.left(1).toUpper() + level.mid(1);
}

} // namespace

QString DiskInfo::defaultRoot() {
    return resolveSystemPath(QStringLiteral("/"));
}

// The closing slash is dropped, so "/" turns into the empty root that stands for the running
// system. That choice also picks the capacity reader: statvfs would answer for this machine, not
// for a tree of files below another folder.
DiskInfo::DiskInfo(QString root) : _root(root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root) {
    if (_root.isEmpty())
        _capacityReader = std::make_shared<StatvfsCapacityReader>();
    else
        _capacityReader = std::make_shared<FileCapacityReader>(path(QStringLiteral("capacities")));
}

// The notifier goes before the descriptor is closed, because it must not be left watching a closed
// descriptor or one that has since been reused.
DiskInfo::~DiskInfo() {
    _mountNotifier.reset();
    if (_mountInfo >= 0)
        ::close(_mountInfo);
}

// Each link is named after a label or UUID and points at a device, so the target becomes the key:
// by-label/Data pointing to ../../sda1 gives labels["sda1"] = "Data".
void DiskInfo::readFileSystemLinks(QHash<QString, QString>& labels, QHash<QString, QString>& uuids) const {
    const struct {
        const char* folder;
        QHash<QString, QString>* into;
    } kinds[] = {{"dev/disk/by-label", &labels}, {"dev/disk/by-uuid", &uuids}};
    for (const auto& kind : kinds) {
        const QString folder = path(QLatin1String(kind.folder)) + QLatin1Char('/');
        for (const QString& name : folderEntries(folder)) {
            const QString target = linkTargetName(folder + name);
            if (!target.isEmpty())
                kind.into->insert(target, unescapeLinkName(name));
        }
    }
}

// Scans sysfs afresh on each call and returns whole disks and partitions in one list sorted by
// name. Attributes that cannot be read leave empty or zero values, so a device is not lost for
// lacking one.
QList<BlockDevice> DiskInfo::blockDevices() const {
    QHash<QString, QString> labels, uuids;
    readFileSystemLinks(labels, uuids);

    QList<BlockDevice> devices;
    const QString classDir = path(QStringLiteral("sys/class/block/"));
    QStringList names = folderEntries(classDir);
    names.sort();
    for (const QString& name : names) {
        const QString folder = resolvedLink(classDir, name);
        // The entry vanished between listing the folder and following its link, as happens when a
        // disk is pulled out during the scan.
        if (folder.isEmpty())
            continue;
        BlockDevice device;
        device.name = name;
        device.partition = exists(folder + QStringLiteral("/partition"));
        // A partition's folder lies inside that of its disk: ".../block/sda/sda1" has the parent
        // "sda". Cutting digits off the name would not do, as with nvme0n1p1.
        device.wholeDisk =
            device.partition ? lastComponent(folder.left(folder.lastIndexOf(QLatin1Char('/')))) : name;
        const QStringList number = attribute(folder + QStringLiteral("/dev")).split(QLatin1Char(':'));
        if (number.size() == 2) {
            device.major = number.at(0).toInt();
            device.minor = number.at(1).toInt();
        }
        // The kernel counts this size in units of 512 bytes even for drives with larger sectors:
        // 2048 means 1048576 bytes.
        device.size = numberAttribute(folder + QStringLiteral("/size")) * 512;
        device.holders = folderEntries(folder + QStringLiteral("/holders"));
        device.holders.sort();
        device.slaves = folderEntries(folder + QStringLiteral("/slaves"));
        device.slaves.sort();
        if (device.isLoop())
            device.backingFile = attribute(folder + QStringLiteral("/loop/backing_file"));
        device.fsLabel = labels.value(name);
        device.fsUUID = uuids.value(name);
        // Hardware traits belong to the whole disk and stay at their defaults for partitions. Code
        // that has a partition finds them through `wholeDisk`.
        if (!device.partition) {
            device.diskseq = numberAttribute(folder + QStringLiteral("/diskseq"));
            const QString dev = folder + QStringLiteral("/device/");
            device.model = attribute(dev + QStringLiteral("model"));
            device.vendor = attribute(dev + QStringLiteral("vendor"));
            device.serial = attribute(dev + QStringLiteral("serial"));
            // Drivers put the serial in different places, so the sources are tried in turn until
            // one is not empty.
            if (device.serial.isEmpty())
                device.serial = attribute(folder + QStringLiteral("/serial"));
            if (device.serial.isEmpty())
                device.serial = serialFromVPDPage(dev + QStringLiteral("vpd_pg80"));
            device.wwn = attribute(dev + QStringLiteral("wwid"));
            if (device.wwn.isEmpty())
                device.wwn = attribute(folder + QStringLiteral("/wwid"));
            device.removable = numberAttribute(folder + QStringLiteral("/removable")) != 0;
            const bool rotational = numberAttribute(folder + QStringLiteral("/queue/rotational")) != 0;
            // Since a missing attribute reads as 0, a device that does not report rotation is
            // listed as solid state.
            device.mediumType = rotational ? QStringLiteral("Rotational") : QStringLiteral("Solid State");
            // SCSI peripheral type 5 is a CD or DVD drive.
            device.optical = name.startsWith(QLatin1String("sr")) ||
                             attribute(dev + QStringLiteral("type")) == QLatin1String("5");
            // Must come before the location, which depends on the protocol: a USB hard disk
            // usually has its removable flag at 0, as that flag describes the medium, and counts
            // as external only through this.
            device.protocol = protocolOf(device, folder);
            const bool external = device.removable || device.protocol == QLatin1String("USB");
            device.location = external ? QStringLiteral("External") : QStringLiteral("Internal");
            device.ejectable = external || device.optical;
        }
        devices.append(device);
    }
    return devices;
}

QList<MountEntry> DiskInfo::mounts() const {
    QFile file(path(QStringLiteral("proc/self/mountinfo")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(file.readAll());
}

// Returns device names such as "sda3" from "/dev/sda3". The heading line and swap files elsewhere
// do not start with "/dev/" and drop out.
QStringList DiskInfo::swaps() const {
    QFile file(path(QStringLiteral("proc/swaps")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray source = line.simplified().split(' ').value(0);
        if (source.startsWith("/dev/"))
            names.append(lastComponent(unescapeMountField(source)));
    }
    return names;
}

QList<RaidArray> DiskInfo::raidArrays(const QList<BlockDevice>& devices) const {
    // A member missing from `devices` is reported as its own whole disk, so the field is not left
    // empty.
    auto wholeDiskOf = [&devices](const QString& name) {
        for (const BlockDevice& d : devices)
            if (d.name == name)
                return d.wholeDisk;
        return name;
    };
    // dev/md/<name> links name the arrays.
    QHash<QString, QString> labels;
    const QString linkDir = path(QStringLiteral("dev/md/"));
    for (const QString& name : folderEntries(linkDir))
        if (const QString target = linkTargetName(linkDir + name); !target.isEmpty())
            labels.insert(target, name);

    QList<RaidArray> arrays;
    for (const BlockDevice& device : devices) {
        const QString md = path(QStringLiteral("sys/block/%1/md/").arg(device.name));
        if (device.partition || !device.isRaid() || !exists(md))
            continue;
        RaidArray array;
        array.name = device.name;
        array.uuid = attribute(md + QStringLiteral("uuid"));
        // Falls back to the device name so that the array still has an identifier when the
        // attribute is absent.
        if (array.uuid.isEmpty())
            array.uuid = device.name;
        array.label = labels.value(device.name, device.name);
        array.level = raidLevelName(attribute(md + QStringLiteral("level")));
        array.raidDisks = attribute(md + QStringLiteral("raid_disks")).toInt();
        const QString state = attribute(md + QStringLiteral("array_state"));
        const QString sync = attribute(md + QStringLiteral("sync_action"));
        // The first match decides. An array being rebuilt usually reports missing members as well,
        // so rebuilding is tested before degraded, and an inactive array is offline whatever else
        // it says.
        if (state == QLatin1String("inactive") || state == QLatin1String("clear") || state.isEmpty())
            array.status = QStringLiteral("Offline");
        else if (sync == QLatin1String("recover") || sync == QLatin1String("resync") ||
                 sync == QLatin1String("reshape"))
            array.status = QStringLiteral("Rebuilding");
        else if (attribute(md + QStringLiteral("degraded")).toInt() > 0)
            array.status = QStringLiteral("Degraded");
        else
            array.status = QStringLiteral("Online");
        // The kernel keeps one "dev-" folder per member, for example "dev-sda1"; taking off these
        // four characters leaves the device name.
        QStringList members = folderEntries(md).filter(QRegularExpression(QStringLiteral("^dev-")));
        members.sort();
        for (const QString& entry : members) {
            RaidMember member;
            member.name = entry.mid(4);
            member.wholeDisk = wholeDiskOf(member.name);
            const QStringList flags =
                attribute(md + entry + QStringLiteral("/state")).split(QLatin1Char(','));
            const QString slot = attribute(md + entry + QStringLiteral("/slot"));
            // The state is a list of flags, and a fault outweighs the others. Without "in_sync",
            // the slot decides: a member with a slot number is still being filled, one with "none"
            // waits as a spare.
            if (flags.contains(QLatin1String("faulty")))
                member.status = QStringLiteral("Failed");
            else if (flags.contains(QLatin1String("in_sync")))
                member.status = QStringLiteral("Online");
            else if (slot.isEmpty() || slot == QLatin1String("none"))
                member.status = QStringLiteral("Spare");
            else
                member.status = QStringLiteral("Rebuilding");
            array.members.append(member);
        }
        arrays.append(array);
    }
    return arrays;
}

// `buffer` belongs to the caller and can be passed in again for the next sample. On a failed read
// `out` is emptied, so figures of an earlier sample are not taken for new ones.
bool DiskInfo::readDiskStats(std::vector<DiskCounters>& out, QByteArray& buffer) const {
    // A line per block device; no machine's comes near this.
    constexpr qsizetype kLongestDiskStats = 8 << 20;
    const QByteArray file = QFile::encodeName(path(QStringLiteral("proc/diskstats")));
    if (!readSampledFile(file, buffer, kLongestDiskStats)) {
        out.clear();
        return false;
    }
    return parseDiskStats(buffer, out);
}

// Gives the encoded path that readDeviceStats() expects, so a caller sampling one device can build
// it once and keep it.
QByteArray DiskInfo::deviceStatsFile(const QString& name) const {
    return QFile::encodeName(path(QStringLiteral("sys/class/block/%1/stat").arg(name)));
}

// When reading or parsing fails, `out` keeps its old counters, unlike in readDiskStats(), so
// callers have to check the result.
bool DiskInfo::readDeviceStats(const QByteArray& file, DiskCounters& out, QByteArray& buffer) const {
    // One line of figures; the kernel's attribute files hold a page at most.
    constexpr qsizetype kLongestDeviceStats = 4096;
    return readSampledFile(file, buffer, kLongestDeviceStats) && parseDeviceStats(buffer, out);
}

bool DiskInfo::readSampledFile(const QByteArray& file, QByteArray& buffer, qsizetype limit) const {
    // The running kernel's file stays open between samples; a fixture's is opened afresh, since a
    // test replaces it on disk.
    return _root.isEmpty() ? readLiveKernelFile(file.constData(), buffer, limit)
                           : readKernelFile(file.constData(), buffer, limit);
}

// ---- changes

bool DiskInfo::watch() {
    // The notifier, socket and bus connections are set up once; setting them up again would report
    // each change several times.
    if (_watching)
        return true;
    _watching = true;
    // The bus and the kernel speak for this machine only, not for a tree below another root.
    const bool machine = _root.isEmpty();
    // The sources add to each other, and one is enough for success. The mount table is tried for
    // other roots too, the bus and kernel events only for the running system.
    bool any = machine && watchUDisks();

    // The mount table signals a change as an exceptional condition on its open file.
    const QByteArray mountInfo = QFile::encodeName(path(QStringLiteral("proc/self/mountinfo")));
    _mountInfo = ::open(mountInfo.constData(), O_RDONLY | O_CLOEXEC);
    if (_mountInfo >= 0) {
        _mountNotifier = std::make_unique<QSocketNotifier>(_mountInfo, QSocketNotifier::Exception);
        connect(_mountNotifier.get(), &QSocketNotifier::activated, this, &DiskInfo::mountTableChanged);
        any = true;
    }

    _events = std::make_unique<KernelEventSocket>(QByteArrayLiteral("block"));
    // open() is not called for another root. The socket object is dropped in that case and when
    // opening fails, so _events is set only while it delivers.
    if (machine && _events->open()) {
        connect(_events.get(), &KernelEventSocket::changed, this, &DiskInfo::changed);
        any = true;
    } else {
        _events.reset();
    }
    if (!any)
        DLog(QStringLiteral("Disks: no way to watch for disk changes"));
    return any;
}

// The descriptor stays open between calls and the last drain left it at the end, so it is rewound
// first; a read from there would return nothing. Listeners are told after the drain, and the text
// itself is thrown away, as mounts() opens the file anew.
void DiskInfo::mountTableChanged() {
    // Reading the table again takes the change note off it.
    char scratch[4096];
    ::lseek(_mountInfo, 0, SEEK_SET);
    while (::read(_mountInfo, scratch, sizeof scratch) > 0) {
    }
    emit changed();
}

// Subscribes to the disk service if it is already running, and returns false without a bus or the
// service. True means all three subscriptions were made.
bool DiskInfo::watchUDisks() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QStringLiteral("org.freedesktop.UDisks2");
    if (!bus.interface()->isServiceRegistered(service).value())
        return false;
    const QString manager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
    const QString root = QStringLiteral("/org/freedesktop/UDisks2");
    // Signals are wired straight to changed(), which takes no arguments, so what was added or
    // removed is not passed on. In the lines below, connect() stands before "&& ok" so that it
    // runs even if an earlier one failed.
    bool ok = bus.connect(service, root, manager, QStringLiteral("InterfacesAdded"), this, SIGNAL(changed()));
    ok = bus.connect(service, root, manager, QStringLiteral("InterfacesRemoved"), this, SIGNAL(changed())) &&
         ok;
    // The empty path matches every object of the service, since each drive and block device
    // reports its properties from its own path.
    ok = bus.connect(service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this, SIGNAL(changed())) &&
         ok;
    _udisks = ok;
    return ok;
}

// ---- the shared instance

namespace {
// Holds the one instance that the getter and setter below share; it is empty until one of them
// fills it.
std::unique_ptr<DiskInfo>& sharedInfo() {
    static std::unique_ptr<DiskInfo> info;
    return info;
}
} // namespace

// Creates the instance on first use and keeps ownership of it, so callers must not delete the
// pointer. Creation and replacement take no lock, so they belong on one thread.
DiskInfo* DiskInfo::sharedDiskInfo() {
    auto& info = sharedInfo();
    if (!info)
        info = std::make_unique<DiskInfo>();
    return info.get();
}

// Destroys the instance set before, which leaves pointers from earlier sharedDiskInfo() calls
// dangling. Passing null makes the next call create a default one.
void DiskInfo::setSharedDiskInfo(std::unique_ptr<DiskInfo> info) {
    sharedInfo() = std::move(info);
}

} // namespace OXT_NS
