#pragma once

// The combined menu extra: any of the seven modules side by side under one menu. The modules of
// "CombinedMenubarDisplayMode" show in the bar and those of "CombinedDropdownDisplayMode" in the
// menu, each in the order of its list; changes of the lists are followed while it runs.

#include "OXTNamespace.h"

#include "OXTMenuExtra.h"

namespace OXT_NS {

class OxtalMenusCombined : public OXTMenuExtra {
    Q_OBJECT
public:
    OxtalMenusCombined();

    void loadModules() override;
    void reloadModules(const Notification& notification) override;
    // A new module of the class the key names ("1" to "7"), or null for any other key and for
    // the modules this build does not have.
    virtual std::unique_ptr<OXTModule> moduleForKey(const QString& key);
};

} // namespace OXT_NS
