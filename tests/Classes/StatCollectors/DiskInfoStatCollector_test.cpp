/*
 * Checks the disk inventory against fixture machines: a test picks a tree, lets the collector read
 * it, then may edit the copy and report the change. Results arrive by two routes: fetchInfo()
 * fills the drive records in items() before it returns, while the tree in disks() follows on a
 * later turn of the event loop and is announced with kDisksChangedNotification. The fixture counts
 * those announcements, which is how the tests tell a real change from a repeated reading. The
 * collectors are shared objects, so a test that changes machines in a loop has to clean them up
 * itself.
 */
#include "Classes/StatCollectors/DiskInfoStatCollector.h"

#include "Classes/StatCollectors/DiskTestSupport.h"

using namespace oxt;
using namespace oxt::test;

namespace {

class DiskInventoryTest : public DiskFixture {
protected:
    // Starts at 0 for each test, because googletest builds a new fixture object for each one. The
    // expected counts include the first fill: 1 after start-up, 2 after one real change.
    int announcements = 0;
    QObject observer;

    void SetUp() override {
        DiskFixture::SetUp();
        // The block captures this fixture, and `observer` serves as the handle for taking it out
        // again. TearDown() has to do so while the fixture still exists, or a later notification
        // would count into a destroyed object.
        NotificationCenter::defaultCenter()->addObserver(&observer, kDisksChangedNotification, nullptr,
                                                         [this](const Notification&) { ++announcements; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        DiskFixture::TearDown();
    }
};

TEST_F(DiskInventoryTest, TheTreeFillsOnALaterTurnOfTheEventLoop) {
    useMachine("laptop");
    DiskInfoStatCollector* inventory = DiskInfoStatCollector::sharedDiskInfoCollector();
    RecordingDelegate delegate;
    inventory->setDelegate(&delegate);
    inventory->listenForChanges();
    inventory->fetchInfo();
    // The tree is still empty although the delegate has already been told once: that first call
    // stands for the drive records, which are ready at once.
    EXPECT_TRUE(inventory->disks().isEmpty());
    EXPECT_EQ(delegate.count(0), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(announcements, 1);
    // The announcement refreshed the drive records and told the delegate again.
    EXPECT_EQ(delegate.count(0), 2);

    const QVariantList& disks = inventory->disks();
    ASSERT_EQ(disks.size(), 2);
    const QVariantMap nvme = disks[0].toMap();
    EXPECT_EQ(nvme.value("bsd"), "nvme0n1");
    EXPECT_EQ(nvme.value("protocol"), "NVMe");
    EXPECT_EQ(nvme.value("ejectable"), false);
    EXPECT_EQ(nvme.value("mountable"), false);
    EXPECT_EQ(nvme.value("partitions").toList().size(), 3);

    const QVariantMap efi = nodeWithBSD(disks, "nvme0n1p1");
    EXPECT_EQ(efi.value("name"), "EFI");
    EXPECT_EQ(efi.value("uuid"), "4A2B-1C3D");
    EXPECT_EQ(efi.value("path"), "/boot/efi");
    EXPECT_EQ(efi.value("type"), DiskVolumePhysical);
    EXPECT_EQ(efi.value("mountable"), true);
    EXPECT_EQ(efi.value("bsdMajor"), 259);
    EXPECT_EQ(efi.value("modificationTime").toDouble(), kMinute);

    const QVariantMap stick = disks[1].toMap();
    EXPECT_EQ(stick.value("bsd"), "sda");
    EXPECT_EQ(stick.value("vendor"), "SanDisk");
    EXPECT_EQ(stick.value("ejectable"), true);
    EXPECT_EQ(nodeWithBSD(disks, "sda1").value("icon").toMap().value("kind"), "external");

    // Reading the same machine again changes nothing and announces nothing.
    reportChange();
    EXPECT_EQ(announcements, 1);
}

TEST_F(DiskInventoryTest, KindsOfNodes) {
    useMachine("nfs");
    DiskInfoStatCollector* inventory = startInventory();
    const QVariantMap home = nodeWithBSD(inventory->disks(), "nfs://fileserver/export/home");
    EXPECT_EQ(home.value("type"), DiskVolumeNetwork);
    EXPECT_EQ(home.value("ejectable"), true);
    EXPECT_EQ(home.value("path"), "/mnt/home");
    // A share has no block device behind it, so it has neither partitions nor a device number;
    // readers must test for the keys rather than expect zeros.
    EXPECT_FALSE(home.contains("partitions"));
    EXPECT_FALSE(home.contains("bsdMajor"));
    // A volume without a UUID is known by its BSD key.
    EXPECT_EQ(home.value("uuid"), "nfs://fileserver/export/home");
    EXPECT_EQ(nodeWithBSD(inventory->disks(), "vda").value("uuid"), "vda");
    for (const QVariant& d : inventory->disks())
        EXPECT_NE(d.toMap().value("path"), "/net"); // autofs is no volume
}

TEST_F(DiskInventoryTest, MountAndUnmountChangeTheDescription) {
    useMachine("laptop");
    DiskInfoStatCollector* inventory = startInventory();
    // Moving the clock sets the new description apart from the first one: its modification time
    // must read kMinute + 5, not kMinute.
    clock->advance(5);
    // The mount table writes a space as \040, and unmount() compares with the raw text of that
    // table, so the mount point is passed in its escaped form.
    unmount("/media/user/MY\\040STICK");
    reportChange();
    EXPECT_EQ(announcements, 2);
    const QVariantMap stick = nodeWithBSD(inventory->disks(), "sda1");
    EXPECT_FALSE(stick.contains("path"));
    EXPECT_EQ(stick.value("name"), "MY STICK");
    EXPECT_EQ(stick.value("mountable"), true);
    EXPECT_EQ(stick.value("modificationTime").toDouble(), kMinute + 5);
}

TEST_F(DiskInventoryTest, PartitionsAndDisksThatGoAway) {
    useMachine("laptop");
    DiskInfoStatCollector* inventory = startInventory();

    // The last partition of the stick goes: the disk stays, without "partitions".
    removeMachinePath("sys/class/block/sda1");
    unmount("/media/user/MY\\040STICK");
    reportChange();
    const QVariantMap stick = nodeWithBSD(inventory->disks(), "sda");
    ASSERT_FALSE(stick.isEmpty());
    EXPECT_FALSE(stick.contains("partitions"));

    // The stick is unplugged: its node goes too, not left behind as a nameless volume.
    removeMachinePath("sys/class/block/sda");
    reportChange();
    EXPECT_TRUE(nodeWithBSD(inventory->disks(), "sda").isEmpty());
    EXPECT_EQ(inventory->disks().size(), 1);
    // The first fill, the lost partition and the lost disk make one announcement each.
    EXPECT_EQ(announcements, 3);
}

TEST_F(DiskInventoryTest, DriveRecordsAndTheirIdentity) {
    // `identity` is what serialForBSD() must answer; nullptr marks devices for which it must
    // answer a null string, which sets a missing record apart from an empty serial.
    const struct {
        const char* tree;
        const char* bsd;
        const char* identity;
    } cases[] = {
        {"laptop", "nvme0n1", "S4EVNX0R 123456"}, // the serial number
        {"raid1", "sda", "naa.50014ee2b5a1c2d3"}, // no serial: the WWN
        {"loopimage", "loop0", "loop0"},          // neither: the device name
        {"machine", "vda", "overlayblk"},         // a whole-disk file system is a drive too
        {"laptop", "nvme0n1p1", nullptr},         // partitions have no record
        {"raid1", "md0", nullptr},                // neither do arrays
    };
    for (const auto& c : cases) {
        useMachine(c.tree);
        // The collector made for the previous machine would keep that machine's records, so it is
        // dropped before the next one is read.
        DiskInfoStatCollector::cleanupShared();
        DiskInfoStatCollector* inventory = DiskInfoStatCollector::sharedDiskInfoCollector();
        inventory->fetchInfo();
        if (c.identity)
            EXPECT_EQ(inventory->serialForBSD(c.bsd), c.identity) << c.tree;
        else
            EXPECT_TRUE(inventory->serialForBSD(c.bsd).isNull()) << c.tree << " " << c.bsd;
    }
}

TEST_F(DiskInventoryTest, DriveInfoOfTheLaptop) {
    useMachine("laptop");
    DiskInfoStatCollector* inventory = DiskInfoStatCollector::sharedDiskInfoCollector();
    inventory->fetchInfo();
    ASSERT_EQ(inventory->items().size(), 2u);
    const QVariantMap nvme = inventory->items()[0]->info();
    EXPECT_EQ(inventory->items()[0]->key(), "nvme0n1");
    EXPECT_EQ(nvme.value("model"), "Samsung SSD 970 EVO Plus 500GB");
    EXPECT_EQ(nvme.value("name"), "Samsung SSD 970 EVO Plus 500GB");
    EXPECT_EQ(nvme.value("type"), "Solid State");
    EXPECT_EQ(nvme.value("connectionType"), "NVMe");
    EXPECT_EQ(nvme.value("connectionLocation"), "Internal");
    EXPECT_FALSE(nvme.contains("manufacturer"));
    const QVariantList partitions = nvme.value("partitions").toList();
    ASSERT_EQ(partitions.size(), 3);
    EXPECT_EQ(partitions[0].toMap().value("name"), "EFI");
    // The size in sysfs counts sectors of 512 bytes: 1048576 sectors make 536870912 bytes, which
    // is 512 MiB.
    EXPECT_EQ(partitions[0].toMap().value("size").toDouble(), 1048576.0 * 512);
    EXPECT_EQ(inventory->items()[1]->info().value("connectionLocation"), "External");
    // The same item on the next walk.
    inventory->fetchInfo();
    EXPECT_EQ(inventory->items().size(), 2u);
    EXPECT_EQ(inventory->itemWithKey("nvme0n1"), inventory->items()[0].get());
}

// Each drive record lists every device lying on the drive, through partitions, mappings, arrays
// and loop devices; a drive that leaves holds nothing any more.
TEST_F(DiskInventoryTest, WhatLiesOnEachDrive) {
    // A device can lie on several drives and is then listed under each: dm-4 appears for both
    // nvme0n1 and sda in the cryptlvm tree. The lists are compared element by element, so the
    // sorted order of the names matters.
    const struct {
        const char* tree;
        const char* drive;
        QStringList devices;
    } cases[] = {
        {"machine", "vda", {"vda"}},
        {"cryptlvm",
         "nvme0n1",
         {"dm-0", "dm-1", "dm-2", "dm-3", "dm-4", "nvme0n1", "nvme0n1p1", "nvme0n1p2", "nvme0n1p3",
          "nvme0n1p4"}},
        {"cryptlvm", "sda", {"dm-4", "sda", "sda1"}},
        {"raid1", "sdb", {"md0", "sdb", "sdb1"}},
        {"loopimage", "vda", {"loop0", "vda"}},
        {"loopimage", "loop0", {}}, // the image lies on vda, not on a drive of its own
    };
    for (const auto& c : cases) {
        useMachine(c.tree);
        DiskInfoStatCollector* inventory = startInventory();
        EXPECT_EQ(inventory->itemWithKey(c.drive)->info().value("devices").toStringList(), c.devices)
            << c.tree << " " << c.drive;
        DiskInfoStatCollector::cleanupShared();
    }

    useMachine("cryptlvm");
    DiskInfoStatCollector* inventory = startInventory();
    // A partition is led back to its disk, nvme0n1p3 to nvme0n1, while a mapping such as dm-2 is
    // its own whole disk even though it lies on a drive.
    EXPECT_EQ(inventory->wholeDiskOf("nvme0n1p3"), "nvme0n1");
    EXPECT_EQ(inventory->wholeDiskOf("dm-2"), "dm-2");
    removeMachinePath("sys/class/block/sda1");
    removeMachinePath("sys/class/block/sda");
    reportChange();
    EXPECT_FALSE(inventory->itemWithKey("sda")->info().contains("devices"));
    EXPECT_EQ(inventory->itemWithKey("sda")->info().value("model"), "Samsung SSD 860"); // the record stays
}

TEST_F(DiskInventoryTest, RaidSetsAndMembers) {
    useMachine("raid1");
    DiskInfoStatCollector* inventory = DiskInfoStatCollector::sharedDiskInfoCollector();
    // Reading the inventory also hands the RAID sets on to their own collector, which is not asked
    // to read anything itself in this test.
    inventory->fetchInfo();
    RaidStatCollector* raid = RaidStatCollector::sharedRaidCollector();
    ASSERT_EQ(raid->items().size(), 1u);
    const RaidStatCollectorItem* set = raid->items()[0].get();
    EXPECT_EQ(set->key(), "3f2a9c1e:7b4d2e10:9a8b7c6d:5e4f3a2b");
    EXPECT_EQ(set->bsd(), "md0");
    EXPECT_EQ(set->status(), "Degraded");
    EXPECT_EQ(set->info().value("RAIDSetName"), "data");
    EXPECT_EQ(set->info().value("RAIDType"), "RAID1");
    ASSERT_EQ(set->members().size(), 2u);
    EXPECT_EQ(set->members()[0].bsd, "sda1");
    EXPECT_EQ(set->members()[1].status, "Failed");
    EXPECT_EQ(raid->itemWithBSD("md0"), set);

    // Members are matched by their device: "sdaa" begins with "sda" but holds no member.
    const struct {
        const char* slice;
        const char* set;
    } slices[] = {{"sda", "md0"}, {"sda1", "md0"}, {"sdb", "md0"}, {"sdaa", ""}, {"sdaa1", ""}, {"sd", ""}};
    // The member sda1 makes both sda1 and its disk sda answer md0. A plain prefix test would also
    // accept sd, since sda1 begins with it; the answer for that is an empty string.
    for (const auto& s : slices)
        EXPECT_EQ(raid->partitionForSlice(s.slice), s.set) << s.slice;

    // The member partitions carry their membership in the drive records.
    const QVariantMap sda1 = inventory->itemWithKey("sda")->info().value("partitions").toList()[0].toMap();
    EXPECT_EQ(sda1.value("RAIDBsd"), "md0");
    EXPECT_EQ(sda1.value("RAIDMemberStatus"), "Online");

    // A set that is no longer reported keeps its record.
    raid->setSets({});
    // The pointer taken before the empty report is compared here, so the item must be the same
    // object and not a new one with the same device name.
    EXPECT_EQ(raid->itemWithBSD("md0"), set);
}

TEST_F(DiskInventoryTest, NoRaidSets) {
    useMachine("laptop");
    DiskInfoStatCollector::sharedDiskInfoCollector()->fetchInfo();
    RaidStatCollector* raid = RaidStatCollector::sharedRaidCollector();
    EXPECT_TRUE(raid->items().empty());
    EXPECT_EQ(raid->itemWithBSD("md0"), nullptr);
    EXPECT_TRUE(raid->partitionForSlice("nvme0n1").isEmpty());
}

TEST_F(DiskInventoryTest, CleanupStopsListening) {
    useMachine("laptop");
    DiskInfoStatCollector* inventory = startInventory();
    // The inventory posts the change notification, so once it has stopped listening the unmounted
    // /boot/efi leaves the count at the 1 of start-up.
    inventory->cleanup();
    unmount("/boot/efi");
    reportChange();
    EXPECT_EQ(announcements, 1);
}

} // namespace
