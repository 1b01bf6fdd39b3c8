/*
 * Builds the disks dropdown over prepared machine trees and reads back what its menu shows.
 * Measuring a tree fills the shared space collector, opening the dropdown turns its volumes into
 * rows, and the layout helper lists those rows as plain strings to compare. Activity rates and
 * SMART verdicts come from further shared collectors, which the tests feed directly before looking
 * at the row texts. Tests that visit several machines tear the disk fixture down and set it up
 * again between them, since these collectors would otherwise carry over.
 */
#include "StatInterfaceDisks.h"

#include "DiskGraph.h"
#include "DiskModuleTestSupport.h"
#include "StatInterfaceDiskItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QString kStick = "1234-ABCD";
// Key of the root volume in the "laptop" tree. It shows up in the menu under its partition name,
// nvme0n1p2.
const QString kRoot = "0f1e2d3c-aaaa-4bbb-8ccc-123456789abc";

class DisksDropdown : public DiskMenuFixture {
protected:
    // Calls the menu's opening hook directly, so the rows are built without a menu appearing on
    // screen.
    void open(StatInterfaceDisks& dropdown) { dropdown.menuWillOpen(dropdown.menu()); }
    // What the menu shows, in order: header titles, row names, "size", "smart", "button:<name>",
    // fillers and spacers left out.
    static QStringList layout(StatInterfaceDisks& dropdown) {
        // Goes by the order of the menu's actions and matches them to rows by identity. An action
        // that belongs to no row adds nothing, which is how fillers drop out. SMART entries
        // include their verdict, as in "smart:Passed".
        QStringList shown;
        for (QAction* action : dropdown.menu()->actions()) {
            auto* item = qobject_cast<QWidgetAction*>(action);
            QWidget* view = item ? item->defaultWidget() : nullptr;
            if (auto* header = qobject_cast<HeaderView*>(view)) {
                shown << header->title();
                continue;
            }
            for (const auto& row : dropdown.items()) {
                if (action == row->nameItem())
                    shown << row->nameValue()->stringValue();
                else if (action == row->sizeItem())
                    shown << "size";
                else if (action == row->smartStatusItem())
                    shown << "smart:" + row->smartStatusValue()->stringValue();
                else if (action == row->unmountedItem())
                    shown << "button:" + row->unmountedButton()->text();
            }
        }
        return shown;
    }
    // Imitates one drive's entry in the daemon's answer. In the tests below status 0 without
    // attributes reads "Passed" and status 1 reads "Failed".
    static QVariantMap smartRow(const QString& bsd, int status, QVariantList attributes = {}) {
        return {{"key", bsd}, {"status", status}, {"attributes", attributes}};
    }
    // The row still belongs to the dropdown, so the pointer must not be used once the dropdown has
    // dropped it. Null when no row has that mount point.
    static StatInterfaceDiskItem* rowAt(StatInterfaceDisks& dropdown, const QString& mountPoint) {
        for (const auto& row : dropdown.items())
            if (row->path() == mountPoint)
                return row.get();
        return nullptr;
    }
    // The activity collector's drives found, with two samples a second apart: `drive` read
    // 1000 KB and 100 operations, and wrote 2000 KB and 20 operations in that second.
    DiskActivityStatCollector* sampleActivity(const QByteArray& drive) {
        DiskActivityStatCollector* activity = DiskActivityStatCollector::sharedDiskActivityCollector();
        // Has to come first: the drives must be known before their counters can be sampled.
        activity->diskChange();
        setCounters(drive, 100, 1000, 50, 2000);
        // Only sets the starting point; a rate needs a second sample and some time in between.
        activity->updateStats();
        clock->advance(1);
        // The amounts are 512-byte sectors. Read: 3000 - 1000 = 2000 sectors, or 1000 KB, in 200 -
        // 100 = 100 operations. Written: 6000 - 2000 = 4000 sectors, or 2000 KB, in 70 - 50 = 20
        // operations. With one second between the samples these are also the rates per second.
        setCounters(drive, 200, 3000, 70, 6000);
        activity->updateStats();
        return activity;
    }
};

