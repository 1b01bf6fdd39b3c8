#include "Paths.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace OXT_NS
