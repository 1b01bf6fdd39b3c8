/*
 * Lets a test play the machine underneath the disk collectors. useMachine() has to come first,
 * since the other file helpers work below the root it sets. After an edit, reportChange()
 * announces it and runs the event loop, so a listening inventory has taken it in when the call
 * returns.
 */
#pragma once

// Fixture machines for the disk collectors: a writable copy of a tree under tests/fixtures/disks
// put in place as the shared DiskInfo, so a test can change the machine and report it.

#include "Classes/CollectorTestSupport.h"
#include "Classes/StatCollectors/DiskActivityStatCollector.h"
#include "Classes/StatCollectors/DiskInfoStatCollector.h"
#include "Classes/StatCollectors/DisksStatCollector.h"
#include "Classes/StatCollectors/RaidStatCollector.h"
#include "DiskInfo.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

namespace oxt::test {

class DiskFixture : public CollectorFixture {
protected:
    void SetUp() override { CollectorFixture::SetUp(); }
    void TearDown() override {
        // The collectors go before the DiskInfo they read, and none of their records reach the
        // next test.
        DisksStatCollector::cleanupShared();
        DiskActivityStatCollector::cleanupShared();
        DiskInfoStatCollector::cleanupShared();
        RaidStatCollector::cleanupShared();
        DiskInfo::setSharedDiskInfo(nullptr);
        CollectorFixture::TearDown();
    }

    // Copies the tree (links kept) and makes it the machine.
    DiskInfo* useMachine(const QString& tree) {
        namespace fs = std::filesystem;
        // Replacing the QTemporaryDir deletes the previous copy, so one machine exists at a time
        // and paths kept from an earlier call are no longer valid.
        _copy = std::make_unique<QTemporaryDir>();
        const fs::path target = fs::path(_copy->path().toStdString()) / "root";
        fs::copy(fixturePath("disks/" + tree).toStdString(), target,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        _root = QString::fromStdString(target.string());
        DiskInfo::setSharedDiskInfo(std::make_unique<DiskInfo>(_root));
        return DiskInfo::sharedDiskInfo();
    }
    QString machinePath(const QString& relative) const { return _root + "/" + relative; }
    void writeMachineFile(const QString& relative, const QByteArray& text) {
        QFile file(machinePath(relative));
        // A failed ASSERT leaves just this helper, not the test that called it. QFile creates no
        // directories, so the parent of the path must exist in the tree.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QByteArray machineFile(const QString& relative) {
        QFile file(machinePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void removeMachinePath(const QString& relative) {
        std::filesystem::remove_all(machinePath(relative).toStdString());
    }
    // Sets the counters of one drive, in its stat file and its line of the machine's diskstats:
    // sectors and operations.
    void setCounters(const QByteArray& name, quint64 readOps, quint64 readSectors, quint64 writeOps,
                     quint64 writeSectors) {
        // The order is that of the kernel's stat files, with the merge, time and queue fields left
        // at zero: readOps 10, readSectors 80, writeOps 5 and writeSectors 40 give "10 0 80 0 5 0
        // 40 0 0 0 0".
        const QByteArray fields = QByteArray("%1 0 %2 0 %3 0 %4 0 0 0 0")
                                      .replace("%1", QByteArray::number(readOps))
                                      .replace("%2", QByteArray::number(readSectors))
                                      .replace("%3", QByteArray::number(writeOps))
                                      .replace("%4", QByteArray::number(writeSectors));
        writeMachineFile("sys/class/block/" + QString::fromLatin1(name) + "/stat", fields + '\n');
        QByteArrayList lines;
        for (const QByteArray& line : machineFile("proc/diskstats").split('\n')) {
            // The device name is the third field, after major and minor number. It is compared
            // whole, so setting sda leaves the line of sda1 alone; a name that is not in the table
            // gets no line added.
            const QByteArrayList f = line.simplified().split(' ');
            if (f.size() > 3 && f[2] == name)
                lines << f[0] + ' ' + f[1] + ' ' + name + ' ' + fields;
            else if (!line.isEmpty())
                lines << line;
        }
        writeMachineFile("proc/diskstats", lines.join('\n') + '\n');
    }

    // Replaces the mount table, drops lines containing `without`.
    void unmount(const QString& mountPoint) {
        QByteArrayList kept;
        // The spaces around the mount point make it match a complete field: /mnt does not drop
        // /mnt/home. A path with a space must be given as the table writes it, with \040.
        for (const QByteArray& line : machineFile("proc/self/mountinfo").split('\n'))
            if (!line.isEmpty() && !line.contains(" " + mountPoint.toUtf8() + " "))
                kept << line;
        writeMachineFile("proc/self/mountinfo", kept.join('\n') + '\n');
    }

    // The inventory listening, with the first report taken in.
    DiskInfoStatCollector* startInventory() {
        DiskInfoStatCollector* inventory = DiskInfoStatCollector::sharedDiskInfoCollector();
        inventory->listenForChanges();
        inventory->fetchInfo();
        QCoreApplication::processEvents();
        return inventory;
    }
    void reportChange() {
        DiskInfo::sharedDiskInfo()->announceChange();
        QCoreApplication::processEvents();
    }

    // Looks at each disk and then at its partitions, two levels in all, and answers the first
    // match. An empty map means not found.
    static QVariantMap nodeWithBSD(const QVariantList& disks, const QString& bsd) {
        for (const QVariant& d : disks) {
            const QVariantMap whole = d.toMap();
            if (whole.value("bsd") == bsd)
                return whole;
            for (const QVariant& p : whole.value("partitions").toList())
                if (p.toMap().value("bsd") == bsd)
                    return p.toMap();
        }
        return {};
    }

private:
    std::unique_ptr<QTemporaryDir> _copy;
    QString _root;
};

} // namespace oxt::test
