/*
 * Rewrites the folder part of the "menuExtras" paths in the menu bar's stored list, once per
 * preferences store. A marker is set before the work starts and taken back when the changed list
 * cannot be written, so a later call tries again.
 */
#include "OxtalMenusMigrator.h"

#include "DLog.h"
#include "InstallationCheck.h"
#include "OXTPreferences.h"
#include "Paths.h"
#include "PropertyList.h"

#include <QFile>

namespace OXT_NS {

bool OxtalMenusMigrator::migrate() {
    _failed = false;
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const QString marker = QStringLiteral("migratedExtras4.0");
    if (prefs->objectForKey(marker).isValid())
        return false;
    prefs->setBool(true, marker);
    QFile::remove(resolvePath(QStringLiteral("~/Library/Preferences/com.tolvane.oxtallocal.plist")));

    // A damaged list is set aside by the read and left for the menu-bar server to start afresh.
    const StoredDictionary domain = readStoredDictionary(menuBarDomainPath());
    // Without a readable list or a "menuExtras" entry there is nothing to move; the marker stays
    // set and this counts as done.
    if (domain.state != StoredDictionary::State::Read ||
        !domain.values.contains(QStringLiteral("menuExtras")))
        return true;
    const QString earlier = QStringLiteral("/Library/Application Support/Oxtal local/extras/");
    const QString current = QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/");
    QVariantList extras = domain.values.value(QStringLiteral("menuExtras")).toList();
    bool changed = false;
    for (QVariant& entry : extras) {
        const QString path = entry.toString();
        // Only the prefix is exchanged: ".../Oxtal local/extras/A.menu" becomes ".../Oxtal Menus
        // 4/extras/A.menu". Entries in other folders keep their value and their place in the list.
        if (path.startsWith(earlier)) {
            entry = current + path.mid(earlier.size());
            changed = true;
        }
    }
    if (changed) {
        QVariantMap edited = domain.values;
        edited.insert(QStringLiteral("menuExtras"), extras);
        if (!writePropertyList(menuBarDomainPath(), edited)) {
            // The entries still name the earlier folder: without the marker the next start
            // moves them again.
            DLog(QStringLiteral("Could not write the menu bar's list %1; its entries are moved at the next "
                                "start."),
                 menuBarDomainPath());
            prefs->removeObjectForKey(marker);
            _failed = true;
        }
    }
    // This is also reached after a failed write, so a caller has to ask failed() to tell the two
    // apart.
    return true;
}

} // namespace OXT_NS
