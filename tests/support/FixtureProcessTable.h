#pragma once

// A process table that a test (or a benchmark) fills and edits between ticks of the daemon's
// process collector: processes by pid with their figures and socket inodes, and the machine's
// IPv4 socket table.

#include "ProcessTable.h"

#include <algorithm>
#include <map>

namespace OXT_NS::test {

struct FixtureProcessTable : ProcessTable {
    struct Process {
        QByteArray name;
        qint64 cpuMicros = 0;
        double resident = 0;
        QByteArray exe;
        std::vector<quint64> sockets;
        quint64 start = 0;
    };
    std::map<int, Process> processes;
    std::vector<ProcSocketInfo> table;
    bool listable = true;
    std::vector<int> unreadable; // pids whose sockets cannot be listed (another user's, without root)
    int exeReads = 0;
    int socketReads = 0;

    std::optional<std::vector<int>> processIDs() override {
        if (!listable)
            return std::nullopt;
        std::vector<int> pids;
        for (const auto& [pid, process] : processes)
            pids.push_back(pid);
        return pids;
    }
    std::optional<ProcTaskInfo> taskInfo(int pid) override {
        const auto found = processes.find(pid);
        if (found == processes.end())
            return std::nullopt;
        return ProcTaskInfo{pid, found->second.name, found->second.cpuMicros, found->second.resident,
                            found->second.start};
    }
    QByteArray executablePath(int pid) override {
        ++exeReads;
        return processes.count(pid) ? processes[pid].exe : QByteArray();
    }
    std::optional<std::vector<quint64>> socketInodes(int pid) override {
        ++socketReads;
        if (std::find(unreadable.begin(), unreadable.end(), pid) != unreadable.end())
            return std::nullopt;
        return processes.count(pid) ? processes[pid].sockets : std::vector<quint64>{};
    }
    std::vector<ProcSocketInfo> internetSockets() override {
        ++socketReads;
        return table;
    }
};

} // namespace OXT_NS::test
