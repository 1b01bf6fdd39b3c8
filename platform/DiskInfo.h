#pragma once

// The machine's storage as the disk monitor sees it: block devices (whole disks and their
// partitions, with the drive's facts), the volumes on them and the network volumes, the
// software RAID arrays, the activity counters of every drive, and the capacity of a mounted
// volume. On Linux everything is read below one root folder ("/" for the machine, a fixture
// tree in tests):
//
//   what                    | from
//   ------------------------+------------------------------------------------------------------
//   block devices           | sys/class/block/X (the link's target tells the whole disk: a
//                           |   partition's folder sits inside its disk's), its dev, size,
//                           |   removable, queue/rotational, holders/, slaves/, loop/backing_file,
//                           |   diskseq; the drive's device/{model,vendor,serial,wwid,type},
//                           |   serial, wwid
//   labels and UUIDs        | the links of dev/disk/by-label and dev/disk/by-uuid (udev's
//                           |   probe, the same that udisks2 reports)
//   mounts                  | proc/self/mountinfo
//   RAID arrays             | sys/block/md*/md/ (level, raid_disks, array_state, degraded,
//                           |   sync_action, uuid, dev-X/state), names from dev/md/
//   activity                | sys/class/block/X/stat for each drive sampled, proc/diskstats to
//                           |   list the drives counted (512-byte sectors)
//   capacity                | statvfs: size = f_blocks x f_frsize, free = f_bavail x f_frsize
//   changes                 | udisks2's signals, the poll of proc/self/mountinfo and the
//                           |   kernel's block-device events
//
// Parsing and mapping are plain functions on text and values; DiskInfo is the one place that
// reads the files.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace OXT_NS {

class KernelEventSocket;

// The kind of a volume: what the inventory and the volume space collector assign.
enum DiskVolumeType : int {
    DiskVolumePhysical = 0,
    DiskVolumeNetwork = 1,
    DiskVolumeDiskImage = 2,
    DiskVolumeOptical = 3,
    DiskVolumeUnknown = 4,
    DiskVolumeNotMounted = 5,
};

// Connection names of a drive ("Physical Interconnect" in the system's terms).
inline constexpr char kDiskProtocolVirtual[] = "Virtual Interface"; // a disk image (backed loop)

// One entry of sys/class/block.
struct BlockDevice {
    QString name;      // "sda1"
    QString wholeDisk; // the disk a partition sits on ("sda"); the name itself for a whole disk
    bool partition = false;
    int major = 0;
    int minor = 0;
    quint64 diskseq = 0; // the kernel's number of this incarnation of the name; 0 when unknown
    quint64 size = 0;    // bytes
    QStringList holders; // md or dm devices built on it
    QStringList slaves;  // the devices an md or dm device is built on
    QString backingFile; // of a loop device

    // Drive facts (whole disks).
    QString model;
    QString vendor;
    QString serial;
    QString wwn;
    QString protocol;   // "USB", "SATA", "NVMe", "SCSI", "Virtio", "SD", "RAID", "Device Mapper",
                        // kDiskProtocolVirtual, "" when unknown
    QString location;   // "Internal" or "External"
    QString mediumType; // "Solid State" or "Rotational"
    bool removable = false;
    bool ejectable = false;
    bool optical = false;

    // File system facts (from udisks2 or dev/disk/by-*).
    QString fsUUID;
    QString fsLabel;

    bool isLoop() const { return name.startsWith(QLatin1String("loop")); }
    bool isRaid() const { return name.startsWith(QLatin1String("md")); }
    bool isMapper() const { return name.startsWith(QLatin1String("dm-")); }
    // Memory-backed and empty devices hold no volumes and no drive: zram, ram disks, unbacked
    // loop devices, drives without a medium.
    bool isPseudo() const;
    // A whole disk of its own (not built on other disks, not memory): its activity counts. The
    // partitions of it and md or dm devices over it would count the same bytes again.
    bool isLeafDisk() const { return !partition && !isPseudo() && !isRaid() && !isMapper(); }
    // The device number as "major:minor".
    QString deviceNumber() const { return QStringLiteral("%1:%2").arg(major).arg(minor); }

    bool operator==(const BlockDevice&) const = default;
};

// One line of proc/self/mountinfo, unescaped.
struct MountEntry {
    int major = 0;
    int minor = 0;
    QString root;       // the folder of the file system mounted ("/" unless a bind mount)
    QString mountPoint; // "/media/stick"
    QString fsType;     // "ext4", "nfs4"
    QString source;     // "/dev/sdb1", "server:/export"

    bool operator==(const MountEntry&) const = default;
};

