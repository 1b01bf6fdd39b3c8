/*
 * Defines the memory extra as a single-module menu extra that creates its OXTMemoryModule in
 * loadModules, passing itself along.
 */
#include "OxtalMenusMemory.h"

#include "OXTMemoryModule.h"

namespace OXT_NS {

OxtalMenusMemory::OxtalMenusMemory()
    : OXTMenuExtra(QStringLiteral("memory"), QStringLiteral("Oxtal menus Memory"), Variant::SingleModule) {}

void OxtalMenusMemory::loadModules() {
    _modules[QStringLiteral("0")] = OXTModule::create<OXTMemoryModule>(this);
}

void OxtalMenusMemory::cleanup() {}

} // namespace OXT_NS
