/*
 * Compares every new reading of block devices, mounts and swaps with the previous one and turns
 * the differences into edits of a tree of nested maps. rescan() drives this: it removes what left,
 * adds what came, refreshes what changed, stores the reading and posts a notification if anything
 * moved. fetchInfo() observes that notification, so the drive records are rebuilt from the device
 * and mount lists the scan has just stored. Tree nodes are found by device name and carry a rising
 * time stamp. After cleanup() neither entry point does anything.
 */
#include "DiskInfoStatCollector.h"

#include "Clock.h"
#include "NotificationCenter.h"
#include "RaidStatCollector.h"

#include <QSet>

#include <cmath>

namespace OXT_NS {

namespace {

const QString kBsd = QStringLiteral("bsd");
const QString kPartitions = QStringLiteral("partitions");
const QString kDevices = QStringLiteral("devices");

// An empty value leaves whatever the node already holds, which suits filling a fresh node.
// Refreshing an existing one needs setOrRemove().
void setIfPresent(QVariantMap& node, const QString& key, const QString& value) {
    if (!value.isEmpty())
        node.insert(key, value);
}

// A volume that was mounted at /mnt/a and now has an empty path loses its "path" key here; keeping
// the old entry would make it look mounted still.
void setOrRemove(QVariantMap& node, const QString& key, const QString& value) {
    if (value.isEmpty())
        node.remove(key);
    else
        node.insert(key, value);
}

// The kind of icon a volume is drawn with.
QString iconKind(const DiskVolume& volume, const BlockDevice* disk) {
    // The order decides: a network volume is drawn as such whatever its type, and image and
    // optical types win over the location of the disk. The disk may be null, and then the answer
    // falls through to "internal".
    if (volume.network)
        return QStringLiteral("network");
    if (volume.type == DiskVolumeDiskImage)
        return QStringLiteral("image");
    if (volume.type == DiskVolumeOptical)
        return QStringLiteral("optical");
    if (disk && disk->location == QLatin1String("External"))
        return QStringLiteral("external");
    return QStringLiteral("internal");
}

// The volume keys of a description, copied into a node.
void copyVolumeKeys(QVariantMap& node, const DiskVolume& volume, const BlockDevice* disk, double stamp) {
    // A network volume gets no device numbers, so a reader that converts the missing keys to int
    // sees 0.
    if (!volume.network) {
        node.insert(QStringLiteral("bsdMajor"), volume.major);
        node.insert(QStringLiteral("bsdMinor"), volume.minor);
    }
    node.insert(QStringLiteral("mountable"), volume.mountable);
    setIfPresent(node, QStringLiteral("name"), volume.name);
    setIfPresent(node, QStringLiteral("path"), volume.path);
    node.insert(QStringLiteral("ejectable"), volume.ejectable);
    node.insert(QStringLiteral("icon"), QVariantMap{{QStringLiteral("kind"), iconKind(volume, disk)}});
    // The fallback reads the device name from the node itself, so "bsd" has to be in the node
    // before this function is called. Without a UUID a volume sda1 is thus known as "sda1"; the
    // space collector skips nodes whose "uuid" is empty.
    node.insert(QStringLiteral("uuid"), volume.uuid.isEmpty() ? node.value(kBsd).toString() : volume.uuid);
    node.insert(QStringLiteral("type"), volume.type);
    node.insert(QStringLiteral("modificationTime"), stamp);
}

// A reformatted or replaced volume is a new volume, not a changed description.
bool sameVolume(const DiskVolume& a, const DiskVolume& b) {
    // A difference in one of these fields makes rescan() take the node out and build it anew. Name
    // and path are left out on purpose of identity: renaming or unmounting keeps the volume.
    return a.uuid == b.uuid && a.type == b.type && a.fsType == b.fsType && a.whole == b.whole &&
           a.wholeDisk == b.wholeDisk && a.major == b.major && a.minor == b.minor;
}

// These are the same four fields that diskChanged() writes. A field compared here but not written
// there would announce a change that the tree does not show.
bool sameDescription(const DiskVolume& a, const DiskVolume& b) {
    return a.mountable == b.mountable && a.name == b.name && a.path == b.path && a.ejectable == b.ejectable;
}

} // namespace

DiskInfoStatCollector* DiskInfoStatCollector::sharedDiskInfoCollector() {
    return SharedCollector<DiskInfoStatCollector>::instance();
}

void DiskInfoStatCollector::cleanupShared() {
    SharedCollector<DiskInfoStatCollector>::release();
}

DiskInfoStatCollector::~DiskInfoStatCollector() {
    // The observer's callback captures this object, so it must be gone before the object is, also
    // when cleanup() was not called.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void DiskInfoStatCollector::cleanup() {
    StatCollector::cleanup();
    if (_listening)
        QObject::disconnect(DiskInfo::sharedDiskInfo(), nullptr, this, nullptr);
    // Clearing the flag also disarms the first rescan that listenForChanges() may have queued and
    // that has not run yet.
    _listening = false;
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void DiskInfoStatCollector::listenForChanges() {
    // A second call would connect and observe twice, and each change would then be handled twice.
    if (_listening || isCleanedUp())
        return;
    _listening = true;
    DiskInfo* info = DiskInfo::sharedDiskInfo();
    // The connection is made before watch() starts, so a change reported from the first moment on
    // reaches rescan().
    QObject::connect(info, &DiskInfo::changed, this, [this] { rescan(); });
    info->watch();
    // This is the notification rescan() posts itself; through it a changed tree leads to new drive
    // records.
    NotificationCenter::defaultCenter()->addObserver(this, QLatin1String(kDisksChangedNotification), nullptr,
                                                     [this](const Notification&) { fetchInfo(); });
    // The disks present now arrive like any later change, on a later turn of the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is tested when the call runs, not when it is queued, because cleanup() can
            // come in between.
            if (_listening)
                rescan();
        },
        Qt::QueuedConnection);
}

