// The daemon's packet accounting under load: 1,000,000 packets replayed from a savefile through
// the capture loop and its handlers, accounted tick by tick against a process table of 200
// processes with 800 connections. Prints the resident memory before and after (it must stay
// flat), what the captures counted, and the cost of parsing one frame and of one tick.

#include "BenchReporter.h"
#include "DLog.h"
#include "PacketParser.h"
#include "PacketStatCollector.h"
#include "ProcessStatCollector.h"

#include "support/FixtureProcessTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace OXT_NS;

namespace {

// With kConnectionsPerProcess this gives 800 connections, numbered 0 to 799. That number ties a
// frame to its process: frameOf and fixtureProcesses must derive the same remote address and local
// port from it, or the tick finds no owner for the packet.
constexpr int kProcesses = 200;
constexpr int kConnectionsPerProcess = 4;
constexpr int kFramesPerFile = 10'000;
constexpr int kRounds = 100; // 1,000,000 packets
// Both addresses are plain integers with the first octet in the top byte. put32 turns them into
// network order for the frames, while the process table takes them as they are.
constexpr quint32 kLocal = 0xC0A8010A;
constexpr quint32 kRemoteBase = 0x5DB80000;
const quint8 kOurMAC[6] = {2, 0, 0, 0, 0, 1};

InterfaceAddresses ourInterface() {
    InterfaceAddresses addresses;
    addresses.ipAddress = kLocal;
    addresses.ipKnown = true;
    std::copy(std::begin(kOurMAC), std::end(kOurMAC), addresses.hardwareAddress.begin());
    addresses.hardwareKnown = true;
    return addresses;
}

// Writes big-endian, as network headers need, whatever the machine's own order: 0x0800 becomes the
// bytes 08 00.
void put16(quint8* p, quint16 v) {
    p[0] = static_cast<quint8>(v >> 8);
    p[1] = static_cast<quint8>(v);
}

void put32(quint8* p, quint32 v) {
    put16(p, static_cast<quint16>(v >> 16));
    put16(p + 2, static_cast<quint16>(v));
}

// An incoming TCP frame of connection `n`, headers only, as a live capture would keep it.
std::array<quint8, 54> frameOf(int n) {
    // 54 bytes are 14 of Ethernet, 20 of IPv4 and 20 of TCP. Everything not set below stays zero,
    // including the checksums and the TCP flags.
    std::array<quint8, 54> frame{};
    // The destination comes first in an Ethernet header, so our own address here makes the frame
    // an incoming one. The source differs from it only in the last byte, 2 instead of 1.
    std::copy(std::begin(kOurMAC), std::end(kOurMAC), frame.begin());
    frame[6] = 2;
    frame[11] = 2;
    put16(&frame[12], 0x0800);
    quint8* ip = &frame[14];
    // Version 4 with a header of 5 words, 20 bytes, which is why the TCP ports start at ip + 20.
    ip[0] = 0x45;
    // The header claims 1500 bytes although only 40 of the packet are kept. The credited bytes
    // printed at the end are measured against this figure, not against the captured size.
    put16(ip + 2, 1500);
    ip[8] = 64;
    ip[9] = 6;
    put32(ip + 12, kRemoteBase + static_cast<quint32>(n));
    put32(ip + 16, kLocal);
    put16(ip + 20, 443);
    // Connection 799 gets port 40799, so the sum stays well inside 16 bits.
    put16(ip + 22, static_cast<quint16>(40000 + n));
    return frame;
}

// Builds the table that owns the frames' connections. The counter runs on across processes, so
// connection n belongs to pid n / 4 + 1: connection 7 is pid 2, inode 100007, local port 40007.
std::unique_ptr<ProcessStatCollector> fixtureProcesses() {
    auto table = std::make_unique<test::FixtureProcessTable>();
    int connection = 0;
    for (int pid = 1; pid <= kProcesses; ++pid) {
        test::FixtureProcessTable::Process process{"proc" + QByteArray::number(pid), 0, 1e6, {}, {},
                                                   static_cast<quint64>(pid)};
        for (int i = 0; i < kConnectionsPerProcess; ++i, ++connection) {
            const quint64 inode = 100'000 + static_cast<quint64>(connection);
            table->table.push_back(
                {inode, kLocal, 40000 + connection, kRemoteBase + static_cast<quint32>(connection), 443});
            // The inode is the link between the two lists: the connection row carries it, and the
            // process names it among its sockets.
            process.sockets.push_back(inode);
        }
        table->processes[pid] = process;
    }
    // The clock always returns the same instant, so no time passes between updates of this
    // collector.
    auto processes = std::make_unique<ProcessStatCollector>(std::move(table),
                                                            [] { return qint64(1'700'000'000) * 1'000'000; });
    processes->update();
    return processes;
}

bool writeSavefile(const QString& path) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, PacketStatCollectorItem::kSnapshotLength);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.toLocal8Bit().constData());
    if (!dumper)
        return false;
    for (int i = 0; i < kFramesPerFile; ++i) {
        // 10,000 frames over 800 connections go round 12.5 times: connections 0 to 399 get 13
        // frames each, the rest 12.
        const auto frame = frameOf(i % (kProcesses * kConnectionsPerProcess));
        pcap_pkthdr header{};
        // A thousand frames share each second, so the file spans ten seconds of capture time.
        header.ts.tv_sec = 1'700'000'000 + i / 1000;
        // caplen is what the file stores, 54 bytes; len is the size on the wire, 14 + 1500.
        header.caplen = frame.size();
        header.len = 1514;
        // pcap_dump has the signature of a pcap callback, hence the dumper passed as u_char*.
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return true;
}

// Takes the number from a line such as "VmRSS: 5120 kB", giving 5120, or -1 when the file or the
// line is not there.
long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Totals {
    CaptureCounts counts;
    double received = 0;
};

// One savefile replayed through a capture thread, then accounted in one tick.
void replayOnce(PacketStatCollector& packets, ProcessStatCollector& processes, const QString& savefile,
                Totals& totals) {
    auto capture = std::make_unique<PacketStatCollectorItem>();
    // A replay that does not start adds nothing to the totals, so it shows as a packet count below
    // 1,000,000.
    if (capture->startCaputureWithSavefile(savefile, ourInterface()) != 0)
        return;
    // Taken before the move, since ownership passes to packets while the loop and the counts are
    // still to be read.
    PacketStatCollectorItem* raw = capture.get();
    packets.addCollector(QStringLiteral("replay"), std::move(capture));
    // The whole file must be through the capture thread before process runs; otherwise one tick
    // would account only part of it.
    while (raw->looping())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    packets.process(processes);
    const CaptureCounts counts = raw->counts();
    totals.counts.packets += counts.packets;
    totals.counts.ignored += counts.ignored;
    totals.counts.unparsed += counts.unparsed;
    totals.counts.overflowed += counts.overflowed;
    for (const auto& item : processes.items())
        totals.received += item.rx;
}

void ParseFrame(benchmark::State& state) {
    const auto frame = frameOf(7);
    const InterfaceAddresses interface = ourInterface();
    CapturedPacket packet;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            parseFrame(LinkHandler::Ethernet, interface, frame.data(), frame.size(), packet));
}
BENCHMARK(ParseFrame);

// One tick accounting a second of 10,000 packets over 800 connections.
void Tick(benchmark::State& state) {
    auto processes = fixtureProcesses();
    PacketStatCollector packets([](const QString&) { return nullptr; });
    auto owned = std::make_unique<PacketStatCollectorItem>();
    PacketStatCollectorItem* capture = owned.get();
    // No capture is started here, so the link type is set by hand before frames are fed in.
    capture->packet_handler = LinkHandler::Ethernet;
    packets.addCollector(QStringLiteral("fed"), std::move(owned));
    std::vector<std::array<quint8, 54>> frames;
    for (int i = 0; i < kFramesPerFile; ++i)
        frames.push_back(frameOf(i % (kProcesses * kConnectionsPerProcess)));
    for (auto _ : state) {
        // Feeding the 10,000 frames is kept out of the timing; only process is measured.
        state.PauseTiming();
        for (const auto& frame : frames)
            capture->handleFrame(frame.data(), frame.size());
        state.ResumeTiming();
        packets.process(*processes);
    }
}
BENCHMARK(Tick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::Timings timings = bench::runBenchmarks(argc, argv);

    QTemporaryDir folder;
    const QString savefile = folder.filePath(QStringLiteral("replay.pcap"));
    if (!writeSavefile(savefile)) {
        std::fprintf(stderr, "cannot write the savefile\n");
        return 1;
    }
    // Each replay's end logs "loop done"; the figures are what is printed here.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    // The stream is set back to null before quiet is closed, so the log never holds a closed file.
    setDLogStream(quiet);
    auto processes = fixtureProcesses();
    PacketStatCollector packets([](const QString&) { return nullptr; });
    Totals warmup;
    replayOnce(packets, *processes, savefile, warmup); // the lists reach their working size

    // Read after the benchmarks and the warm-up, so the memory they left resident is not counted
    // as growth.
    const long before = residentKilobytes();
    Totals totals;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRounds; ++round)
        replayOnce(packets, *processes, savefile, totals);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long after = residentKilobytes();
    setDLogStream(nullptr);
    if (quiet)
        std::fclose(quiet);

