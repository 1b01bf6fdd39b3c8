/*
 * Chooses which external address to show. A change reported by the port mapper goes to
 * externalIPFetched, which shows the router's address or, without one, the last looked-up address
 * or N/A, and starts a 60-second timer. When the timer fires, fetchExternalIPIfNeeded starts a
 * lookup unless one was started within the hour, and the result returns as a fetched or failed
 * notification.
 */
#include "ExternalAddressPolicy.h"

#include "Clock.h"
#include "NotificationCenter.h"
#include "OXTIPFetcher.h"
#include "OXTLocalizedString.h"
#include "PortMapper.h"

namespace OXT_NS {

namespace {
constexpr double kWaitAfterChange = 60;  // seconds from a change without address to the check
constexpr double kLookupInterval = 3600; // at most one lookup scheduled in this many seconds
constexpr qint32 kLookupDelay = 5;
} // namespace

QString ExternalAddressPolicy::notAvailableText() {
    return OXTLocalizedString(QStringLiteral("N/A"), QStringLiteral("N/A"), QStringLiteral("network"));
}

ExternalAddressPolicy::ExternalAddressPolicy(std::function<void(const QString&)> show)
    : _show(std::move(show)) {}

// The observers' lambdas capture `this`, so they must be gone before the object is, even if
// partialUnload was not called.
ExternalAddressPolicy::~ExternalAddressPolicy() {
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void ExternalAddressPolicy::loadNotifications() {
    auto* center = NotificationCenter::defaultCenter();
    center->addObserver(this, PortMapper::externalAddressChangedNotification, nullptr,
                        [this](const Notification& note) { externalIPFetched(note); });
    center->addObserver(this, QStringLiteral("OxtalMenusExternalIPFetched"), nullptr,
                        [this](const Notification& note) { externalIPFetchedFallback(note); });
    center->addObserver(this, QStringLiteral("OxtalMenusExternalIPFailed"), nullptr,
                        [this](const Notification& note) { externalIPFailedFallback(note); });
    // Started after the observers are in place, so that a change it reports at once is not missed.
    PortMapper::sharedPortMapper()->start();
}

void ExternalAddressPolicy::partialUnload() {
    // The timer goes first: a check firing after the cleanup would start a new lookup.
    // _externalIPRefreshTime is kept, so the hourly limit outlasts an unload unless setup() resets
    // it.
    _pendingFetch.reset();
    OXTIPFetcher::cleanup();
    _fallbackIP.clear();
    auto* center = NotificationCenter::defaultCenter();
    center->removeObserver(this, PortMapper::externalAddressChangedNotification);
    center->removeObserver(this, QStringLiteral("OxtalMenusExternalIPFetched"));
    center->removeObserver(this, QStringLiteral("OxtalMenusExternalIPFailed"));
}

void ExternalAddressPolicy::externalIPFetched(const Notification&) {
    // Each change cancels the previous wait, so the check runs after 60 seconds without another
    // change.
    _pendingFetch.reset();
    const QString routerAddress = PortMapper::sharedPortMapper()->externalIPAddress();
    if (!routerAddress.isEmpty()) {
        _show(routerAddress);
        return;
    }
    _show(_fallbackIP.isEmpty() ? notAvailableText() : _fallbackIP);
    _pendingFetch = Clock::sharedClock()->scheduleOnce(kWaitAfterChange, [this] {
        _pendingFetch.reset();
        fetchExternalIPIfNeeded();
    });
}

void ExternalAddressPolicy::fetchExternalIPIfNeeded() {
    const double now = Clock::sharedClock()->now();
    // After a lookup at 10000 the next is allowed only past 13600. A check held back here is not
    // scheduled again; it takes another change to bring one.
    if (!(now > _externalIPRefreshTime + kLookupInterval))
        return;
    // Set when the lookup is requested, not when it succeeds, so a failed one uses up the hour
    // too.
    _externalIPRefreshTime = now;
    OXTIPFetcher::sharedFetcher()->fetchAfterDelay(kLookupDelay);
}

void ExternalAddressPolicy::externalIPFetchedFallback(const Notification& note) {
    _fallbackIP = note.userInfo.value(QStringLiteral("ip")).toString();
    _show(_fallbackIP);
}

void ExternalAddressPolicy::externalIPFailedFallback(const Notification&) {
    _fallbackIP.clear();
    // With a router address known, the failure leaves the display alone.
    if (PortMapper::sharedPortMapper()->externalIPAddress().isEmpty())
        _show(notAvailableText());
}

} // namespace OXT_NS
