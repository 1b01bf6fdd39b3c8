/*
 * Captures the traffic of each live network interface and credits its bytes to processes. Every
 * PacketStatCollectorItem runs a pcap loop on its own thread, which parses frames and pushes
 * records into a ring; the collector empties the rings on the main thread. process() then looks up
 * the owner of each connection once, sums further packets in a small cache and hands the sums
 * over. updateCollectors keeps the set of captures in step with the network services, at each
 * setup change and whenever a loop is found to have ended. An item's thread must be joined before
 * its handle is closed or its ring destroyed.
 */
#include "PacketStatCollector.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "DLog.h"
#include "NotificationCenter.h"
#include "ProcessStatCollector.h"

#include <pcap/pcap.h>

#include <QSet>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace OXT_NS {

namespace {

// The service states that carry traffic: always on, or a connected dial-up or VPN service.
constexpr qint32 kAlwaysOn = -1;
constexpr qint32 kConnected = 8;

// The code tells the stage that failed: -1 for asking the interface's addresses, -2 for opening
// the capture, -3 for a link type without a handler.
void logStartFailure(const QString& name, int code) {
    DLog(QStringLiteral("Unable to start listening on interface %1 %2").arg(name).arg(code));
}

// Interfaces whose live capture failed to start since it last started (main thread only): a
// daemon that is not root fails on every interface at every change and tick, and says so once.
QSet<QString>& failedInterfaces() {
    static QSet<QString> names;
    return names;
}

// Logs a live capture's failure to start, the first time only.
bool firstFailure(const QString& name) {
    if (failedInterfaces().contains(name))
        return false;
    failedInterfaces().insert(name);
    return true;
}

// Whether an interface name fits the kernel's request record.
bool fitsInterfaceRequest(const QByteArray& name) {
    // The name must be shorter than IFNAMSIZ so that a terminating zero remains after it in the
    // zeroed request. An embedded zero would silently select a different, shorter name.
    return !name.isEmpty() && name.size() < IFNAMSIZ && !name.contains('\0') && !name.contains('/');
}

} // namespace

// Returns -1 when the name does not fit or no socket can be had, otherwise a bit mask: 1 for the
// hardware address, 2 for the IP address, 3 for both. A result of 0 is no failure to the caller;
// the capture starts and its direction tests have less to go by.
int get_addrs_ioctl(const QString& interface, InterfaceAddresses& addresses) {
    const QByteArray name = interface.toLocal8Bit();
    std::fprintf(stderr, "interface: %s\n", name.constData());
    addresses = {};
    if (!fitsInterfaceRequest(name))
        return -1;
    // Nothing is sent on this socket; it only carries the two interface requests to the kernel.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("socket");
        return -1;
    }
    int known = 0;
    ifreq request{};
    std::memcpy(request.ifr_name, name.constData(), static_cast<size_t>(name.size()));
    if (::ioctl(fd, SIOCGIFHWADDR, &request) != 0) {
        std::fprintf(stderr, "Error getting hardware address for interface: %s\n", name.constData());
    } else if (request.ifr_hwaddr.sa_family == ARPHRD_ETHER ||
               request.ifr_hwaddr.sa_family == ARPHRD_IEEE802 ||
               request.ifr_hwaddr.sa_family == ARPHRD_IEEE802_TR) {
        // Only these links have the 6-byte address the handlers compare; a tunnel has none.
        std::memcpy(addresses.hardwareAddress.data(), request.ifr_hwaddr.sa_data,
                    addresses.hardwareAddress.size());
        addresses.hardwareKnown = true;
        known |= 1;
    }
    // The address fields share storage in the request, so the first answer is cleared and the name
    // set again before the second question.
    request = {};
    std::memcpy(request.ifr_name, name.constData(), static_cast<size_t>(name.size()));
    request.ifr_addr.sa_family = AF_INET;
    if (::ioctl(fd, SIOCGIFADDR, &request) != 0) {
        std::fprintf(stderr, "Unable to get IP address for interface: %s\n", name.constData());
        std::perror("ioctl(SIOCGIFADDR)");
    } else {
        sockaddr_in address;
        std::memcpy(&address, &request.ifr_addr, sizeof address);
        // Turned into host order because parseIPv4 compares it with addresses that word32 has read
        // into host order.
        addresses.ipAddress = ntohl(address.sin_addr.s_addr);
        addresses.ipKnown = true;
        known |= 2;
    }
    ::close(fd);
    return known;
}

