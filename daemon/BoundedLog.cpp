/*
 * Keeps a count per kind: log() writes a line or counts it, and report() writes the count when a
 * timer fires or a later line opens a new interval.
 */
#include "BoundedLog.h"

#include "DLog.h"

namespace OXT_NS {

BoundedLog::BoundedLog(Clock* clock) : _clock(clock) {}

BoundedLog::~BoundedLog() = default;

void BoundedLog::log(const QString& kind, const QString& line) {
    const double now = _clock->now();
    auto [found, added] = _kinds.try_emplace(kind);
    Kind& entry = found->second;
    if (added) {
        entry.start = now;
    } else if (now - entry.start >= kInterval) {
        report(kind);
        entry.start = now;
        entry.written = 0;
    }
    if (entry.written < kLinesPerInterval) {
        ++entry.written;
        DLog(line);
        return;
    }
    ++entry.dropped;
    // The first dropped line sets the timer and later ones only add to the count: with a start of
    // 100 and a drop at 130, it fires in 100 + 60 - 130 = 30 seconds.
    if (!entry.report)
        entry.report = _clock->scheduleOnce(entry.start + kInterval - now, [this, kind] { report(kind); });
}

void BoundedLog::report(const QString& kind) {
    const auto found = _kinds.find(kind);
    if (found == _kinds.end())
        return;
    Kind& entry = found->second;
    if (entry.dropped > 0)
        DLog(QStringLiteral("%1 (%2 more in the last %3 seconds)"), kind, entry.dropped, kInterval);
    entry.dropped = 0;
    entry.report.reset();
}

} // namespace OXT_NS
