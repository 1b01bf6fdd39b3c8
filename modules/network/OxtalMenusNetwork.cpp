/*
 * Hands the base class the extra's key, title and single-module variant, and creates the module in
 * loadModules, not in the constructor.
 */
#include "OxtalMenusNetwork.h"

#include "OXTNetworkModule.h"

namespace OXT_NS {

OxtalMenusNetwork::OxtalMenusNetwork()
    : OXTMenuExtra(QStringLiteral("network"), QStringLiteral("Oxtal menus Network"), Variant::SingleModule) {}

void OxtalMenusNetwork::loadModules() {
    _modules[QStringLiteral("0")] = OXTModule::create<OXTNetworkModule>(this);
}

void OxtalMenusNetwork::cleanup() {}

} // namespace OXT_NS
