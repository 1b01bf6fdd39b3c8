#pragma once

// The login agent's update checker: no windows; an offer is handed to the preferences
// application, which verifies and installs it. The agent itself never downloads, unpacks or runs
// anything of an update.

#include "OXTNamespace.h"

#include "UpdateChecker.h"

#include <QString>

#include <memory>

namespace OXT_NS {

// How the agent finds and starts the preferences application.
class ApplicationLauncher {
public:
    virtual ~ApplicationLauncher() = default;
    virtual bool isApplicationRunning() = 0;
    // Starts it in the background; reports nothing of the outcome.
    virtual void launchApplication() = 0;
};

// The application runs when it owns its bus name on the session bus; it is started from the
// installed path (detached), or, where that is missing, by asking the bus to start its name.
class BusApplicationLauncher : public ApplicationLauncher {
public:
    bool isApplicationRunning() override;
    void launchApplication() override;
};

class HeadlessUpdateChecker : public UpdateChecker {
    Q_OBJECT
public:
    explicit HeadlessUpdateChecker(std::unique_ptr<ApplicationLauncher> launcher, QObject* parent = nullptr);
    ~HeadlessUpdateChecker() override;

    bool waitingForApp = false;
    bool paidUpgrade = false;

    void prepareNotification();
    // An application started: the waiting offer goes to it when it is the preferences application.
    void applicationLaunched(const QString& bundleIdentifier);
    void sendNotification();

    // Watches the session bus for the application's name appearing (the launched notification).
    void watchLaunches();

protected:
    void offerUpdate(const VersionOffer& offer) override;

private:
    std::unique_ptr<ApplicationLauncher> _launcher;
    std::unique_ptr<QObject> _watcher;
};

} // namespace OXT_NS
