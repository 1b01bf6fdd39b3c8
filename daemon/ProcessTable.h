#pragma once

// Where the process collector reads the machine's processes from. The Linux backing reads a
// /proc tree (the real one, or a folder of the same shape in tests); tests of the collector's
// own rules hand it figures directly.

#include "OXTNamespace.h"
#include "ProcStat.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace OXT_NS {

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Every process id; nothing when the table cannot be listed at all.
    virtual std::optional<std::vector<int>> processIDs() = 0;
    // Nothing when the process has gone or cannot be read.
    virtual std::optional<ProcTaskInfo> taskInfo(int pid) = 0;
    // The path of the process's executable; empty when it cannot be read.
    virtual QByteArray executablePath(int pid) = 0;
    // The socket inodes among the process's descriptors; nothing when they cannot be listed.
    virtual std::optional<std::vector<quint64>> socketInodes(int pid) = 0;
    // The machine's IPv4 sockets, once per tick.
    virtual std::vector<ProcSocketInfo> internetSockets() = 0;
};

// Reads the /proc tree at `root` ("/proc" on a running machine).
class LinuxProcessTable : public ProcessTable {
public:
    explicit LinuxProcessTable(QString root = QStringLiteral("/proc"));

    std::optional<std::vector<int>> processIDs() override;
    std::optional<ProcTaskInfo> taskInfo(int pid) override;
    QByteArray executablePath(int pid) override;
    std::optional<std::vector<quint64>> socketInodes(int pid) override;
    std::vector<ProcSocketInfo> internetSockets() override;

private:
    QString _root;
    QByteArray _encodedRoot;
    QByteArray _path;
    QByteArray _text;
    qint64 _ticksPerSecond;
    qint64 _pageSize;
};

} // namespace OXT_NS