// ---- the disk tree

double DiskInfoStatCollector::nextModificationTime() {
    // Readers tell a changed node by its time, so two changes never share one.
    _lastModification = std::max(Clock::sharedClock()->now(), std::nextafter(_lastModification, 1e300));
    // The clock may stand still or step back: with 1000 handed out last and a clock at 990, the
    // result is the next double above 1000, not 990.
    return _lastModification;
}

// Returns a pointer into _disks, or null. It holds until the list is next appended to or
// shortened, so it must not be kept across such a call. Iterating by non-const reference and
// data() both detach shared data, so a copy of the list taken earlier does not change with the
// edits.
QVariantMap* DiskInfoStatCollector::wholeDiskNode(const QString& bsd) {
    for (QVariant& value : _disks) {
        // Nodes are edited in place: the list holds maps only.
        auto* node = static_cast<QVariantMap*>(value.data());
        if (node->value(kBsd).toString() == bsd)
            return node;
    }
    return nullptr;
}

// Finds the node or appends one. The descriptive keys are set at creation only; an existing node
// is returned untouched, even when the disk is given.
QVariantMap* DiskInfoStatCollector::wholeDiskNodeFor(const QString& bsd, const BlockDevice* disk) {
    if (QVariantMap* node = wholeDiskNode(bsd))
        return node;
    QVariantMap node{{kBsd, bsd}};
    if (disk) {
        setIfPresent(node, QStringLiteral("model"), disk->model);
        setIfPresent(node, QStringLiteral("protocol"), disk->protocol);
        setIfPresent(node, QStringLiteral("vendor"), disk->vendor);
        node.insert(QStringLiteral("ejectable"), disk->ejectable);
    } else {
        // With no block device to ask, this is a placeholder: diskAppeared() writes the volume's
        // own value over it through copyVolumeKeys().
        node.insert(QStringLiteral("ejectable"), true);
    }
    _disks.append(QVariant(node));
    // The pointer is taken from the list after the append, since the list holds its own copy of
    // the local map and may have moved its elements.
    return static_cast<QVariantMap*>(_disks.last().data());
}

