#pragma once

// The login agent's controller: migrates the menu-bar entries of earlier versions once at login,
// checks for updates on a schedule (60 s after start, then a day after each check that worked
// and an hour after each that failed) and hands an offer to the preferences application, and on
// an uninstall removes the user's traces and quits.

#include "OXTNamespace.h"

#include "Clock.h"
#include "HeadlessUpdateChecker.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace OXT_NS {

class DistributedNotificationCenter;
struct Notification;

// The settings migration of the preferences application's installation code, as the agent
// runs it at login.
class SettingsMigrator {
public:
    virtual ~SettingsMigrator() = default;
    // Migrates what earlier versions left; true when it changed something (it runs only once).
    virtual bool migrate() = 0;
};
// The migration this build runs.
std::unique_ptr<SettingsMigrator> makeSettingsMigrator();

// An uninstall notification or a request to quit is acted on only from root on the system bus
// or from this user on the session bus; `senderUid` is what the bus says of the sender (nothing when it
// cannot tell).
bool isAllowedUninstallSender(bool systemBus, std::optional<uid_t> senderUid, uid_t ownUid);

class OxtalLocal : public QObject, public UpdateCheckerDelegate {
    Q_OBJECT
public:
    struct Services {
        std::unique_ptr<SettingsMigrator> migrator;
        std::unique_ptr<ApplicationLauncher> launcher;
        // Asks the menu-bar server to load its list again (its reload call over the bus).
        std::function<void()> reloadMenuBar;
        std::function<void()> quit;
        // Where the application's "OxtalMenusUninstall" comes from (root's comes as a call,
        // AgentControl.h).
        DistributedNotificationCenter* sessionCenter = nullptr;
    };
    // The services of a real login session.
    static Services defaultServices();

    explicit OxtalLocal(Services services, QObject* parent = nullptr);
    ~OxtalLocal() override;

    static OxtalLocal* sharedController();
    static void setSharedController(std::unique_ptr<OxtalLocal> controller);

    // The start-up: migration, the checker's set-up, the first check in 60 s, the observers.
    void start();

    void scheduledCheckForUpdates();
    void checkForUpdates();
    void updateCheckerSucceded() override;
    void updateCheckerFailed() override;

    void updateChange(const Notification& note);
    // `systemBus`: the notification came over the system bus.
    void uninstall(const Notification& note, bool systemBus);

    // The user's part of an uninstallation: the installed extras off the menu bar, the user's
    // data and preference files removed.
    void removeUserTraces();

    HeadlessUpdateChecker& checker() { return *_checker; }

private:
    void scheduleCheck(double seconds);

    Services _services;
    std::unique_ptr<HeadlessUpdateChecker> _checker;
    std::unique_ptr<ClockTimer> _schedule;
};

} // namespace OXT_NS