// On every layout the kernel can show, the row of a volume carries the activity of the drive the
// volume lies on, and its History submenu that drive's graphs.
TEST_F(DisksDropdown, EveryLayoutLeadsAVolumeToItsDrive) {
    const struct {
        const char* tree;
        const char* mountPoint;
        const char* drive;
    } cases[] = {
        {"machine", "/", "vda"},      // a file system on the whole virtio disk
        {"cryptlvm", "/", "nvme0n1"}, // LUKS over LVM over a partition of the NVMe drive
        {"cryptlvm", "/home", "nvme0n1"},
        {"cryptlvm", "/srv", "nvme0n1"}, // over two drives: the first of them
        {"raid1", "/data", "sda"},       // a mirror over two partitions: the first member's drive
        {"laptop", "/", "nvme0n1"},
        {"loopimage", "/", "vda"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tree) + " " + c.mountPoint);
        measure(c.tree);
        // Gives traffic to the expected drive alone, so a row led to a different drive would not
        // show these rates.
        DiskActivityStatCollector* activity = sampleActivity(c.drive);
        const DiskActivityStatCollectorItem* drive = activity->itemWithBSD(c.drive);
        ASSERT_TRUE(drive);
        {
            // The inner block ends the dropdown's life before the machine under it is torn down.
            StatInterfaceDisks dropdown(false);
            open(dropdown);
            StatInterfaceDiskItem* row = rowAt(dropdown, c.mountPoint);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->bsd(), c.drive); // the drive its SMART verdict is asked for
            EXPECT_EQ(row->activityKey(), drive->key());
            EXPECT_EQ(row->readValue()->stringValue(), "1000 KB/s");
            // 2000 KB divided by 1024 is 1.95, shown with one decimal as 2.0 MB.
            EXPECT_EQ(row->writeValue()->stringValue(), "2.0 MB/s");
            EXPECT_EQ(row->readIOPSValue()->stringValue(), "100");
            EXPECT_EQ(row->writeIOPSValue()->stringValue(), "20");

            // The History submenu gets its shared items when its row is highlighted, so this has
            // to happen before its actions are read.
            dropdown.menuWillHighlightItem(dropdown.menu(), row->sizeItem());
            const QList<QAction*> history = row->sizeSubMenu()->actions();
            EXPECT_TRUE(history.contains(row->activityItem()));
            EXPECT_TRUE(history.contains(dropdown.activityHistoryItem()));
            for (const DiskActivityGraph* graph : dropdown.activityHistoryGraphs())
                EXPECT_EQ(graph->itemKey(), drive->key());
        }
        DiskFixture::TearDown();
        DiskFixture::SetUp();
    }
}

TEST_F(DisksDropdown, AVolumeOverSeveralDrivesIsListedWithEachAndShownOnce) {
    measure("raid1");
    StatInterfaceDisks dropdown(false);
    QStringList listed;
    // disks() has one entry for each pair of volume and drive, so the mirror appears twice here,
    // while the menu below has a single row for it.
    for (const DiskRowInfo& info : dropdown.disks())
        if (info.diskCollector->path() == "/data")
            listed << info.bsd;
    EXPECT_EQ(listed, (QStringList{"sda", "sdb"}));
    open(dropdown);
    EXPECT_EQ(layout(dropdown), (QStringList{"DISKS", "data", "size", "scratch", "size"}));

    // The mappings under LUKS are nothing to show; the disk image lies on the root file
    // system's drive, and its actions still work on its own loop device.
    DiskFixture::TearDown();
    DiskFixture::SetUp();
    measure("cryptlvm");
    StatInterfaceDisks crypt(false);
    open(crypt);
    EXPECT_EQ(layout(crypt), (QStringList{"DISKS", "dm-2", "size", "home", "size", "data", "size", "EFI",
                                          "size", "boot", "size"}));
    DiskFixture::TearDown();
    DiskFixture::SetUp();
    measure("loopimage");
    StatInterfaceDisks loop(false);
    open(loop);
    // Kept in a variable so that the iterators used below all belong to the same list.
    const QList<DiskRowInfo> rows = loop.disks();
    const auto image = std::find_if(rows.begin(), rows.end(), [](const DiskRowInfo& r) {
        return r.diskCollector->path() == "/mnt/image";
    });
    ASSERT_NE(image, rows.end());
    // Two different answers for one volume: activity follows the drive that stores the image,
    // while an eject has to address the loop device.
    EXPECT_EQ(image->bsd, "vda");
    EXPECT_EQ(rowAt(loop, "/mnt/image")->wholeDisk(), "loop0");
}

