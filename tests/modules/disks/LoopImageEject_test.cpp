// Ejecting a loop-mounted image through its row in the disk menu, on this machine: the image is
// listed with its eject button, a process holding a file open there makes the eject fail as
// "busy" with nothing lost, and once the file is closed the eject takes it out of the menu. The
// menu is pictured before and after (test-output/drawing/). Skipped, with the reason, where
// images cannot be made, attached or mounted.

#include "DiskActionReport.h"
#include "DiskModuleTestSupport.h"
#include "Extras/Common/DrawingSupport.h"
#include "StatInterfaceDiskItem.h"
#include "StatInterfaceDisks.h"
#include "VolumeActions.h"

#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace oxt;
using namespace oxt::test;

namespace {

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

bool mounted(const QString& mountPoint) {
    QFile table("/proc/self/mountinfo");
    return table.open(QIODevice::ReadOnly) && table.readAll().contains(" " + mountPoint.toUtf8() + " ");
}

class LoopImageEject : public DiskMenuFixture {
protected:
    void TearDown() override {
        waitForDiskActions();
        setDiskActionReporter(nullptr);
        if (mountPoint.size() && mounted(mountPoint))
            run("umount", {"--", mountPoint});
        if (!device.isEmpty())
            run("losetup", {"--detach=" + device});
        DiskMenuFixture::TearDown();
    }
    // The menu as it shows, opened for the picture.
    static QImage picture(QMenu* menu) {
        menu->popup(QPoint(0, 0));
        QCoreApplication::processEvents();
        const QImage image = menu->grab().toImage();
        menu->hide();
        QCoreApplication::processEvents();
        return image;
    }
    StatInterfaceDiskItem* rowAt(StatInterfaceDisks& dropdown, const QString& path) {
        DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
        StatInterfaceDiskItem* found = nullptr;
        waitUntil(
            [&] {
                QCoreApplication::processEvents();
                if (!space->passRunning())
                    space->updateStats();
                dropdown.diskCollectorUpdatedForMode(0);
                found = nullptr;
                for (const auto& row : dropdown.items())
                    if (row->path() == path && row->mounted())
                        found = row.get();
                return found != nullptr;
            },
            15000);
        return found;
    }
    void waitForAction(StatInterfaceDiskItem* row) {
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return !row->actionPending();
        }));
    }
    QString device, mountPoint;
};

TEST_F(LoopImageEject, BusyEjectLosesNothingThenTheEjectTakesTheImageOut) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    QTemporaryDir dir(QDir::tempPath() + "/oxt-eject-XXXXXX");
    const QString image = dir.filePath("image.img");
    QDir().mkpath(dir.filePath("mnt"));
    if (!run("truncate", {"-s", "16M", image}) || !run("mkfs.ext4", {"-q", "-L", "OXTEJECT", image}))
        GTEST_SKIP() << "no image could be made here";
    QByteArray attached;
    if (!run("losetup", {"-f", "--show", image}, &attached))
        GTEST_SKIP() << "loop devices are not available here";
    device = QString::fromUtf8(attached.trimmed());
    if (!run("mount", {"--", device, dir.filePath("mnt")}))
        GTEST_SKIP() << "mounting is not permitted here";
    mountPoint = dir.filePath("mnt");

    QList<QString> reports;
    setDiskActionReporter([&reports](const QString&, const QString& message) { reports.append(message); });
    startInventory();
    StatInterfaceDisks dropdown(false);
    dropdown.menuWillOpen(dropdown.menu());
    StatInterfaceDiskItem* row = rowAt(dropdown, mountPoint);
    ASSERT_TRUE(row) << "the image never showed in the menu";
    EXPECT_EQ(row->type(), DiskVolumeDiskImage);
    EXPECT_TRUE(dropdown.menu()->actions().contains(row->unmountedItem()));
    // Named by its label where the system's device links know it, else by its mount point.
    const QString name = row->name();
    EXPECT_EQ(row->unmountedButton()->text(), name);
    keepPicture(picture(dropdown.menu()), "loop-image-before-eject.png");

    // A process holds a file open there: the eject fails as busy, and the file keeps its bytes.
    const QByteArray data(100000, 'x');
    {
        QFile held(mountPoint + "/held.txt");
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
        ASSERT_EQ(held.write(data), data.size());
        held.flush();
        row->unmountedButton()->click();
        waitForAction(row);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains("\"" + name + "\"")) << reports[0].toStdString();
        EXPECT_TRUE(reports[0].contains("busy")) << reports[0].toStdString();
        EXPECT_TRUE(mounted(mountPoint));
    }
    QFile kept(mountPoint + "/held.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), data);
    kept.close();

    // Nothing holds it now: ejected, the image leaves the menu.
    dropdown.menuWillOpen(dropdown.menu());
    row = rowAt(dropdown, mountPoint);
    ASSERT_TRUE(row);
    row->eject();
    waitForAction(row);
    EXPECT_EQ(reports.size(), 1);
    EXPECT_FALSE(mounted(mountPoint));
    DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            if (!space->passRunning())
                space->updateStats();
            dropdown.diskCollectorUpdatedForMode(0);
            return std::ranges::none_of(dropdown.items(),
                                        [&](const auto& r) { return r->path() == mountPoint; });
        },
        15000));
    keepPicture(picture(dropdown.menu()), "loop-image-after-eject.png");
    device.clear(); // detached by the eject
}

} // namespace
