#pragma once

// The principal class of the date-and-time extra: one time module under the key "0", whose
// menu is the extra's.

#include "OXTNamespace.h"

#include "OXTMenuExtra.h"

namespace OXT_NS {

class OxtalMenusDateAndTimes : public OXTMenuExtra {
    Q_OBJECT
public:
    OxtalMenusDateAndTimes();

    void loadModules() override;
    // Nothing to clean up beyond what the module does.
    void cleanup() override;
};

} // namespace OXT_NS
