/*
 * Sets up the date-and-time extra as a single-module one, so that OXTTimeModule::setup builds its
 * dropdown interface without the combined form.
 */
#include "OxtalMenusDateAndTimes.h"

#include "OXTTimeModule.h"

namespace OXT_NS {

OxtalMenusDateAndTimes::OxtalMenusDateAndTimes()
    : OXTMenuExtra(QStringLiteral("time"), QStringLiteral("Oxtal menus Date and Times"),
                   Variant::SingleModule) {}

void OxtalMenusDateAndTimes::loadModules() {
    _modules[QStringLiteral("0")] = OXTModule::create<OXTTimeModule>(this);
}

void OxtalMenusDateAndTimes::cleanup() {}

} // namespace OXT_NS
