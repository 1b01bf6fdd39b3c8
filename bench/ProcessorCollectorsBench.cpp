// One tick of the CPU, load-average and uptime collectors together, beside the least any tick
// must cost: reading /proc/stat and /proc/loadavg once into a buffer. Prints both and, last, the
// ratio of the two.

#include "Classes/StatCollectors/CPUStatCollector.h"
#include "Classes/StatCollectors/LoadAverageStatCollector.h"
#include "Classes/StatCollectors/UptimeStatCollector.h"
#include "ProcessorStats.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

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

// Keeps each benchmark's time per iteration as well as printing it.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime() * multiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

private:
    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double tick = reporter.nanoseconds["Tick"];
    const double floor = reporter.nanoseconds["Floor"];
    std::printf("tick: %.0f ns\n", tick);
    std::printf("floor (read /proc/stat and /proc/loadavg): %.0f ns\n", floor);
    std::printf("tick/floor ratio: %.2f\n", floor > 0 ? tick / floor : 0.0);
    return 0;
}
