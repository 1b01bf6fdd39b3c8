#pragma once

// The menu-bar server's extra-loading calls, for the programs that turn extras on and off.
// They reach the server over the session bus:
//   bus name "com.tolvane.oxtalmenus.MenuBarServer", object "/MenuBarServer", interface of the same
//   name as the bus, methods AddMenuExtra(s path) -> i, GetMenuExtra(s identifier) -> (i, s),
//   RemoveMenuExtra(s reference) -> i, ReloadMenuExtras() -> i.
// Paths are written as the system names them ("/Library/Application Support/Oxtal Menus 4/extras/
// OxtalMenusCPU.menu"); the server resolves them and keeps them, so written, in its "menuExtras"
// list. A status of 0 is success; any other value (the server absent included) is failure.

#include "OXTNamespace.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace OXT_NS {

inline constexpr const char* kMenuBarServerService = "com.tolvane.oxtalmenus.MenuBarServer";
inline constexpr const char* kMenuBarServerPath = "/MenuBarServer";
inline constexpr const char* kMenuBarServerInterface = "com.tolvane.oxtalmenus.MenuBarServer";

enum CoreMenuExtraStatus : int {
    kCoreMenuExtraSuccess = 0,
    kCoreMenuExtraNotFound = 1,   // no extra of that identifier or reference is loaded
    kCoreMenuExtraLoadFailed = 2, // the bundle could not be read, loaded or created
    kCoreMenuExtraNoServer = 3,   // the server did not answer
    // Loaded (or unloaded) for this run, but the server's list could not be written, so the
    // next start does not follow the change.
    kCoreMenuExtraListNotWritten = 4,
};

// A loaded extra as the server names it; empty for none.
struct CoreMenuExtraRef {
    QString reference;
    bool isNull() const { return reference.isEmpty(); }
};

// Asks the server to load the extra bundle at the file URL `bundle`. *result, when given, gets
// the status too.
int CoreMenuExtraAddMenuExtra(const QUrl& bundle, qint32* result = nullptr);
// Finds the loaded extra whose bundle identifier is `identifier`; 0 and a non-null *extra when it
// is loaded.
int CoreMenuExtraGetMenuExtra(const QString& identifier, CoreMenuExtraRef* extra);
// Asks the server to unload the extra.
int CoreMenuExtraRemoveMenuExtra(const CoreMenuExtraRef& extra);
// Asks the server to unload every extra and load its stored list again (method ReloadMenuExtras),
// after a program changed that list.
int CoreMenuExtraReloadMenuExtras();

// The get call without waiting for the answer: `done` runs on the calling (main) thread with
// the status and the reference, unless `context` is gone by then.
void CoreMenuExtraGetMenuExtraAsync(const QString& identifier, QObject* context,
                                    std::function<void(int status, const CoreMenuExtraRef& extra)> done);

} // namespace OXT_NS
