/*
 * Checks how Linux disk data is parsed and combined into volumes, drive layers, RAID arrays and
 * capacities. Text parsers are fed literal lines, while most other tests point a DiskInfo at a
 * recorded machine tree under the fixtures. Block devices and mounts read from such a tree are
 * then passed to free functions that find the drives below a device or everything built on it.
 * Where the fixtures lack a case, devices and mounts are built by hand. Two tests also read the
 * running machine, so they need a working root file system and readable disk statistics.
 */
#include "DiskInfo.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/statvfs.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// DiskInfo takes the root directory it reads below, so a recorded tree stands in for the "/" of a
// real machine.
DiskInfo fixture(const QString& name) {
    return DiskInfo(fixturePath("disks/" + name));
}

// The result points into the list passed in, or is null if no name matches. Keep the list in a
// variable if the pointer is used beyond the same statement, since a temporary list is gone by
// then.
const DiskVolume* volumeNamed(const QList<DiskVolume>& volumes, const QString& bsd) {
    for (const DiskVolume& v : volumes)
        if (v.bsd == bsd)
            return &v;
    return nullptr;
}

// As with volumeNamed, the pointer is valid only as long as the list it was found in.
const BlockDevice* deviceNamed(const QList<BlockDevice>& devices, const QString& name) {
    for (const BlockDevice& d : devices)
        if (d.name == name)
            return &d;
    return nullptr;
}

// Keeps the list's order, so comparisons with the result check the sorting as well as the
// contents.
QStringList bsdNames(const QList<DiskVolume>& volumes) {
    QStringList names;
    for (const DiskVolume& v : volumes)
        names << v.bsd;
    return names;
}

