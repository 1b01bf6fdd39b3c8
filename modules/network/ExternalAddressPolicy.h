#pragma once

// The network module's external-address policy: the router's address (from the port-mapping
// coordinator) first; when the coordinator reports a change and knows no address, the
// address-echo lookup, at most once an hour. The module owns one, hands it the dropdown's
// `updatePublicIP` as `show`, and calls it from its set-up, its notifications and its unload.

#include "OXTNamespace.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace OXT_NS {

class ClockTimer;
struct Notification;

class ExternalAddressPolicy : public QObject {
    Q_OBJECT
public:
    // The text shown while no address is known: "N/A", translated.
    static QString notAvailableText();

    explicit ExternalAddressPolicy(std::function<void(const QString&)> show);
    ~ExternalAddressPolicy() override;

    // From the module's setup: the first lookup of a run is never held back.
    void setup() { _externalIPRefreshTime = 0; }
    // From the module's loadNotifications: observes the coordinator and the lookup's results,
    // then starts the shared coordinator.
    void loadNotifications();
    // From the module's partialUnload: ends the lookup (nothing is posted after), forgets the
    // fallback and stops observing. The coordinator keeps running.
    void partialUnload();

    void externalIPFetched(const Notification& note);
    void externalIPFetchedFallback(const Notification& note);
    void externalIPFailedFallback(const Notification& note);
    void fetchExternalIPIfNeeded();

    double externalIPRefreshTime() const { return _externalIPRefreshTime; }
    const QString& fallbackIP() const { return _fallbackIP; }

private:
    std::function<void(const QString&)> _show;
    double _externalIPRefreshTime = 0;
    QString _fallbackIP;
    std::unique_ptr<ClockTimer> _pendingFetch;
};

} // namespace OXT_NS
