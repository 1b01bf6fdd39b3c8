#pragma once

// The principal class of the network extra: one network module under the key "0", whose menu
// is the extra's.

#include "OXTNamespace.h"

#include "OXTMenuExtra.h"

namespace OXT_NS {

class OxtalMenusNetwork : public OXTMenuExtra {
    Q_OBJECT
public:
    OxtalMenusNetwork();

    void loadModules() override;
    // Nothing to clean up beyond what the module does.
    void cleanup() override;
};

} // namespace OXT_NS
