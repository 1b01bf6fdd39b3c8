// One tick of the network collector on this machine's interfaces, beside the least any tick
// must cost: reading and parsing /proc/net/dev once. Prints both and, last, the ratio of the
// two.

#include "BenchReporter.h"
#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "NetworkStats.h"
#include "ProcessorStats.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace OXT_NS;

namespace {

void Floor(benchmark::State& state) {
    QByteArray text;
    std::vector<InterfaceCounters> counters;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readProcFile("net/dev", text));
        benchmark::DoNotOptimize(parseNetDev(text, counters));
    }
}
BENCHMARK(Floor);

void Tick(benchmark::State& state) {
    NetworkStatCollector collector;
    collector.setup();
    for (auto _ : state) {
        collector.updateStats();
        if (!collector.items().empty())
            benchmark::DoNotOptimize(collector.items().front()->sampleAtIndex(0, HistoryStorageLive));
    }
}
BENCHMARK(Tick);

} // namespace

int main(int argc, char** argv) {
    // The machine's layer watches rtnetlink and the system bus, which want an application.
    QCoreApplication app(argc, argv);
    bench::Timings timings = bench::runBenchmarks(argc, argv);
    const double tick = timings["Tick"];
    const double floor = timings["Floor"];
    std::printf("tick: %.0f ns\n", tick);
    std::printf("floor (read and parse /proc/net/dev): %.0f ns\n", floor);
    std::printf("tick/floor ratio: %.2f\n", floor > 0 ? tick / floor : 0.0);
    return 0;
}
