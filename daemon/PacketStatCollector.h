#pragma once

// Per-process packet accounting: capture threads on every qualifying interface hand packet
// records to the main queue, and each tick either attributes them to processes or drops them.
// Capture is not in this build yet: nothing is captured, so every process's "d" stays 0.

#include "OXTNamespace.h"

namespace OXT_NS {

class ProcessStatCollector;

class PacketStatCollector {
public:
    virtual ~PacketStatCollector() = default;

    virtual void startCaputure() {}
    // Attributes the packets captured since the last call to the processes of `processes`.
    virtual void process(ProcessStatCollector& processes) { (void)processes; }
    // Drops the packets captured since the last call.
    virtual void clear() {}
};

} // namespace OXT_NS
