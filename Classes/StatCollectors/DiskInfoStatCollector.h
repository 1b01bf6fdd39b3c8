#pragma once

// The disk monitor's picture of the attached storage. Two structures side by side:
//
// - the disk tree: one node per whole disk (a dictionary), with the volumes on it under
//   "partitions", kept current from the volume descriptions the platform layer reports
//   (DiskInfo); the volume space collector builds its volume list from it;
// - the drive records: one per drive (a whole disk of its own), with its model, serial number,
//   connection and partitions, the RAID membership of each partition, and every device that lies
//   on the drive through the kernel's layers; the drive activity collector keys its drives by
//   them, the disk menu finds the drive of a volume in them, and the RAID collector gets the sets
//   found on the way.
//
// Every change is announced inside the process with "DISKINFO_DISKS_CHANGED". Main thread.

#include "OXTNamespace.h"

#include "DiskInfo.h"
#include "StatCollector.h"
#include "StatCollectorItem.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace OXT_NS {

inline constexpr char kDisksChangedNotification[] = "DISKINFO_DISKS_CHANGED";

// One drive record: the whole disk's device name and its DriveInfo.
class DiskInfoStatCollectorItem : public StatCollectorItem {
public:
    explicit DiskInfoStatCollectorItem(QString key) : _key(std::move(key)) {}
    const QString& key() const { return _key; }
    const QVariantMap& info() const { return _info; }
    void setInfo(const QVariantMap& info) { _info = info; }

private:
    QString _key;
    QVariantMap _info;
};

class DiskInfoStatCollector : public StatCollector {
public:
    static DiskInfoStatCollector* sharedDiskInfoCollector();
    static void cleanupShared();

    ~DiskInfoStatCollector() override;

    // Stops listening and observing.
    void cleanup() override;

    // Follows the platform's disk changes. The disks present now are reported on the next turn
    // of the event loop, as later changes are.
    void listenForChanges();
    // Rebuilds the drive records and the RAID sets, then tells the delegate (mode 0).
    void fetchInfo();
    // Reads the volumes again and brings the tree up to date; announces a change when there was
    // one. Runs on every platform change report.
    void rescan();

    // The disk tree: whole-disk nodes in order of appearance.
    const QVariantList& disks() const { return _disks; }
    // The drive records in order of first discovery; never shrinks.
    const std::vector<std::unique_ptr<DiskInfoStatCollectorItem>>& items() const { return _items; }
    using StatCollector::itemWithKey;
    // The drive record of a whole disk, created when missing; never null.
    DiskInfoStatCollectorItem* itemWithKey(const QString& bsd);
    // The identity of the drive whose record is `bsd`: its serial number, else its WWN, else
    // its device name, so a drive that tells neither still has one. Null when no record is.
    QString serialForBSD(const QString& bsd) const;
    // The disk the device `bsd` sits on at the last scan (itself for a whole disk); empty when
    // the device is not known.
    QString wholeDiskOf(const QString& bsd) const;

    // The tree's handling of one description: a volume (or disk) appeared, went away, or its
    // description changed. `disk` is the whole disk a volume sits on (null for a network one).
    void diskAppeared(const DiskVolume& volume, const BlockDevice* disk);
    void diskDisappeared(const QString& bsd);
    void diskChanged(const DiskVolume& volume);
    // A whole disk left the machine: its node goes with every partition.
    void wholeDiskRemoved(const QString& bsd);

    // The DriveInfo of every drive among `devices`, with the RAID membership of `arrays` and, as
    // "devices", the names of every device that lies on the drive through any layer (the disk
    // itself, its partitions, and the arrays, mappings and loop devices built on them; `mounts`
    // tells the file system a loop device's file lies in).
    static QList<QVariantMap> driveInfos(const QList<BlockDevice>& devices, const QList<RaidArray>& arrays,
                                         const QList<MountEntry>& mounts = {});
    // The RaidSetInfo dictionaries of `arrays`, by set UUID.
    static QVariantMap raidSets(const QList<RaidArray>& arrays);

private:
    QVariantMap* wholeDiskNode(const QString& bsd);
    QVariantMap* wholeDiskNodeFor(const QString& bsd, const BlockDevice* disk);
    // Seconds since 1970, later than the last one handed out.
    double nextModificationTime();

    QVariantList _disks;
    std::vector<std::unique_ptr<DiskInfoStatCollectorItem>> _items;
    // The descriptions of the last scan, by BSD key, and the whole disks present then.
    QHash<QString, DiskVolume> _known;
    QStringList _wholeDisks;
    QList<BlockDevice> _devices;
    QList<MountEntry> _mounts;
    double _lastModification = 0;
    bool _haveScan = false;
    bool _listening = false;
};

} // namespace OXT_NS
