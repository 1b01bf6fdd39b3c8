#pragma once

// Bytes summed per connection and direction in a table of fixed size: what a capture's ring has
// no room for is still credited, at the cost of one slot per connection instead of one record
// per packet. Adding allocates nothing, so the capture thread may do it.

#include "OXTNamespace.h"
#include "PacketParser.h"

#include <cstddef>
#include <vector>

namespace OXT_NS {

struct ConnectionBytes {
    quint32 remoteAddress = 0;
    quint32 localAddress = 0;
    quint16 remotePort = 0;
    quint16 localPort = 0;
    bool outgoing = false;
    bool used = false;
    quint64 bytes = 0;
};

class ConnectionTotals {
public:
    // Room for `connections` connections (the table is a third larger, rounded up to a power
    // of two).
    explicit ConnectionTotals(size_t connections) : _limit(connections) {
        size_t size = 1;
        while (size < connections + connections / 3 + 1)
            size <<= 1;
        _slots.assign(size, ConnectionBytes{});
        _mask = size - 1;
    }

    // False (and nothing added) when the packet is of a connection the full table has no
    // slot for.
    bool add(const CapturedPacket& packet) {
        size_t i = hash(packet) & _mask;
        for (;; i = (i + 1) & _mask) {
            ConnectionBytes& slot = _slots[i];
            if (!slot.used) {
                if (_count == _limit)
                    return false;
                slot = {packet.remoteAddress, packet.localAddress, packet.remotePort,
                        packet.localPort,     packet.outgoing,     true,
                        packet.bytes};
                ++_count;
                return true;
            }
            if (slot.remoteAddress == packet.remoteAddress && slot.localAddress == packet.localAddress &&
                slot.remotePort == packet.remotePort && slot.localPort == packet.localPort &&
                slot.outgoing == packet.outgoing) {
                slot.bytes += packet.bytes;
                return true;
            }
        }
    }

    bool empty() const { return _count == 0; }
    size_t count() const { return _count; }

    // Hands every connection's sum to `take` and empties the table.
    template <typename F> void drain(F&& take) {
        if (_count == 0)
            return;
        for (ConnectionBytes& slot : _slots) {
            if (!slot.used)
                continue;
            take(slot);
            slot = {};
        }
        _count = 0;
    }

private:
    static size_t hash(const CapturedPacket& p) {
        quint64 h = (quint64(p.remoteAddress) << 32 | p.localAddress) * 0x9E3779B97F4A7C15ULL;
        h ^= (quint64(p.remotePort) << 17 | quint64(p.localPort) << 1 | (p.outgoing ? 1 : 0)) *
             0xC2B2AE3D27D4EB4FULL;
        return static_cast<size_t>(h ^ (h >> 29));
    }

    std::vector<ConnectionBytes> _slots;
    size_t _mask = 0;
    size_t _limit;
    size_t _count = 0;
};

} // namespace OXT_NS
