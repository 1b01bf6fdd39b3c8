#pragma once

// The combined menu extra: any of the seven modules side by side under one menu. The modules of
// "CombinedMenubarDisplayMode" show in the bar and those of "CombinedDropdownDisplayMode" in the
// menu, each in the order of its list; changes of the lists are followed while it runs.
//
// A module that raises while it is set up during the first load fails the whole extra (the
// crash report of the base). One added later, when the lists change, is dropped alone: its
// report is written and the extra goes on with the others, since an exception leaving the
// notification handler would end the menu-bar server and every extra in it.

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

private:
    // Removes the module's view from the bar and lets it go; an exception it raises is ignored.
    static void letGo(OXTModule& module);

    // Set while the lists are re-read at run time: modules that raise are dropped one by one.
    bool _reloading = false;
};

} // namespace OXT_NS