// One volume as the inventory receives it: a partition, a whole disk with a file system, or a
// network volume. This is the description the inventory's disk tree is built from.
struct DiskVolume {
    QString bsd;       // the device name; for a network volume its URL ("nfs://server/export")
    QString wholeDisk; // the whole disk's device name; empty for a network volume
    bool whole = false;
    bool network = false;
    QString name; // label, else the mount point's last component, else the device name
    QString uuid; // file-system UUID; empty when none is known
    QString path; // mount point; empty while not mounted
    QString fsType;
    int type = DiskVolumePhysical; // 0 to 4
    bool mountable = false;
    bool ejectable = false;
    int major = 0;
    int minor = 0;

    bool operator==(const DiskVolume&) const = default;
};

// One member of a RAID array.
struct RaidMember {
    QString name;      // "sda1"
    QString wholeDisk; // "sda"
    QString status;    // "Online", "Failed", "Spare", "Rebuilding"
    bool operator==(const RaidMember&) const = default;
};

// One md array.
struct RaidArray {
    QString name;   // "md0"
    QString uuid;   // the array's UUID; the name when the kernel does not tell it
    QString label;  // the name of its dev/md/ link, else the device name
    QString level;  // "RAID1", "RAID0", ...
    QString status; // "Online", "Degraded", "Rebuilding", "Offline"
    int raidDisks = 0;
    QList<RaidMember> members;
    bool operator==(const RaidArray&) const = default;
};

// The counters of one line of proc/diskstats since boot.
struct DiskCounters {
    char name[32] = {}; // the kernel's names are shorter; a fixed field keeps parsing allocation-free
    int major = 0;
    int minor = 0;
    quint64 readOps = 0;
    quint64 readBytes = 0;
    quint64 writeOps = 0;
    quint64 writeBytes = 0;
};

struct VolumeCapacity {
    quint64 size = 0; // bytes
    quint64 free = 0; // bytes available to unprivileged users
};

// ---- parsing and mapping

// proc/diskstats into `out` (emptied first; its capacity is kept). Sectors are 512 bytes
// whatever the device's own block size. False when no line could be read.
bool parseDiskStats(QByteArrayView text, std::vector<DiskCounters>& out);
// A device's stat file (the fields of its line of proc/diskstats) into the counters of `out`;
// its name and numbers are left as they are. False, and `out` untouched, when it holds none.
bool parseDeviceStats(QByteArrayView text, DiskCounters& out);
// proc/self/mountinfo, in its order; malformed lines are left out.
QList<MountEntry> parseMountInfo(QByteArrayView text);
// The "\040"-style escapes of mountinfo fields undone.
QString unescapeMountField(QByteArrayView field);
// Network file systems: their volumes are network volumes. autofs is not one (its mounts are
// placeholders).
bool isNetworkFileSystem(const QString& fsType);
// The URL a network volume is known by: "server:/export" of nfs becomes "nfs://server/export",
// "//server/share" of cifs "smb://server/share"; other sources are kept, prefixed with the
// file-system type.
QString networkVolumeURL(const QString& fsType, const QString& source);
// The volumes of the given devices and mounts (`swaps` lists the device names in use as swap):
// the partitions of every disk that is not pseudo, the disk itself when it has none, and every
// network mount. A device is matched to its mounts by device number, or by the device the
// mount names when the file system reports an anonymous number (btrfs).
QList<DiskVolume> volumesOf(const QList<BlockDevice>& devices, const QList<MountEntry>& mounts,
                            const QStringList& swaps = {});
// The DiskVolumeType of a volume of `disk` (null for a network volume).
int volumeTypeOf(const DiskVolume& volume, const BlockDevice* disk);
// The drives each device lies on, through every layer the kernel shows, by device name: a drive
// (a whole leaf disk) lies on itself, a partition on its disk's drives, an md or dm device on
// those of the devices it is built on (its slaves, and the devices naming it among their
// holders), a loop device on the drives of the file system holding its backing file (the mount
// with the longest mount point above the file). A loop device whose file leads to no drive
// stands for itself; memory devices, and arrays or mappings with nothing known below them, lie
// on none. Each list in name order.
QHash<QString, QStringList> drivesOfDevices(const QList<BlockDevice>& devices,
                                            const QList<MountEntry>& mounts);
// The device `name` and every device built on it through any layer: its partitions, the md and
// dm devices over those (their holders, and the devices naming them among their slaves), and the
// loop devices whose backing file lies in a file system of one of them. In name order; empty when
// `name` is no device.
QStringList devicesBuiltOn(const QString& name, const QList<BlockDevice>& devices,
                           const QList<MountEntry>& mounts);