TEST_F(DisksDropdown, WhileClosedOnlyTheSummaryFollowsOpeningBuildsTheRows) {
    DisksStatCollector* space = measure("laptop");
    StatInterfaceDisks dropdown(true);
    // An update while the menu is closed reaches the summary graph but creates no rows. The graph
    // works with fractions from 0 to 1 and the collector with percent, hence the division by 100
    // below.
    dropdown.diskCollectorUpdatedForMode(0);
    EXPECT_TRUE(dropdown.items().empty());
    // The summary shows the startup volume.
    EXPECT_FLOAT_EQ(dropdown.combinedGraph()->percentage(),
                    float(space->itemWithKey(kRoot)->storagePercentage() / 100));

    open(dropdown);
    EXPECT_EQ(layout(dropdown),
              (QStringList{"DISKS", "MY STICK", "size", "EFI", "size", "nvme0n1p2", "size"}));
    const StatInterfaceDiskItem* stick = dropdown.itemWithKey(kStick);
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->bsd(), "sda");
    // Sizes under one gigabyte get one decimal and larger ones two, as this pair shows.
    EXPECT_EQ(stick->usedValue()->stringValue(), "716.8 MB");
    EXPECT_EQ(stick->freeValue()->stringValue(), "27.94 GB");
    // Only an ejectable volume's name opens the submenu with Eject.
    EXPECT_EQ(stick->nameItem()->menu(), stick->nameSubMenu());
    EXPECT_EQ(dropdown.itemWithKey(kRoot)->nameItem()->menu(), nullptr);
}

TEST_F(DisksDropdown, NoVolumesAndAMissingStartupVolumeInTheSummary) {
    // The machine is in place but has not been measured, so the collector has no volumes and the
    // graph must read 0.
    useMachine("laptop");
    StatInterfaceDisks dropdown(true);
    dropdown.diskCollectorUpdatedForMode(0);
    EXPECT_EQ(dropdown.combinedGraph()->percentage(), 0);

    DisksStatCollector* space = measure("laptop");
    unmount("/");
    reportChange();
    space->updateStats();
    // The new pass finishes in the background; reading the collector earlier could still find the
    // old root volume.
    ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
    dropdown.diskCollectorUpdatedForMode(0);
    const QList<DiskRowInfo> rows = dropdown.disks();
    // Stops the test before first() is called on an empty list. With the startup volume gone, the
    // summary falls back to this first entry.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_FLOAT_EQ(dropdown.combinedGraph()->percentage(),
                    float(rows.first().diskCollector->storagePercentage() / 100));
}

TEST_F(DisksDropdown, NetworkVolumesShowANameOnlyAndOpticalDiscsAButton) {
    measure("nfs");
    StatInterfaceDisks network(false);
    open(network);
    EXPECT_EQ(layout(network).mid(0, 3), (QStringList{"DISKS", "vda", "size"}));
    EXPECT_TRUE(layout(network).contains("NETWORK"));
    // The first three entries belong to the local disk. A "size" after them would mean that a
    // network volume was given a usage row.
    EXPECT_FALSE(layout(network).mid(3).contains("size"));
    DiskFixture::TearDown();
    DiskFixture::SetUp();

    measure("optical");
    StatInterfaceDisks optical(false);
    open(optical);
    const QStringList shown = layout(optical);
    // The lines below index up to 4, so a shorter list has to end the test here.
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown[3], "REMOVEABLE");
    EXPECT_TRUE(shown[4].startsWith("button:"));
}

TEST_F(DisksDropdown, SmartRowsFollowTheVerdictsAndTheSetting) {
    measure("laptop");
    StatInterfaceDisks dropdown(false);
    open(dropdown);
    OXTSmartStatusFetcher* fetcher = OXTSmartStatusFetcher::sharedSMARTStatus();
    // This entry makes the stick read "1 issues" although its status is 0, so attributes count on
    // top of the overall verdict.
    const QVariantList failing{QVariantMap{{"th", "10"}, {"c", "100"}, {"w", "5"}}};
    fetcher->processesCallback(QVariantList{smartRow("sda", 0, failing), smartRow("nvme0n1", 0)});
    // The fetcher was fed directly, without a notification, so the dropdown has to be told to read
    // the verdicts again. Both volumes on nvme0n1 then show the verdict of their common drive.
    dropdown.smartCollectorUpdated();
    EXPECT_EQ(layout(dropdown), (QStringList{"DISKS", "MY STICK", "size", "smart:1 issues", "EFI", "size",
                                             "smart:Passed", "nvme0n1p2", "size", "smart:Passed"}));

    // The drive's entry is gone: its verdict is not known any more, not "Passed".
    fetcher->processesCallback(QVariantList{smartRow("sda", 1)});
    // The new answer replaces the old one as a whole: nvme0n1 is missing from it, and its earlier
    // "Passed" must not linger.
    dropdown.smartCollectorUpdated();
    EXPECT_EQ(dropdown.itemWithKey(kRoot)->smartStatusValue()->stringValue(), "Unknown");
    EXPECT_EQ(dropdown.itemWithKey(kStick)->smartStatusValue()->stringValue(), "Failed");
    // The call failed.
    fetcher->processesCallback(QVariant());
    // An invalid QVariant stands for a failed call. It clears the known verdicts, so even the
    // earlier "Failed" turns into "Unknown".
    dropdown.smartCollectorUpdated();
    EXPECT_EQ(dropdown.itemWithKey(kStick)->smartStatusValue()->stringValue(), "Unknown");

    set("DisksMonitorSMART", false);
    // The setting decides which rows exist, not just their text, so the menu has to be built anew.
    dropdown.rebuildMenu();
    EXPECT_FALSE(layout(dropdown).join(" ").contains("smart:"));
}

