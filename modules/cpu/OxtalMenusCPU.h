#pragma once

// The principal class of the CPU extra: one CPU module under the key "0", whose menu is the
// extra's, and the three actions of its menu's launcher buttons.

#include "OXTNamespace.h"

#include "OXTMenuExtra.h"

#include <QList>

namespace OXT_NS {

class StatInterfaceButton;

class OxtalMenusCPU : public OXTMenuExtra {
    Q_OBJECT
public:
    OxtalMenusCPU();

    void loadModules() override;

    // Each starts its tool, then closes the menu.
    void openActivityMonitor();
    void openConsole();
    void openPreferencePane();

    // Makes this extra the target of the menu's launcher buttons (by their tags 1, 2 and 4).
    void takeLaunchers(const QList<StatInterfaceButton*>& buttons);

private:
    void launchAndClose(int tag);
};

} // namespace OXT_NS