// ---- PacketStatCollectorItem ------------------------------------------------------------------

PacketStatCollectorItem::PacketStatCollectorItem() = default;

// The thread uses this object's ring, counters and context, and destroying a std::thread that is
// still joinable ends the whole process.
PacketStatCollectorItem::~PacketStatCollectorItem() {
    stop();
}

// Returns 0 once the thread runs and -1 for every failure. A repeated failure to get the addresses
// or open the interface is logged only the first time.
int PacketStatCollectorItem::startCaputureWithInterface(const QString& bsd) {
    InterfaceAddresses addresses;
    if (get_addrs_ioctl(bsd, addresses) < 0) {
        if (firstFailure(bsd))
            logStartFailure(bsd, -1);
        return -1;
    }
    char error[PCAP_ERRBUF_SIZE] = {};
    // Not promiscuous, and only the first kSnapshotLength bytes of a frame are kept. The byte
    // counts do not suffer from the cut, as they come from the IP header's length field.
    pcap_t* handle = pcap_open_live(bsd.toLocal8Bit().constData(), kSnapshotLength, 0, kReadTimeoutMs, error);
    if (!handle) {
        if (firstFailure(bsd)) {
            std::fprintf(stderr, "%s\n", error);
            logStartFailure(bsd, -2);
        }
        return -1;
    }
    const int started = startLoop(handle, bsd, addresses);
    // Forgetting the name after a success lets a later failure on this interface be logged again.
    if (started == 0)
        failedInterfaces().remove(bsd);
    return started;
}

// A savefile does not say which interface it came from, so the caller supplies the addresses used
// to tell the direction.
int PacketStatCollectorItem::startCaputureWithSavefile(const QString& path,
                                                       const InterfaceAddresses& addresses) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_open_offline(path.toLocal8Bit().constData(), error);
    if (!handle) {
        std::fprintf(stderr, "%s\n", error);
        logStartFailure(path, -2);
        return -1;
    }
    return startLoop(handle, path, addresses);
}

// Takes over the handle: it is closed here when no handler fits, and otherwise by stop().
int PacketStatCollectorItem::startLoop(pcap_t* handle, const QString& name,
                                       const InterfaceAddresses& addresses) {
    const auto handler = handlerForLinkType(pcap_datalink(handle));
    if (!handler) {
        pcap_close(handle);
        logStartFailure(name, -3);
        return -1;
    }
    pd = handle;
    packet_handler = *handler;
    if_hw_addr = addresses.hardwareAddress;
    if_ip_addr = addresses.ipAddress;
    // All that the thread reads is set before the thread is created. _looping in particular must
    // be true beforehand: a short savefile may end at once, and setting it later would overwrite
    // the false stored by runLoop.
    _context = {handle, this, addresses};
    _started = true;
    _looping.store(true, std::memory_order_release);
    thread = std::thread([this] { runLoop(); });
    return 0;
}

