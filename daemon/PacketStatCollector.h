#pragma once

// Per-process packet accounting. One capture per live network interface (libpcap, headers
// only) runs on a thread of its own and writes one small record per IPv4 packet into a fixed
// ring of its capture; every tick the main thread drains the rings and either attributes the
// packets to the processes owning their sockets (`process`) or drops them (`clear`). Nothing
// is locked: the rings are the only thing the two sides share.
//
// Which interfaces: the services of the daemon's network collector that have an interface and
// are always on or connected; the set follows the collector's "NETWORK_SETUP_CHANGED".

#include "ConnectionTotals.h"
#include "OXTNamespace.h"
#include "PacketParser.h"
#include "PacketRing.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct pcap;
using pcap_t = struct pcap;

namespace OXT_NS {

class NetworkStatCollector;
class PacketStatCollectorItem;
class ProcessStatCollector;

// What a capture thread reads: its handle, its capture and what is known of the interface.
struct CaptureContext {
    pcap_t* pd = nullptr;
    PacketStatCollectorItem* item = nullptr;
    InterfaceAddresses addresses;
};

// Frames a capture has seen, by what became of them. Written by the capture thread.
struct CaptureCounts {
    quint64 packets = 0;    // handed over
    quint64 ignored = 0;    // not IPv4, or nothing local to credit
    quint64 unparsed = 0;   // cut short, malformed or a later fragment
    quint64 overflowed = 0; // beyond the ring: it was full before the tick drained it
    quint64 lost = 0;       // of those, not summed either: the connection table was full too
    quint64 dropped = 0;    // dropped by the kernel before the capture could read them
};

// The interface's link-level and IPv4 addresses, as the capture start reads them: -1 when no
// socket can be had, else bit 0 for a known link-level address and bit 1 for a known IPv4
// address. Writes what fails on standard error.
int get_addrs_ioctl(const QString& interface, InterfaceAddresses& addresses);

// One capture.
class PacketStatCollectorItem {
public:
    // Enough for a busy second of several thousand packets; more in one tick are summed per
    // connection, never stored one by one.
    static constexpr size_t kRingCapacity = 16384;
    // Connections whose packets beyond the ring are summed in one tick.
    static constexpr size_t kSummedConnections = 1024;
    // Headers only: link layer, IPv4 header and ports.
    static constexpr int kSnapshotLength = 72;
    static constexpr int kReadTimeoutMs = 1000;

    PacketStatCollectorItem();
    ~PacketStatCollectorItem(); // stops the capture
    PacketStatCollectorItem(const PacketStatCollectorItem&) = delete;
    PacketStatCollectorItem& operator=(const PacketStatCollectorItem&) = delete;

    // A live capture on the interface: 0, or -1 with the reason logged.
    int startCaputureWithInterface(const QString& bsd);
    // The same capture loop and handlers fed from a savefile (tests, benchmarks); the loop ends
    // at the end of the file.
    int startCaputureWithSavefile(const QString& path, const InterfaceAddresses& addresses);
    // Breaks the capture loop, waits for the thread to leave it and closes the handle.
    void stop();

    // Whether the capture thread is still in its loop.
    bool looping() const { return _looping.load(std::memory_order_acquire); }
    // Whether its loop was started and has ended on its own (not by `stop`).
    bool ended() const { return _started && !looping() && !_stopping.load(std::memory_order_acquire); }
    CaptureCounts counts() const;

    // What the capture thread does with each frame. Capture thread (or a test feeding frames).
    void handleFrame(const quint8* frame, size_t captured);
    // Main thread: hands every packet captured so far to `take`, oldest first, then the sums
    // of what the ring had no room for to `takeSum`.
    template <typename F, typename G> size_t drain(F&& take, G&& takeSum) {
        const size_t drained = _ring.drain(std::forward<F>(take));
        {
            std::lock_guard lock(_summedLock);
            if (_summed.empty())
                return drained;
            std::swap(_summed, _taken);
        }
        _taken.drain(std::forward<G>(takeSum));
        return drained;
    }

