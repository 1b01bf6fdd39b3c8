#include "PlatformCatalogue.h"

namespace OXT_NS {

// The per-model tables join here; until they do, every machine takes the base model.
std::vector<PlatformModelEntry> builtInPlatformModels() {
    return {};
}

} // namespace OXT_NS
