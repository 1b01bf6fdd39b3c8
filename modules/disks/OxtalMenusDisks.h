#pragma once

// The principal class of the disks extra: one disk module under the key "0", whose menu is the
// extra's.

#include "OXTNamespace.h"

#include "OXTMenuExtra.h"

namespace OXT_NS {

class OxtalMenusDisks : public OXTMenuExtra {
    Q_OBJECT
public:
    OxtalMenusDisks();

    void loadModules() override;
    // Nothing to clean up beyond what the module does.
    void cleanup() override;
};

} // namespace OXT_NS