void PacketStatCollectorItem::runLoop() {
    // A live capture reads what the kernel dropped after each batch, on this thread, which is
    // the only one using the handle; a savefile's loop ends at its end.
    const bool live = pcap_file(_context.pd) == nullptr;
    // pcap takes a plain function, so the lambda captures nothing and reaches the item through the
    // user pointer. It passes caplen, the bytes actually present, and not the frame's length on
    // the wire.
    const auto frame = [](u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
        auto* context = reinterpret_cast<CaptureContext*>(user);
        context->item->handleFrame(bytes, header->caplen);
    };
    while (!_stopping.load(std::memory_order_acquire)) {
        // On a live capture 0 means that the read timeout passed without a packet, and the loop
        // goes round to look at _stopping again. On a savefile it means the end.
        const int n = pcap_dispatch(_context.pd, -1, frame, reinterpret_cast<u_char*>(&_context));
        if (n < 0 || (n == 0 && !live))
            break; // the interface went away, the loop was broken, or the file is over
        if (live) {
            pcap_stat stats{};
            if (pcap_stats(_context.pd, &stats) == 0)
                _dropped.store(stats.ps_drop, std::memory_order_relaxed);
        }
    }
    _looping.store(false, std::memory_order_release);
    DLog(QStringLiteral("loop done"));
}

// Runs on the capture thread for each frame. A packet that finds the ring full is added to the
// per-connection sums instead, and is lost only when these refuse it too. The lock is taken on
// that path alone, so the usual push never waits. Overflowed includes lost: 10 overflowed with 3
// lost means that 7 were kept in the sums.
void PacketStatCollectorItem::handleFrame(const quint8* frame, size_t captured) {
    CapturedPacket packet;
    switch (parseFrame(packet_handler, _context.addresses, frame, captured, packet)) {
    case FrameResult::Packet:
        if (_ring.push(packet)) {
            _packets.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        _overflowed.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard lock(_summedLock);
            if (_summed.add(packet))
                break;
        }
        _lost.fetch_add(1, std::memory_order_relaxed);
        break;
    case FrameResult::Ignored:
        _ignored.fetch_add(1, std::memory_order_relaxed);
        break;
    case FrameResult::Unparsed:
        _unparsed.fetch_add(1, std::memory_order_relaxed);
        break;
    }
}

// Does nothing when no capture was started or it has already been stopped, so the destructor may
// follow an explicit call.
void PacketStatCollectorItem::stop() {
    if (!pd)
        return;
    _stopping.store(true, std::memory_order_release);
    // The flag ends the loop between two dispatches, and breakloop interrupts one that is under
    // way. The handle may be closed only after the join, because the thread uses it until it
    // leaves runLoop.
    pcap_breakloop(pd);
    if (thread.joinable())
        thread.join();
    pcap_close(pd);
    pd = nullptr;
}

// Each counter is read on its own while the capture may go on, so the figures need not belong to
// exactly the same moment.
CaptureCounts PacketStatCollectorItem::counts() const {
    return {_packets.load(std::memory_order_relaxed),  _ignored.load(std::memory_order_relaxed),
            _unparsed.load(std::memory_order_relaxed), _overflowed.load(std::memory_order_relaxed),
            _lost.load(std::memory_order_relaxed),     _dropped.load(std::memory_order_relaxed)};
}

// ---- PacketStatCollector ----------------------------------------------------------------------

void ConnectionRecordList::freeAll() {
    for (auto& record : records) {
        record.state = 1;
        record.sent = 0;
        record.received = 0;
    }
    used = 0;
}

PacketStatCollector::CaptureOpener PacketStatCollector::liveCaptures() {
    return [](const QString& bsd) -> std::unique_ptr<PacketStatCollectorItem> {
        auto capture = std::make_unique<PacketStatCollectorItem>();
        // updateCollectors skips an empty result and stores nothing, so its next call tries the
        // interface again.
        if (capture->startCaputureWithInterface(bsd) != 0)
            return nullptr;
        return capture;
    };
}

PacketStatCollector::PacketStatCollector(CaptureOpener opener, NetworkStatCollector* network)
    : _opener(std::move(opener)), _network(network) {}

PacketStatCollector::~PacketStatCollector() {
    // Every capture thread has left its loop before the rings go.
    _collectors.clear();
}

// A further call adds no second observer; it only brings the captures up to date.
void PacketStatCollector::startCaputure() {
    if (!_network)
        _network = NetworkStatCollector::sharedNetworkCollector();
    if (!_observing) {
        _observing = true;
        NotificationCenter::defaultCenter()->addObserver(
            &_observer, QStringLiteral("NETWORK_SETUP_CHANGED"), nullptr,
            [this](const Notification&) { networkSetupChanged(); });
    }
    updateCollectors();
}

