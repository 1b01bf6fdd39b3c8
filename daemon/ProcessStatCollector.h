#pragma once

// The daemon's record of every process of every user: name, CPU percentage over the last
// tick, resident memory, open IPv4 sockets and the bytes it moved in the last processed
// second. Updated by the daemon's tick only while a client wants a process list; the list
// requests sort it and hand out the busiest five.

#include "OXTNamespace.h"
#include "ProcessTable.h"

#include <QHash>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

namespace OXT_NS {

// One socket seen from the receiving side; addresses and ports in host order.
struct ProcessConnectionStatCollectorItem {
    quint32 ip_src = 0; // remote end
    quint32 ip_dst = 0; // local end
    int port_src = 0;
    int port_dst = 0;
    bool exists = false;
};

struct ProcessStatCollectorItem {
    std::vector<ProcessConnectionStatCollectorItem> connections;
    int pid = 0;
    // With the pid, which process this is: a later one given the same pid is a new record.
    quint64 startTime = 0;
    QByteArray shortName; // the kernel's command name, the key of the name cache
    double memory = 0;
    double cpu = 0;
    bool exists = false;
    double tx = 0;
    double rx = 0;
    qint64 total_time = 0; // microseconds of CPU time
    qint64 b_total_time = 0;
    qint64 p_total_time = 0;
    int p_seq = 0;
    int seq = 0;
    int sequence = 0;
    QString name;
    double lastRx = 0; // seconds since 1970
    double lastTx = 0;
};

// A captured packet as the packet accounting hands it over.
struct ProcessPacket {
    bool outgoing = false;
    quint32 remoteAddress = 0;
    quint32 localAddress = 0;
    int remotePort = 0;
    int localPort = 0;
    double bytes = 0;
};

// Bytes already attributed to a process (pid -1 when none was found).
struct ProcessPacketCacheEntry {
    int pid = -1;
    double sent = 0;
    double received = 0;
    quint64 startTime = 0; // of the process the pid was found for
};

class ProcessStatCollector {
public:
    // Microseconds since 1970.
    using WallClock = std::function<qint64()>;
    // The shared clock's time.
    static qint64 sharedWallClock();

    static ProcessStatCollector* sharedProcesses();
    // Tests replace or drop the shared collector.
    static void setSharedProcesses(std::unique_ptr<ProcessStatCollector> collector);
    static void resetSharedProcesses();

    explicit ProcessStatCollector(std::unique_ptr<ProcessTable> table = std::make_unique<LinuxProcessTable>(),
                                  WallClock clock = &ProcessStatCollector::sharedWallClock);

    void update();
    // Whether update also reads which sockets each process holds (the network list needs them,
    // the CPU and memory lists do not, and it is most of a tick's work). On by default.
    void setWatchesConnections(bool watches) { _watchesConnections = watches; }

    // The first five processes by each measure, as {"name", "d", "c", "m"} rows.
    QVariantList cpuProcesses();
    QVariantList memoryProcesses();
    QVariantList networkProcesses();

    void clearBandwidth();
    // Adds the bytes to the first process owning a socket with these four values; its pid, or -1.
    // `startTime`, when given, receives that process's start time.
    int processPacket(const ProcessPacket& packet, quint64* startTime = nullptr);
    // Adds the sums to the process of that pid and start time; any other is ignored.
    void processCachePacket(const ProcessPacketCacheEntry& entry);

    const std::vector<ProcessStatCollectorItem>& items() const { return _items; }
    int sequence() const { return _sequence; }
    int newProcesses() const { return _newProcesses; }

private:
    void fetchProcesses();
    void updateTask(int pid);
    void fetchConnections(ProcessStatCollectorItem& item, const QHash<quint64, ProcSocketInfo>& sockets);
    void computeCPU(ProcessStatCollectorItem& item) const;
    QString fullName(int pid, const QByteArray& shortName);
    void forgetUnusedNames();
    QVariantList top5Processes() const;

    std::unique_ptr<ProcessTable> _table;
    WallClock _clock;

    std::vector<ProcessStatCollectorItem> _items;
    int _sequence = 0;
    qint64 _time = 0; // microseconds since 1970
    qint64 _b_time = 0;
    qint64 _p_time = 0;
    int _newProcesses = 0;
    bool _watchesConnections = true;
    bool _connectionsErrorLogged = false;
    QHash<QByteArray, QString> _nameCache;
    QHash<int, size_t> _index; // pid -> position in _items, during one walk
};

} // namespace OXT_NS
