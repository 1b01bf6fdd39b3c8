/*
 * Holds the one shared fetcher in a function-local slot, which is empty until first asked for and
 * again after the cleanup. Asking once more after a cleanup makes a new fetcher.
 */
#include "OXTSmartStatusFetcher.h"

namespace OXT_NS {

namespace {

std::unique_ptr<OXTSmartStatusFetcher>& sharedSmartStatusSlot() {
    static std::unique_ptr<OXTSmartStatusFetcher> shared;
    return shared;
}

} // namespace

OXTSmartStatusFetcher* OXTSmartStatusFetcher::sharedSMARTStatus() {
    auto& shared = sharedSmartStatusSlot();
    if (!shared)
        shared = std::make_unique<OXTSmartStatusFetcher>();
    return shared.get();
}

bool OXTSmartStatusFetcher::sharedExists() {
    return sharedSmartStatusSlot() != nullptr;
}

void OXTSmartStatusFetcher::cleanupShared() {
    auto& shared = sharedSmartStatusSlot();
    if (!shared)
        return;
    // The fetcher's own cleanup runs while the slot still holds it; only then is it destroyed.
    shared->cleanup();
    shared.reset();
}

OXTSmartStatusFetcher::OXTSmartStatusFetcher(OXTDaemonConnection* connection, Clock* clock)
    : SMARTListFetcher(QStringLiteral("smartStatus"), 900.0, QStringLiteral("OXTSmartStatusUpdated"), connection,
                       clock) {}

} // namespace OXT_NS
