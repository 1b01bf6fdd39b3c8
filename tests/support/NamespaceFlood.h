#pragma once

// A flood of small UDP packets over a veth pair between two network namespaces, counted by the
// daemon's capture: shared by the packet capture's test and its benchmark. The near end is the
// calling process, in a network namespace it made itself; the far end is a child in another;
// both go with their processes, and no packet leaves them.

#include "PacketStatCollector.h"
#include "ProcessStatCollector.h"

#include "support/FixtureProcessTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <pcap/pcap.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace OXT_NS::test {

inline constexpr int kNoNamespaces = 77;
inline constexpr int kNoCapture = 78;

inline constexpr const char* kFloodNearName = "oxtf0";
inline constexpr const char* kFloodFarName = "oxtf1";
inline constexpr const char* kFloodNearAddress = "10.79.0.1";
inline constexpr const char* kFloodFarAddress = "10.79.0.2";
inline constexpr quint16 kFloodNearPort = 9000;
inline constexpr quint16 kFloodFarPort = 9001;
inline constexpr int kFloodPayload = 18; // IPv4 packets of 46 bytes
inline constexpr int kEthernetHeader = 14;

inline bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// IPv6 off in this process's namespace: no neighbour discovery among the packets counted.
inline void disableIPv6() {
    for (const char* path :
         {"/proc/sys/net/ipv6/conf/default/disable_ipv6", "/proc/sys/net/ipv6/conf/all/disable_ipv6"}) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("1");
    }
}

// Waits for a line starting with `text` on the process's standard output; false once the
// process has ended without it.
inline bool waitForProcessLine(QProcess& process, const QByteArray& text, int timeoutMs,
                               QByteArray* line = nullptr) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        while (process.canReadLine()) {
            const QByteArray read = process.readLine();
            if (read.startsWith(text)) {
                if (line)
                    *line = read.trimmed();
                return true;
            }
        }
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
    return false;
}

inline sockaddr_in socketAddress(const char* address, quint16 port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &out.sin_addr);
    return out;
}

// The near end's namespace, made by the calling process (network and mount, /sys of its own):
// 0, kNoNamespaces or kNoCapture.
inline int enterNearNamespace() {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return kNoNamespaces;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return kNoNamespaces;
    disableIPv6();
    if (!runTool("ip", {"link", "set", "lo", "up"}))
        return kNoNamespaces;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* probe = pcap_open_live("lo", 72, 0, 100, error);
    if (!probe)
        return kNoCapture;
    pcap_close(probe);
    return 0;
}