// A partition goes into the "partitions" list of its disk's node, while a whole-disk or network
// volume is a top-level node itself. A name that is already there is updated in place, so no
// device is listed twice.
void DiskInfoStatCollector::diskAppeared(const DiskVolume& volume, const BlockDevice* disk) {
    if (volume.bsd.isEmpty())
        return;
    QVariantMap* target = nullptr;
    if (!volume.whole && !volume.network) {
        // Without its disk a partition has no node to hang under, so it is left out.
        if (!disk)
            return;
        // Has to be asked before the next line, which creates the node when it is missing.
        const bool created = wholeDiskNode(disk->name) == nullptr;
        QVariantMap* whole = wholeDiskNodeFor(disk->name, disk);
        // The disk of a partition holds no file system of its own: on its own it is nothing
        // to mount (it would otherwise show as a nameless volume once its partitions are gone).
        if (created)
            whole->insert(QStringLiteral("mountable"), false);
        // This list is a copy. The edits below reach the tree when it is inserted back into the
        // node at the end of the branch.
        QVariantList partitions = whole->value(kPartitions).toList();
        qsizetype index = -1;
        for (qsizetype i = 0; i < partitions.size(); ++i)
            if (partitions.at(i).toMap().value(kBsd).toString() == volume.bsd)
                index = i;
        if (index < 0) {
            partitions.append(QVariantMap{{kBsd, volume.bsd}});
            index = partitions.size() - 1;
        }
        // Starts from the entry found or just appended, which already holds "bsd", as the UUID
        // fallback in copyVolumeKeys() needs.
        QVariantMap node = partitions.at(index).toMap();
        copyVolumeKeys(node, volume, disk, nextModificationTime());
        partitions[index] = node;
        whole->insert(kPartitions, partitions);
        return;
    }
    // An existing node keeps keys the volume does not write, such as the model.
    target = wholeDiskNodeFor(volume.bsd, disk);
    copyVolumeKeys(*target, volume, disk, nextModificationTime());
}

// A top-level match takes the node with all partitions under it. Otherwise the partition lists are
// searched, and a list without the name is not written back.
void DiskInfoStatCollector::diskDisappeared(const QString& bsd) {
    if (bsd.isEmpty())
        return;
    for (qsizetype i = 0; i < _disks.size(); ++i) {
        QVariantMap node = _disks.at(i).toMap();
        if (node.value(kBsd).toString() == bsd) {
            _disks.removeAt(i);
            return;
        }
        if (!node.contains(kPartitions))
            continue;
        QVariantList partitions = node.value(kPartitions).toList();
        const qsizetype before = partitions.size();
        partitions.removeIf([&bsd](const QVariant& p) { return p.toMap().value(kBsd).toString() == bsd; });
        if (partitions.size() == before)
            continue;
        // The key goes with the last partition. The space collector then treats the node as a
        // volume of its own, and the "mountable" false set when the node was made for a partition
        // keeps it from being listed.
        if (partitions.isEmpty())
            node.remove(kPartitions);
        else
            node.insert(kPartitions, partitions);
        // The node was edited as a copy, so it has to be stored again.
        _disks[i] = node;
    }
}

void DiskInfoStatCollector::wholeDiskRemoved(const QString& bsd) {
    _disks.removeIf([&bsd](const QVariant& n) { return n.toMap().value(kBsd).toString() == bsd; });
}

