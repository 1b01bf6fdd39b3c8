// One tick of the drive activity collector on this machine, beside reading and parsing
// /proc/diskstats once (every device's line, which a tick read before it read each drive's own
// stat file) and one drive's stat file. And one rescan of the disk inventory over a fixture
// machine of 32 block devices (the tree, the drive records and the RAID sets). Prints them and,
// last, the ratio of tick to reading /proc/diskstats.

#include "BenchReporter.h"
#include "Classes/StatCollectors/DiskActivityStatCollector.h"
#include "Classes/StatCollectors/DiskInfoStatCollector.h"
#include "Classes/StatCollectors/RaidStatCollector.h"
#include "DiskInfo.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace OXT_NS;

namespace {

void Floor(benchmark::State& state) {
    DiskInfo info;
    std::vector<DiskCounters> counters;
    QByteArray buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(info.readDiskStats(counters, buffer));
}
BENCHMARK(Floor);

void DriveStats(benchmark::State& state) {
    DiskInfo info;
    QByteArray file;
    for (const BlockDevice& disk : info.blockDevices())
        if (file.isEmpty() && disk.isLeafDisk())
            file = info.deviceStatsFile(disk.name);
    DiskCounters counters;
    QByteArray buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(info.readDeviceStats(file, counters, buffer));
}
BENCHMARK(DriveStats);

void Tick(benchmark::State& state) {
    DiskInfo::setSharedDiskInfo(std::make_unique<DiskInfo>());
    DiskInfoStatCollector::sharedDiskInfoCollector()->fetchInfo();
    DiskActivityStatCollector activity;
    activity.diskChange();
    activity.updateStats();
    for (auto _ : state)
        activity.updateStats();
    state.counters["drives"] = double(activity.items().size());
    activity.cleanup();
    DiskInfoStatCollector::cleanupShared();
    RaidStatCollector::cleanupShared();
}
BENCHMARK(Tick);

void Rescan32(benchmark::State& state) {
    DiskInfo::setSharedDiskInfo(std::make_unique<DiskInfo>(QStringLiteral(OXT_DISK_FIXTURES "/many")));
    state.counters["devices"] = double(DiskInfo::sharedDiskInfo()->blockDevices().size());
    for (auto _ : state) {
        // A fresh inventory each time: every device is new to it.
        DiskInfoStatCollector inventory;
        inventory.rescan();
        inventory.fetchInfo();
        benchmark::DoNotOptimize(inventory.disks().size());
        inventory.cleanup();
    }
    RaidStatCollector::cleanupShared();
    DiskInfo::setSharedDiskInfo(nullptr);
}
BENCHMARK(Rescan32)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::Timings timings = bench::runBenchmarks(argc, argv);
    const double tick = timings["Tick"];
    const double floor = timings["Floor"];
    std::printf("inventory rescan of 32 devices: %.3f ms (goal 2 ms)\n", timings["Rescan32"] / 1e6);
    std::printf("tick: %.0f ns\n", tick);
    std::printf("one drive's stat file: %.0f ns\n", timings["DriveStats"]);
    std::printf("floor (read and parse /proc/diskstats): %.0f ns\n", floor);
    std::printf("tick/floor ratio: %.2f\n", floor > 0 ? tick / floor : 0.0);
    return 0;
}
