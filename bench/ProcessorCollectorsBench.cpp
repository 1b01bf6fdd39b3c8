// One tick of the CPU, load-average and uptime collectors together, beside the least any tick
// must cost: reading /proc/stat and /proc/loadavg once into a buffer. Prints both and, last, the
// ratio of the two.

#include "BenchReporter.h"
#include "Classes/StatCollectors/CPUStatCollector.h"
#include "Classes/StatCollectors/LoadAverageStatCollector.h"
#include "Classes/StatCollectors/UptimeStatCollector.h"
#include "ProcessorStats.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace OXT_NS;

namespace {

void Floor(benchmark::State& state) {
    QByteArray stat, loadavg;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readProcFile("stat", stat));
        benchmark::DoNotOptimize(readProcFile("loadavg", loadavg));
    }
}
BENCHMARK(Floor);

void Tick(benchmark::State& state) {
    CPUStatCollector cpu;
    cpu.setup();
    LoadStatCollector load;
    UptimeStatCollector uptime;
    for (auto _ : state) {
        cpu.updateStats();
        load.updateStats();
        // The uptime collector reads once, at set-up; counted here as if it read every tick.
        uptime.loadUptime();
        benchmark::DoNotOptimize(cpu.sampleAtIndex(0, HistoryStorageLive));
    }
}
BENCHMARK(Tick);

} // namespace

int main(int argc, char** argv) {
    bench::Timings timings = bench::runBenchmarks(argc, argv);
    const double tick = timings["Tick"];
    const double floor = timings["Floor"];
    std::printf("tick: %.0f ns\n", tick);
    std::printf("floor (read /proc/stat and /proc/loadavg): %.0f ns\n", floor);
    std::printf("tick/floor ratio: %.2f\n", floor > 0 ? tick / floor : 0.0);
    return 0;
}