    bool exists = false; // still wanted at the last interface update
    std::thread thread;
    pcap_t* pd = nullptr;
    LinkHandler packet_handler = LinkHandler::Raw;
    std::array<quint8, 6> if_hw_addr{};
    quint32 if_ip_addr = 0;

private:
    int startLoop(pcap_t* handle, const QString& name, const InterfaceAddresses& addresses);
    void runLoop();

    CaptureContext _context;
    PacketRing<CapturedPacket> _ring{kRingCapacity};
    std::mutex _summedLock;
    ConnectionTotals _summed{kSummedConnections}; // written by the capture thread, under the lock
    ConnectionTotals _taken{kSummedConnections};  // the main thread's, swapped in at each drain
    bool _started = false;
    std::atomic<bool> _looping{false};
    std::atomic<bool> _stopping{false};
    std::atomic<quint64> _packets{0}, _ignored{0}, _unparsed{0}, _overflowed{0}, _lost{0}, _dropped{0};
};

// One record of the packet list or the per-second connection cache.
struct mainconnectionstorage {
    int state = 1; // 1 free, 0 in use
    int pid = -1;  // cache records: the owning process, -1 when none was found
    int outgoing = 0;
    double bytes = 0;    // packet records
    double sent = 0;     // cache records: this second's bytes of the connection
    double received = 0; // cache records
    quint32 remoteAddress = 0;
    quint32 localAddress = 0;
    int remotePort = 0;
    int localPort = 0;
    quint64 startTime = 0; // cache records: the owning process's start time
};

// Records in use first, then free ones.
struct ConnectionRecordList {
    explicit ConnectionRecordList(size_t capacity) : records(capacity) {}
    int used = 0;
    std::vector<mainconnectionstorage> records;
    int capacity() const { return static_cast<int>(records.size()); }
    void freeAll();
};

class PacketStatCollector {
public:
    // Opens a started capture on an interface, or nothing when it cannot start.
    using CaptureOpener = std::function<std::unique_ptr<PacketStatCollectorItem>(const QString& bsd)>;
    // Live captures on the machine's interfaces.
    static CaptureOpener liveCaptures();

    static constexpr int kListStep = 1000;

    // `network` is the shared network collector when empty.
    explicit PacketStatCollector(CaptureOpener opener = liveCaptures(),
                                 NetworkStatCollector* network = nullptr);
    virtual ~PacketStatCollector();
    PacketStatCollector(const PacketStatCollector&) = delete;
    PacketStatCollector& operator=(const PacketStatCollector&) = delete;

    // Starts the captures and follows the interface changes from now on.
    virtual void startCaputure();
    void networkSetupChanged() { updateCollectors(); }
    void updateCollectors();

    // Attributes the packets captured since the last call to the processes of `processes`.
    virtual void process(ProcessStatCollector& processes);
    // Drops the packets captured since the last call.
    virtual void clear();

    const std::map<QString, std::unique_ptr<PacketStatCollectorItem>>& collectors() const {
        return _collectors;
    }
    // A capture of the caller's (a replay), drained and accounted like the others.
    void addCollector(const QString& name, std::unique_ptr<PacketStatCollectorItem> capture);
    const ConnectionRecordList& pstorage() const { return _pstorage; }
    const ConnectionRecordList& pidcache() const { return _pidcache; }

private:
    void appendPacket(const CapturedPacket& packet);
    void appendSum(const ConnectionBytes& sum);
    mainconnectionstorage& appendRecord();
    mainconnectionstorage* cachedConnection(const mainconnectionstorage& packet);
    // Drains every capture, then logs the first loss and starts again what ended on its own.
    template <typename F, typename G> void drainCaptures(F&& take, G&& takeSum);

    ConnectionRecordList _pidcache{kListStep};
    ConnectionRecordList _pstorage{kListStep};
    std::map<QString, std::unique_ptr<PacketStatCollectorItem>> _collectors;
    CaptureOpener _opener;
    NetworkStatCollector* _network;
    QObject _observer;
    bool _observing = false;
    bool _lossLogged = false;
};

} // namespace OXT_NS
