// The SMC client's reads through the SMC stand-in: one read of 50 keys (each key's information
// already cached, as the sensor collector reads every sixth second) from a key store file and
// from keys synthesised from hwmon files; the emulated-SMC question that every "fp2e" value
// asks; and the emulated model's sensor table, scanned and kept. Prints each and, last, the read
// of 50 keys against its goal.

#include "BenchReporter.h"
#include "SMC.h"
#include "Sensors/SensorSMCController.h"
#include "platforms/PlatformFauxMac.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace OXT_NS;

namespace {

constexpr int kKeys = 50;

QTemporaryDir& machines() {
    static QTemporaryDir dir;
    return dir;
}

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// A machine whose SMC is a key store file of 50 temperatures, and one whose SMC is synthesised
// from a board chip with 10 temperatures and 10 fans (speed, minimum, maximum, name).
void makeMachines() {
    QByteArray store;
    for (int n = 0; n < kKeys; ++n)
        store += QByteArray("T") + char('A' + n / 10) + QByteArray::number(n % 10) + "P sp78 3a40\n";
    writeFile(machines().filePath("store/smc-keys"), store);
    const QString chip = machines().filePath("hwmon/sys/class/hwmon/hwmon0/");
    writeFile(chip + "name", "nct6798\n");
    for (int n = 1; n <= 10; ++n) {
        writeFile(chip + QStringLiteral("temp%1_input").arg(n), "41000\n");
        writeFile(chip + QStringLiteral("fan%1_input").arg(n), "1200\n");
        writeFile(chip + QStringLiteral("fan%1_min").arg(n), "300\n");
        writeFile(chip + QStringLiteral("fan%1_max").arg(n), "2400\n");
    }
}

void useMachine(const char* name) {
    qputenv("OXTAL_SYSROOT", machines().filePath(QLatin1String(name)).toLocal8Bit());
    SensorSMCController::cleanup();
}

void readKeys(benchmark::State& state, const char* machine) {
    useMachine(machine);
    SensorSMCController* smc = SensorSMCController::sharedSMC();
    const QStringList keys = smc->allKeys().mid(0, kKeys);
    if (keys.size() != kKeys) {
        std::fprintf(stderr, "the %s machine has %lld keys, not %d\n", machine, qlonglong(keys.size()),
                     kKeys);
        std::exit(1);
    }
    SMCKeyValue value;
    for (const QString& key : keys)
        smc->dataForKey(key, value); // cached from here on
    for (auto _ : state) {
        for (const QString& key : keys) {
            smc->dataForKey(key, value);
            benchmark::DoNotOptimize(value);
        }
    }
}

void ReadFiftyKeysFromAKeyStore(benchmark::State& state) {
    readKeys(state, "store");
}
BENCHMARK(ReadFiftyKeysFromAKeyStore)->Unit(benchmark::kMicrosecond);

void ReadFiftyKeysFromHwmon(benchmark::State& state) {
    readKeys(state, "hwmon");
}
BENCHMARK(ReadFiftyKeysFromHwmon)->Unit(benchmark::kMicrosecond);

void EmulatedSMCQuestion(benchmark::State& state) {
    useMachine("hwmon");
    for (auto _ : state)
        benchmark::DoNotOptimize(SMCServiceExists("FakeSMC"));
}
BENCHMARK(EmulatedSMCQuestion)->Unit(benchmark::kMicrosecond);

void EmulatedTableScan(benchmark::State& state) {
    useMachine("hwmon");
    SensorSMCController::sharedSMC();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlatformFauxMac::scanSupportedSensors());
}
BENCHMARK(EmulatedTableScan)->Unit(benchmark::kMicrosecond);

void EmulatedTableKept(benchmark::State& state) {
    useMachine("hwmon");
    const PlatformFauxMac model;
    model.supportedSensors();
    for (auto _ : state)
        benchmark::DoNotOptimize(model.supportedSensors());
}
BENCHMARK(EmulatedTableKept)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!machines().isValid())
        return 1;
    makeMachines();

    bench::Timings timings = bench::runBenchmarks(argc, argv);
    SensorSMCController::cleanup();

    std::printf("one read of 50 keys, key store file: %.1f us (goal: 1 ms or less)\n",
                timings["ReadFiftyKeysFromAKeyStore"] / 1e3);
    std::printf("one read of 50 keys, hwmon files: %.1f us (goal: 1 ms or less)\n",
                timings["ReadFiftyKeysFromHwmon"] / 1e3);
    std::printf("emulated-SMC question: %.1f us\n", timings["EmulatedSMCQuestion"] / 1e3);
    std::printf("emulated model's table: scanned %.1f us, kept %.2f us\n", timings["EmulatedTableScan"] / 1e3,
                timings["EmulatedTableKept"] / 1e3);
    return 0;
}
