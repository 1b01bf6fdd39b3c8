#pragma once

// A fixed ring of records between one writer thread and one reader thread, without a lock:
// the writer (a capture thread) appends while there is room and counts what it had to leave
// out; the reader (the main thread) takes everything written so far. Its memory is taken once.

#include "OXTNamespace.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace OXT_NS {

template <typename T> class PacketRing {
public:
    // Room for `capacity` records, rounded up to a power of two.
    explicit PacketRing(size_t capacity) {
        size_t size = 1;
        while (size < capacity)
            size <<= 1;
        _slots.assign(size, T{});
        _mask = size - 1;
    }
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    size_t capacity() const { return _slots.size(); }

    // Writer: false (and the record left out) when the ring is full.
    bool push(const T& record) {
        const size_t head = _head.load(std::memory_order_relaxed);
        if (head - _tail.load(std::memory_order_acquire) >= _slots.size())
            return false;
        _slots[head & _mask] = record;
        _head.store(head + 1, std::memory_order_release);
        return true;
    }

    // Reader: hands every record written so far to `take`, oldest first, and frees their
    // room. Returns how many.
    template <typename F> size_t drain(F&& take) {
        const size_t tail = _tail.load(std::memory_order_relaxed);
        const size_t head = _head.load(std::memory_order_acquire);
        for (size_t i = tail; i != head; ++i)
            take(_slots[i & _mask]);
        _tail.store(head, std::memory_order_release);
        return head - tail;
    }

private:
    std::vector<T> _slots;
    size_t _mask = 0;
    alignas(64) std::atomic<size_t> _head{0}; // written by the writer only
    alignas(64) std::atomic<size_t> _tail{0}; // written by the reader only
};

} // namespace OXT_NS