TEST_F(DisksDropdown, TheHistorySubmenuHoldsTheDrivesActivityOnlyWhenThereIsOne) {
    measure("laptop");
    // 2048 bytes per second read and nothing written, which the root's row shows as "2 KB/s". The
    // stick's drive gets no activity entry.
    driveWithRates("drive-nvme", "nvme0n1", 2048, 0);
    StatInterfaceDisks dropdown(false);
    open(dropdown);
    StatInterfaceDiskItem* root = dropdown.itemWithKey(kRoot);
    StatInterfaceDiskItem* stick = dropdown.itemWithKey(kStick);
    EXPECT_EQ(root->readValue()->stringValue(), "2 KB/s");

    dropdown.menuWillHighlightItem(dropdown.menu(), root->sizeItem());
    QList<QAction*> shown = root->sizeSubMenu()->actions();
    EXPECT_EQ(shown.size(), 5);
    EXPECT_TRUE(shown.contains(dropdown.activityHistoryItem()));
    EXPECT_EQ(dropdown.spaceHistoryGraphs()[0]->itemKey(), kRoot);
    EXPECT_EQ(dropdown.activityHistoryGraphs()[0]->itemKey(), "drive-nvme");

    // The shared history items move to the stick's submenu, without the activity part.
    dropdown.menuWillHighlightItem(dropdown.menu(), stick->sizeItem());
    shown = stick->sizeSubMenu()->actions();
    // Exactly two actions are expected. The first is compared with itself, so only the count and
    // the history item in second place are tested.
    EXPECT_EQ(shown, (QList<QAction*>{shown[0], dropdown.spaceHistoryItem()}));
    // The dropdown has a single set of history items, so showing them under one row must take them
    // away from the row that had them before.
    EXPECT_FALSE(root->sizeSubMenu()->actions().contains(dropdown.spaceHistoryItem()));
    EXPECT_EQ(dropdown.spaceHistoryGraphs()[1]->itemKey(), kStick);
}

TEST_F(DisksDropdown, AVolumeThatGoesLeavesTheMenu) {
    measure("laptop");
    StatInterfaceDisks dropdown(false);
    open(dropdown);
    ASSERT_TRUE(dropdown.itemWithKey(kStick));
    // Mount points in mountinfo write a space as \040, and the entry has to be named in that form.
    unmount("/media/user/MY\\040STICK");
    writeMachineFile("proc/self/mountinfo", machineFile("proc/self/mountinfo"));
    // The devices go as well, partition first and then drive, as when a stick is pulled out.
    removeMachinePath("sys/class/block/sda1");
    removeMachinePath("sys/class/block/sda");
    reportChange();
    DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
    space->updateStats();
    ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
    // Since the menu is open, this update also revises the rows and not just the summary.
    dropdown.diskCollectorUpdatedForMode(0);
    EXPECT_FALSE(layout(dropdown).contains("MY STICK"));
}

TEST_F(DisksDropdown, EveryTextComesFromTheStringTable) {
    // Must exist before the dropdown is built, so that the texts are looked up in the marked
    // tables from the start.
    MarkedStringTables tables;
    measure("laptop");
    driveWithRates("drive-nvme", "nvme0n1", 2048, 0);
    StatInterfaceDisks dropdown(false);
    open(dropdown);
    OXTSmartStatusFetcher::sharedSMARTStatus()->processesCallback(QVariantList{smartRow("nvme0n1", 0)});
    dropdown.smartCollectorUpdated();
    StatInterfaceDiskItem* root = dropdown.itemWithKey(kRoot);
    // Fills the root's History submenu, so that its texts are there to be checked along with the
    // rates and the SMART verdict.
    dropdown.menuWillHighlightItem(dropdown.menu(), root->sizeItem());
    // Volume names come from the machine and not from the string table, so they carry no mark and
    // are left out of the check.
    const QStringList names{"EFI", "nvme0n1p2", "MY STICK"};
    for (const ShownText& shown : menuTexts(dropdown.menu())) {
        if (names.contains(shown.text))
            continue;
        EXPECT_FALSE(MarkedStringTables::hasBareWords(shown.text))
            << shown.object.toStdString() << ": " << shown.text.toStdString();
    }
}

} // namespace
