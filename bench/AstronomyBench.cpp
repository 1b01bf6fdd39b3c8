// What a world-clock row computes for one city and day: sunrise and sunset, civil twilight, solar
// noon, and the moon's rise and set of the day and of the next (for a moonset after midnight).
// Beside it, the moon's current phase and the eight coming phases the dropdown lists. Prints the
// time per city and day in microseconds, last.

#include "BenchReporter.h"
#include "modules/time/MoonData.h"
#include "modules/time/RiseSet.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace OXT_NS;

namespace {

constexpr double kLatitude = 51.5072;
constexpr double kLongitude = -0.1275;

void CityDay(benchmark::State& state) {
    const float day = mjd(21, 6, 2012, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sunEventsForDate(day, 1, kLongitude, kLatitude, kSunriseAltitudeSine));
        benchmark::DoNotOptimize(sunEventsForDate(day, 1, kLongitude, kLatitude, kCivilTwilightAltitudeSine));
        benchmark::DoNotOptimize(sunTransitForDate(day, 1, kLongitude));
        benchmark::DoNotOptimize(moonEventsForDate(day, 1, kLongitude, kLatitude));
        benchmark::DoNotOptimize(moonEventsForDate(day + 1, 1, kLongitude, kLatitude));
    }
}
BENCHMARK(CityDay);

void MoonPhases(benchmark::State& state) {
    const double instant = 1355572800; // 15 December 2012 12:00 UT
    for (auto _ : state) {
        double age = 0, illumination = 0;
        benchmark::DoNotOptimize(currentPhase(age, illumination, instant));
        benchmark::DoNotOptimize(MoonData::sharedMoon().findNextPhases(8, instant));
    }
}
BENCHMARK(MoonPhases);

} // namespace

int main(int argc, char** argv) {
    bench::Timings timings = bench::runBenchmarks(argc, argv);
    std::printf("moon phase and 8 coming phases: %.2f us\n", timings["MoonPhases"] / 1000);
    std::printf("sun, twilight and moon times for one city and day: %.2f us\n", timings["CityDay"] / 1000);
    return 0;
}
