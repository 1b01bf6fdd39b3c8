#include "MenuExtraBundleReader.h"

#include "PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace OXT_NS {

std::optional<MenuExtraBundle> readMenuExtraBundle(const QString& path, QString* error) {
    auto fail = [error](const QString& reason) -> std::optional<MenuExtraBundle> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    MenuExtraBundle bundle;
    bundle.bundlePath = QDir::cleanPath(path);
    bool ok = false;
    bundle.infoDictionary = readPropertyListDictionary(bundle.infoPlistPath(), &ok);
    if (!ok)
        return fail(QStringLiteral("%1 has no readable Info.plist").arg(path));
    bundle.identifier = bundle.infoDictionary.value(QStringLiteral("CFBundleIdentifier")).toString();
    if (bundle.identifier.isEmpty())
        return fail(QStringLiteral("%1 has no bundle identifier").arg(path));
    QString executable = bundle.infoDictionary.value(QStringLiteral("CFBundleExecutable")).toString();
    if (executable.isEmpty())
        executable = QFileInfo(bundle.bundlePath).completeBaseName();
    // The code must sit inside the bundle: a name with a folder in it could point anywhere.
    if (executable.contains(QLatin1Char('/')) || executable == QLatin1String("..") ||
        executable == QLatin1String("."))
        return fail(QStringLiteral("%1 names an executable outside the bundle").arg(path));
    bundle.executablePath =
        bundle.bundlePath + QStringLiteral("/Contents/MacOS/") + executable + QStringLiteral(".so");
    if (!QFileInfo(bundle.executablePath).isFile())
        return fail(QStringLiteral("%1 is missing").arg(bundle.executablePath));
    return bundle;
}

} // namespace OXT_NS
