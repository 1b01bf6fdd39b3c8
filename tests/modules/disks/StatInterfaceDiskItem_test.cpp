/*
 * Drives unmounting, ejecting and mounting with recorded tool calls in place of real ones, first
 * on a VolumeActions object directly, then through a menu row. A request passes its checks,
 * reaches the fake runner as a program name with arguments, and comes back as a result; for a row
 * that result returns through the Qt event loop and, on failure, ends in the reporter. The row
 * tests share the one VolumeActions::shared(), so their fixture sets it up before each test and
 * resets it afterwards. Code that waits for a row must therefore keep processing events until the
 * action is no longer pending.
 */
#include "StatInterfaceDiskItem.h"

#include "DiskActionReport.h"
#include "DiskModuleTestSupport.h"
#include "VolumeActions.h"

#include <QMenu>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace oxt;
using namespace oxt::test;

namespace {

// Key of the stick in the "laptop" tree: volume "MY STICK" on /dev/sda1, mounted at /media/user/MY
// STICK.
const QString kStick = "1234-ABCD";

// The tools as a test sees them: every call recorded, the answers chosen by the test, and a
// gate that holds a call until the test opens it.
struct FakeTools {
    // Guards the call list and the gate, since a row's action reaches the runner on another thread
    // than the test's. Tests change the answers only while no call is running.
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = true;
    QList<QStringList> calls; // program name, then the arguments
    // Looked up by bare program name. A tool without an entry succeeds with status 0 and no
    // output, so a test lists just the tools that should fail.
    QHash<QString, CommandResult> answers;

    // The returned function keeps a pointer to this object, which must outlive whatever may still
    // call it.
    VolumeActions::CommandRunner runner() {
        return [this](const QString& program, const QStringList& arguments) {
            std::unique_lock lock(mutex);
            // Recorded before the wait at the gate, so a test can see that a held call has begun.
            // The directory is cut off because tools are called by full path.
            calls.append(QStringList{QFileInfo(program).fileName()} + arguments);
            // Waiting releases the mutex; otherwise recorded() and open() would block for as long
            // as the gate is shut.
            opened.wait(lock, [this] { return gateOpen; });
            const QString name = QFileInfo(program).fileName();
            return answers.contains(name) ? answers.value(name) : CommandResult{true, false, 0, {}};
        };
    }
    // Stops calls that reach the gate from now on, so it has to come before the action is started.
    void hold() {
        std::lock_guard lock(mutex);
        gateOpen = false;
    }
    void open() {
        std::lock_guard lock(mutex);
        gateOpen = true;
        opened.notify_all();
    }
    QList<QStringList> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// Two similar names to keep apart: `whole` is the name of the drive, such as "sdb" for "sdb1",
// while `wholeDisk` is a flag and ends up in r.whole.
VolumeRequest request(VolumeOperation operation, const QString& device, const QString& whole,
                      const QString& path, bool force = false, bool wholeDisk = false) {
    VolumeRequest r;
    r.operation = operation;
    r.device = device;
    r.wholeDisk = whole;
    r.mountPath = path;
    r.force = force;
    r.whole = wholeDisk;
    return r;
}

class VolumeActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With UDisks off the work goes through the command runner, where the test can see it.
        actions.setUseUDisks(false);
        actions.setCommandRunner(tools.runner());
        // A machine of known mounts: what the running system holds is never this one's.
        actions.setSystemRoot(fixturePath("disks/laptop"));
    }
    // Declared before `actions`, so it is destroyed after the object that holds its runner.
    FakeTools tools;
    VolumeActions actions;
};

