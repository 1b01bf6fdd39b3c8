/*
 * Starts the translations, then fills the extra's module table with its single disk module,
 * created with the extra as its argument.
 */
#include "OxtalMenusDisks.h"

#include "OXTDiskModule.h"
#include "OXTLocalizedString.h"

namespace OXT_NS {

OxtalMenusDisks::OxtalMenusDisks()
    : OXTMenuExtra(QStringLiteral("diskusage"), QStringLiteral("Oxtal menus Disks"), Variant::SingleModule) {}

void OxtalMenusDisks::loadModules() {
    OXTTranslations::sharedTranslations();
    _modules[QStringLiteral("0")] = OXTModule::create<OXTDiskModule>(this);
}

void OxtalMenusDisks::cleanup() {}

} // namespace OXT_NS
