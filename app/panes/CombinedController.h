#pragma once

// The combined section: which modules the combined menu extra shows side by side in the menu bar
// and which it lists in its menu, each an ordered list of module numbers (1 CPU & GPU to 7 Time)
// composed by dragging module tokens from the palette. A change is stored, announced with
// "OxtalMenusCombinedDisplayChange", and the window then checks which single extras give way.

#include "OXTNamespace.h"

#include "GenericLayoutContainer.h"
#include "Sections.h"

#include <QPointer>

namespace OXT_NS {

class HelpButton;

class CombinedController : public ModuleSectionController, public GenericLayoutContainerDelegate {
    Q_OBJECT
public:
    static constexpr qint32 kHelpKey = -101;

    CombinedController();

    void setup() override;
    // Stores the list that changed and has the window check the combined items.
    void layoutContainerUpdated(GenericLayoutContainer* container) override;
    // Shows or hides the combined help under the sender.
    void help(QWidget* sender) override;

    GenericLayoutContainer* palette() const { return _palette; }
    GenericLayoutContainer* menubarList() const { return _menubarList; }
    GenericLayoutContainer* dropdownList() const { return _dropdownList; }
    HelpButton* helpButton() const { return _helpButton; }

protected:
    QWidget* loadView() override;

private:
    QPointer<GenericLayoutContainer> _palette, _menubarList, _dropdownList;
    QPointer<HelpButton> _helpButton;
};

} // namespace OXT_NS