// Edits a node without moving it in the tree. UUID, type and device numbers need no refresh,
// because rescan() calls this when sameVolume() found them equal.
void DiskInfoStatCollector::diskChanged(const DiskVolume& volume) {
    if (volume.bsd.isEmpty())
        return;
    const double stamp = nextModificationTime();
    auto refresh = [&volume, stamp](QVariantMap& node) {
        node.insert(QStringLiteral("mountable"), volume.mountable);
        setOrRemove(node, QStringLiteral("name"), volume.name);
        setOrRemove(node, QStringLiteral("path"), volume.path);
        node.insert(QStringLiteral("ejectable"), volume.ejectable);
        node.insert(QStringLiteral("modificationTime"), stamp);
    };
    for (QVariant& value : _disks) {
        auto* node = static_cast<QVariantMap*>(value.data());
        if (node->value(kBsd).toString() == volume.bsd) {
            refresh(*node);
            return;
        }
        QVariantList partitions = node->value(kPartitions).toList();
        for (QVariant& p : partitions) {
            QVariantMap partition = p.toMap();
            if (partition.value(kBsd).toString() != volume.bsd)
                continue;
            refresh(partition);
            // Copies were edited on two levels, so both are written back: the partition into the
            // list, then the list into the node, which points straight into the tree.
            p = partition;
            node->insert(kPartitions, partitions);
            return;
        }
    }
}

// The order matters: departed disks first, then departed or replaced volumes, then new and changed
// ones. The comparison runs against the old reading in _known, which is replaced after the last
// loop.
void DiskInfoStatCollector::rescan() {
    if (isCleanedUp())
        return;
    DiskInfo* info = DiskInfo::sharedDiskInfo();
    const QList<BlockDevice> devices = info->blockDevices();
    const QList<MountEntry> mounts = info->mounts();
    const QList<DiskVolume> volumes = volumesOf(devices, mounts, info->swaps());

    // The pointers lead into the local device list, which is not changed and lives until this
    // function returns; they must not be stored.
    QHash<QString, const BlockDevice*> disksByName;
    QStringList wholeDisks;
    for (const BlockDevice& d : devices) {
        if (!d.partition && !d.isPseudo()) {
            disksByName.insert(d.name, &d);
            wholeDisks.append(d.name);
        }
    }
    // The first scan is announced even when it finds nothing, so that the observers run once with
    // a complete reading.
    bool changed = !_haveScan;

    // A disk that left the machine takes its node and its volumes with it.
    for (const QString& gone : std::as_const(_wholeDisks)) {
        if (disksByName.contains(gone))
            continue;
        wholeDiskRemoved(gone);
        // Their nodes went with the disk, so the volumes are dropped here too and the loop below
        // has nothing left to take out for them.
        _known.removeIf([&gone](const auto& entry) { return entry.value().wholeDisk == gone; });
        changed = true;
    }
    QHash<QString, DiskVolume> now;
    for (const DiskVolume& v : volumes)
        now.insert(v.bsd, v);
    for (auto it = _known.cbegin(); it != _known.cend(); ++it) {
        const auto found = now.constFind(it.key());
        // A replaced volume fails the same test in the next loop. It is removed here and added
        // there, which leaves no key of the old one behind.
        if (found == now.cend() || !sameVolume(*found, it.value())) {
            diskDisappeared(it.key());
            changed = true;
        }
    }
    for (const DiskVolume& v : volumes) {
        const auto old = _known.constFind(v.bsd);
        // Null for a network volume or an unknown disk; diskAppeared() copes with both.
        const BlockDevice* disk = disksByName.value(v.wholeDisk);
        if (old == _known.cend() || !sameVolume(*old, v)) {
            diskAppeared(v, disk);
            changed = true;
        } else if (!sameDescription(*old, v)) {
            diskChanged(v);
            changed = true;
        }
    }
    // Everything is stored before the notification goes out, because fetchInfo() answers it from
    // _devices and _mounts.
    _known = std::move(now);
    _wholeDisks = wholeDisks;
    _devices = devices;
    _mounts = mounts;
    _haveScan = true;
    if (changed)
        NotificationCenter::defaultCenter()->postNotification(QLatin1String(kDisksChangedNotification));
}

// ---- drive records

