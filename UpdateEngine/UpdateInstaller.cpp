/*
 * Installs a downloaded archive in a fixed order: verify, unpack, find the application, replace.
 * installUpdate stops at the first step that fails and names it in its result, so the installed
 * application is not touched before the last step. DirectApplicationReplacer does that step with a
 * full copy beside the destination followed by renames.
 */
#include "UpdateInstaller.h"

#include "DLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <unistd.h>

namespace OXT_NS {

namespace {

// Returns the link's text as stored, so a relative link inside the bundle stays relative and does
// not point back into the temporary folder. A null result makes the later QFile::link fail.
QString rawLinkTarget(const QString& path) {
    QByteArray buffer(4096, '\0');
    const ssize_t length =
        ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    return length < 0 ? QString() : QFile::decodeName(buffer.left(length));
}

bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    QDir source(from);
    // Hidden brings in dot files and System brings in broken links; without them such entries
    // would be missing from the copy without an error.
    const QFileInfoList entries =
        source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        // Tested before isDir, which follows links: a link to a folder would otherwise be copied
        // as a whole tree, and one to a parent folder would recurse without end.
        if (info.isSymLink()) {
            if (!QFile::link(rawLinkTarget(info.filePath()), target))
                return false;
        } else if (info.isDir()) {
            if (!copyTree(info.filePath(), target))
                return false;
        } else if (!QFile::copy(info.filePath(), target)) {
            return false;
        }
    }
    return true;
}

// The result is in the same folder, and so on the same file system, as rename needs. "/A/X.app"
// with "new" gives "/A/.X.app.new-" plus 12 hex digits.
QString siblingName(const QString& path, const char* word) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.%1.%2-%3")
                             .arg(info.fileName(), QLatin1String(word),
                                  QUuid::createUuid().toString(QUuid::Id128).left(12));
}

} // namespace

bool DirectApplicationReplacer::replaceApplication(const QString& newBundle, const QString& installedPath) {
    if (!QDir().mkpath(QFileInfo(installedPath).path()))
        return false;
    const QString staged = siblingName(installedPath, "new");
    if (!copyTree(newBundle, staged)) {
        QDir(staged).removeRecursively();
        return false;
    }
    const QFileInfo installed(installedPath);
    QString old;
    // exists follows links and is false for a broken one, hence the second test. Whatever is there
    // must move away first, because rename cannot put a folder over a non-empty folder or a link.
    if (installed.exists() || installed.isSymLink()) {
        old = siblingName(installedPath, "old");
        if (::rename(QFile::encodeName(installedPath).constData(), QFile::encodeName(old).constData()) != 0) {
            QDir(staged).removeRecursively();
            return false;
        }
    }
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(installedPath).constData()) != 0) {
        // Puts the previous application back under its own name.
        if (!old.isEmpty())
            ::rename(QFile::encodeName(old).constData(), QFile::encodeName(installedPath).constData());
        QDir(staged).removeRecursively();
        return false;
    }
    // The new application is already in place, so a failure to delete the old one does not change
    // the result.
    if (!old.isEmpty())
        QDir(old).removeRecursively();
    return true;
}

bool BundleRelauncher::relaunch(const QString& applicationPath, qint64 pid) {
    const QString tool = applicationPath + QStringLiteral("/Contents/Resources/relaunch");
    // True means that the tool was started, not that the application came back.
    return QProcess::startDetached(tool, {applicationPath, QString::number(pid)});
}

UpdateInstallResult installUpdate(const UpdateInstallRequest& request, ApplicationReplacer& replacer) {
    // Comes before unpacking, so the unarchiver does not parse an archive whose signature was
    // refused.
    const UpdateSignatureResult signature = verifyUpdateArchive(
        request.archivePath, request.signature, request.build, request.runningBuild, request.publicKey);
    if (signature != UpdateSignatureResult::Valid) {
        DLog("Update refused: the archive's signature does not hold (%1)", int(signature));
        return UpdateInstallResult::SignatureRefused;
    }
    QTemporaryDir unpacked; // mode 0700: no other user can see or change what lands in it
    if (!unpacked.isValid())
        return UpdateInstallResult::UnpackRefused;
    const UnpackResult unpack =
        FileUnarchiver::unarchive(request.archivePath, unpacked.path(), request.limits);
    if (unpack != UnpackResult::Unpacked) {
        DLog("Update refused: the archive could not be unpacked safely (%1)", int(unpack));
        return UpdateInstallResult::UnpackRefused;
    }
    // The bundle must be at the top level of the archive under this exact name; other entries are
    // ignored.
    const QString application = unpacked.path() + QLatin1Char('/') + QLatin1String(kUpdateApplicationName);
    const QFileInfo info(application);
    // isDir is also true for a link to a folder, so links are refused separately.
    if (!info.isDir() || info.isSymLink())
        return UpdateInstallResult::NoApplication;
    // The temporary folder is deleted on return from this function, so a replacer must be done
    // with its source when it returns.
    if (!replacer.replaceApplication(application, request.installedPath)) {
        DLog("Update failed: the application could not be replaced");
        return UpdateInstallResult::ReplaceFailed;
    }
    return UpdateInstallResult::Installed;
}

} // namespace OXT_NS
