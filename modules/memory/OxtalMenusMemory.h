#pragma once

// The principal class of the memory extra: one memory module under the key "0", whose menu is
// the extra's.

#include "OXTNamespace.h"

#include "OXTMenuExtra.h"

namespace OXT_NS {

class OxtalMenusMemory : public OXTMenuExtra {
    Q_OBJECT
public:
    OxtalMenusMemory();

    void loadModules() override;
    // Nothing to clean up beyond what the module does.
    void cleanup() override;
};

} // namespace OXT_NS
