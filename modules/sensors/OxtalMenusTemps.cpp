/*
 * Sets up the sensors extra as a single-module extra and asks for the shared translations before
 * it creates its one sensors module.
 */
#include "OxtalMenusTemps.h"

#include "OXTLocalizedString.h"
#include "OXTSensorsModule.h"

namespace OXT_NS {

OxtalMenusTemps::OxtalMenusTemps()
    : OXTMenuExtra(QStringLiteral("sensors"), QStringLiteral("Oxtal menus Temps"), Variant::SingleModule) {}

void OxtalMenusTemps::loadModules() {
    OXTTranslations::sharedTranslations();
    _modules[QStringLiteral("0")] = OXTModule::create<OXTSensorsModule>(this);
}

void OxtalMenusTemps::cleanup() {}

} // namespace OXT_NS
