// One full update pass of the battery collector over the fixture laptop (a draining battery, a
// UPS and a mouse): the supply folder read once, the smart-battery and power-source views of it,
// and the items updated. Prints the pass and the goal of 0.5 ms or less.

#include "BenchReporter.h"
#include "Classes/StatCollectors/BatteryStatCollector.h"
#include "Clock.h"
#include "PowerSources.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace OXT_NS;

namespace {

void UpdatePass(benchmark::State& state) {
    BatteryStatCollector collector;
    for (auto _ : state) {
        collector.updateStats();
        benchmark::DoNotOptimize(collector.items().size());
    }
}
BENCHMARK(UpdatePass);

void DeviceScan(benchmark::State& state) {
    BatteryStatCollector collector;
    for (auto _ : state) {
        collector.updateBluetooth();
        benchmark::DoNotOptimize(collector.items().size());
    }
}
BENCHMARK(DeviceScan);

} // namespace

int main(int argc, char** argv) {
    Clock::setSharedClock(std::make_unique<ManualClock>(1700000000.0));
    PowerSources::setSharedPowerSources(std::make_unique<FixturePowerSources>(
        QStringLiteral(OXT_FIXTURES_DIR "/machines/laptop/sys/class/power_supply")));
    bench::Timings timings = bench::runBenchmarks(argc, argv);
    PowerSources::setSharedPowerSources(nullptr);
    std::printf("one battery update pass over the fixture laptop: %.3f ms (goal: 0.5 ms or less)\n",
                timings["UpdatePass"] / 1e6);
    std::printf("one device scan: %.3f ms\n", timings["DeviceScan"] / 1e6);
    return 0;
}
