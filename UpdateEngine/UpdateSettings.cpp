/*
 * Fills the update settings from an environment variable and build macros, and reads and writes
 * two flags in a property-list file, keeping no copy of them here between calls.
 */
#include "UpdateSettings.h"

#include "Paths.h"
#include "PropertyList.h"

#include <QVariantMap>

#ifndef OXT_UPDATE_SERVER
#define OXT_UPDATE_SERVER ""
#endif
#ifndef OXT_UPDATE_SIGNING_KEY
#define OXT_UPDATE_SIGNING_KEY ""
#endif

namespace OXT_NS {

UpdateSettings UpdateSettings::fromEnvironment() {
    UpdateSettings settings;
    QString server = qEnvironmentVariable("OXTAL_UPDATE_SERVER");
    if (server.isEmpty())
        server = QStringLiteral(OXT_UPDATE_SERVER);
    settings.server = QUrl(server);
    const QByteArray key = QByteArray::fromBase64(QByteArrayLiteral(OXT_UPDATE_SIGNING_KEY));
    // A key that does not decode to exactly 32 bytes is dropped, so signingKey stays empty and
    // verifyUpdateArchive answers NoKey.
    if (key.size() == 32)
        settings.signingKey = key;
    return settings;
}

QString UpdateDefaults::domainPath() {
    return resolvePath(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.plist"));
}

bool UpdateDefaults::alphaUpdates() {
    return readPropertyListDictionary(domainPath()).value(QStringLiteral("_alpha_updates")).toBool();
}

std::optional<float> UpdateDefaults::skippedVersion() {
    const QVariant value =
        readPropertyListDictionary(domainPath()).value(QStringLiteral("update_checker_skip"));
    bool ok = false;
    const float version = value.toFloat(&ok);
    if (!value.isValid() || !ok)
        return std::nullopt;
    return version;
}

bool UpdateDefaults::setSkippedVersion(float version) {
    // The whole dictionary is read, changed in one key and written back, so the domain's other
    // values survive; when mustNotReplace() holds, the file is left untouched.
    const StoredDictionary stored = readStoredDictionary(domainPath());
    if (stored.mustNotReplace())
        return false;
    QVariantMap values = stored.values;
    values.insert(QStringLiteral("update_checker_skip"), double(version));
    return writePropertyList(domainPath(), values);
}

} // namespace OXT_NS
