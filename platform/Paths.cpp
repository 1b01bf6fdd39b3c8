#include "Paths.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace OXT_NS {

QString resolvePath(const QString& systemPath) {
    if (systemPath == QLatin1String("~") || systemPath.startsWith(QLatin1String("~/"))) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            home = QDir::homePath();
        return home + systemPath.mid(1);
    }
    if (systemPath.startsWith(QLatin1Char('/'))) {
        QString root = qEnvironmentVariable("OXTAL_ROOT");
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        return root + systemPath;
    }
    return systemPath;
}

bool makeParentFolder(const QString& path) {
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

QString setAsidePath(const QString& path, double time) {
    const QString base = QStringLiteral("%1.corrupt-%2").arg(path).arg(static_cast<qint64>(std::floor(time)));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = QStringLiteral("%1-%2").arg(base).arg(n);
    return candidate;
}

} // namespace OXT_NS