    std::printf("parse one frame: %.1f ns\n", timings["ParseFrame"]);
    // The timings are in nanoseconds whatever unit a benchmark reports in, hence the division.
    std::printf("tick of %d packets: %.1f us\n", kFramesPerFile, timings["Tick"] / 1e3);
    std::printf("replayed packets: %llu (ignored %llu, unparsed %llu, overflowed %llu)\n",
                static_cast<unsigned long long>(totals.counts.packets),
                static_cast<unsigned long long>(totals.counts.ignored),
                static_cast<unsigned long long>(totals.counts.unparsed),
                static_cast<unsigned long long>(totals.counts.overflowed));
    // The double comes first in the product: 100 rounds make 1,500,000,000 bytes, and 144 rounds
    // would overflow an int.
    std::printf("credited bytes: %.0f of %.0f\n", totals.received, double(kRounds) * kFramesPerFile * 1500);
    // Includes opening the file and the 1 ms polling in replayOnce; one millisecond per round is
    // 100 ns per packet.
    std::printf("replay and accounting: %.0f ns per packet\n",
                totals.counts.packets ? seconds * 1e9 / double(totals.counts.packets) : 0.0);
    std::printf("VmRSS before: %ld kB\n", before);
    std::printf("VmRSS after: %ld kB\n", after);
    std::printf("VmRSS growth: %ld kB\n", after - before);
    return 0;
}
