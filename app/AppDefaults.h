#pragma once

// The preferences application's own defaults domain "com.tolvane.oxtalmenus", one property list
// per user ("~/Library/Preferences/com.tolvane.oxtalmenus.plist"): "firstrun",
// "updateCheckerEnabled" (the menu item's copy), "sendDiagnosticsShown", "sentDiagnostics".
// Changes are kept in memory until `synchronize` writes the whole file; a file that could not be
// read is never written over. Main thread only.

#include "OXTNamespace.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace OXT_NS {

class AppDefaults {
public:
    static AppDefaults* standardUserDefaults();
    // Tests drop the shared instance; the next use reads the file afresh.
    static void resetStandardUserDefaults();

    AppDefaults();
    static QString filePath(); // resolved

    QVariant objectForKey(const QString& key) const { return _values.value(key); }
    bool boolForKey(const QString& key) const { return _values.value(key).toBool(); }
    qint64 integerForKey(const QString& key) const { return _values.value(key).toLongLong(); }
    void setBool(bool value, const QString& key) { _values.insert(key, value); }
    void setObject(const QVariant& value, const QString& key);
    // Writes the domain out; false (logged) when it cannot be written.
    bool synchronize();

private:
    QVariantMap _values;
    bool _keepFile = false;
};

} // namespace OXT_NS