DiskInfoStatCollectorItem* DiskInfoStatCollector::itemWithKey(const QString& bsd) {
    for (const auto& item : _items)
        if (item->key() == bsd)
            return item.get();
    _items.push_back(std::make_unique<DiskInfoStatCollectorItem>(bsd));
    return _items.back().get();
}

QString DiskInfoStatCollector::serialForBSD(const QString& bsd) const {
    for (const auto& item : _items) {
        const QVariantMap& info = item->info();
        // Compares the stored description, not key(): a record that was created but not filled yet
        // does not answer for its drive.
        if (info.value(kBsd).toString() != bsd)
            continue;
        for (const char* key : {"serial", "wwn"}) {
            const QString value = info.value(QLatin1String(key)).toString();
            if (!value.isEmpty())
                return value;
        }
        return bsd;
    }
    return {};
}

QString DiskInfoStatCollector::wholeDiskOf(const QString& bsd) const {
    // Only rescan() fills this list; the devices fetchInfo() reads for itself before the first
    // scan are not kept.
    for (const BlockDevice& device : _devices)
        if (device.name == bsd)
            return device.wholeDisk;
    return {};
}

// Works in three steps: the map from device to drives is turned round, the RAID sets are spread
// over their members, and then one record is built for each leaf disk. An array md0 on sda1 and
// sdb1 is listed under "devices" of both sda and sdb.
QList<QVariantMap> DiskInfoStatCollector::driveInfos(const QList<BlockDevice>& devices,
                                                     const QList<RaidArray>& arrays,
                                                     const QList<MountEntry>& mounts) {
    // What lies on each drive: every device whose layers lead down to it.
    QHash<QString, QStringList> onDrive;
    const QHash<QString, QStringList> drivesOf = drivesOfDevices(devices, mounts);
    for (const BlockDevice& device : devices)
        for (const QString& drive : drivesOf.value(device.name))
            onDrive[drive].append(device.name);

    QHash<QString, QVariantMap> raidKeys; // member name -> its RAID keys
    const QVariantMap sets = raidSets(arrays);
    for (const QVariant& value : sets) {
        const QVariantMap set = value.toMap();
        for (const QVariant& m : set.value(QStringLiteral("members")).toList()) {
            const QVariantMap member = m.toMap();
            QVariantMap keys;
            for (const char* key :
                 {"RAIDSetUUID", "RAIDSetStatus", "RAIDSetName", "RAIDMembers", "RAIDBsd", "RAIDType"})
                if (set.contains(QLatin1String(key)))
                    keys.insert(QLatin1String(key), set.value(QLatin1String(key)));
            keys.insert(QStringLiteral("RAIDMemberUUID"), member.value(QStringLiteral("RAIDMemberUUID")));
            keys.insert(QStringLiteral("RAIDMemberStatus"), member.value(QStringLiteral("RAIDMemberStatus")));
            // Filed under the member's device name, by which the partition loop below looks it up.
            raidKeys.insert(member.value(QStringLiteral("RAIDMemberBSD")).toString(), keys);
        }
    }

    QList<QVariantMap> infos;
    for (const BlockDevice& disk : devices) {
        if (!disk.isLeafDisk())
            continue;
        QVariantMap info;
        setIfPresent(info, QStringLiteral("serial"), disk.serial);
        setIfPresent(info, QStringLiteral("wwn"), disk.wwn);
        setIfPresent(info, QStringLiteral("manufacturer"), disk.vendor);
        setIfPresent(info, QStringLiteral("model"), disk.model);
        setIfPresent(info, QStringLiteral("type"), disk.mediumType);
        setIfPresent(info, QStringLiteral("connectionType"), disk.protocol);
        setIfPresent(info, QStringLiteral("connectionLocation"), disk.location);
        info.insert(QStringLiteral("name"), disk.model.isEmpty() ? disk.name : disk.model);
        info.insert(kBsd, disk.name);
        QVariantList partitions;
        for (const BlockDevice& part : devices) {
            // Partitions are matched to their disk by name, so their order in the device list is
            // free.
            if (!part.partition || part.wholeDisk != disk.name)
                continue;
            // A partition is visible when something is built on it or it has a file system UUID:
            // an array member without a UUID counts through its holders, while a bare partition
            // with neither does not.
            QVariantMap record{{kBsd, part.name},
                               {QStringLiteral("visible"), !part.holders.isEmpty() || !part.fsUUID.isEmpty()},
                               {QStringLiteral("name"), part.fsLabel.isEmpty() ? part.name : part.fsLabel},
                               {QStringLiteral("size"), double(part.size)}};
            const auto raid = raidKeys.constFind(part.name);
            if (raid != raidKeys.cend())
                record.insert(*raid);
            partitions.append(record);
        }
        // Set even when empty, unlike in the disk tree, where a missing key stands for no
        // partitions.
        info.insert(kPartitions, partitions);
        info.insert(kDevices, onDrive.value(disk.name));
        infos.append(info);
    }
    return infos;
}

