#pragma once

// The settings of the update engine: where the update server is, which key signs updates, how
// large a download may be, and the two flags the application keeps in its own defaults domain.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace OXT_NS {

// The running application's version and build, as the version check sends and compares them.
inline constexpr float kUpdateCurrentVersion = 4.0f;
inline constexpr int kUpdateCurrentBuild = 403;
inline constexpr const char* kUpdateCurrentVersionText = "4.0";

struct UpdateSettings {
    // The update server, "https://host[:port]" (plain "http" only for a loopback address):
    // $OXTAL_UPDATE_SERVER, else the build's OXT_UPDATE_SERVER. A deployment sets one; without it
    // (or with one that is not allowed) every check fails at once.
    QUrl server;
    // The raw 32-byte Ed25519 public key that signs updates: the build's OXT_UPDATE_SIGNING_KEY
    // (base64). Without it no update is ever installed.
    QByteArray signingKey;
    qint64 versionFileLimit = 64 * 1024;
    qint64 signatureLimit = 4096;
    qint64 archiveLimit = 512LL * 1024 * 1024;
    // Unpacking: the largest entry and the most bytes and entries an update may unpack to.
    qint64 entryLimit = 512LL * 1024 * 1024;
    qint64 unpackedLimit = 2048LL * 1024 * 1024;
    int entryCountLimit = 100000;
    // Every exchange gives up after this long without an answer, and at its deadline however the
    // bytes come: a small document (the version file, a signature, the release notes) in two
    // minutes, the archive in an hour.
    double timeout = 60;
    double documentDeadline = 120;
    double downloadDeadline = 3600;

    static UpdateSettings fromEnvironment();
};

// The application's own defaults domain "com.tolvane.oxtalmenus" (its file under
// "~/Library/Preferences/"), read from the file at each call so the login agent sees what the
// application last wrote.
class UpdateDefaults {
public:
    static QString domainPath();
    static bool alphaUpdates();
    static std::optional<float> skippedVersion();
    // Stores update_checker_skip and writes the domain at once. False when it cannot be written.
    static bool setSkippedVersion(float version);
};

} // namespace OXT_NS
