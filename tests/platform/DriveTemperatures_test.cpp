// Drive temperatures from hwmon's drivetemp and nvme drivers, matched to their disks for the
// model and serial number, in a small sysfs tree of the test's own.

#include "DriveTemperatures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace oxt;

namespace {

class DriveTree {
public:
    void file(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(full(path)).path());
        QFile f(full(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void link(const QString& path, const QString& target) {
        QDir().mkpath(QFileInfo(full(path)).path());
        ASSERT_TRUE(QFile::link(target, full(path)));
    }
    // A whole disk below a device folder, with the class links the kernel makes.
    void disk(const QString& name, const QString& deviceFolder) {
        const QString folder = deviceFolder + "/" + name;
        file(folder + "/dev", "8:0\n");
        file(folder + "/size", "1000\n");
        link(folder + "/device", full(deviceFolder));
        link("sys/class/block/" + name, full(folder));
    }
    void hwmon(const QString& name, const QString& driver, const QString& deviceFolder, const QByteArray& milli) {
        const QString folder = deviceFolder + "/hwmon/" + name;
        file(folder + "/name", driver.toUtf8() + "\n");
        file(folder + "/temp1_input", milli + "\n");
        link(folder + "/device", full(deviceFolder));
        link("sys/class/hwmon/" + name, full(folder));
    }
    QString full(const QString& path) const { return dir.path() + "/" + path; }
    QTemporaryDir dir;
};

} // namespace

TEST(DriveTemperatures, NVMeAndDrivetempSensorsNamedByTheirDisks) {
    DriveTree tree;
    // An NVMe controller with one namespace.
    const QString nvme = "sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0";
    tree.file(nvme + "/model", "Fast NVMe 1TB      \n");
    tree.file(nvme + "/serial", "  NV123  \n");
    tree.disk("nvme0n1", nvme);
    tree.hwmon("hwmon2", "nvme", nvme, "41850");
    // A SATA drive behind drivetemp, its serial in the unit serial number page.
    const QString sata = "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    tree.file(sata + "/model", "Spinning Disk\n");
    tree.file(sata + "/vpd_pg80", QByteArray("\x00\x80\x00\x05", 4) + "SD456");
    tree.disk("sda", sata);
    tree.hwmon("hwmon3", "drivetemp", sata, "36000");
    // Not a drive; and a drive whose disk tells no serial.
    tree.file("sys/devices/platform/coretemp.0/model", "x\n");
    tree.hwmon("hwmon0", "coretemp", "sys/devices/platform/coretemp.0", "50000");
    const QString bare = "sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0";
    tree.file(bare + "/model", "No Serial\n");
    tree.disk("sdb", bare);
    tree.hwmon("hwmon4", "drivetemp", bare, "30000");

    const auto found = hwmonDriveTemperatures(tree.dir.path());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].disk, "nvme0n1");
    EXPECT_EQ(found[0].model, "Fast NVMe 1TB");
    EXPECT_EQ(found[0].serial, "NV123");
    EXPECT_DOUBLE_EQ(found[0].celsius, 41.85);
    EXPECT_EQ(found[1].disk, "sda");
    EXPECT_EQ(found[1].model, "Spinning Disk");
    EXPECT_EQ(found[1].serial, "SD456");
    EXPECT_DOUBLE_EQ(found[1].celsius, 36);
}

TEST(DriveTemperatures, NoHwmonNoDrives) {
    QTemporaryDir empty;
    EXPECT_TRUE(hwmonDriveTemperatures(empty.path()).empty());
}
