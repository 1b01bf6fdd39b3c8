/*
 * Holds the application's defaults as a map in memory, filled from the file by the constructor and
 * written back as a whole by synchronize(). Setters touch only the map, so a change that is not
 * followed by synchronize() is lost with the instance. _keepFile is decided once, at reading, and
 * blocks writing for as long as the instance lives.
 */
#include "AppDefaults.h"

#include "DLog.h"
#include "Paths.h"
#include "PropertyList.h"

namespace OXT_NS {

namespace {

std::unique_ptr<AppDefaults>& shared() {
    static std::unique_ptr<AppDefaults> instance;
    return instance;
}

} // namespace

AppDefaults* AppDefaults::standardUserDefaults() {
    if (!shared())
        shared() = std::make_unique<AppDefaults>();
    return shared().get();
}

// Unsaved changes go with the instance, and pointers handed out by standardUserDefaults() before
// this call must not be used again.
void AppDefaults::resetStandardUserDefaults() {
    shared().reset();
}

QString AppDefaults::filePath() {
    return resolvePath(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.plist"));
}

AppDefaults::AppDefaults() {
    const StoredDictionary stored = readStoredDictionary(filePath());
    _values = stored.values;
    _keepFile = stored.mustNotReplace();
    // A damaged file set aside is said by the reading.
    if (_keepFile)
        DLog(
            QStringLiteral("The application's defaults file %1 cannot be read and could not be set aside; it "
                           "is left as it is, and changes are kept for this run only."),
            filePath());
}

// An invalid QVariant stands for "no value": it removes the key, after which boolForKey() gives
// false and integerForKey() gives 0.
void AppDefaults::setObject(const QVariant& value, const QString& key) {
    if (value.isValid())
        _values.insert(key, value);
    else
        _values.remove(key);
}

bool AppDefaults::synchronize() {
    if (_keepFile) {
        DLog(QStringLiteral("The application's defaults file cannot be read; it is left as it is"));
        return false;
    }
    if (!writePropertyList(filePath(), _values)) {
        DLog(QStringLiteral("The application's defaults could not be written"));
        return false;
    }
    return true;
}

} // namespace OXT_NS
