#pragma once

// Log lines that any caller can cause (refused calls, malformed entries), at a bounded rate, so
// that no caller can grow root's log without limit. Lines come in kinds; of each kind the first
// few of an interval are written as they are, the others only counted, and the count is written
// as one line when the interval is over.

#include "Clock.h"
#include "OXTNamespace.h"

#include <QString>

#include <map>
#include <memory>

namespace OXT_NS {

class BoundedLog {
public:
    static constexpr double kInterval = 60;
    static constexpr int kLinesPerInterval = 5;

    explicit BoundedLog(Clock* clock);
    ~BoundedLog();

    void log(const QString& kind, const QString& line);

private:
    struct Kind {
        double start = 0;
        int written = 0;
        qint64 dropped = 0;
        std::unique_ptr<ClockTimer> report;
    };
    void report(const QString& kind);

    Clock* _clock;
    std::map<QString, Kind> _kinds;
};

} // namespace OXT_NS