// Filed by set UUID, so of two arrays with the same UUID the later one stays. A member's UUID is
// composed from the set's and the device name: set "abc" with sda1 gives "abc/sda1".
QVariantMap DiskInfoStatCollector::raidSets(const QList<RaidArray>& arrays) {
    QVariantMap sets;
    for (const RaidArray& array : arrays) {
        QVariantList members;
        for (const RaidMember& member : array.members)
            members.append(
                QVariantMap{{QStringLiteral("RAIDMemberBSD"), member.name},
                            {QStringLiteral("RAIDMemberStatus"), member.status},
                            {QStringLiteral("RAIDMemberUUID"), array.uuid + QLatin1Char('/') + member.name},
                            {QStringLiteral("RAIDMemberWholeBSD"), member.wholeDisk}});
        sets.insert(array.uuid, QVariantMap{{QStringLiteral("RAIDSetUUID"), array.uuid},
                                            {QStringLiteral("RAIDSetStatus"), array.status},
                                            {QStringLiteral("RAIDSetName"), array.label},
                                            {QStringLiteral("RAIDMembers"), array.raidDisks},
                                            {QStringLiteral("RAIDBsd"), array.name},
                                            {QStringLiteral("RAIDType"), array.level},
                                            {QStringLiteral("members"), members}});
    }
    return sets;
}

void DiskInfoStatCollector::fetchInfo() {
    if (isCleanedUp())
        return;
    DiskInfo* info = DiskInfo::sharedDiskInfo();
    // A rescan that just ran (it is what announced the change) has the devices at hand.
    const QList<BlockDevice> devices = _haveScan ? _devices : info->blockDevices();
    const QList<MountEntry> mounts = _haveScan ? _mounts : info->mounts();
    const QList<RaidArray> arrays = info->raidArrays(devices);
    QSet<QString> present;
    for (const QVariantMap& drive : driveInfos(devices, arrays, mounts)) {
        present.insert(drive.value(kBsd).toString());
        // The description is replaced as a whole, so a key the drive no longer reports does not
        // linger.
        itemWithKey(drive.value(kBsd).toString())->setInfo(drive);
    }
    // A drive that left holds nothing now: the names of what lay on it may be taken by devices
    // on other drives.
    for (const auto& item : _items) {
        // Records are not deleted, so absent drives are met on each run; one whose "devices" key
        // is already gone needs no more work.
        if (present.contains(item->key()) || !item->info().contains(kDevices))
            continue;
        QVariantMap info = item->info();
        // The other keys stay, so serialForBSD() still answers for a drive that was unplugged.
        info.remove(kDevices);
        item->setInfo(info);
    }
    // The sets are handed over before the update is sent, so the delegate finds them in step with
    // the drive records.
    RaidStatCollector::sharedRaidCollector()->setSets(raidSets(arrays));
    sendUpdate(HistoryStorageLive);
}

} // namespace OXT_NS
