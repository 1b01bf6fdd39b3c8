// One tick of the memory collector on this machine, and a check of its figures against the real
// kernel: a child process that touches 1 GiB must raise the used memory (wired + active +
// inactive) by about 1 GiB while it holds it, in one of five tries. Other processes move the same
// figures, so this is no test: on a quiet machine it passes, on a busy one it says how far off
// the readings were. Prints the tick, each try's rise and the child's own resident size, and last
// "memory check: pass" or "fail" (the exit status is 1 then), or "skipped" with under 3 GiB free.

#include "BenchReporter.h"
#include "Classes/StatCollectors/MemoryStatCollector.h"

#include <QByteArray>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace OXT_NS;

namespace {

constexpr double kGiBInKiB = 1024.0 * 1024.0;
constexpr size_t kGiB = size_t(1) << 30;
constexpr int kTries = 5;

void Tick(benchmark::State& state) {
    MemoryStatCollector memory;
    for (auto _ : state) {
        memory.updateStats();
        benchmark::DoNotOptimize(memory.sampleAtIndex(0, HistoryStorageLive));
    }
}
BENCHMARK(Tick);

// Used memory in kilobytes as the collector reads it; nothing when the reading failed.
std::optional<double> used(MemoryStatCollector& memory) {
    memory.updateStats();
    const memoryhistory e = memory.sampleAtIndex(0, HistoryStorageLive);
    if (e.empty)
        return std::nullopt;
    return e.wired + e.active + e.inactive;
}

// A "Name:  123 kB" field of a /proc file ("MemAvailable" of meminfo, "VmRSS" of a status).
double fieldKiB(const QString& path, const char* field) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// The child: touches every page of 1 GiB, says so, and holds it until its input closes.
[[noreturn]] void holdGiB(int toParent, int fromParent) {
    void* memory = mmap(nullptr, kGiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        _exit(1);
    std::memset(memory, 0x5a, kGiB);
    const char ready = 1;
    if (write(toParent, &ready, 1) != 1)
        _exit(1);
    char byte;
    while (read(fromParent, &byte, 1) > 0) {
    }
    _exit(0);
}

struct Try {
    double riseGiB = 0;
    double childGiB = 0;
};

std::optional<Try> oneTry(MemoryStatCollector& memory) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0)
        return std::nullopt;
    const std::optional<double> before = used(memory);
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        holdGiB(up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    char ready = 0;
    const bool held = read(up[0], &ready, 1) == 1;
    const std::optional<double> holding = used(memory);
    const double resident = fieldKiB(QStringLiteral("/proc/%1/status").arg(child), "VmRSS");
    close(down[1]);
    close(up[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::optional<double> after = used(memory);
    if (!held || !before || !holding || !after || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // Taken against the mean of before and after, so a steady drift of the others cancels.
    return Try{(*holding - (*before + *after) / 2) / kGiBInKiB, resident / kGiBInKiB};
}

} // namespace

int main(int argc, char** argv) {
    bench::runBenchmarks(argc, argv);

    if (fieldKiB(QStringLiteral("/proc/meminfo"), "MemAvailable") < 3 * kGiBInKiB) {
        std::printf("memory check: skipped, under 3 GiB available\n");
        return 0;
    }
    MemoryStatCollector memory;
    bool passed = false;
    for (int attempt = 0; attempt < kTries && !passed; ++attempt) {
        const std::optional<Try> t = oneTry(memory);
        if (!t) {
            std::printf("try %d: the child or the reading failed\n", attempt + 1);
            continue;
        }
        std::printf("try %d: used rose by %.3f GiB, the child held %.3f GiB resident\n", attempt + 1,
                    t->riseGiB, t->childGiB);
        passed = t->riseGiB > 0.75 && t->riseGiB < 1.35;
    }
    std::printf("memory check: %s\n", passed ? "pass" : "fail");
    return passed ? 0 : 1;
}