// Whatever a volume says of itself, nothing runs that would take away "/", /usr, /boot, /var or
// the user's home: not on the volume, and for an eject not on the drive it sits on either.
TEST_F(VolumeActionsTest, TheRunningSystemsVolumesAreNeverUnmountedOrEjected) {
    // The second argument is the user's home directory. It lies on the /home volume here, which is
    // why dm-3 is refused below.
    actions.setSystemRoot(fixturePath("disks/cryptlvm"), "/home/user");
    struct Case {
        VolumeRequest request;
        const char* holds;
    } refused[] = {
        {request(VolumeOperation::Unmount, "dm-2", "dm-2", "/"), "/"},
        {request(VolumeOperation::Eject, "dm-2", "dm-2", "/", true), "/"},
        {request(VolumeOperation::Unmount, "dm-3", "dm-3", "/home"), "/home"},
        {request(VolumeOperation::Eject, "dm-3", "dm-3", "/home", false, true), "/home"},
        {request(VolumeOperation::Unmount, "nvme0n1p2", "nvme0n1", "/boot"), "/boot"},
        // The EFI partition itself holds nothing of the running system, but its drive does.
        {request(VolumeOperation::Eject, "nvme0n1p1", "nvme0n1", "/boot/efi"), "/"},
        // A request that names no device the machine has, for the root's mount point.
        {request(VolumeOperation::Unmount, "sdz1", "sdz", "/"), "/"},
    };
    for (const Case& c : refused) {
        // perform() returns the finished result on the calling thread, so no waiting is needed in
        // these tests.
        const VolumeActionResult result = actions.perform(c.request);
        EXPECT_FALSE(result.ok) << c.request.device.toStdString();
        EXPECT_EQ(result.systemMount, c.holds) << c.request.device.toStdString();
    }
    EXPECT_TRUE(tools.recorded().isEmpty());

    // What the running system does not need is still handled.
    EXPECT_TRUE(actions.perform(request(VolumeOperation::Unmount, "nvme0n1p1", "nvme0n1", "/boot/efi")).ok);
    // An eject takes two steps, umount and then eject, where an unmount takes one; hence three
    // calls for these two requests. The EFI partition refused for ejecting above may be unmounted,
    // because that leaves its drive in place.
    EXPECT_TRUE(actions.perform(request(VolumeOperation::Eject, "sda1", "sda", "/srv")).ok);
    EXPECT_EQ(tools.recorded(),
              (QList<QStringList>{
                  {"umount", "--", "/boot/efi"}, {"umount", "--", "/srv"}, {"eject", "--", "/dev/sda1"}}));

    // A whole-disk file system, as on this machine.
    tools.calls.clear();
    // Here "/" lies on vda itself, without a partition. The force flag does not lift the refusal.
    actions.setSystemRoot(fixturePath("disks/machine"));
    EXPECT_EQ(actions.perform(request(VolumeOperation::Eject, "vda", "vda", "/", true)).systemMount, "/");
    EXPECT_TRUE(tools.recorded().isEmpty());
}

