/*
 * Passes a found update on to the preferences application by a distributed notification, starting
 * the application first if it is not running. In that case the notification waits until the
 * application's name appears on the session bus, which the watcher set up by watchLaunches
 * reports, so that call has to come before an offer.
 */
#include "HeadlessUpdateChecker.h"

#include "ApplicationBundle.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "UpdateInstaller.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFileInfo>

namespace OXT_NS {

bool BusApplicationLauncher::isApplicationRunning() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // Without a session bus the interface is null, and a failed query yields false, so both count
    // as not running.
    return bus && bus->isServiceRegistered(QLatin1String(kApplicationBundleIdentifier)).value();
}

void BusApplicationLauncher::launchApplication() {
    const QString installed = resolvePath(QLatin1String(kInstalledApplicationPath));
    if (QFileInfo(applicationExecutable(installed)).isExecutable()) {
        startApplication(installed);
        return;
    }
    // Asks the bus to start the name's owner, without waiting for the reply. The flags argument
    // must be unsigned to match the method's signature.
    if (QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface())
        bus->asyncCall(QStringLiteral("StartServiceByName"), QLatin1String(kApplicationBundleIdentifier), 0u);
}

HeadlessUpdateChecker::HeadlessUpdateChecker(std::unique_ptr<ApplicationLauncher> launcher, QObject* parent)
    : UpdateChecker(parent), _launcher(std::move(launcher)) {}

HeadlessUpdateChecker::~HeadlessUpdateChecker() = default;

void HeadlessUpdateChecker::offerUpdate(const VersionOffer&) {
    prepareNotification();
    active = false;
}

void HeadlessUpdateChecker::prepareNotification() {
    if (_launcher->isApplicationRunning()) {
        sendNotification();
        return;
    }
    // Set before the launch, as applicationLaunched ignores registrations nobody waits for.
    waitingForApp = true;
    _launcher->launchApplication();
}

void HeadlessUpdateChecker::applicationLaunched(const QString& bundleIdentifier) {
    if (!waitingForApp || bundleIdentifier != QLatin1String(kApplicationBundleIdentifier))
        return;
    // Cleared so that a later restart of the application does not send the notification again.
    waitingForApp = false;
    sendNotification();
}

void HeadlessUpdateChecker::sendNotification() {
    DistributedNotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusUpdaterNewVersionAvailable"), updateInfo);
}

void HeadlessUpdateChecker::watchLaunches() {
    auto watcher = std::make_unique<QDBusServiceWatcher>(QLatin1String(kApplicationBundleIdentifier),
                                                         QDBusConnection::sessionBus(),
                                                         QDBusServiceWatcher::WatchForRegistration);
    connect(watcher.get(), &QDBusServiceWatcher::serviceRegistered, this,
            [this](const QString& name) { applicationLaunched(name); });
    _watcher = std::move(watcher);
}

} // namespace OXT_NS