// Clears the mark on every capture, sets it again for those whose service is still live, opens
// what is new, and at the end removes whatever stayed unmarked.
void PacketStatCollector::updateCollectors() {
    if (!_network)
        return;
    for (auto& [name, capture] : _collectors)
        capture->exists = false;
    for (const auto& service : _network->items()) {
        // A service that went away keeps its item and its last interface name; it is not live.
        if (service->temporary() || !service->exists || service->bsd.isEmpty())
            continue;
        const auto found = _collectors.find(service->bsd);
        if (found != _collectors.end()) {
            // One whose loop ended lost its interface, even when one of that name is back.
            if (!found->second->ended()) {
                found->second->exists = true;
                continue;
            }
            // The ended capture is dropped and control falls through, so a fresh one can be opened
            // under the same name in this pass.
            _collectors.erase(found);
        }
        // Asked only before opening a capture; one that is already running is kept without regard
        // to the connection status.
        if (service->connectionstatus != kAlwaysOn && service->connectionstatus != kConnected)
            continue;
        std::unique_ptr<PacketStatCollectorItem> capture = _opener(service->bsd);
        if (!capture)
            continue;
        capture->exists = true;
        _collectors.emplace(service->bsd, std::move(capture));
    }
    // Erasing an item runs its destructor, which stops and joins its thread, so this can wait for
    // a capture to leave its loop.
    std::erase_if(_collectors, [](const auto& entry) { return !entry.second->exists; });
}

// A capture already held under the name is replaced, and so stopped. One whose name belongs to no
// live service lasts only until updateCollectors next removes the unmarked ones.
void PacketStatCollector::addCollector(const QString& name,
                                       std::unique_ptr<PacketStatCollectorItem> capture) {
    capture->exists = true;
    _collectors.insert_or_assign(name, std::move(capture));
}

// Growing the list may move all its records, so the returned reference holds only until the next
// append.
mainconnectionstorage& PacketStatCollector::appendRecord() {
    if (_pstorage.used == _pstorage.capacity())
        _pstorage.records.resize(_pstorage.records.size() + kListStep);
    mainconnectionstorage& record = _pstorage.records[static_cast<size_t>(_pstorage.used++)];
    record.state = 0;
    return record;
}

void PacketStatCollector::appendPacket(const CapturedPacket& packet) {
    mainconnectionstorage& record = appendRecord();
    record.outgoing = packet.outgoing ? 1 : 0;
    record.bytes = packet.bytes;
    record.remoteAddress = packet.remoteAddress;
    record.localAddress = packet.localAddress;
    record.remotePort = packet.remotePort;
    record.localPort = packet.localPort;
}

// process() treats the record like a single packet: three packets of 1500 bytes that found no room
// arrive here as one record of 4500.
void PacketStatCollector::appendSum(const ConnectionBytes& sum) {
    // One record for all of a connection's packets the ring had no room for.
    mainconnectionstorage& record = appendRecord();
    record.outgoing = sum.outgoing ? 1 : 0;
    record.bytes = static_cast<double>(sum.bytes);
    record.remoteAddress = sum.remoteAddress;
    record.localAddress = sum.localAddress;
    record.remotePort = sum.remotePort;
    record.localPort = sum.localPort;
}

// Gives the waiting packets and overflow sums of each capture to the two callbacks, then looks at
// its losses and whether it has ended.
template <typename F, typename G> void PacketStatCollector::drainCaptures(F&& take, G&& takeSum) {
    bool ended = false;
    for (auto& [name, capture] : _collectors) {
        capture->drain(take, takeSum);
        const CaptureCounts counts = capture->counts();
        // One line is logged for the first loss on any interface, not one for each interface or
        // tick.
        if (!_lossLogged && (counts.lost > 0 || counts.dropped > 0)) {
            _lossLogged = true;
            DLog(
                QStringLiteral("Not every packet on %1 was counted (%2 beyond the capture's room, %3 dropped "
                               "by the kernel): the processes' received bytes are lower bounds")
                    .arg(name)
                    .arg(counts.lost)
                    .arg(counts.dropped));
        }
        ended = ended || capture->ended();
    }
    // Left until after the loop, because updateCollectors erases entries from the map being
    // walked.
    if (ended)
        updateCollectors();
}

