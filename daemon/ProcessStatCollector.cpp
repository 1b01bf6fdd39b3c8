/*
 * Keeps a list of running processes with their CPU share, memory and network bytes, and ranks it
 * on request. An update reads every listed pid, drops the items not seen, then computes CPU shares
 * and, when connections are watched, matches each process's socket inodes against one reading of
 * the socket table. Packets are credited through those connections, or by pid and start time, and
 * the byte counts grow until clearBandwidth. The ranking calls sort the list in place, so a
 * position in it must not be kept across them.
 */
#include "ProcessStatCollector.h"

#include "DLog.h"

#include "Clock.h"

#include <QSet>
#include <QVariantMap>
#include <cmath>

#include <algorithm>
#include <utility>

namespace OXT_NS {

namespace {

// An empty slot is filled by the next sharedProcesses call. Replacing or resetting the collector
// destroys the old one, and pointers handed out earlier die with it.
std::unique_ptr<ProcessStatCollector>& collectorSlot() {
    static std::unique_ptr<ProcessStatCollector> shared;
    return shared;
}

// Listening, unbound and broadcast sockets carry no traffic of their own.
bool isConnectedAddress(quint32 hostOrderAddress) {
    const quint32 first = hostOrderAddress >> 24;
    return first != 0 && first != 255;
}

QVariantMap processRow(const ProcessStatCollectorItem& item) {
    return {{QStringLiteral("name"), item.name},
            {QStringLiteral("d"), item.rx},
            {QStringLiteral("c"), item.cpu},
            {QStringLiteral("m"), item.memory}};
}

} // namespace

qint64 ProcessStatCollector::sharedWallClock() {
    // Seconds become microseconds, the unit of cpuMicros, so that computeCPU can divide one by the
    // other.
    return std::llround(Clock::sharedClock()->now() * 1e6);
}

ProcessStatCollector* ProcessStatCollector::sharedProcesses() {
    auto& shared = collectorSlot();
    if (!shared)
        shared = std::make_unique<ProcessStatCollector>();
    return shared.get();
}

void ProcessStatCollector::setSharedProcesses(std::unique_ptr<ProcessStatCollector> collector) {
    collectorSlot() = std::move(collector);
}

void ProcessStatCollector::resetSharedProcesses() {
    collectorSlot().reset();
}

ProcessStatCollector::ProcessStatCollector(std::unique_ptr<ProcessTable> table, WallClock clock)
    : _table(std::move(table)), _clock(std::move(clock)) {
    _time = _clock();
    _b_time = _time;
    _p_time = _time;
}

void ProcessStatCollector::update() {
    ++_sequence;
    // Also on the first tick: its CPU times are the base of the second tick's interval, which
    // must not reach back to the creation of the collector.
    _p_time = _time;
    _time = _clock();
    for (auto& item : _items)
        item.exists = false;
    _newProcesses = 0;

    fetchProcesses();

    QHash<quint64, ProcSocketInfo> sockets;
    if (_watchesConnections &&
        std::any_of(_items.begin(), _items.end(), [](const auto& item) { return item.exists; })) {
        for (const ProcSocketInfo& socket : _table->internetSockets())
            sockets.insert(socket.inode, socket);
    }
    // Done before the loop so that no work goes into ended processes. After a failed pid listing
    // no item is marked as seen, and this empties the list.
    std::erase_if(_items, [](const auto& item) { return !item.exists; });
    for (auto& item : _items) {
        computeCPU(item);
        if (_watchesConnections)
            fetchConnections(item, sockets);
    }
    forgetUnusedNames();
}

void ProcessStatCollector::forgetUnusedNames() {
    // Short names come and go with the processes; the cache keeps only those still in use.
    if (_nameCache.isEmpty())
        return;
    QSet<QByteArray> used;
    for (const auto& item : _items)
        if (item.shortName.size() == kShortNameLength)
            used.insert(item.shortName);
    for (auto it = _nameCache.begin(); it != _nameCache.end();)
        it = used.contains(it.key()) ? std::next(it) : _nameCache.erase(it);
}

void ProcessStatCollector::fetchProcesses() {
    const auto pids = _table->processIDs();
    if (!pids) {
        DLog(QStringLiteral("error 1"));
        return;
    }
    // Erasures and sorts have moved the items since the last tick, so the map from pid to position
    // is rebuilt before it is used.
    _index.clear();
    for (size_t i = 0; i < _items.size(); ++i)
        _index.insert(_items[i].pid, i);
    for (const int pid : *pids)
        updateTask(pid);
}

void ProcessStatCollector::updateTask(int pid) {
    const auto info = _table->taskInfo(pid);
    if (!info)
        return; // gone since the listing, or unreadable: not seen this tick

    ProcessStatCollectorItem created;
    created.pid = pid;
    created.startTime = info->startTime;
    ProcessStatCollectorItem* item;
    const auto known = _index.constFind(pid);
    if (known != _index.constEnd() && _items[*known].startTime == info->startTime) {
        item = &_items[*known];
        ++item->sequence;
    } else {
        // A new process, or a new one under the pid of one that ended since the last tick: it
        // inherits none of the old one's bytes, name, CPU times or sockets.
        created.shortName = info->shortName;
        if (known != _index.constEnd()) {
            item = &_items[*known];
            // Emptied first so that the search below does not find the ended item itself. The name
            // has to leave the cache before fullName runs, or the new process could be given the
            // old one's full name.
            const QByteArray endedName = std::exchange(item->shortName, {});
            // Nor the full name the ended process was known by, unless another process shares it.
            if (std::none_of(_items.begin(), _items.end(),
                             [&](const auto& other) { return other.shortName == endedName; }))
                _nameCache.remove(endedName);
            created.name = fullName(pid, info->shortName);
            *item = std::move(created);
        } else {
            created.name = fullName(pid, info->shortName);
            _index.insert(pid, _items.size());
            _items.push_back(std::move(created));
            item = &_items.back();
        }
        ++_newProcesses;
    }

    item->exists = true;
    item->p_seq = item->seq;
    item->seq = _sequence;
    item->memory = info->residentBytes;
    item->p_total_time = item->total_time;
    item->total_time = info->cpuMicros;
    // First sighting: base and previous both become the current total, so CPU time used before now
    // is not charged to this tick.
    if (item->p_seq == 0) {
        item->b_total_time = item->total_time;
        item->p_total_time = item->total_time;
    }
}

// Only a 15-byte name can have been cut, so other lengths skip the path lookup. "gnome-terminal-"
// may become "gnome-terminal-server", and later processes with that short name get the cached
// result. An empty result falls back to the short name and is not cached, so the next process with
// that name tries again.
QString ProcessStatCollector::fullName(int pid, const QByteArray& shortName) {
    const QString name = QString::fromUtf8(shortName);
    if (shortName.size() != kShortNameLength)
        return name;
    const auto cached = _nameCache.constFind(shortName);
    if (cached != _nameCache.constEnd())
        return *cached;
    const QString full = executableNameFromPath(_table->executablePath(pid));
    if (full.isEmpty())
        return name;
    _nameCache.insert(shortName, full);
    return full;
}

void ProcessStatCollector::computeCPU(ProcessStatCollectorItem& item) const {
    item.cpu = 0;
    if (item.p_seq == 0)
        return;
    // An item with an earlier sighting was seen in the previous update, or it would have been
    // erased there, so the collector's two times fit its two CPU readings.
    const qint64 elapsed = _time - _p_time;
    const qint64 used = (item.total_time - item.p_total_time) * 100;
    // A clock set back, or a pid reused between two ticks, gives no meaningful interval.
    if (elapsed <= 0 || used < 0)
        return;
    const auto e = static_cast<quint64>(elapsed);
    const auto u = static_cast<quint64>(used);
    // Percent to one decimal, cut off and not rounded: 125500 microseconds used in 1000000 make u
    // 12550000, whole 12 and tenth 5, so 12.5. Threads running on several cores can take it past
    // 100.
    const quint64 whole = u / e;
    const quint64 tenth = ((u - whole * e) * 10) / e;
    item.cpu = static_cast<double>(whole) + static_cast<double>(tenth) / 10.0;
}

// Marks, keeps and sweeps connections as update does processes. A failed descriptor listing
// returns before the marking, so the item keeps the connections it had.
void ProcessStatCollector::fetchConnections(ProcessStatCollectorItem& item,
                                            const QHash<quint64, ProcSocketInfo>& sockets) {
    const auto inodes = _table->socketInodes(item.pid);
    if (!inodes) {
        // Without root every other user's process fails, every second: said once.
        if (!_connectionsErrorLogged)
            DLog(QStringLiteral("fetch connections error - 1"));
        _connectionsErrorLogged = true;
        return;
    }
    for (auto& connection : item.connections)
        connection.exists = false;
    for (const quint64 inode : *inodes) {
        const auto socket = sockets.constFind(inode);
        if (socket == sockets.constEnd())
            continue;
        if (!isConnectedAddress(socket->localAddress) || !isConnectedAddress(socket->remoteAddress))
            continue;
        // Source is the remote end and destination the local one, whichever way packets flow. The
        // search keeps a single entry when several descriptors lead to the same socket.
        auto known = std::find_if(item.connections.begin(), item.connections.end(), [&](const auto& c) {
            return c.ip_src == socket->remoteAddress && c.ip_dst == socket->localAddress &&
                   c.port_src == socket->remotePort && c.port_dst == socket->localPort;
        });
        if (known != item.connections.end()) {
            known->exists = true;
            continue;
        }
        item.connections.push_back(
            {socket->remoteAddress, socket->localAddress, socket->remotePort, socket->localPort, true});
    }
    std::erase_if(item.connections, [](const auto& c) { return !c.exists; });
}

QVariantList ProcessStatCollector::top5Processes() const {
    QVariantList rows;
    const size_t count = std::min<size_t>(5, _items.size());
    for (size_t i = 0; i < count; ++i)
        rows.append(processRow(_items[i]));
    return rows;
}

QVariantList ProcessStatCollector::cpuProcesses() {
    std::sort(_items.begin(), _items.end(), [](const auto& a, const auto& b) { return a.cpu > b.cpu; });
    return top5Processes();
}

QVariantList ProcessStatCollector::memoryProcesses() {
    std::sort(_items.begin(), _items.end(), [](const auto& a, const auto& b) { return a.memory > b.memory; });
    return top5Processes();
}

QVariantList ProcessStatCollector::networkProcesses() {
    // Whoever received bytes in the last second comes first; among the rest, the most recent.
    std::sort(_items.begin(), _items.end(), [](const auto& a, const auto& b) {
        // lastRx decides only when both are idle: rx 10 with an old lastRx still precedes rx 0
        // with a fresh one.
        if (a.rx != 0 || b.rx != 0)
            return a.rx > b.rx;
        return a.lastRx > b.lastRx;
    });
    return top5Processes();
}

// The packet methods only add, so a new interval starts here. lastRx is kept because
// networkProcesses ranks idle processes by it.
void ProcessStatCollector::clearBandwidth() {
    for (auto& item : _items) {
        item.rx = 0;
        item.tx = 0;
    }
}

// The first item holding the exact addresses and ports takes the bytes, so a socket shared by
// several processes is credited once. The pid and start time it reports are the pair
// processCachePacket looks for; on -1, startTime is left untouched.
int ProcessStatCollector::processPacket(const ProcessPacket& packet, quint64* startTime) {
    for (auto& item : _items) {
        for (const auto& c : item.connections) {
            if (c.ip_src == packet.remoteAddress && c.ip_dst == packet.localAddress &&
                c.port_src == packet.remotePort && c.port_dst == packet.localPort) {
                if (packet.outgoing)
                    item.tx += packet.bytes;
                else
                    item.rx += packet.bytes;
                if (startTime)
                    *startTime = item.startTime;
                return item.pid;
            }
        }
    }
    return -1;
}

void ProcessStatCollector::processCachePacket(const ProcessPacketCacheEntry& entry) {
    // Both must match, so bytes of an ended process do not go to a later one under the same pid;
    // without a match they are dropped.
    auto found = std::find_if(_items.begin(), _items.end(), [&](const auto& item) {
        return item.pid == entry.pid && item.startTime == entry.startTime;
    });
    if (found == _items.end())
        return;
    const double now = static_cast<double>(_clock()) / 1e6;
    found->rx += entry.received;
    found->tx += entry.sent;
    if (found->rx > 0)
        found->lastRx = now;
    if (found->tx > 0)
        found->lastTx = now;
}

} // namespace OXT_NS
