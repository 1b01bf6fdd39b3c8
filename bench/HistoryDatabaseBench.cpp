// The history database of one collector (the CPU collector's "cpu" file) in a temporary home:
// the whole start-up with full tables (602 rows in each of hour, day and week: open and prepare,
// fill gaps, load the last numbers, purge, reload, close), and the writing of one hour sample as
// the main thread does it, beside an empty and a one-row transaction on the same file. Prints
// each and, last, the ratio of the write to the one-row transaction.

#include "BenchReporter.h"
#include "Classes/StatCollectors/CPUStatCollector.h"
#include "Clock.h"
#include "HistoryDatabaseController.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace OXT_NS;

namespace {

constexpr double kNow = 1700000040.0;
constexpr int kRows = 602;
const QString kIdentifier = QStringLiteral("cpu");

HistoryDatabaseController* controller() {
    return HistoryDatabaseController::sharedHistoryDatabaseController();
}

// Full tables whose newest rows are at the current time, so a start-up finds no gap to fill
// and every run of it does the same work.
void fillTables(CPUStatCollector& cpu) {
    cpu.setDbname(kIdentifier);
    const HistoryDatabasePtr db = cpu.database();
    if (!db) {
        std::fprintf(stderr, "cannot open the history database\n");
        std::exit(1);
    }
    const struct {
        QStringList tables;
        double interval;
    } periods[] = {{cpu.hourTable(), 6}, {cpu.dayTable(), 144}, {cpu.weekTable(), 1008}};
    db->transaction([&] {
        for (const auto& period : periods) {
            for (int n = 1; n <= kRows; ++n) {
                const double time = kNow - (kRows - n) * period.interval;
                cpu.insertSample({{"empty", 0},
                                  {"sample", double(n)},
                                  {"time", time},
                                  {"user", 12.5},
                                  {"system", 4.25},
                                  {"nice", 0.5}},
                                 period.tables);
            }
        }
        return true;
    });
    controller()->removeDatabase(kIdentifier);
}

void StartUp(benchmark::State& state) {
    CPUStatCollector cpu;
    fillTables(cpu);
    for (auto _ : state) {
        cpu.prepareHistory(kIdentifier);
        controller()->removeDatabase(kIdentifier);
    }
    if (cpu.idForInterval(HistoryStorageHour) != kRows ||
        cpu.sampleAtIndex(0, HistoryStorageWeek).sampleID != kRows)
        state.SkipWithError("the start-up did not reload the full tables");
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond);

void WriteHourSample(benchmark::State& state) {
    CPUStatCollector cpu;
    fillTables(cpu);
    const QStringList tables = cpu.hourTable();
    const HistoryDatabasePtr db = cpu.database(); // kept open, as while the extra runs
    double number = 1e6;
    for (auto _ : state) {
        number += 1;
        cpu.insertSample({{"empty", 0},
                          {"sample", number},
                          {"time", kNow + number},
                          {"user", 1.0},
                          {"system", 2.0},
                          {"nice", 3.0}},
                         tables);
    }
    const auto written =
        db->query(QStringLiteral("SELECT COUNT(*) AS n FROM hour_cpuhistory WHERE sample > ?"), {1e6});
    if (!written || written->first().value("n").toLongLong() != qint64(number - 1e6))
        state.SkipWithError("not every hour sample was written");
    controller()->removeDatabase(kIdentifier);
}
BENCHMARK(WriteHourSample)->Unit(benchmark::kMicrosecond);

void EmptyTransaction(benchmark::State& state) {
    CPUStatCollector cpu;
    fillTables(cpu);
    const HistoryDatabasePtr db = cpu.database();
    for (auto _ : state)
        benchmark::DoNotOptimize(db->transaction([] { return true; }));
    controller()->removeDatabase(kIdentifier);
}
BENCHMARK(EmptyTransaction)->Unit(benchmark::kMicrosecond);

// The least a durable write costs: a transaction that adds one small row to a table of the
// same file (an empty transaction writes nothing and so never waits for the disk).
void OneRowTransaction(benchmark::State& state) {
    CPUStatCollector cpu;
    fillTables(cpu);
    const HistoryDatabasePtr db = cpu.database();
    db->execute(QStringLiteral("create table if not exists floor_bench (n integer NOT NULL)"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(db->transaction(
            [&] { return db->execute(QStringLiteral("insert into floor_bench (n) values (?)"), {1}); }));
    }
    controller()->removeDatabase(kIdentifier);
}
BENCHMARK(OneRowTransaction)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // A home of its own: nothing of the user's is read or written.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("OXTAL_ROOT", home.path().toLocal8Bit());
    // A clock that stands still, so every start-up sees the same tables.
    Clock::setSharedClock(std::make_unique<ManualClock>(kNow));

    bench::Timings timings = bench::runBenchmarks(argc, argv);
    HistoryDatabaseController::resetSharedHistoryDatabaseController();

    const double startUp = timings["StartUp"];
    const double write = timings["WriteHourSample"];
    const double empty = timings["EmptyTransaction"];
    std::printf("start-up with full tables: %.2f ms (goal: 20 ms or less)\n", startUp / 1e6);
    std::printf("one hour sample written: %.1f us (goal: 200 us or less)\n", write / 1e3);
    std::printf("empty transaction on the same file: %.1f us\n", empty / 1e3);
    std::printf("write/empty transaction ratio: %.2f\n", empty > 0 ? write / empty : 0.0);
    // The floor of any write: a commit that adds one small row.
    const double oneRow = timings["OneRowTransaction"];
    std::printf("one-row transaction on the same file: %.1f us\n", oneRow / 1e3);
    std::printf("write/one-row transaction ratio: %.2f (goal: 2 or less)\n",
                oneRow > 0 ? write / oneRow : 0.0);
    return 0;
}