// The direction is not compared, so both directions of a connection share one entry and differ
// only in the sum they add to.
mainconnectionstorage* PacketStatCollector::cachedConnection(const mainconnectionstorage& packet) {
    // All four values: the same two ports can be two connections of two processes on two
    // local addresses or to two remote hosts.
    for (int i = 0; i < _pidcache.used; ++i) {
        mainconnectionstorage& cached = _pidcache.records[static_cast<size_t>(i)];
        if (cached.localPort == packet.localPort && cached.remotePort == packet.remotePort &&
            cached.localAddress == packet.localAddress && cached.remoteAddress == packet.remoteAddress)
            return &cached;
    }
    return nullptr;
}

// The first packet of a connection goes to processPacket, which finds the process; later ones only
// add to the cached sums, handed over at the end. Received packets of 100, 200 and 300 bytes make
// one search credited with 100 and one cache entry of 500. The bandwidth is cleared first, so the
// figures cover only what was drained in this call.
void PacketStatCollector::process(ProcessStatCollector& processes) {
    processes.clearBandwidth();
    drainCaptures([this](const CapturedPacket& packet) { appendPacket(packet); },
                  [this](const ConnectionBytes& sum) { appendSum(sum); });

    const int packets = _pstorage.used;
    // Empties the list for the next round while the records stay readable; nothing is appended
    // during the loop below.
    _pstorage.used = 0;
    for (int i = 0; i < packets; ++i) {
        mainconnectionstorage& packet = _pstorage.records[static_cast<size_t>(i)];
        packet.state = 1;
        if (mainconnectionstorage* cached = cachedConnection(packet)) {
            (packet.outgoing ? cached->sent : cached->received) += packet.bytes;
            continue;
        }
        quint64 startTime = 0;
        const int pid =
            processes.processPacket({packet.outgoing != 0, packet.remoteAddress, packet.localAddress,
                                     packet.remotePort, packet.localPort, packet.bytes},
                                    &startTime);
        if (_pidcache.used == _pidcache.capacity())
            continue; // the cache is full: this connection is searched for every packet
        mainconnectionstorage& cached = _pidcache.records[static_cast<size_t>(_pidcache.used++)];
        cached.state = 0;
        cached.pid = pid;
        cached.startTime = startTime;
        cached.remoteAddress = packet.remoteAddress;
        cached.localAddress = packet.localAddress;
        cached.remotePort = packet.remotePort;
        cached.localPort = packet.localPort;
        // Starts at zero, since this packet's bytes have already gone to processPacket and would
        // otherwise count twice.
        cached.sent = 0;
        cached.received = 0;
    }

    const int cachedCount = _pidcache.used;
    // The cache lasts for one call only, so the next call looks up each connection's process anew.
    _pidcache.used = 0;
    for (int i = 0; i < cachedCount; ++i) {
        mainconnectionstorage& cached = _pidcache.records[static_cast<size_t>(i)];
        processes.processCachePacket({cached.pid, cached.sent, cached.received, cached.startTime});
        cached.state = 1;
        cached.sent = 0;
        cached.received = 0;
    }
}

// Throws away what the captures have gathered, so that old traffic does not show up in the next
// process(). Draining through empty callbacks also frees the rings' room and still replaces
// captures that have ended.
void PacketStatCollector::clear() {
    drainCaptures([](const CapturedPacket&) {}, [](const ConnectionBytes&) {});
    _pstorage.freeAll();
    _pidcache.freeAll();
}

} // namespace OXT_NS
