#pragma once

// Translated texts from the string tables of the bundle that holds this code (the menu extra's
// own bundle, or the program's): "<table>.strings" in the "<language>.lproj" folder of the first
// of the user's languages that the bundle offers. Main thread only.

#include "OXTNamespace.h"
#include "StringTable.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace OXT_NS {

// The key's text in `table` ("Localizable" when none is given); when it is missing or empty,
// the fallback, and without a fallback (a null string) the key itself. An empty fallback is
// given: it comes back as it is.
QString OXTLocalizedString(const QString& key, const QString& fallback = QString(),
                           const QString& table = QString());

// A translated format with `values` put in where it asks for them ("%@" for a text, "%i" for a
// number), in order. Nothing else of the translation is read as a format, and no value is: a
// translation can never make it read more values than it was given.
QString OXTFormattedString(QString format, const QStringList& values);

class OXTTranslations {
public:
    static OXTTranslations* sharedTranslations();
    // Tests replace or drop the shared instance (the next sharedTranslations() creates a new one).
    static void setSharedTranslations(std::unique_ptr<OXTTranslations> translations);
    static void resetSharedTranslations();

    // The key's text in the table, or a null string when the table or the key is missing.
    QString localizedString(const QString& key, const QString& table = QString());

    // The tables read so far by file name ("Localizable.strings", "cpu.strings"). A table is kept
    // only once it has an entry and is never read again; a missing or empty one is looked for at
    // every request, so it is found once it appears.
    const QHash<QString, StringTable>& translations() const { return _translations; }

private:
    QHash<QString, StringTable> _translations;
};

} // namespace OXT_NS
