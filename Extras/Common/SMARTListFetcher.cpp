/*
 * Runs a repeating request to the daemon client and keeps its last answer. A connection starts a
 * short delay, then update() queues the fetcher; when its turn comes, deamonConnectionReady()
 * sends the selector, and processesCallback() stores the answer, arms the next round and posts the
 * notification. The SMART preference is read afresh at each check, both when starting requests and
 * when handing out rows.
 */
#include "SMARTListFetcher.h"

#include "NotificationCenter.h"
#include "OXTPreferences.h"

namespace OXT_NS {

namespace {
constexpr double kConnectedDelaySeconds = 2.0;
} // namespace

SMARTListFetcher::SMARTListFetcher(const QString& selector, double refreshSeconds,
                                   const QString& updatedNotification, OXTDaemonConnection* connection,
                                   Clock* clock)
    : _selector(selector), _refreshSeconds(refreshSeconds), _updatedNotification(updatedNotification),
      _connection(connection ? connection : OXTDaemonConnection::sharedServerConnection()),
      _clock(clock ? clock : Clock::sharedClock()) {
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("OXTDaemonConnectionConnected"),
                                                     _connection,
                                                     [this](const Notification&) { daemonAvailable(); });
    if (_connection->isConnected())
        daemonAvailable();
}

SMARTListFetcher::~SMARTListFetcher() {
    cleanup();
}

void SMARTListFetcher::cleanup() {
    _timer.reset();
    _delayedUpdate.reset();
    _rows.reset();
    NotificationCenter::defaultCenter()->removeObserver(this, QStringLiteral("OXTDaemonConnectionConnected"));
}

bool SMARTListFetcher::monitoringSMART() {
    return OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("DisksMonitorSMART"));
}

void SMARTListFetcher::daemonAvailable() {
    if (!monitoringSMART())
        return;
    // A new connection replaces the running period, so the delayed request and the periodic one do
    // not both fire.
    _timer.reset();
    _delayedUpdate = _clock->scheduleOnce(kConnectedDelaySeconds, [this] { update(); });
}

void SMARTListFetcher::update() {
    _delayedUpdate.reset();
    _connection->addItemToQueue(this);
}

void SMARTListFetcher::deamonConnectionReady() {
    _connection->resultForSelector(_selector, this, [this](const QVariant& result) { processesCallback(result); });
}

void SMARTListFetcher::processesCallback(const QVariant& result) {
    // Anything but a QVariantList counts as a failed call and clears the earlier rows; an empty
    // list is kept as a valid answer.
    if (result.metaType().id() == QMetaType::QVariantList)
        _rows = result.toList();
    else
        _rows.reset();
    // Armed after a failure too, so one failed call does not end the polling.
    _timer = _clock->scheduleOnce(_refreshSeconds, [this] { update(); });
    NotificationCenter::defaultCenter()->postNotification(_updatedNotification);
}

void SMARTListFetcher::preferenceChanged() {
    // Both timers go first, otherwise one left pending would add a second request after the
    // immediate one.
    _delayedUpdate.reset();
    _timer.reset();
    if (monitoringSMART())
        update();
}

std::optional<QVariantList> SMARTListFetcher::rows() const {
    if (!monitoringSMART())
        return std::nullopt;
    // The kept rows are only hidden while SMART is off; switching it on shows them again until the
    // next answer.
    return _rows;
}

std::optional<QVariantMap> SMARTListFetcher::rowWithKey(const QString& key) const {
    const auto all = rows();
    if (!all)
        return std::nullopt;
    for (const QVariant& row : *all) {
        const QVariantMap map = row.toMap();
        // A row without "key" reads as an empty string, so an empty `key` would match it.
        if (map.value(QStringLiteral("key")).toString() == key)
            return map;
    }
    return std::nullopt;
}

} // namespace OXT_NS
