#pragma once

// How the machine's physical memory is used, as the memory monitor shows it: four page classes
// (wired, active, inactive, free) that add up to the memory size, the paging counters since
// boot and the swap space. On Linux the figures come from /proc/meminfo and /proc/vmstat.
//
// Parsing and mapping are plain functions on text and numbers; MemoryStats is the one place
// that reads the files, below a root folder ("/" for the machine, a fixture folder in tests).
//
// The mapping, in memoryStatistics() and nowhere else (meminfo sizes are kilobytes):
//
//   class     | from                                   | why
//   ----------+----------------------------------------+----------------------------------------
//   free      | MemFree                                | pages used for nothing at all
//   active    | Active (anon + file)                   | used lately, and program memory not
//             |   + Inactive(anon)                     |   used lately: without swap (or until
//             |                                        |   it is swapped) it cannot be taken back
//   inactive  | Inactive(file)                         | page cache not used lately: what the
//             |                                        |   system takes back first, at once
//   wired     | MemTotal - MemFree - Active - Inactive | what the kernel cannot page out or
//             |   = Unevictable (mlocked, ramfs)       |   reclaim like ordinary pages: the
//             |   + Slab (SReclaimable + SUnreclaim)   |   unevictable list and the kernel's
//             |   + KernelStack + PageTables           |   own memory, with the allocations
//             |   + SecPageTables + Percpu             |   meminfo does not itemise (drivers,
//             |   + the huge-page pool + the rest      |   vmalloc), so no memory goes missing
//   total     | MemTotal, at least the four classes    | usable memory (the kernel's image and
//             |                                        |   firmware reservations excluded)
//   pageins   | pgpgin  x 1024 / page size             | pages read in from disk and written
//   pageouts  | pgpgout x 1024 / page size             |   out, for files and swap alike (the
//             |                                        |   kernel counts KiB); pswpin/pswpout
//             |                                        |   count the swap part only and stay 0
//             |                                        |   on machines without swap
//   swaptotal | SwapTotal x 1024 (bytes)               |
//   swapused  | (SwapTotal - SwapFree) x 1024 (bytes)  |
//
// Active + Inactive(anon) + Inactive(file) is Active + Inactive, so wired stays the same
// remainder and the four classes still add up to the total. Kernels that do not split the
// lists (before 2.6.28) give active = Active and inactive = Inactive.
//
// Every figure is unsigned and computed without wrapping: a difference that would be negative
// (figures of a container that do not add up) is 0, and total is never less than the four
// classes together, so total minus any of them is never negative.
//
// Reading scans only the lines it needs (into buffers kept between readings) and stops once it
// has them, and reads each file only that far (vmstat's two counters come about halfway: the
// kernel writes no more of it than is read); the parse functions below give every field, for
// tests and diagnostics.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace OXT_NS {

// The fields of a /proc/meminfo text: "MemFree:   123 kB" gives "MemFree" -> 123 (kilobytes);
// the few fields without a unit ("HugePages_Total") are counts. Lines that are not a name, a
// colon and an unsigned number with "kB" or no unit are left out; of a name given twice the
// first counts.
QHash<QByteArray, quint64> parseMemInfo(const QByteArray& text);

// The counters of a /proc/vmstat text: "pgpgin 123" gives "pgpgin" -> 123. Lines that are not a
// name and an unsigned number are left out; of a name given twice the first counts.
QHash<QByteArray, quint64> parseVMStat(const QByteArray& text);

struct MemoryStatistics {
    // Kilobytes; wired + active + inactive + free == total.
    quint64 wired = 0;
    quint64 active = 0;
    quint64 inactive = 0;
    quint64 free = 0;
    quint64 total = 0;
    // Pages (of the machine's page size) moved in from and out to disk since boot.
    quint64 pageins = 0;
    quint64 pageouts = 0;
    // Bytes.
    quint64 swapTotal = 0;
    quint64 swapUsed = 0;

    bool operator==(const MemoryStatistics&) const = default;
};

// The figures of meminfo and vmstat (the table above), from parsed fields or from the texts.
// Nothing unless `meminfo` holds MemFree, Active and Inactive (or Inactive(file)): a total
// alone is no reading; nor is one that claims the impossible (MemFree, Cached, Active or an
// Inactive figure above a MemTotal that is given, or SwapFree above SwapTotal). Without MemTotal the classes
// make up the total; other missing fields count 0. A page size that is not positive counts as 4096.
std::optional<MemoryStatistics> memoryStatistics(const QHash<QByteArray, quint64>& meminfo,
                                                 const QHash<QByteArray, quint64>& vmstat, qint64 pageSize);
std::optional<MemoryStatistics> memoryStatistics(QByteArrayView meminfo, QByteArrayView vmstat,
                                                 qint64 pageSize);

// The kernel's page size in bytes (4096 when it cannot be asked).
qint64 systemPageSize();

// Reads "proc/meminfo" and "proc/vmstat" below a root folder. The machine's files are kernel
// interfaces, not locations of the system, so the root is used as given.
class MemoryStats {
public:
    // The machine's, unless a test put another in place. Main thread only.
    static MemoryStats* sharedMemoryStats();
    // Puts `stats` in place of the shared one (nullptr: the next use reads the machine again).
    static void setSharedMemoryStats(std::unique_ptr<MemoryStats> stats);

    explicit MemoryStats(QString root = QStringLiteral("/"), qint64 pageSize = systemPageSize());
    virtual ~MemoryStats() = default;

    // Nothing when meminfo cannot be read or is not one (see readKernelFile: no FIFOs, devices
    // or overlong files), which the log says once until a reading comes again; without a
    // readable vmstat the paging counters are 0.
    virtual std::optional<MemoryStatistics> read() const;

    const QString& root() const { return _root; }
    qint64 pageSize() const { return _pageSize; }

private:
    QString _root;
    qint64 _pageSize;
    QByteArray _meminfoPath;
    QByteArray _vmstatPath;
    // Kept between readings, so that sampling allocates nothing.
    mutable QByteArray _meminfo;
    mutable QByteArray _vmstat;
    // How much of vmstat the next reading asks for first (a page of the kernel's text).
    static constexpr qsizetype kFirstVMStatPiece = 4096;
    mutable qsizetype _vmstatPiece = kFirstVMStatPiece;
    mutable bool _toldNoReading = false;
    void noteNoReading() const;
};

} // namespace OXT_NS
