#pragma once

// Installing a downloaded update, apart from any window: the archive's signature is checked
// first, then it is unpacked into a private temporary folder, the application found in it is put
// in place of the installed one, and the relaunch tool of the installed application is started.
//
// Putting the application in place is the installer's job (it may need administrator rights):
// the checker calls it through ApplicationReplacer. DirectApplicationReplacer does it for a
// destination the user may write (a staged root, a user's own copy).

#include "OXTNamespace.h"

#include "FileUnarchiver.h"
#include "UpdateSignature.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace OXT_NS {

// The system's name of the installed application; resolve it before use.
inline constexpr const char* kInstalledApplicationPath = "/Applications/Oxtal Menus.app";
inline constexpr const char* kUpdateApplicationName = "Oxtal Menus.app";

class ApplicationReplacer {
public:
    virtual ~ApplicationReplacer() = default;
    // Puts the application bundle folder `newBundle` at `installedPath` (both paths on this
    // machine), replacing what is there. True only when the new one is in place; on false the
    // installed application must be as it was.
    virtual bool replaceApplication(const QString& newBundle, const QString& installedPath) = 0;
};

class DirectApplicationReplacer : public ApplicationReplacer {
public:
    // Copies the bundle beside the destination, then swaps it in by renaming, so the installed
    // application is at every moment either the old one or the new one.
    bool replaceApplication(const QString& newBundle, const QString& installedPath) override;
};

class Relauncher {
public:
    virtual ~Relauncher() = default;
    // Starts the tool that waits for `pid` to end and then opens the application at `applicationPath`.
    virtual bool relaunch(const QString& applicationPath, qint64 pid) = 0;
};

// Runs "Contents/Resources/relaunch" of the installed application (never a copy in a shared
// temporary folder, which another user could replace), detached, with an argument vector.
class BundleRelauncher : public Relauncher {
public:
    bool relaunch(const QString& applicationPath, qint64 pid) override;
};

struct UpdateInstallRequest {
    QString archivePath;
    QByteArray signature;
    int build = 0;        // the offered build, which the signature covers
    int runningBuild = 0; // the application's own
    QByteArray publicKey;
    UnpackLimits limits;
    QString installedPath; // resolved
};

enum class UpdateInstallResult { Installed, SignatureRefused, UnpackRefused, NoApplication, ReplaceFailed };

UpdateInstallResult installUpdate(const UpdateInstallRequest& request, ApplicationReplacer& replacer);

} // namespace OXT_NS
