#pragma once

// The time section: the settings of the date and time module. The menu-bar clock's text size,
// colours and flashing separators, the calendar and moon options, the two clock formats with
// their live previews and overlay editors, and the world-clock city list. Every control stores
// its key and announces it with "OxtalMenusTimePreferencesChanged".

#include "OXTNamespace.h"

#include "ClockFormatEditor.h"
#include "ClockPreviewField.h"
#include "PaneController.h"
#include "PreferenceControls.h"

#include <QPointer>

namespace OXT_NS {

class ClockController;

class TimeController : public PaneController {
    Q_OBJECT
public:
    // The text sizes the pop-up offers, from 8 points.
    static constexpr int kSmallestFontSize = 8;
    static constexpr int kFontSizeCount = 9;

    TimeController();
    ~TimeController() override;

    void setup() override;
    // Redraws both previews (the section has no strips).
    void updateLayoutSelectors() override;

    // Opens an editor in the overlay; saving or cancelling closes it.
    void editMenubarFormat();
    void editWorldClockFormat();

    OXTCheckbox* showEvents() const { return _showEvents; }
    OXTCheckbox* showWeekNumbers() const { return _showWeekNumbers; }
    OXTPopUpButton* fontSize() const { return _fontSize; }
    OXTColorWell* textShadowColor() const { return _textShadowColor; }
    OXTColorWell* textColor() const { return _textColor; }
    OXTCheckbox* flashSeperators() const { return _flashSeperators; }
    OXTCheckbox* showMoon() const { return _showMoon; }
    ClockPreviewField* clockFormatPreview() const { return _clockFormatPreview; }
    ClockPreviewField* worldClockFormatPreview() const { return _worldClockFormatPreview; }
    ClockFormatEditor* clockFormatEditor() const { return _clockFormatEditor; }
    ClockFormatEditor* worldClockFormatEditor() const { return _worldClockFormatEditor; }
    ClockController* clockController() const { return _clockController; }

protected:
    QWidget* loadView() override;
    // The bar clock's cached text attributes, which the previews build anew once dropped.
    QStringList textAttributeKeys() const override { return {QStringLiteral("TimeMenubarText")}; }

private:
    // An editor on the panel the overlay shows; the section keeps the panel.
    ClockFormatEditor* makeEditor(bool menubar, QPointer<QWidget>& panel);
    void showEditor(ClockFormatEditor* editor, QWidget* panel);

    QPointer<OXTCheckbox> _showEvents, _showWeekNumbers, _flashSeperators, _showMoon;
    QPointer<OXTPopUpButton> _fontSize;
    QPointer<OXTColorWell> _textShadowColor, _textColor;
    QPointer<ClockPreviewField> _clockFormatPreview, _worldClockFormatPreview;
    // The overlay hands its views back without a parent: the section deletes them when it goes.
    QPointer<QWidget> _clockFormatPanel, _worldClockFormatPanel;
    QPointer<ClockFormatEditor> _clockFormatEditor, _worldClockFormatEditor;
    ClockController* _clockController = nullptr;
};

} // namespace OXT_NS