// The first line carries eleven counters after the name and the second seventeen, so extra
// trailing fields must not upset the parser.
TEST(DiskStats, LinesBecomeByteAndOperationCounters) {
    std::vector<DiskCounters> out;
    ASSERT_TRUE(parseDiskStats("   8       0 sda 100 7 2000 5 40 3 800 9 0 1 2\n"
                               " 259 1 nvme0n1p1 1 0 8 0 2 0 16 0 0 0 0 0 0 0 0 0 0\n",
                               out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_STREQ(out[0].name, "sda");
    EXPECT_EQ(out[0].major, 8);
    EXPECT_EQ(out[0].readOps, 100u);
    // The kernel counts sectors of 512 bytes here, whatever the drive's own sector size: 2000
    // sectors read make 1,024,000 bytes.
    EXPECT_EQ(out[0].readBytes, 2000u * 512);
    EXPECT_EQ(out[0].writeOps, 40u);
    EXPECT_EQ(out[0].writeBytes, 800u * 512);
    EXPECT_STREQ(out[1].name, "nvme0n1p1");
    EXPECT_EQ(out[1].minor, 1);
}

TEST(DiskStats, MalformedLinesAreLeftOut) {
    std::vector<DiskCounters> out;
    // The return value tells whether at least one line was usable, so empty text counts as a
    // failure.
    EXPECT_FALSE(parseDiskStats("", out));
    EXPECT_FALSE(parseDiskStats("8 0 sda 1 2 3\n", out)); // too few fields
    // The name goes into a fixed character array. One of 40 characters does not fit, and its line
    // is dropped rather than stored under a shortened name that could match another device.
    const QByteArray longName = "8 0 " + QByteArray(40, 'x') + " 1 2 3 4 5 6 7\n";
    EXPECT_FALSE(parseDiskStats(longName, out));
    // One bad line does not spoil the rest. The good one has exactly seven counters, the fewest
    // that are accepted.
    ASSERT_TRUE(parseDiskStats("x y z\n8 16 sdb 1 0 2 0 3 0 4\n", out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_STREQ(out[0].name, "sdb");
}

// A device's own stat file: the same fields without its numbers and name, which stay as they
// were; a file without all seven leaves the counters untouched.
TEST(DiskStats, ADevicesStatFileBecomesItsCounters) {
    // Name and number are filled in beforehand, so the checks below would notice if the parser
    // overwrote them.
    DiskCounters counters;
    std::strcpy(counters.name, "vda");
    counters.major = 254;
    ASSERT_TRUE(parseDeviceStats("   38825     7375  2894370     8071    21113    22312 14051672    56166"
                                 "        0    10872    66361\n",
                                 counters));
    EXPECT_STREQ(counters.name, "vda");
    EXPECT_EQ(counters.major, 254);
    EXPECT_EQ(counters.readOps, 38825u);
    EXPECT_EQ(counters.readBytes, 2894370u * 512);
    EXPECT_EQ(counters.writeOps, 21113u);
    // The product is 7,194,456,064, more than 32 bits can hold, so the multiplication has to be
    // done in 64 bits.
    EXPECT_EQ(counters.writeBytes, quint64(14051672) * 512);
    // Empty text, six fields instead of seven, and a word in third place. The last two start with
    // a valid 1, so a parser that stored values as it went would leave readOps at 1 instead of
    // 38825.
    for (const char* bad : {"", "1 2 3 4 5 6\n", "1 2 x 4 5 6 7\n"}) {
        EXPECT_FALSE(parseDeviceStats(bad, counters)) << bad;
        EXPECT_EQ(counters.readOps, 38825u) << bad;
    }
}

// A lone "-" ends the optional fields, of which the first line has two and the second none, so
// type and source have to be found from that mark and not by a fixed position. Spaces in paths
// arrive as the octal escape \040.
TEST(MountInfo, FieldsAreUnescapedAndOptionalFieldsSkipped) {
    const QList<MountEntry> entries = parseMountInfo(
        "35 1 8:1 / /media/user/MY\\040STICK rw,relatime shared:5 master:1 - vfat /dev/sda1 rw\n"
        "36 1 0:51 /sub /mnt/home rw - nfs4 fileserver:/export/home rw\n"
        "garbage line\n"
        "37 1 x:y / /bad rw - ext4 /dev/sdz rw\n");
    // Two of the four lines survive: the third has too few fields, and the fourth has letters
    // where the device number belongs.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].mountPoint, "/media/user/MY STICK");
    EXPECT_EQ(entries[0].fsType, "vfat");
    EXPECT_EQ(entries[0].source, "/dev/sda1");
    EXPECT_EQ(entries[0].major, 8);
    EXPECT_EQ(entries[1].root, "/sub");
    EXPECT_EQ(entries[1].source, "fileserver:/export/home");
}

TEST(NetworkVolumes, URLsByFileSystem) {
    const struct {
        const char* type;
        const char* source;
        const char* url;
    } cases[] = {
        {"nfs4", "fileserver:/export/home", "nfs://fileserver/export/home"},
        {"nfs", "10.0.0.2:share", "nfs://10.0.0.2/share"},
        {"cifs", "//nas/media", "smb://nas/media"},
        {"fuse.sshfs", "me@host:/srv", "sshfs://me@host:/srv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(networkVolumeURL(c.type, c.source), c.url) << c.type;
    EXPECT_TRUE(isNetworkFileSystem("nfs4"));
    // Having no local disk behind it is not enough to make a file system a network one.
    EXPECT_FALSE(isNetworkFileSystem("autofs"));
    EXPECT_FALSE(isNetworkFileSystem("overlay"));
}

// Which devices become volumes on each fixture machine, and as what.
TEST(DiskVolumes, EachFixtureMachine) {
    const struct {
        const char* tree;
        QStringList volumes;
    } cases[] = {
        {"machine", {"vda"}}, // loop devices without a file behind them and zram hold none
        {"laptop", {"nvme0n1p1", "nvme0n1p2", "nvme0n1p3", "sda1"}},
        {"raid1", {"md0", "sda1", "sdaa1", "sdb1"}},
        {"loopimage", {"loop0", "vda"}},
        {"optical", {"sr0", "vda"}}, // the empty drive sr1 holds none
        {"nfs", {"vda", "nfs://fileserver/export/home", "smb://nas/media"}},
        // Every mapping is a device of its own; those under LUKS hold nothing to mount.
        {"cryptlvm",
         {"dm-0", "dm-1", "dm-2", "dm-3", "dm-4", "nvme0n1p1", "nvme0n1p2", "nvme0n1p3", "nvme0n1p4",
          "sda1"}},
    };
    // The whole list is compared, so order counts: local devices come sorted by name, with sda1
    // before sdaa1, and network volumes follow them. A disk split into partitions is represented
    // by those partitions and not listed itself.
    for (const auto& c : cases)
        EXPECT_EQ(bsdNames(fixture(c.tree).volumes()), c.volumes) << c.tree;
}

// The drives below each device, through the layers of every fixture machine.
TEST(DiskLayers, TheDrivesADeviceLiesOn) {
    const struct {
        const char* tree;
        const char* device;
        QStringList drives;
    } cases[] = {
        {"machine", "vda", {"vda"}}, // a file system on the whole disk
        {"machine", "loop0", {}},    // attached to nothing
        {"laptop", "nvme0n1p2", {"nvme0n1"}},
        {"cryptlvm", "dm-2", {"nvme0n1"}}, // LUKS over LVM over a partition
        {"cryptlvm", "dm-3", {"nvme0n1"}},
        {"cryptlvm", "dm-4", {"nvme0n1", "sda"}}, // a volume group over two disks
        {"cryptlvm", "sda1", {"sda"}},
        {"raid1", "md0", {"sda", "sdb"}},
        {"raid1", "sdaa1", {"sdaa"}},
        {"loopimage", "loop0", {"vda"}}, // its file lies in the root file system
        {"loopimage", "loop1", {}},
    };
    for (const auto& c : cases) {
        const DiskInfo info = fixture(c.tree);
        // A lookup of a missing key gives an empty list, so the rows that expect no drives accept
        // an absent device as well as one with an empty entry.
        EXPECT_EQ(drivesOfDevices(info.blockDevices(), info.mounts()).value(c.device), c.drives)
            << c.tree << " " << c.device;
    }
    const QList<BlockDevice> crypt = fixture("cryptlvm").blockDevices();
    // Layers are recorded from both ends: slaves names what a device lies on, holders what lies on
    // it.
    EXPECT_EQ(deviceNamed(crypt, "dm-4")->slaves, (QStringList{"nvme0n1p4", "sda1"}));
    EXPECT_EQ(deviceNamed(crypt, "dm-0")->holders, QStringList{"dm-2"});
}

// Builds the awkward cases by hand: links known from one side only, and loop files that were
// deleted, lie in memory or lie on their own device.
TEST(DiskLayers, LoopFilesArraysAndMappingsTracedByHand) {
    // Without a whole disk the device counts as a disk of its own, otherwise as a partition of the
    // one named. All share major number 8, so the minor number is what ties a device to its mount
    // below.
    const auto device = [](const char* name, int minor, const char* whole = nullptr) {
        BlockDevice d;
        d.name = name;
        d.wholeDisk = whole ? whole : name;
        d.partition = whole != nullptr;
        d.major = 8;
        d.minor = minor;
        d.size = 1000;
        return d;
    };
    BlockDevice sda = device("sda", 0), sda1 = device("sda1", 1, "sda"), sdb = device("sdb", 16);
    BlockDevice md0 = device("md0", 100), md0p1 = device("md0p1", 101, "md0");
    sda1.holders = {"md0"}; // the array known only from its member's holders
    md0.slaves = {"sdb"};   // and from its own slaves
    BlockDevice gone = device("loop0", 200), tmp = device("loop1", 201), self = device("loop2", 202);
    gone.backingFile = "/data/disk.img (deleted)";
    tmp.backingFile = "/tmp/scratch.img";
    self.backingFile = "/images/self.img";
    BlockDevice dm = device("dm-0", 300);
    dm.slaves = {"dm-9"}; // names no device
    // A loop file belongs to the mount with the longest matching path. /data/disk.img matches both
    // "/" on sda1 and "/data" on sdb, and has to end up on sdb. The tmpfs number 0:30 belongs to
    // no device in the list, and 8:202 is loop2 itself.
    const QList<MountEntry> mounts{
        {8, 1, "/", "/", "ext4", "/dev/sda1"},
        {8, 16, "/", "/data", "ext4", "/dev/sdb"},
        {0, 30, "/", "/tmp", "tmpfs", "tmpfs"},
        {8, 202, "/", "/images", "ext4", "/dev/loop2"},
    };
    const QList<BlockDevice> devices{sda, sda1, sdb, md0, md0p1, gone, tmp, self, dm};
    const QHash<QString, QStringList> drives = drivesOfDevices(devices, mounts);
    // The partition leads to md0, which reaches sdb through its own slaves and sda through the
    // holders of sda1. Following only one direction would lose a drive.
    EXPECT_EQ(drives.value("md0p1"), (QStringList{"sda", "sdb"}));
    EXPECT_EQ(drives.value("loop0"), QStringList{"sdb"});   // its file was removed: still on that drive
    EXPECT_EQ(drives.value("loop1"), QStringList{"loop1"}); // a file in memory: the loop stands alone
    EXPECT_EQ(drives.value("loop2"), QStringList{"loop2"}); // its file lies on itself
    // A link to an unknown device leaves no entry at all. This asks for the key itself, because
    // value() would return an empty list either way.
    EXPECT_FALSE(drives.contains("dm-0"));

    // What an eject of a drive takes along: everything built on it.
    EXPECT_EQ(devicesBuiltOn("sdb", devices, mounts), (QStringList{"loop0", "md0", "md0p1", "sdb"}));
    // The array appears under both of its drives. loop0 is absent although "/" on sda1 is also a
    // prefix of its file's path, because the mount at /data takes precedence.
    EXPECT_EQ(devicesBuiltOn("sda", devices, mounts), (QStringList{"md0", "md0p1", "sda", "sda1"}));
    // A known device is part of its own result, so an empty list means that the name was not
    // found.
    EXPECT_TRUE(devicesBuiltOn("sdz", devices, mounts).isEmpty());
}

// Walks upwards from a drive, the opposite direction to drivesOfDevices, and returns the names
// sorted with the starting device among them.
TEST(DiskLayers, WhatIsBuiltOnADriveOfTheFixtures) {
    const DiskInfo crypt = fixture("cryptlvm");
    EXPECT_EQ(devicesBuiltOn("nvme0n1", crypt.blockDevices(), crypt.mounts()),
              (QStringList{"dm-0", "dm-1", "dm-2", "dm-3", "dm-4", "nvme0n1", "nvme0n1p1", "nvme0n1p2",
                           "nvme0n1p3", "nvme0n1p4"}));
    // dm-4 spans both drives and so is in both results, while the other mappings rest on nvme0n1
    // alone.
    EXPECT_EQ(devicesBuiltOn("sda", crypt.blockDevices(), crypt.mounts()),
              (QStringList{"dm-4", "sda", "sda1"}));
    const DiskInfo loop = fixture("loopimage");
    EXPECT_EQ(devicesBuiltOn("vda", loop.blockDevices(), loop.mounts()), (QStringList{"loop0", "vda"}));
    // The walk does not go down to vda, which holds the loop device's file.
    EXPECT_EQ(devicesBuiltOn("loop0", loop.blockDevices(), loop.mounts()), QStringList{"loop0"});
}

TEST(DiskVolumes, DescriptionsOfTheLaptop) {
    const QList<DiskVolume> volumes = fixture("laptop").volumes();
    const DiskVolume* efi = volumeNamed(volumes, "nvme0n1p1");
    // Stops the test if the volume is missing, since the checks below dereference the pointer.
    ASSERT_TRUE(efi);
    // The mount point ends in "efi" in lower case, so this shows that a label is preferred to the
    // last part of the path.
    EXPECT_EQ(efi->name, "EFI");
    EXPECT_EQ(efi->uuid, "4A2B-1C3D");
    EXPECT_EQ(efi->path, "/boot/efi");
    EXPECT_EQ(efi->wholeDisk, "nvme0n1");
    EXPECT_FALSE(efi->whole);
    EXPECT_TRUE(efi->mountable);
    EXPECT_FALSE(efi->ejectable);
    EXPECT_EQ(efi->type, DiskVolumePhysical);

    // "/" has no last component, and the root file system no label: the device name.
    EXPECT_EQ(volumeNamed(volumes, "nvme0n1p2")->name, "nvme0n1p2");
    // Swap is nothing to mount.
    EXPECT_FALSE(volumeNamed(volumes, "nvme0n1p3")->mountable);

    // A partition of a removable drive is ejectable, unlike the internal EFI partition above.
    const DiskVolume* stick = volumeNamed(volumes, "sda1");
    EXPECT_EQ(stick->name, "MY STICK");
    EXPECT_EQ(stick->path, "/media/user/MY STICK");
    EXPECT_TRUE(stick->ejectable);
}

TEST(DiskVolumes, KindsOfVolume) {
    // The temporary list lives until the end of the statement, long enough for the pointer into it
    // to be compared.
    EXPECT_EQ(volumeNamed(fixture("loopimage").volumes(), "loop0")->type, DiskVolumeDiskImage);
    EXPECT_EQ(volumeNamed(fixture("optical").volumes(), "sr0")->type, DiskVolumeOptical);
    const QList<DiskVolume> network = fixture("nfs").volumes(); // the volume below points into it
    const DiskVolume* nfs = volumeNamed(network, "nfs://fileserver/export/home");
    EXPECT_EQ(nfs->type, DiskVolumeNetwork);
    EXPECT_TRUE(nfs->network);
    EXPECT_TRUE(nfs->whole);
    EXPECT_TRUE(nfs->ejectable);
    EXPECT_EQ(nfs->name, "home");

    // Only the name is set, and the device passed along is a blank local one, so it is the name
    // that makes this a network volume.
    DiskVolume backups;
    backups.name = "Time Machine Backups";
    BlockDevice local;
    EXPECT_EQ(volumeTypeOf(backups, &local), DiskVolumeNetwork);

    // RAID members are not volumes of their own; the array is.
    const QList<DiskVolume> raid = fixture("raid1").volumes();
    // The member can still be found in the list but is marked as not mountable. Its data is
    // reached through md0, which has the mount point.
    EXPECT_FALSE(volumeNamed(raid, "sda1")->mountable);
    EXPECT_EQ(volumeNamed(raid, "md0")->path, "/data");
    EXPECT_TRUE(volumeNamed(raid, "md0")->whole);
}

// Btrfs reports an anonymous number such as 0:45 for its mounts instead of the disk's own 8:32, so
// the mount has to be matched by its source, /dev/sdc.
TEST(DiskVolumes, AnonymousDeviceNumbersMatchByTheNamedDevice) {
    BlockDevice disk;
    disk.name = disk.wholeDisk = "sdc";
    disk.major = 8;
    disk.minor = 32;
    disk.size = 1000;
    disk.fsUUID = "b7";
    MountEntry btrfs{0, 45, "/", "/home", "btrfs", "/dev/sdc"};
    // This one does carry the disk's number and is passed first below, so neither a match by
    // number nor the order of mounts may decide. Its root is a folder, which is what rules it out.
    MountEntry bind{8, 32, "/var/www", "/srv/www", "btrfs", "/dev/sdc"};
    const QList<DiskVolume> volumes = volumesOf({disk}, {bind, btrfs});
    ASSERT_EQ(volumes.size(), 1);
    // The mount of the whole file system, not the bind mount of one of its folders.
    EXPECT_EQ(volumes[0].path, "/home");
}

// Covers facts taken from the drive itself, such as protocol, location and serial, and which
// devices count as leaf disks.
TEST(BlockDevices, DriveFacts) {
    const QList<BlockDevice> laptop = fixture("laptop").blockDevices();
    const BlockDevice* nvme = deviceNamed(laptop, "nvme0n1");
    ASSERT_TRUE(nvme);
    EXPECT_EQ(nvme->protocol, "NVMe");
    EXPECT_EQ(nvme->location, "Internal");
    EXPECT_EQ(nvme->serial, "S4EVNX0R 123456");
    EXPECT_EQ(nvme->wwn, "eui.0025388b91b2c3d4");
    EXPECT_EQ(nvme->mediumType, "Solid State");
    // A leaf disk is a drive at the bottom of the layers. Partitions, loop devices, zram and
    // arrays are not, as the checks further down show.
    EXPECT_TRUE(nvme->isLeafDisk());
    const BlockDevice* part = deviceNamed(laptop, "nvme0n1p2");
    EXPECT_TRUE(part->partition);
    EXPECT_EQ(part->wholeDisk, "nvme0n1");
    EXPECT_FALSE(part->isLeafDisk());
    const BlockDevice* stick = deviceNamed(laptop, "sda");
    EXPECT_EQ(stick->protocol, "USB");
    EXPECT_EQ(stick->location, "External");
    EXPECT_EQ(stick->vendor, "SanDisk");
    EXPECT_TRUE(stick->ejectable);
    EXPECT_EQ(stick->diskseq, 2u);

    const QList<BlockDevice> machine = fixture("machine").blockDevices();
    EXPECT_TRUE(deviceNamed(machine, "vda")->isLeafDisk());
    EXPECT_EQ(deviceNamed(machine, "vda")->serial, "overlayblk");
    EXPECT_EQ(deviceNamed(machine, "vda")->protocol, "Virtio");
    EXPECT_FALSE(deviceNamed(machine, "loop0")->isLeafDisk());
    EXPECT_FALSE(deviceNamed(machine, "zram0")->isLeafDisk());

    const QList<BlockDevice> raid = fixture("raid1").blockDevices();
    EXPECT_EQ(deviceNamed(raid, "sda")->protocol, "SATA");
    EXPECT_EQ(deviceNamed(raid, "sda1")->holders, QStringList{"md0"});
    EXPECT_FALSE(deviceNamed(raid, "md0")->isLeafDisk());
    // Drive names can have more than one letter after "sd", so sdaa1 must lead to sdaa and not to
    // sda.
    EXPECT_EQ(deviceNamed(raid, "sdaa1")->wholeDisk, "sdaa");

    EXPECT_TRUE(deviceNamed(fixture("optical").blockDevices(), "sr0")->optical);
    // A loop device has no bus of its own and reports the shared constant for virtual devices.
    EXPECT_EQ(deviceNamed(fixture("loopimage").blockDevices(), "loop0")->protocol, kDiskProtocolVirtual);
}

TEST(RaidArrays, ArrayStatusAndMembers) {
    const QList<RaidArray> arrays = fixture("raid1").raidArrays();
    ASSERT_EQ(arrays.size(), 1);
    const RaidArray& md = arrays[0];
    EXPECT_EQ(md.name, "md0");
    EXPECT_EQ(md.uuid, "3f2a9c1e:7b4d2e10:9a8b7c6d:5e4f3a2b");
    EXPECT_EQ(md.label, "data");
    EXPECT_EQ(md.level, "RAID1");
    EXPECT_EQ(md.status, "Degraded");
    EXPECT_EQ(md.raidDisks, 2);
    ASSERT_EQ(md.members.size(), 2);
    // A member holds the device in the array, the whole disk it belongs to and its state. The
    // failed one stays listed, so the count still equals raidDisks while the array is reported as
    // degraded.
    EXPECT_EQ(md.members[0], (RaidMember{"sda1", "sda", "Online"}));
    EXPECT_EQ(md.members[1], (RaidMember{"sdb1", "sdb", "Failed"}));
    EXPECT_TRUE(fixture("laptop").raidArrays().isEmpty());
}

TEST(Capacities, FixtureFileAndStatvfs) {
    DiskInfo laptop = fixture("laptop");
    // For a fixture the reader answers from recorded figures, so paths that do not exist on the
    // test machine can be queried. A path without figures gives an empty result instead of zeros.
    auto reader = laptop.capacityReader();
    const auto stick = reader->read("/media/user/MY STICK");
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->size, 30751588352u);
    EXPECT_EQ(stick->free, 30000000000u);
    EXPECT_FALSE(reader->read("/not/mounted"));

    // Asks the system directly for a reference value to hold against the reader's answer.
    struct statvfs st {};
    ASSERT_EQ(statvfs("/", &st), 0);
    const auto root = StatvfsCapacityReader().read("/");
    ASSERT_TRUE(root);
    // Blocks are counted in units of f_frsize, not f_bsize. Only the size is compared, since free
    // space can change between the two calls.
    EXPECT_EQ(root->size, quint64(st.f_blocks) * st.f_frsize);
    EXPECT_FALSE(StatvfsCapacityReader().read("/no/such/folder"));
}

// The same vector and buffer serve all three calls, so each read has to cope with what the one
// before left in them.
TEST(DiskStats, FixtureAndMachineFilesRead) {
    std::vector<DiskCounters> out;
    QByteArray buffer;
    ASSERT_TRUE(fixture("machine").readDiskStats(out, buffer));
    EXPECT_STREQ(out[0].name, "vda");
    EXPECT_EQ(out[0].writeBytes, quint64(14051672) * 512);
    // Reads the statistics of the machine running the test, which must list at least one usable
    // device for this to succeed.
    EXPECT_TRUE(DiskInfo("/").readDiskStats(out, buffer));
    EXPECT_FALSE(DiskInfo("/no/such/root").readDiskStats(out, buffer));
}

} // namespace
