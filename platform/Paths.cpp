/*
 * Turns system and kernel locations into paths on this machine, with prefixes taken from the
 * environment, and holds small helpers for reading, creating folders and naming damaged files.
 */
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace OXT_NS {

QString resolvePath(const QString& systemPath) {
    // Only the caller's own home is expanded; "~name/x" falls through and comes back unchanged,
    // like any relative path.
    if (systemPath == QLatin1String("~") || systemPath.startsWith(QLatin1String("~/"))) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            home = QDir::homePath();
        return home + systemPath.mid(1);
    }
    if (systemPath.startsWith(QLatin1Char('/'))) {
        QString root = qEnvironmentVariable("OXTAL_ROOT");
        // The path brings its own slash: "/tmp/r/" and "/Library" give "/tmp/r/Library", and a
        // root of "/" becomes empty.
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        return root + systemPath;
    }
    return systemPath;
}

QString resolveSystemPath(const QString& kernelPath) {
    QString root = qEnvironmentVariable("OXTAL_SYSROOT");
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.isEmpty())
        return kernelPath;
    // A relative path gets the missing slash, but only when a root is set.
    return kernelPath.startsWith(QLatin1Char('/')) ? root + kernelPath : root + QLatin1Char('/') + kernelPath;
}

std::optional<QByteArray> readSystemFile(const QString& path, qint64 most) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Files of /proc report no size: read up to the limit.
    const QByteArray bytes = file.read(most);
    // Drivers answer what they cannot read now with an error (EIO, ENODATA).
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool makeParentFolder(const QString& path) {
    // Also true when the folder already exists.
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

QString setAsidePath(const QString& path, double time) {
    const QString base = QStringLiteral("%1.corrupt-%2").arg(path).arg(static_cast<qint64>(std::floor(time)));
    QString candidate = base;
    // With "a" and 12.7 the candidates are "a.corrupt-12", "a.corrupt-12-2", "a.corrupt-12-3". The
    // name is only found, not reserved.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = QStringLiteral("%1-%2").arg(base).arg(n);
    return candidate;
}

} // namespace OXT_NS
