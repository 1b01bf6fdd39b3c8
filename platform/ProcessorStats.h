#pragma once

// The processor figures of the machine: per-processor tick counters, the boot time, the load
// averages, the time since boot and the number of tasks, read from the kernel's text files under
// /proc. A narrow set of plain functions, as the collectors need them: the parse functions take
// text, and reading files happens in one place, below a root folder that tests point at a
// fixture tree.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace OXT_NS {

// One processor's counters since boot, in the kernel's clock ticks, as a "cpuN" line of
// /proc/stat lists them. `guest` and `guestNice` are already contained in `user` and `nice`.
struct ProcessorTicks {
    int id = -1; // the N of "cpuN": processors that go offline leave gaps, so this is the key
    quint64 user = 0;
    quint64 nice = 0;
    quint64 system = 0;
    quint64 idle = 0;
    quint64 iowait = 0;
    quint64 irq = 0;
    quint64 softirq = 0;
    quint64 steal = 0;
    quint64 guest = 0;
    quint64 guestNice = 0;
};

// Percent of the time between two readings that a processor spent in each of the four states
// this system shows. The kernel counts more states; they map like this, here and nowhere else:
//   user   = user            (time of guest systems is already part of it)
//   nice   = nice            (likewise guest time at lowered priority)
//   system = system + irq + softirq   (the kernel working, be it for a process or a device)
//   idle   = idle + iowait + steal    (nothing to run here: waiting for I/O is idle time, and
//                                      time the hypervisor gave to others is not ours)
// The four add up to 100. A counter that steps back (iowait does on tickless kernels) counts as
// no step; with no ticks at all between the readings the processor was idle.
struct ProcessorLoad {
    float user = 0;
    float system = 0;
    float nice = 0;
    float idle = 100;
};
ProcessorLoad processorLoad(const ProcessorTicks& previous, const ProcessorTicks& current);
// Every tick the processor has counted since boot, in all states: how long it has been running.
quint64 totalTicks(const ProcessorTicks& ticks);
// Clock ticks per second of /proc/stat's counters.
long ticksPerSecond();

struct LoadAverage {
    double one = 0;
    double five = 0;
    double fifteen = 0;
    int runnable = 0; // scheduling entities running or ready now
    int threads = 0;  // scheduling entities in all
};

// ---- parsing text

// More processors than any kernel can have (Linux allows 8192): an id from 0 up to this is the
// most a processor list is sized by.
inline constexpr int kMostProcessors = 16384;

// The "cpuN" lines of /proc/stat into `out` (emptied first), in the kernel's order; the "cpu"
// line of the whole machine is left out, and so is a processor's second line and a line whose
// N is kMostProcessors or more. False when the text lists no processor.
bool parseProcessorTicks(QByteArrayView statText, std::vector<ProcessorTicks>& out);
// The "btime" of /proc/stat: seconds since 1970 at boot. Nothing when absent or 0.
std::optional<qint64> parseBootTime(QByteArrayView statText);
// /proc/loadavg: "0.52 0.58 0.59 2/252 18482".
std::optional<LoadAverage> parseLoadAverage(QByteArrayView loadavgText);
// The first figure of /proc/uptime: seconds since boot.
std::optional<double> parseUptime(QByteArrayView uptimeText);

// ---- reading the machine

// The folder that stands for /proc ("/proc" unless a test points it at a fixture tree).
QString processorStatsRoot();
void setProcessorStatsRoot(const QString& folder);

// Reads the file `name` of the root into `buffer`, which keeps its capacity between calls so
// that a reading once a second allocates nothing. False when it cannot be read, is no regular
// file or is far longer than the kernel's (readKernelFile).
bool readProcFile(const char* name, QByteArray& buffer);

// Each reads its file into `buffer` (see readProcFile) and parses it.
bool readProcessorTicks(std::vector<ProcessorTicks>& out, QByteArray& buffer);
std::optional<LoadAverage> readLoadAverage(QByteArray& buffer);
std::optional<qint64> readBootTime();
std::optional<double> readUptime();
// The processes that exist now (the numbered folders of the root), and every thread of them.
struct TaskCounts {
    int tasks = 0;
    int threads = 0;
};
std::optional<TaskCounts> readTaskCounts();

} // namespace OXT_NS