// The far end's main, in a child process: makes its namespace and says "unshared"; on "go"
// (its end of the pair is in) sets it up and says "ready"; then, for each line "flood RATE
// SECONDS", sends RATE packets a second for SECONDS and says "flooded PACKETS MILLISECONDS".
inline int floodSenderMain() {
    if (::unshare(CLONE_NEWNET) != 0)
        return kNoNamespaces;
    std::printf("unshared\n");
    std::fflush(stdout);
    char line[128];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    disableIPv6();
    if (!runTool("ip", {"link", "set", "lo", "up"}) ||
        !runTool("ip", {"address", "add", QString(kFloodFarAddress) + "/24", "dev", kFloodFarName}) ||
        !runTool("ip", {"link", "set", kFloodFarName, "up"}))
        return 1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in self = socketAddress(kFloodFarAddress, kFloodFarPort);
    const sockaddr_in peer = socketAddress(kFloodNearAddress, kFloodNearPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    char payload[kFloodPayload] = {};
    constexpr int kBatch = 1024;
    static iovec vectors[kBatch];
    static mmsghdr messages[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        vectors[i] = {payload, sizeof payload};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    while (std::fgets(line, sizeof line, stdin)) {
        int rate = 0, seconds = 0;
        if (std::sscanf(line, "flood %d %d", &rate, &seconds) != 2 || rate <= 0 || seconds <= 0)
            continue;
        // What is due is sent each millisecond; a sender more than 10 ms behind gives up on
        // the rest rather than catching up in one burst.
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        auto next = start;
        quint64 sent = 0;
        quint64 forgone = 0; // packets a sender far behind gave up on
        const quint64 slack = static_cast<quint64>(std::max(rate / 100, 1)); // 10 ms of packets
        for (auto now = start; now < end; now = Clock::now()) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
            quint64 due = static_cast<quint64>(elapsed) * static_cast<quint64>(rate) / 1'000'000 - forgone;
            if (due > sent + slack) {
                forgone += due - sent - slack;
                due = sent + slack;
            }
            while (sent < due) {
                const int n =
                    ::sendmmsg(fd, messages, static_cast<unsigned>(std::min<quint64>(due - sent, kBatch)), 0);
                if (n <= 0)
                    break;
                sent += static_cast<quint64>(n);
            }
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        std::printf("flooded %llu %lld\n", static_cast<unsigned long long>(sent), static_cast<long long>(ms));
        std::fflush(stdout);
    }
    return 0;
}

// The pair, its far end moved into the namespace of `farPid`, the near end up.
inline bool makeFloodPair(qint64 farPid) {
    return runTool("ip", {"link", "add", kFloodNearName, "type", "veth", "peer", "name", kFloodFarName,
                          "netns", QString::number(farPid)}) &&
           runTool("ip", {"address", "add", QString(kFloodNearAddress) + "/24", "dev", kFloodNearName}) &&
           runTool("ip", {"link", "set", kFloodNearName, "up"});
}

// /proc/net/dev's received bytes and packets of an interface of this namespace.
inline std::optional<std::pair<quint64, quint64>> receivedCounters(const QByteArray& interface) {
    QFile file(QStringLiteral("/proc/net/dev"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.first(colon).trimmed() != interface)
            continue;
        const QList<QByteArray> fields = line.sliced(colon + 1).simplified().split(' ');
        if (fields.size() < 2)
            return std::nullopt;
        return std::make_pair(fields[0].toULongLong(), fields[1].toULongLong());
    }
    return std::nullopt;
}

struct FloodFigures {
    double credited = 0; // the flooded process's received bytes, summed over the ticks
    double expected = 0; // the IPv4 bytes /proc/net/dev counted: its bytes less the link headers
    quint64 sent = 0;    // packets the far end sent
    quint64 received = 0;
    double seconds = 0;
    CaptureCounts counts;

    bool lowerBound() const { return counts.lost > 0 || counts.dropped > 0; }
    double rate() const { return seconds > 0 ? double(received) / seconds : 0; }
    double error() const { return expected > 0 ? (credited - expected) / expected : 0; }
};

// Floods the near end at `rate` packets a second for `seconds` while its live capture is
// accounted tick by tick against a process owning the receiving socket. Nothing when the
// capture cannot start or the far end stops answering.
inline std::optional<FloodFigures> measureFlood(QProcess& sender, int rate, int seconds) {
    // A socket of the near end's, so that the flood is not answered with port-unreachables.
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in self = socketAddress(kFloodNearAddress, kFloodNearPort);
    ::bind(receiver, reinterpret_cast<const sockaddr*>(&self), sizeof self);

    constexpr int kFlooded = 4242;
    auto table = std::make_unique<FixtureProcessTable>();
    table->table.push_back({1, ntohl(socketAddress(kFloodNearAddress, 0).sin_addr.s_addr), kFloodNearPort,
                            ntohl(socketAddress(kFloodFarAddress, 0).sin_addr.s_addr), kFloodFarPort});
    table->processes[kFlooded] = {"flooded", 0, 0, {}, {1}, 1};
    ProcessStatCollector processes(std::move(table), [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    });
    PacketStatCollector packets([](const QString&) { return nullptr; });
    auto capture = std::make_unique<PacketStatCollectorItem>();
    if (capture->startCaputureWithInterface(QString::fromLatin1(kFloodNearName)) != 0) {
        ::close(receiver);
        return std::nullopt;
    }
    const PacketStatCollectorItem* live = capture.get();
    packets.addCollector(QString::fromLatin1(kFloodNearName), std::move(capture));

    FloodFigures figures;
    auto tick = [&] {
        processes.update();
        packets.process(processes);
        for (const auto& item : processes.items())
            if (item.pid == kFlooded)
                figures.credited += item.rx;
    };
    tick();
    figures.credited = 0;
    const auto before = receivedCounters(kFloodNearName);
    sender.write(QStringLiteral("flood %1 %2\n").arg(rate).arg(seconds).toLatin1());
    QByteArray done;
    auto next = std::chrono::steady_clock::now();
    bool flooded = false;
    for (int ticks = 0; ticks < seconds + 60 && !flooded; ++ticks) {
        next += std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < next && !flooded) {
            flooded = waitForProcessLine(sender, "flooded", 50, &done);
            if (!flooded && sender.state() == QProcess::NotRunning)
                break;
        }
        std::this_thread::sleep_until(next);
        tick();
    }
    // What was still in the rings is drained by the next ticks.
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        tick();
    }
    const auto after = receivedCounters(kFloodNearName);
    ::close(receiver);
    if (!flooded || !before || !after)
        return std::nullopt;
    const QList<QByteArray> words = done.split(' ');
    figures.sent = words.value(1).toULongLong();
    figures.seconds = words.value(2).toDouble() / 1000;
    figures.received = after->second - before->second;
    figures.expected =
        double(after->first - before->first) - double(kEthernetHeader) * double(figures.received);
    figures.counts = live->counts();
    return figures;
}

} // namespace OXT_NS::test