// The path "/media/u/-rf stick" has a space and a leading dash in its last part, and must still
// arrive as one argument after "--". Loop devices are released by losetup instead of eject, and a
// mount passes the device alone, so its empty path is accepted.
TEST_F(VolumeActionsTest, ToolsRunWithAnArgumentVectorAndAnEndOfOptions) {
    struct Case {
        VolumeRequest request;
        QList<QStringList> calls;
    } cases[] = {
        {request(VolumeOperation::Eject, "loop0", "loop0", "/mnt/image"),
         {{"umount", "--", "/mnt/image"}, {"losetup", "--detach=/dev/loop0"}}},
        {request(VolumeOperation::Eject, "sdb1", "sdb", "/media/u/-rf stick", true),
         {{"umount", "-f", "--", "/media/u/-rf stick"}, {"eject", "--", "/dev/sdb1"}}},
        {request(VolumeOperation::Eject, "sr0", "sr0", "/media/cdrom", false, true),
         {{"umount", "--", "/media/cdrom"}, {"eject", "--", "/dev/sr0"}}},
        {request(VolumeOperation::Unmount, "sdb1", "sdb", "/media/u/stick"),
         {{"umount", "--", "/media/u/stick"}}},
        {request(VolumeOperation::Mount, "sdb1", "sdb", ""), {{"mount", "--", "/dev/sdb1"}}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because the comparison below is with the whole list.
        tools.calls.clear();
        EXPECT_TRUE(actions.perform(c.request).ok);
        EXPECT_EQ(tools.recorded(), c.calls);
    }
    // Every tool by its full path, never through PATH.
    EXPECT_TRUE(VolumeActions::toolPath("umount").startsWith('/'));
}

TEST_F(VolumeActionsTest, ABusyVolumeSaysSoAndIsNotEjected) {
    tools.answers.insert("umount", CommandResult{true, false, 32, "umount: /mnt/image: target is busy."});
    const VolumeActionResult result =
        actions.perform(request(VolumeOperation::Eject, "loop0", "loop0", "/mnt/image"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.busy);
    EXPECT_EQ(result.reason, "umount: /mnt/image: target is busy.");
    // The eject stops at the first step that fails, so the loop device stays attached while its
    // file system is still mounted.
    EXPECT_EQ(tools.recorded().size(), 1); // no losetup after the failed unmount

    // Other failures carry the status or the tool's words, and a tool that hangs is cut off.
    tools.answers.insert("umount", CommandResult{true, false, 1, {}});
    EXPECT_EQ(actions.perform(request(VolumeOperation::Unmount, "sdb1", "sdb", "/m")).reason,
              "umount failed with status 1");
    // The second field marks a tool that ran out of time. It takes precedence over the status: the
    // reason speaks of time, not of status -1.
    tools.answers.insert("umount", CommandResult{true, true, -1, {}});
    EXPECT_EQ(actions.perform(request(VolumeOperation::Unmount, "sdb1", "sdb", "/m")).reason,
              "umount did not finish in time");
    tools.answers.insert("eject", CommandResult{false, false, -1, {}});
    // Without its entry umount succeeds again, so the failure checked next comes from the eject
    // step.
    tools.answers.remove("umount");
    EXPECT_FALSE(actions.perform(request(VolumeOperation::Eject, "sdb1", "sdb", "/m")).ok);
}

// Covers a path in the device name, a leading dash, an empty name, a slash in the drive name, a
// relative mount path, and an unmount without a path. All are turned down before a tool is called.
TEST_F(VolumeActionsTest, NamesThatAreNoDeviceOrPathRunNothing) {
    for (const VolumeRequest& bad :
         {request(VolumeOperation::Eject, "../sda", "sda", "/m"),
          request(VolumeOperation::Eject, "-rf", "sda", "/m"), request(VolumeOperation::Eject, "", "", "/m"),
          request(VolumeOperation::Eject, "sda1", "a/b", "/m"),
          request(VolumeOperation::Eject, "sda1", "sda", "relative/path"),
          request(VolumeOperation::Unmount, "sda1", "sda", "")})
        EXPECT_FALSE(actions.perform(bad).ok);
    EXPECT_TRUE(tools.recorded().isEmpty());
}

class DiskRowActions : public DiskMenuFixture {
protected:
    void SetUp() override {
        DiskMenuFixture::SetUp();
        // Rows act through the shared instance, so the fake runner is installed there and not on
        // an object of the test's own.
        VolumeActions::shared().setUseUDisks(false);
        VolumeActions::shared().setCommandRunner(tools.runner());
        setDiskActionsActive(true);
        setDiskActionReporter([this](const QString& title, const QString& message) {
            reports.append({title, message});
        });
    }
    void TearDown() override {
        // The order matters: a call still held at the gate would keep waitForDiskActions()
        // waiting. Results are then delivered while the reporter, which points to this fixture, is
        // still set, and the shared state is reset before the base fixture goes.
        tools.open();
        waitForDiskActions();
        QCoreApplication::processEvents();
        setDiskActionReporter(nullptr);
        VolumeActions::shared().resetForTests();
        DiskMenuFixture::TearDown();
    }
    std::unique_ptr<StatInterfaceDiskItem> stickRow() {
        DisksStatCollector* space = measure("laptop");
        // The check for the running system must look at the tree that was just measured, not at
        // the computer the test runs on.
        VolumeActions::shared().setSystemRoot(machinePath(""));
        auto row = std::make_unique<StatInterfaceDiskItem>(*space->itemWithKey(kStick));
        row->setMounted(true);
        row->setWholeDisk("sda");
        return row;
    }
    FakeTools tools;
    QList<std::pair<QString, QString>> reports;
};

TEST_F(DiskRowActions, AFailedEjectTellsWhichVolumeAndWhy) {
    tools.answers.insert("umount", CommandResult{true, false, 32, "target is busy"});
    auto row = stickRow();
    bool closed = false;
    row->setCloseMenu([&closed] { closed = true; });
    row->eject();
    // The menu is closed within eject() itself, before the outcome is known.
    EXPECT_TRUE(closed);
    ASSERT_TRUE(waitUntil([&] {
        // The outcome is delivered by the event loop; without this call the action would stay
        // pending until the wait gives up.
        QCoreApplication::processEvents();
        return !row->actionPending();
    }));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].second.contains("\"MY STICK\"")) << reports[0].second.toStdString();
    EXPECT_TRUE(reports[0].second.contains("busy")) << reports[0].second.toStdString();
    EXPECT_EQ(tools.recorded(), (QList<QStringList>{{"umount", "--", "/media/user/MY STICK"}}));

    // A forced eject asks for force, and one that works tells nothing.
    tools.answers.clear();
    row->forceEject();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !row->actionPending();
    }));
    // Skips the umount of the failed attempt, which is still the first entry in the list.
    EXPECT_EQ(tools.recorded().mid(1), (QList<QStringList>{{"umount", "-f", "--", "/media/user/MY STICK"},
                                                           {"eject", "--", "/dev/sda1"}}));
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(DiskRowActions, TheRootAndTheHomeVolumeRefuseEveryActionWithAMessage) {
    const struct {
        const char* tree;
        const char* mountPoint;
        const char* message;
    } cases[] = {
        {"machine", "/", "The volume \"vda\" could not be ejected. The running system uses it for \"/\"."},
        {"cryptlvm", "/", "The volume \"dm-2\" could not be ejected. The running system uses it for \"/\"."},
        {"cryptlvm", "/home",
         "The volume \"home\" could not be ejected. The running system uses it for \"/home\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tree) + " " + c.mountPoint);
        DisksStatCollector* space = measure(c.tree);
        VolumeActions::shared().setSystemRoot(machinePath(""), "/home/user");
        const auto volume = std::find_if(space->items().begin(), space->items().end(),
                                         [&](const auto& v) { return v->path() == c.mountPoint; });
        ASSERT_NE(volume, space->items().end());
        // Even a volume that calls itself ejectable.
        StatInterfaceDiskItem row(**volume);
        row.updateVolume(**volume);
        row.setMounted(true);
        row.setWholeDisk(QFileInfo((*volume)->bsd()).fileName());
        // Both actions go through the same steps, which shows that forcing an eject changes
        // neither the refusal nor its text.
        for (const auto action : {&StatInterfaceDiskItem::eject, &StatInterfaceDiskItem::forceEject}) {
            reports.clear();
            (row.*action)();
            ASSERT_TRUE(waitUntil([&] {
                QCoreApplication::processEvents();
                return !row.actionPending();
            }));
            ASSERT_EQ(reports.size(), 1);
            EXPECT_EQ(reports[0].second, c.message);
        }
        // Swaps the machine for the next tree. Calling the base class by name leaves the runner
        // and the reporter of this fixture in place.
        DiskFixture::TearDown();
        DiskFixture::SetUp();
    }
    // No umount, eject or losetup was ever started.
    EXPECT_TRUE(tools.recorded().isEmpty());
}

TEST_F(DiskRowActions, OutcomesAfterTheRowWentOrTheServicesStoppedDoNothing) {
    tools.answers.insert("umount", CommandResult{true, false, 32, "target is busy"});
    auto row = stickRow();
    tools.hold();
    row->eject();
    // Makes sure the tool call is under way before the row is destroyed; otherwise the test could
    // drop the row before there is an outcome to lose.
    ASSERT_TRUE(waitUntil([&] { return tools.recorded().size() == 1; }));
    row.reset(); // the menu dropped the row
    tools.open();
    waitForDiskActions();
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());

    auto again = stickRow();
    tools.hold();
    again->eject();
    // Two, because the call from the first half is still in the list.
    ASSERT_TRUE(waitUntil([&] { return tools.recorded().size() == 2; }));
    setDiskActionsActive(false); // the module unloaded
    tools.open();
    waitForDiskActions();
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
    // And no new action starts until the services run again.
    again->eject();
    waitForDiskActions();
    // Still two: the last eject() never reached the runner.
    EXPECT_EQ(tools.recorded().size(), 2);
}

TEST_F(DiskRowActions, TheStickHasEjectInItsNameMenuAndSortsByDeviceNumbers) {
    auto row = stickRow();
    QStringList titles;
    for (const ShownText& shown : menuTexts(row->nameSubMenu()))
        titles << shown.text;
    EXPECT_TRUE(titles.contains("Eject")) << titles.join(",").toStdString();
    EXPECT_TRUE(titles.contains("Force Eject"));

    const DiskStatCollectorItem* root = nullptr;
    for (const auto& v : DisksStatCollector::sharedDiskCollector()->items())
        if (v->path() == "/")
            root = v.get();
    ASSERT_TRUE(root);
    StatInterfaceDiskItem rootRow(*root);
    // The major device number decides, not the name or the order in which the volumes were found.
    EXPECT_TRUE(row->sortsBefore(rootRow)); // sda (8) before nvme0n1 (259)
    EXPECT_FALSE(rootRow.sortsBefore(*row));
}

} // namespace
