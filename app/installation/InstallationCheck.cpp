/*
 * Compares two stored version numbers and looks for the required files on disk, so that a caller
 * can tell whether an installation is needed. isInstalledAndValid ties this together, going from
 * the cheap checks to the list of files and ending at the first that fails. No state is kept
 * between calls, and the naming helper only finds a name: the copy or move is up to its caller.
 */
#include "InstallationCheck.h"

#include "Bundle.h"
#include "Paths.h"
#include "PropertyList.h"
#include "installer/Common/InstalledLayout.h"

#include <QFileInfo>

namespace OXT_NS {

// The limit below 128 keeps to ASCII digits, as isDigit also accepts those of other scripts.
// "412b3" gives 412 and "4.1" gives 4; digits too large for an int make toInt fail and give 0.
int leadingNumber(const QString& text) {
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits).isDigit() && text.at(digits).unicode() < 128)
        ++digits;
    bool ok = false;
    const int number = text.left(digits).toInt(&ok);
    return ok ? number : 0;
}

QString setupBundlePath() {
    const Bundle application = Bundle::bundleContaining(reinterpret_cast<const void*>(&setupBundlePath));
    return application.resourcePath() + QStringLiteral("/SetupBundle.bundle");
}

int setupBundleNumber(const QString& bundlePath) {
    return leadingNumber(readPropertyListDictionary(bundlePath + QStringLiteral("/Contents/Info.plist"))
                             .value(QStringLiteral("CFBundleVersion"))
                             .toString());
}

bool hasRequiredFiles() {
    if (!QFileInfo::exists(resolvePath(QLatin1String(kDaemonJob))))
        return false;
    // Folder and name are joined without a separator, so both folder constants have to end in a
    // slash.
    for (const char* item : {"OxtalMenusDaemon", "OxtalMenus.bundle", "OxtalMenusAgent", "cities.txt"})
        if (!QFileInfo::exists(resolvePath(QLatin1String(kSupportFolder) + QLatin1String(item))))
            return false;
    // The combined extra is installed but not asked for.
    for (const char* extra : {"OxtalMenusBattery.menu", "OxtalMenusDateAndTimes.menu", "OxtalMenusCPU.menu",
                              "OxtalMenusDrives.menu", "OxtalMenusMemory.menu", "OxtalMenusNetwork.menu",
                              "OxtalMenusTemps.menu", "MenuCracker.menu"})
        if (!QFileInfo::exists(resolvePath(QLatin1String(kExtrasFolder) + QLatin1String(extra))))
            return false;
    return true;
}

bool isInstalledAndValid(const QString& bundlePath) {
    const QString record = resolvePath(QLatin1String(kInstallationRecord));
    if (!QFileInfo::exists(record))
        return false;
    const int recorded =
        leadingNumber(readPropertyListDictionary(record).value(QStringLiteral("version")).toString());
    // With 412 recorded, a bundle numbered 413 asks for an installation, while 412 or 411 goes on
    // to the file check. A record without a version counts as 0.
    if (setupBundleNumber(bundlePath) > recorded)
        return false;
    return hasRequiredFiles();
}

QString temporaryCopyNameForPath(const QString& path) {
    const QFileInfo info(path);
    const QString extension = info.suffix();
    // The stem keeps its folders, so the new name lies beside the original.
    QString stem = path;
    if (!extension.isEmpty())
        stem.chop(extension.size() + 1);
    const QString name = stem + QStringLiteral(" (%1)").arg(QStringLiteral("old"));
    const auto withExtension = [&](const QString& base) {
        return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
    };
    QString candidate = withExtension(name);
    // exists() follows links and answers false for a dangling one; the isSymLink test makes such a
    // name count as taken.
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
        return candidate;
    for (int number = 2;; ++number) {
        candidate = withExtension(QStringLiteral("%1 %2").arg(name).arg(number));
        if (number >= 999999 || (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()))
            return candidate;
    }
}

QString menuBarDomainPath() {
    return resolvePath(QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist"));
}

} // namespace OXT_NS
