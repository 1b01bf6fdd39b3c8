#include "OXTSmartStatusFetcher.h"

#include "NotificationCenter.h"
#include "OXTPreferences.h"

namespace OXT_NS {

namespace {

constexpr double kConnectedDelaySeconds = 2.0;
constexpr double kRefreshSeconds = 900.0;

std::unique_ptr<OXTSmartStatusFetcher>& sharedSlot() {
    static std::unique_ptr<OXTSmartStatusFetcher> shared;
    return shared;
}

} // namespace

OXTSmartStatusFetcher* OXTSmartStatusFetcher::sharedSMARTStatus() {
    auto& shared = sharedSlot();
    if (!shared)
        shared = std::make_unique<OXTSmartStatusFetcher>();
    return shared.get();
}

bool OXTSmartStatusFetcher::sharedExists() {
    return sharedSlot() != nullptr;
}

void OXTSmartStatusFetcher::cleanupShared() {
    auto& shared = sharedSlot();
    if (!shared)
        return;
    shared->cleanup();
    shared.reset();
}

OXTSmartStatusFetcher::OXTSmartStatusFetcher(OXTDaemonConnection* connection, Clock* clock)
    : _connection(connection ? connection : OXTDaemonConnection::sharedServerConnection()),
      _clock(clock ? clock : Clock::sharedClock()) {
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("OXTDaemonConnectionConnected"),
                                                     _connection,
                                                     [this](const Notification&) { daemonAvailable(); });
    // The client is usually connected already (another module of the extra asked first); its
    // announcement is then over, so the first request is scheduled here.
    if (_connection->isConnected())
        daemonAvailable();
}

OXTSmartStatusFetcher::~OXTSmartStatusFetcher() {
    cleanup();
}

void OXTSmartStatusFetcher::cleanup() {
    _timer.reset();
    _delayedUpdate.reset();
    NotificationCenter::defaultCenter()->removeObserver(this, QStringLiteral("OXTDaemonConnectionConnected"));
}

bool OXTSmartStatusFetcher::monitoringSMART() {
    return OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("DisksMonitorSMART"));
}

void OXTSmartStatusFetcher::daemonAvailable() {
    if (!monitoringSMART())
        return;
    _timer.reset();
    _delayedUpdate = _clock->scheduleOnce(kConnectedDelaySeconds, [this] { update(); });
}

void OXTSmartStatusFetcher::update() {
    _delayedUpdate.reset();
    _connection->addItemToQueue(this);
}

void OXTSmartStatusFetcher::deamonConnectionReady() {
    _connection->resultForSelector(QStringLiteral("smartStatus"), this,
                                   [this](const QVariant& result) { processesCallback(result); });
}

void OXTSmartStatusFetcher::processesCallback(const QVariant& result) {
    if (result.metaType().id() == QMetaType::QVariantList)
        _disks = result.toList();
    else
        _disks.reset();
    _timer = _clock->scheduleOnce(kRefreshSeconds, [this] { update(); });
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("OXTSmartStatusUpdated"));
}

void OXTSmartStatusFetcher::preferenceChanged() {
    _delayedUpdate.reset();
    _timer.reset();
    if (monitoringSMART())
        update();
}

std::optional<QVariantList> OXTSmartStatusFetcher::disks() const {
    if (!monitoringSMART())
        return std::nullopt;
    return _disks;
}

std::optional<QVariantMap> OXTSmartStatusFetcher::itemWithKey(const QString& bsd) const {
    const auto rows = disks();
    if (!rows)
        return std::nullopt;
    for (const QVariant& row : *rows) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("key")).toString() == bsd)
            return map;
    }
    return std::nullopt;
}

} // namespace OXT_NS
