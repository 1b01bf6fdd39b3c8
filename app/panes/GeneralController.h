#pragma once

// The general section: the settings that concern every menu extra at once (the colour skin of
// the menu-bar items, the update rate, the opacity of the menu-bar graphs), the automatic update
// check and the consent to send diagnostics, with buttons for the maker's pages and a manual
// update check. Its row has no switch: it has no menu extra of its own.

#include "OXTNamespace.h"

#include "SectionController.h"

namespace OXT_NS {

class OXTCheckbox;
class OXTPopUpButton;
class OXTSlider;

class GeneralController : public SectionController {
    Q_OBJECT
public:
    GeneralController() = default;

    QString sectionName() const override { return QStringLiteral("General"); }
    QString iconWord() const override { return QStringLiteral("general"); }
    void setup() override;

    // Binds a control to a key: its key and notification name, and the section as a target
    // with `action` when one is given. `text` and `layout` are not used here.
    template <typename Control>
    void addPrefKey(const QString& key, const QString& notificationName, Control* control, bool text,
                    bool layout, void (GeneralController::*action)() = nullptr) {
        Q_UNUSED(text);
        Q_UNUSED(layout);
        control->setPrefKey(key);
        control->setNotificationName(notificationName);
        if (action)
            control->addTarget(this, [this, action](QWidget*) { (this->*action)(); });
    }

    // After the diagnostics checkbox stored its value: the statistics go once, the first time
    // it is turned on.
    void sendDiagnostics();
    // The checkbox shows the stored consent again (after the diagnostics question).
    void uppdateDiagnostics();
    void website();
    void helpPage();
    void ios();
    void checkForUpdates();

    OXTPopUpButton* skinColor() const { return _skinColor; }
    OXTCheckbox* checkUpdates() const { return _checkUpdates; }
    OXTPopUpButton* timer() const { return _timer; }
    OXTSlider* graphOpacity() const { return _graphOpacity; }
    OXTCheckbox* sendDiagnosticsBox() const { return _sendDiagnostics; }

protected:
    QWidget* loadView() override;

private:
    OXTPopUpButton* _skinColor = nullptr;
    OXTCheckbox* _checkUpdates = nullptr;
    OXTPopUpButton* _timer = nullptr;
    OXTSlider* _graphOpacity = nullptr;
    OXTCheckbox* _sendDiagnostics = nullptr;
};

} // namespace OXT_NS
