#pragma once
// The SMART verdicts of the drives, fetched from the daemon's "smartStatus" (a SMART list of the
// daemon client's queue, asked again 900 seconds after each answer) and announced with the local
// notification "OXTSmartStatusUpdated"; the disk menu looks drives up by their device name (the
// disk inventory's "bsd"). While "DisksMonitorSMART" is off, lookups answer nothing. Main thread
// only.

#include "OXTNamespace.h"
#include "SMARTListFetcher.h"

namespace OXT_NS {

class OXTSmartStatusFetcher : public SMARTListFetcher {
public:
    static OXTSmartStatusFetcher* sharedSMARTStatus();
    // Cleans up the shared fetcher and forgets it (the disk module's unload).
    static void cleanupShared();
    // Whether the shared fetcher is there (asking for it would make one).
    static bool sharedExists();

    // The shared daemon client and the shared clock unless others are given.
    explicit OXTSmartStatusFetcher(OXTDaemonConnection* connection = nullptr, Clock* clock = nullptr);

    // The latest rows ({"key", "status", "attributes"}) while SMART is on; nothing before the
    // first answer, after a failed call, or while SMART is off.
    std::optional<QVariantList> disks() const { return rows(); }
    // The row of the whole disk `bsd` (such as sda), or nothing.
    std::optional<QVariantMap> itemWithKey(const QString& bsd) const { return rowWithKey(bsd); }
};

} // namespace OXT_NS
