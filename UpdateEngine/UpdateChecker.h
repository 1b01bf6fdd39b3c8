#pragma once

// The version check, shared by both builds of the checker: the application's windowed one
// (WindowedUpdateChecker: checks when the user asks, shows the offer and installs it) and the
// login agent's headless one (HeadlessUpdateChecker: scheduled checks, offers handed on). Both
// fetch the version file and decide the same way; what each shows is in its hooks.

#include "OXTNamespace.h"

#include "TLVHTTPConnection.h"
#include "UpdateRules.h"
#include "UpdateSettings.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace OXT_NS {

class UpdateCheckerDelegate {
public:
    virtual ~UpdateCheckerDelegate() = default;
    // Exactly one of the two per check.
    virtual void updateCheckerSucceded() = 0;
    virtual void updateCheckerFailed() = 0;
};

class UpdateChecker : public QObject, public TLVHTTPConnectionDelegate {
    Q_OBJECT
public:
    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

    // Set by the owner before the first check.
    UpdateCheckerDelegate* delegate = nullptr;
    bool userInitiated = false;
    float currentVersion = kUpdateCurrentVersion;
    int currentVersionBuild = kUpdateCurrentBuild;

    // The offer of the last check that made one.
    float newVersion = 0;
    int newVersionBuild = 0;
    QString _url;
    QVariantMap updateInfo;
    bool active = false;

    UpdateSettings settings = UpdateSettings::fromEnvironment();

    void checkForUpdates();
    // The address the check fetches.
    QUrl versionFileURL() const;

    virtual bool alphaUpdates() const;
    virtual bool isVersionSkipped(float version) const;

    void connectionReadData(TLVHTTPConnection* connection, const QByteArray& data) override;
    void connectionFinished(TLVHTTPConnection* connection) override;
    void connectionFailed(TLVHTTPConnection* connection) override;

protected:
    // What each build shows. The base clears `active` after the failure and no-update hooks.
    virtual void showCheckingWindow() {}
    virtual void checkConnectionFailed() {}
    virtual void checkUnreadable() {}
    virtual void noUpdatesAvailable() {}
    // An offer: `newVersion`, `newVersionBuild`, `_url`, `updateInfo` are set. The build decides
    // when `active` ends.
    virtual void offerUpdate(const VersionOffer& offer) = 0;
    // Drops the check in flight without a report (the user cancelled it).
    void cancelPendingCheck();

private:
    void dropConnection();
    std::unique_ptr<TLVHTTPConnection> _checker;
    bool _unreadable = false;
};

} // namespace OXT_NS
