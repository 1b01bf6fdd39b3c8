#pragma once

// The installation as root: the earlier product's files removed, the folders made, the daemon's
// job stopped, every item of the tool's folder copied into place and given to root, running
// agents told to quit, the daemon's job started and the installed version recorded. Every step
// runs even after one failed, but the version is recorded only when all succeeded, so a broken
// installation is asked for again at the application's next start.

#include "OXTNamespace.h"

#include "LaunchJobs.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace OXT_NS {

class AuthenticatedInstaller {
public:
    // `sourceFolder`: the folder the items are taken from (the tool's own). Paths below are
    // system names, resolved on use.
    explicit AuthenticatedInstaller(QString sourceFolder, JobBacking backing = defaultJobBacking());

    // True when every step succeeded; errors() says what failed.
    bool installWithVersion(const QString& version);
    QStringList errors() const { return _errors; }

    // The steps, each true when it succeeded (a failure is added to errors()).
    bool killProcess(const QString& name);
    bool chmod(const QString& path, mode_t mode);
    bool chownRoot(const QString& path);
    bool copyFile(const QString& name, const QString& destinationFolder);
    bool loadDaemon(const QString& jobFile);
    bool unloadDaemon(const QString& jobFile);
    bool createDirectory(const QString& path);
    bool removeFile(const QString& path);
    bool writeAgentAutostartEntry();
    bool recordVersion(const QString& version);

    // The autostart entry that starts `program` (resolved) in every user's session.
    static QString autostartEntryText(const QString& program);
    // A version text the tool records: 1 to 64 letters, digits, ".", "-" or "_".
    static bool isValidVersion(const QString& version);

private:
    bool fail(const QString& error);
    QString _sourceFolder;
    LaunchJobs _jobs;
    QStringList _errors;
    QStringList _madeFolders; // by this run
};

} // namespace OXT_NS
