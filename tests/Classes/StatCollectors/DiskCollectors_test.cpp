// The disk services on this machine's own disks: the start-up that opens the history, space
// against df, activity against the kernel's counters during a direct write, and a loop-mounted
// image coming and going.

#include "Classes/StatCollectors/DiskCollectors.h"

#include "Classes/StatCollectors/DiskTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Runs a tool with an argument vector; its standard output, or nothing when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// "df -B1 /": size and available bytes.
std::optional<std::pair<double, double>> dfRoot() {
    const auto out = run("df", {"-B1", "/"});
    if (!out)
        return std::nullopt;
    const QByteArrayList fields = out->split('\n').value(1).simplified().split(' ');
    if (fields.size() < 6)
        return std::nullopt;
    return std::pair{fields[1].toDouble(), fields[3].toDouble()};
}

QString rootDevice() {
    for (const MountEntry& m : DiskInfo().mounts())
        if (m.mountPoint == "/")
            for (const BlockDevice& d : DiskInfo().blockDevices())
                if (d.major == m.major && d.minor == m.minor)
                    return d.wholeDisk;
    return {};
}

quint64 writtenBytes(const QString& disk) {
    std::vector<DiskCounters> counters;
    QByteArray buffer;
    DiskInfo().readDiskStats(counters, buffer);
    for (const DiskCounters& c : counters)
        if (disk == c.name)
            return c.writeBytes;
    return 0;
}

class ThisMachineTest : public DiskFixture {
protected:
    void TearDown() override {
        DiskCollectors::stop();
        DiskFixture::TearDown();
    }
    void startServices() {
        bool started = false;
        DiskCollectors::start(&delegate, [&started] { started = true; });
        ASSERT_TRUE(waitUntil([&started] { return started; }));
        // The disks arrive on a later turn; the space pass for them 2 seconds after.
        QCoreApplication::processEvents();
        clock->advance(2);
        DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
        ASSERT_TRUE(waitUntil([space] { return !space->passRunning(); }));
    }
    const DiskStatCollectorItem* rootVolume() {
        for (const auto& item : DisksStatCollector::sharedDiskCollector()->items())
            if (item->path() == "/" && !item->temporary())
                return item.get();
        return nullptr;
    }

    RecordingDelegate delegate;
};

TEST_F(ThisMachineTest, StartUpOpensTheHistoryAndLogsThisMachinesVolumes) {
    const auto before = dfRoot();
    startServices();
    const auto after = dfRoot();
    ASSERT_TRUE(before && after) << "df did not answer";

    const DiskStatCollectorItem* root = rootVolume();
    ASSERT_TRUE(root) << "no record for /";
    EXPECT_EQ(root->type(), DiskVolumePhysical);
    const double size = root->storageSize() * 1048576;
    const double free = root->storageFree() * 1048576;
    EXPECT_DOUBLE_EQ(size, before->first);
    // Other programs write meanwhile: free lies between the two df readings, give or take.
    const double slack = 64 * 1048576.0;
    EXPECT_GE(free, std::min(before->second, after->second) - slack);
    EXPECT_LE(free, std::max(before->second, after->second) + slack);

    // Logging writes the hour rows of the volume into the database of the disks.
    clock->advance(13);
    const QList<HistoryRow> stored =
        rows(dbPath("disks"), "SELECT * FROM hour_diskhistory WHERE uuid = ?", {root->key()});
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_DOUBLE_EQ(stored[0].value("size").toDouble() * 1048576, before->first);
    for (const char* table : {"hour_diskidhistory", "day_diskhistory", "week_diskidhistory",
                              "hour_diskactivityhistory", "week_diskactivityidhistory"})
        EXPECT_EQ(rows(dbPath("disks"), "SELECT name FROM sqlite_master WHERE name = ?", {table}).size(), 1)
            << table;
    EXPECT_FALSE(rows(dbPath("disks"), "SELECT * FROM hour_diskactivityhistory").isEmpty());
}

TEST_F(ThisMachineTest, ActivityFollowsTheKernelDuringADirectWrite) {
    const QString disk = rootDevice();
    ASSERT_FALSE(disk.isEmpty());
    startServices();
    // A collector of the test's own, so that no tick samples in between.
    DiskActivityStatCollector activity;
    activity.diskChange();
    // Other programs write to this disk meanwhile, as much as they like: the collector's window
    // lies between an outer pair of readings and holds an inner pair.
    const quint64 outerFirst = writtenBytes(disk);
    activity.updateStats();
    DiskActivityStatCollectorItem* item = activity.itemWithBSD(disk);
    ASSERT_TRUE(item) << disk.toStdString();

    const quint64 first = writtenBytes(disk);
    QTemporaryDir dir(QDir::tempPath() + "/oxt-dd-XXXXXX");
    const auto dd = run("dd", {"if=/dev/zero", "of=" + dir.filePath("written"), "bs=1M", "count=8",
                               "oflag=direct", "status=none"});
    ASSERT_TRUE(dd) << "dd failed";
    const quint64 second = writtenBytes(disk);
    clock->advance(1);
    activity.updateStats();
    const quint64 outerSecond = writtenBytes(disk);
    activity.cleanup();

    const double written = item->write() * 1.0; // bytes in one second
    ASSERT_GE(second - first, 8u * 1048576);
    EXPECT_GE(written, double(second - first));
    EXPECT_LE(written, double(outerSecond - outerFirst));
    EXPECT_GE(item->writeIOPS(), 1);
}

// A mounted image shows as a disk image, and goes again.
TEST_F(ThisMachineTest, ALoopMountedImageAppearsAndVanishes) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    QTemporaryDir dir(QDir::tempPath() + "/oxt-loop-XXXXXX");
    const QString image = dir.filePath("image.img");
    const QString mountPoint = dir.filePath("mnt");
    QDir().mkpath(mountPoint);
    if (!run("truncate", {"-s", "16M", image}) || !run("mkfs.ext4", {"-q", "-L", "OXTLOOP", image}))
        GTEST_SKIP() << "no image could be made here";
    const auto attached = run("losetup", {"-f", "--show", image});
    if (!attached)
        GTEST_SKIP() << "loop devices are not available here";
    const QString device = QString::fromUtf8(attached->trimmed());
    struct Detach {
        QString device, mountPoint;
        bool mounted = false;
        ~Detach() {
            if (mounted)
                run("umount", {mountPoint});
            run("losetup", {"-d", device});
        }
    } detach{device, mountPoint};
    if (!run("mount", {device, mountPoint}))
        GTEST_SKIP() << "mounting is not permitted here";
    detach.mounted = true;

    DiskInfoStatCollector* inventory = DiskInfoStatCollector::sharedDiskInfoCollector();
    inventory->listenForChanges();
    const QString name = device.mid(device.lastIndexOf('/') + 1);
    auto node = [&] { return nodeWithBSD(inventory->disks(), name); };
    ASSERT_TRUE(waitUntil([&] { return node().value("path") == mountPoint; }));
    EXPECT_EQ(node().value("type"), DiskVolumeDiskImage);

    ASSERT_TRUE(run("umount", {mountPoint}));
    detach.mounted = false;
    ASSERT_TRUE(run("losetup", {"-d", device}));
    EXPECT_TRUE(waitUntil([&] { return node().isEmpty(); }));
}

} // namespace
