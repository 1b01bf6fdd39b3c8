/*
 * Runs one version check at a time. checkForUpdates opens a connection, whose body goes through
 * parseVersionFile and decideOffer in connectionReadData; the result reaches the subclass through
 * a hook. The connection then calls connectionFinished, which releases it and tells the delegate.
 * `active` blocks a second check and stays set after an offer, until the subclass clears it.
 */
#include "UpdateChecker.h"

#include "DLog.h"

namespace OXT_NS {

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent) {}

UpdateChecker::~UpdateChecker() = default;

QUrl UpdateChecker::versionFileURL() const {
    return versionFileAddress(settings.server, currentVersion, systemVersion());
}

bool UpdateChecker::alphaUpdates() const {
    return UpdateDefaults::alphaUpdates();
}

bool UpdateChecker::isVersionSkipped(float version) const {
    const std::optional<float> skipped = UpdateDefaults::skippedVersion();
    // Exact float equality: it holds when both numbers come from the same conversion of the same
    // version.
    return skipped && *skipped == version;
}

void UpdateChecker::checkForUpdates() {
    if (active) {
        DLog("updating checker already active");
        return;
    }
    active = true;
    if (userInitiated)
        showCheckingWindow();
    _unreadable = false;
    _checker = std::make_unique<TLVHTTPConnection>(this, settings.versionFileLimit, settings.timeout,
                                                   settings.documentDeadline);
    _checker->loadURL(versionFileURL());
}

void UpdateChecker::dropConnection() {
    // Reported from the connection itself: it goes once this turn is over.
    if (_checker)
        _checker.release()->deleteLater();
}

void UpdateChecker::cancelPendingCheck() {
    // Cancelled before it is released, since the object lives on until deleteLater takes effect.
    // `active` is left to the caller.
    if (_checker)
        _checker->cancel();
    dropConnection();
}

void UpdateChecker::connectionReadData(TLVHTTPConnection*, const QByteArray& data) {
    VersionOffer offer;
    const VersionFileResult result = parseVersionFile(data, alphaUpdates(), &offer);
    if (result == VersionFileResult::Unreadable) {
        // connectionFinished still follows this callback; the flag keeps it from reporting success
        // after the failure reported here.
        _unreadable = true;
        checkUnreadable();
        if (delegate)
            delegate->updateCheckerFailed();
        active = false;
        return;
    }
    OfferDecision decision = OfferDecision::NotNewer;
    if (result == VersionFileResult::Offer) {
        OfferContext context;
        context.currentBuild = currentVersionBuild;
        context.userInitiated = userInitiated;
        // Hands decideOffer the offered number itself, so an override of isVersionSkipped alone
        // settles whether the version counts as skipped.
        if (isVersionSkipped(offer.versionNumber()))
            context.skippedVersion = offer.versionNumber();
        context.systemVersion = systemVersion();
        decision = decideOffer(offer, context);
    }
    if (decision != OfferDecision::Offer) {
        noUpdatesAvailable();
        active = false;
        return;
    }
    newVersion = offer.versionNumber();
    newVersionBuild = offer.build;
    updateInfo = makeUpdateInfo(offer, currentVersion, currentVersionBuild);
    _url = offer.url;
    offerUpdate(offer);
}

void UpdateChecker::connectionFinished(TLVHTTPConnection*) {
    dropConnection();
    // Success means that the check completed, whether or not it led to an offer.
    if (!_unreadable && delegate)
        delegate->updateCheckerSucceded();
}

void UpdateChecker::connectionFailed(TLVHTTPConnection*) {
    dropConnection();
    checkConnectionFailed();
    if (delegate)
        delegate->updateCheckerFailed();
    active = false;
}

} // namespace OXT_NS
