#pragma once

// The principal class of the test bundles: a single-module extra holding one TestModule. Its
// dynamic properties tell a test which copies of the shared services the bundle uses.

#include "OXTNamespace.h"

#include "OXTMenuExtra.h"

namespace OXT_NS {

class OxtalMenusTest : public OXTMenuExtra {
    Q_OBJECT
public:
    OxtalMenusTest();
    void loadModules() override;
};

} // namespace OXT_NS
