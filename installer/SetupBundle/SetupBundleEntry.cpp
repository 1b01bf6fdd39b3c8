// The setup bundle's one exported symbol.
#include "SetupBundle.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) SetupBundlePrincipal*
OxtalSetupBundleCreateInstance(const char* className) {
    // The null test comes first because strcmp on null is undefined; the name has to match
    // exactly.
    if (!className || std::strcmp(className, "SetupBundle") != 0)
        return nullptr;
    return new OXT_NS::SetupBundle();
}
