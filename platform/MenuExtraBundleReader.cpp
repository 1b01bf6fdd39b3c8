/*
 * Checks a bundle path as text, then reads the bundle's property list and works out where its
 * shared object lies. The reader starts with the path check, so all later steps build on the
 * cleaned absolute path. The first failed step ends the work, with a reason stored if the caller
 * passed a place for it.
 */
#include "MenuExtraBundleReader.h"

#include "PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace OXT_NS {

QString menuExtraBundlePath(const QString& path, QString* error) {
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return QString();
    };
    if (!path.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("not an absolute path"));
    // Works on the text alone: "/a/b/../X.menu/" becomes "/a/X.menu", with no look at the disk.
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return fail(QStringLiteral("leads above the root folder"));
    const QString name = parts.isEmpty() ? QString() : parts.last();
    // Five characters is ".menu" by itself, a name with nothing before the suffix.
    if (!name.endsWith(QLatin1String(".menu")) || name.size() == 5)
        return fail(QStringLiteral("names no menu extra bundle (<Name>.menu)"));
    return clean;
}

std::optional<MenuExtraBundle> readMenuExtraBundle(const QString& path, QString* error) {
    auto fail = [error](const QString& reason) -> std::optional<MenuExtraBundle> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    MenuExtraBundle bundle;
    bundle.bundlePath = menuExtraBundlePath(path, error);
    // Returns directly instead of through fail(), which would overwrite the reason
    // menuExtraBundlePath has just stored.
    if (bundle.bundlePath.isEmpty())
        return std::nullopt;
    bool ok = false;
    bundle.infoDictionary = readPropertyListDictionary(bundle.infoPlistPath(), &ok);
    if (!ok)
        return fail(QStringLiteral("%1 has no readable Info.plist").arg(path));
    bundle.identifier = bundle.infoDictionary.value(QStringLiteral("CFBundleIdentifier")).toString();
    if (bundle.identifier.isEmpty())
        return fail(QStringLiteral("%1 has no bundle identifier").arg(path));
    QString executable = bundle.infoDictionary.value(QStringLiteral("CFBundleExecutable")).toString();
    // Without an executable name the bundle's own name serves: "/x/Clock.menu" gives "Clock", and
    // so "/x/Clock.menu/Contents/MacOS/Clock.so" below.
    if (executable.isEmpty())
        executable = QFileInfo(bundle.bundlePath).completeBaseName();
    // The code must sit inside the bundle: a name with a folder in it could point anywhere.
    if (executable.contains(QLatin1Char('/')) || executable == QLatin1String("..") ||
        executable == QLatin1String("."))
        return fail(QStringLiteral("%1 names an executable outside the bundle").arg(path));
    bundle.executablePath =
        bundle.bundlePath + QStringLiteral("/Contents/MacOS/") + executable + QStringLiteral(".so");
    // A folder of that name fails here as well as a missing file.
    if (!QFileInfo(bundle.executablePath).isFile())
        return fail(QStringLiteral("%1 is missing").arg(bundle.executablePath));
    return bundle;
}

} // namespace OXT_NS