// The device a mount's file system lies on: by the mount's device number, or by the device it
// names when the file system reports an anonymous number (btrfs). Null for a file system of no
// device (tmpfs, overlay, a network volume).
const BlockDevice* deviceOfMount(const MountEntry& mount, const QList<BlockDevice>& devices);
// The mount whose file system holds `path`: the one with the longest mount point above it (the
// last of several at one point, which covers the others). Null when none is.
const MountEntry* mountHolding(const QString& path, const QList<MountEntry>& mounts);

// Reads the capacity of mounted volumes. Safe to call from any thread; a read may block (a
// network volume whose server is gone), so it is never called on the main thread.
class CapacityReader {
public:
    virtual ~CapacityReader() = default;
    // Nothing when the volume cannot be asked.
    virtual std::optional<VolumeCapacity> read(const QString& path) = 0;
};

// statvfs of the path.
class StatvfsCapacityReader : public CapacityReader {
public:
    std::optional<VolumeCapacity> read(const QString& path) override;
};

// Capacities listed in a file, one volume per line: "<mount point> <size bytes> <free bytes>"
// (the mount point with mountinfo's escapes). A volume not listed cannot be read.
class FileCapacityReader : public CapacityReader {
public:
    explicit FileCapacityReader(QString file) : _file(std::move(file)) {}
    std::optional<VolumeCapacity> read(const QString& path) override;

private:
    QString _file;
};

// ---- reading the machine

class DiskInfo : public QObject {
    Q_OBJECT
public:
    // The machine's, unless a test put another in place. Main thread only.
    static DiskInfo* sharedDiskInfo();
    // Puts `info` in place of the shared one (nullptr: the next use reads the machine again).
    static void setSharedDiskInfo(std::unique_ptr<DiskInfo> info);

    // The machine below `root` ("/" unless $OXTAL_SYSROOT names another).
    explicit DiskInfo(QString root = defaultRoot());
    ~DiskInfo() override;
    static QString defaultRoot();

    const QString& root() const { return _root; }

    // Every device of sys/class/block, in name order.
    QList<BlockDevice> blockDevices() const;
    QList<MountEntry> mounts() const;
    // The device names in use as swap (proc/swaps).
    QStringList swaps() const;
    QList<DiskVolume> volumes() const { return volumesOf(blockDevices(), mounts(), swaps()); }
    QList<RaidArray> raidArrays() const { return raidArrays(blockDevices()); }
    // The arrays among `devices` (as blockDevices() gave them).
    QList<RaidArray> raidArrays(const QList<BlockDevice>& devices) const;
    // proc/diskstats read into `buffer` (which keeps its capacity) and parsed into `out`.
    bool readDiskStats(std::vector<DiskCounters>& out, QByteArray& buffer) const;
    // The stat file of the block device `name`, as readDeviceStats takes it: a sample reads the
    // one device it wants, where the kernel would write every device's line of proc/diskstats.
    QByteArray deviceStatsFile(const QString& name) const;
    // The counters of `file` read into `out` (name and numbers untouched), through `buffer`. The
    // running kernel's file stays open between readings; once its device is gone they fail.
    bool readDeviceStats(const QByteArray& file, DiskCounters& out, QByteArray& buffer) const;

    // The reader of capacities: statvfs for the machine, the file "capacities" of a fixture
    // root. Shared, so a read still blocked outlives any change of it.
    std::shared_ptr<CapacityReader> capacityReader() const { return _capacityReader; }
    void setCapacityReader(std::shared_ptr<CapacityReader> reader) { _capacityReader = std::move(reader); }

    // Starts reporting changes through `changed` (udisks2, the mount table's poll, the kernel's
    // block events, whichever can be had). False when none can be watched.
    virtual bool watch();
    // Reports a change now (a fixture tree that a test changed).
    void announceChange() { emit changed(); }

signals:
    // Devices, volumes or mounts may have changed; read them again.
    void changed();

private:
    QString path(const QString& relative) const { return _root + QLatin1Char('/') + relative; }
    void readFileSystemLinks(QHash<QString, QString>& labels, QHash<QString, QString>& uuids) const;
    // A file read on every sample, into `buffer`, refused past `limit`.
    bool readSampledFile(const QByteArray& file, QByteArray& buffer, qsizetype limit) const;
    bool watchUDisks();
    void mountTableChanged();

    QString _root;
    std::shared_ptr<CapacityReader> _capacityReader;
    bool _watching = false;
    bool _udisks = false;
    int _mountInfo = -1;
    std::unique_ptr<QSocketNotifier> _mountNotifier;
    std::unique_ptr<KernelEventSocket> _events;
};

} // namespace OXT_NS
