/*
 * Keeps a list of the folders an installation had to create, so that the uninstallation can take
 * them away again. noteMadeFolders merges new ones into the list file as system names, one a line;
 * finishUninstallation reads them back through madeFolders and resolves them again.
 */
#include "Uninstallation.h"

#include "InstallFiles.h"
#include "InstalledLayout.h"
#include "Paths.h"

#include <QFile>

#include <sys/stat.h>

namespace OXT_NS {

namespace {

// The system name of a resolved path: the test root taken off again.
QString systemName(const QString& resolved) {
    const QString root = resolvePath(QStringLiteral("/"));
    QString name = resolved;
    // With the root "/tmp/t/", "/tmp/t/etc/xdg" becomes "/etc/xdg": one character less is cut so
    // that the leading slash stays.
    if (root != QLatin1String("/") && name.startsWith(root))
        name = name.mid(root.endsWith(QLatin1Char('/')) ? root.size() - 1 : root.size());
    return name;
}

} // namespace

QStringList madeFolders() {
    QFile file(resolvePath(QLatin1String(kMadeFoldersList)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList folders;
    // Skips the empty piece after the last newline and, since folders are removed by this list,
    // relative lines and those climbing through "..", such as "/a/../b".
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith('/') && !line.contains("/../") && !line.endsWith("/.."))
            folders.append(QString::fromUtf8(line));
    return folders;
}

bool noteMadeFolders(const QStringList& resolvedFolders, QString* error) {
    QStringList folders = madeFolders();
    const qsizetype before = folders.size();
    for (const QString& folder : resolvedFolders)
        if (const QString name = systemName(folder); !folders.contains(name))
            folders.append(name);
    // A repeated installation that made nothing new leaves the file, and the earlier entries in
    // it, alone.
    if (folders.size() == before)
        return true;
    return writeFileInPlace(resolvePath(QLatin1String(kMadeFoldersList)),
                            (folders.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), 0644, error);
}

void finishUninstallation(QStringList* errors) {
    // Read before the removals below, because the list lies in the tools folder and goes with it.
    QStringList made;
    for (const QString& folder : madeFolders())
        made.append(resolvePath(folder));
    QString error;
    for (const QString& item :
         {resolvePath(QLatin1String(kAuthorizationPolicyFolder) + QLatin1String(kAuthorizationPolicyName)),
          resolvePath(QLatin1String(kToolsFolder)).chopped(1)})
        if (!removeItem(item, &error))
            errors->append(error);
    removeEmptyFolders(made);
}

} // namespace OXT_NS
