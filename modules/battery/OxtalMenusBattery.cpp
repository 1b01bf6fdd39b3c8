/*
 * Makes the battery a menu extra of its own: the shared translations are requested first, then its
 * one module is created under "0".
 */
#include "OxtalMenusBattery.h"

#include "OXTBatteryModule.h"
#include "OXTLocalizedString.h"

namespace OXT_NS {

OxtalMenusBattery::OxtalMenusBattery()
    : OXTMenuExtra(QStringLiteral("battery"), QStringLiteral("Oxtal menus Battery"), Variant::SingleModule) {}

void OxtalMenusBattery::loadModules() {
    OXTTranslations::sharedTranslations();
    _modules[QStringLiteral("0")] = OXTModule::create<OXTBatteryModule>(this);
}

void OxtalMenusBattery::cleanup() {}

} // namespace OXT_NS
