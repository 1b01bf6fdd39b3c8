#pragma once

// The one-time move of a user's menu-bar entries from the earlier product's extras folder to
// this one's, also run by the login agent. Marked by "migratedExtras4.0" in the shared store.

#include "OXTNamespace.h"

namespace OXT_NS {

class OxtalMenusMigrator {
public:
    // False when the migration had been done already; true otherwise.
    bool migrate();
};

} // namespace OXT_NS
