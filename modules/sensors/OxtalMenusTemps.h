#pragma once

// The principal class of the sensors extra: one sensors module under the key "0", whose menu is
// the extra's.

#include "OXTNamespace.h"

#include "OXTMenuExtra.h"

namespace OXT_NS {

class OxtalMenusTemps : public OXTMenuExtra {
    Q_OBJECT
public:
    OxtalMenusTemps();

    void loadModules() override;
    // Nothing to clean up beyond what the module does.
    void cleanup() override;
};

} // namespace OXT_NS
