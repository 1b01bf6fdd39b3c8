#pragma once

// What the version check decides, apart from any connection or window: the version file's offer,
// the comparisons, the offer's UpdateInfo and the texts built from versions. Plain functions of
// their inputs, shared by the application's checker and the login agent's.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace OXT_NS {

// Compares dotted versions part by part as integers ("10.10" is newer than "10.8"); missing parts
// count as 0 and anything after the digits of a part is ignored. Negative, 0 or positive.
int compareDottedVersions(const QString& a, const QString& b);

// "%d.%d" of the major and minor numbers of an os-release file's VERSION_ID ("12" reads as
// "12.0"); "0.0" when the file gives none.
QString systemVersionFromOSRelease(const QByteArray& osRelease);
// The running system's, from /etc/os-release (below $OXTAL_SYSROOT when set).
QString systemVersion();

// Whether a build that needs `platform` runs on `system`: always when the platform is 0 (or
// absent) or the system version is unknown ("0.0").
bool platformSupported(const QString& platform, const QString& system);

// The offer a version file makes: the attributes of its root element "version", or with
// `alpha` and child elements under the root, of its last child element.
struct VersionOffer {
    QString platform; // as written; empty when absent
    QString version;  // as written
    int build = 0;
    QString releaseNotes;
    QString url;
    double date = 0;
    QString paidUpdateVersion; // empty when absent
    QString paidUpdateInfo;

    float versionNumber() const { return version.toFloat(); }
};

enum class VersionFileResult {
    Unreadable,  // not XML
    NotAVersion, // XML whose root is not "version": no update
    Offer,
};
VersionFileResult parseVersionFile(const QByteArray& body, bool alpha, VersionOffer* offer);

enum class OfferDecision { Offer, NotNewer, Skipped, PlatformUnsupported };
struct OfferContext {
    int currentBuild = 0;
    bool userInitiated = false;
    std::optional<float> skippedVersion; // update_checker_skip, when set
    QString systemVersion;
};
// The offer is made when its build is 1 or more and above the running build, its version is not
// the one skipped (a check the user asked for offers even that), and its platform is supported.
OfferDecision decideOffer(const VersionOffer& offer, const OfferContext& context);

// The UpdateInfo dictionary of an offer (numbers as floating numbers, as stored and handed on).
QVariantMap makeUpdateInfo(const VersionOffer& offer, float currentVersion, int currentBuild);

// Whether the paid notice is due: the offer names a paid-update version above the running one
// (compared part by part as integers). An empty paid version is none.
bool isPaidUpdate(const QString& paidUpdateVersion, const QString& currentVersion);
// The text of a version that is only known as the float an UpdateInfo holds (an offer handed over
// by the login agent): its shortest form, "4.1" for 4.1.
QString versionTextOfNumber(double version);

// "%.2f"; with equal floats, "%.2f (%i)" with the build.
struct VersionTexts {
    QString offered, current;
};
VersionTexts versionTexts(float newVersion, int newBuild, float currentVersion, int currentBuild);

// "500KB", "5.00MB", "1.50GB" (kilobytes of 1024 bytes, no blank before the unit).
QString formattedBandwidth(double bytes);

// The version file's address on `server`: "<server>/oxtalmenus4/version.xml?v=%.2f&p=<system>".
QUrl versionFileAddress(const QUrl& server, float currentVersion, const QString& system);
// The language the release notes are asked in: the first of the user's, "en" when there is none
// or it is the plain C or POSIX locale (which names no language).
QString releaseNotesLanguage(const QStringList& languages);
// The release-notes page "<notes>?v=%i&p=<system>&lang=<language>".
QUrl releaseNotesAddress(const QString& notes, int currentBuild, const QString& system,
                         const QString& language);

// An address the update engine may fetch: HTTPS, or plain HTTP to a loopback address (given as an
// address, not a name), with a host and no user information.
bool isAllowedUpdateAddress(const QUrl& address);

} // namespace OXT_NS
