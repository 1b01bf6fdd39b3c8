#pragma once

// Pure readers of the process and socket texts of /proc. They take the text and return figures,
// so that every rule of the format is tested from fixtures without a running machine.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace OXT_NS {

// What one process's "stat" line tells the process collector.
struct ProcTaskInfo {
    int pid = 0;
    QByteArray shortName; // the kernel's command name, cut at kShortNameLength bytes
    qint64 cpuMicros = 0; // user plus system time of all its threads, ended ones included
    double residentBytes = 0;
    // When the process started, in clock ticks after boot: with the pid it tells a process
    // from a later one that was given the same pid.
    quint64 startTime = 0;
};

// The kernel keeps a command name in 16 bytes with its terminating zero: a name of exactly
// 15 bytes may have been cut.
inline constexpr int kShortNameLength = 15;

// Parses "/proc/<pid>/stat". The command name sits in parentheses and may itself contain
// blanks and parentheses, so the fields after it are counted from its last ")".
// `ticksPerSecond` and `pageSize` convert the kernel's units. Nothing for a malformed line.
std::optional<ProcTaskInfo> parseProcStat(QByteArrayView text, qint64 ticksPerSecond, qint64 pageSize);

// One IPv4 socket of "/proc/net/{tcp,udp}" (or an IPv4-mapped one of tcp6/udp6).
// Addresses are in host order; ports too.
struct ProcSocketInfo {
    quint64 inode = 0;
    quint32 localAddress = 0;
    int localPort = 0;
    quint32 remoteAddress = 0;
    int remotePort = 0;
};

// Parses a socket table; the heading line and malformed lines are skipped, and IPv6 entries
// that are not IPv4-mapped are left out.
std::vector<ProcSocketInfo> parseProcSockets(QByteArrayView text);

// The inode of a descriptor link "socket:[12345]"; nothing for any other kind of descriptor.
std::optional<quint64> socketInodeFromLink(QByteArrayView linkTarget);

// The display name of an executable path: its part after the last "/", without the
// " (deleted)" the kernel appends once the file was replaced. Empty when nothing is left.
QString executableNameFromPath(QByteArrayView path);

} // namespace OXT_NS
