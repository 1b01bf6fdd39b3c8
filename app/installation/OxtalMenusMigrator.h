#pragma once

// The one-time move of a user's menu-bar entries from the earlier product's extras folder to
// this one's, also run by the login agent. Marked by "migratedExtras4.0" in the shared store.

#include "OXTNamespace.h"

namespace OXT_NS {

class OxtalMenusMigrator {
public:
    // False when the migration had been done already; true otherwise.
    bool migrate();
    // Whether the last migrate() could not write the list it changed (logged); it is then not
    // marked done, so it runs again at the next start.
    bool failed() const { return _failed; }

private:
    bool _failed = false;
};

} // namespace OXT_NS
