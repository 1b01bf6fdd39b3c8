/*
 * Builds the date and time section as three fixed-position groups: the menu bar clock, the world
 * clocks, and the calendar and moon options. `loadView` creates the controls first and then two
 * format editors, each on its own panel and tied to the preview in its group. `setup` gives the
 * previews and controls their preference keys, so it relies on the widgets already existing. An
 * edit button puts the matching panel in the shared overlay, and the editor's finished signal
 * takes it out again. The panels have no parent in this section, so the destructor deletes them.
 */
#include "TimeController.h"

#include "Chrome.h"
#include "ClockController.h"
#include "ClockFormatEditor.h"
#include "ClockPreviewField.h"
#include "OverlayController.h"
#include "PreferenceControls.h"

#include <QLabel>
#include <QVBoxLayout>

namespace OXT_NS {

namespace {

// The label belongs to `parent` through Qt's ownership, so no pointer is kept. The frame is the
// same in each group, which leaves the rows below y = 25 for controls.
QLabel* timeGroupTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(controlFont(12, true));
    label->setStyleSheet(QStringLiteral("color: #3c3f44;"));
    label->setGeometry(20, 5, 300, 20);
    return label;
}

// Right alignment puts the end of the text beside its control whatever the translation's length:
// the size label ends at 20 + 60 = 80, and its pop-up starts at 88.
QLabel* timeRowLabel(const QString& text, QWidget* parent, const QRect& frame) {
    auto* label = new QLabel(text, parent);
    label->setFont(controlFont(11));
    label->setStyleSheet(QStringLiteral("color: #4d4f52;"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(frame);
    return label;
}

OXTCheckbox* timeCheckbox(const QString& title, QWidget* parent, int x, int y) {
    auto* box = new OXTCheckbox(parent);
    box->setText(title);
    // The width comes from the size hint, so the title must be set first; a longer translation
    // then widens the box.
    box->setGeometry(x, y, box->sizeHint().width() + 4, 20);
    return box;
}

} // namespace

TimeController::TimeController() : PaneController("Time") {}

TimeController::~TimeController() {
    // Shown or not, the editors' panels are the section's.
    delete _clockFormatPanel.data();
    // The pointers are guarded, so a panel that was never made or is already gone reads as null,
    // and deleting null does nothing. Each editor is its panel's child and goes with it.
    delete _worldClockFormatPanel.data();
}

QWidget* TimeController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();

    // The menu-bar clock.
    auto* clock = new SectionContainerWithLabel(content);
    // Group frames are fixed and stacked 10 pixels apart: this one ends at 14 + 132 = 146 and the
    // next starts at 156, ends at 362, and is followed by one at 372. A change in height means
    // moving the groups below.
    clock->setGeometry(20, 14, 532, 132);
    timeGroupTitle(tr("Menu bar clock"), clock);
    _clockFormatPreview = new ClockPreviewField(clock);
    _clockFormatPreview->setGeometry(20, 40, 364, 22);
    auto* editClock = new OXTButton(OXTButton::Style::Button20, tr("Edit Format…"), clock);
    editClock->setGeometry(396, 41, 116, 20);
    // The editor doesn't exist yet at this point; the lambda reads the member at the click, after
    // `makeEditor` has filled it.
    connect(editClock, &QAbstractButton::clicked, this, [this] { editMenubarFormat(); });

    timeRowLabel(tr("Text size:"), clock, QRect(20, 74, 60, 20));
    _fontSize = new OXTPopUpButton(clock);
    // Nine entries, from 8 + 0 = 8 pt to 8 + 8 = 16 pt.
    for (int i = 0; i < kFontSizeCount; ++i)
        _fontSize->addItem(tr("%1 pt").arg(kSmallestFontSize + i));
    _fontSize->setGeometry(88, 74, 72, 20);
    _fontSize->awakeFromNib();
    timeRowLabel(tr("Text:"), clock, QRect(176, 74, 40, 20));
    _textColor = new OXTColorWell(clock);
    _textColor->setGeometry(222, 73, 44, 22);
    timeRowLabel(tr("Shadow:"), clock, QRect(276, 74, 54, 20));
    _textShadowColor = new OXTColorWell(clock);
    _textShadowColor->setGeometry(336, 73, 44, 22);
    _flashSeperators = timeCheckbox(tr("Flash the time separators"), clock, 30, 102);

    // The world clocks: their row format and the cities.
    auto* world = new SectionContainerWithLabel(content);
    world->setGeometry(20, 156, 532, 206);
    timeGroupTitle(tr("World clocks"), world);
    _worldClockFormatPreview = new ClockPreviewField(world);
    _worldClockFormatPreview->setGeometry(20, 40, 364, 22);
    auto* editWorld = new OXTButton(OXTButton::Style::Button20, tr("Edit Format…"), world);
    editWorld->setGeometry(396, 41, 116, 20);
    connect(editWorld, &QAbstractButton::clicked, this, [this] { editWorldClockFormat(); });
    auto* cities = new QWidget(world);
    cities->setGeometry(20, 72, 492, 122);
    _clockController = new ClockController(cities);

    // The dropdown's calendar and moon.
    auto* calendar = new SectionContainerWithLabel(content);
    calendar->setGeometry(20, 372, 532, 70);
    timeGroupTitle(tr("Calendar and moon"), calendar);
    _showEvents = timeCheckbox(tr("Show calendar events"), calendar, 30, 38);
    _showWeekNumbers = timeCheckbox(tr("Show week numbers"), calendar, 200, 38);
    _showMoon = timeCheckbox(tr("Show the moon phase"), calendar, 360, 38);

    // Both previews must exist by now, because `makeEditor` passes them on to the editors.
    _clockFormatEditor = makeEditor(true, _clockFormatPanel);
    _worldClockFormatEditor = makeEditor(false, _worldClockFormatPanel);
    _clockController->awakeFromNib();
    return view;
}

// `panel` is a reference to the member, so the caller's guarded pointer is filled here while the
// editor is returned.
ClockFormatEditor* TimeController::makeEditor(bool menubar, QPointer<QWidget>& panel) {
    panel = new OverlayBackground;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(18, 18, 18, 14);
    auto* editor = new ClockFormatEditor(
        menubar ? ClockFormatEditor::Kind::Menubar : ClockFormatEditor::Kind::WorldClock, panel);
    layout->addWidget(editor);
    // Sized after the editor joins the layout, so the hint includes it and the margins. Only the
    // width has a minimum: a hint of 500 by 300 becomes 640 by 300, and 700 by 300 stays as it is.
    panel->resize(panel->sizeHint().expandedTo(QSize(640, 0)));
    editor->setPreview(menubar ? _clockFormatPreview : _worldClockFormatPreview);
    // Saving and cancelling both end here; the panel leaves the overlay but is kept for the next
    // edit.
    connect(editor, &ClockFormatEditor::finished, this,
            [] { OverlayController::sharedOverlayController()->remove(); });
    return editor;
}

void TimeController::setup() {
    // The widget pointers below are used without a check, so the view has to be loaded by the time
    // this call returns.
    PaneController::setup();
    _clockFormatPreview->setKey(QStringLiteral("ClockDisplayMode"));
    _worldClockFormatPreview->setKey(QStringLiteral("WorldClockDisplayMode"));
    setRowIcons(iconWord());
    numberFontSizes(_fontSize);
    addPrefKey(QStringLiteral("CalendarShowEvents"), QStringLiteral("calendar"), _showEvents.data(), false,
               false);
    addPrefKey(QStringLiteral("CalShowWeekNumbers"), QStringLiteral("calendar"), _showWeekNumbers.data(),
               false, false);
    addPrefKey(QStringLiteral("ClockFontSize"), QStringLiteral("text"), _fontSize.data(), true, true);
    addPrefKey(QStringLiteral("ClockShadowColor"), QStringLiteral("text"), _textShadowColor.data(), true,
               true);
    addPrefKey(QStringLiteral("ClockTextColor"), QStringLiteral("text"), _textColor.data(), true, true);
    addPrefKey(QStringLiteral("ClockFlashSeperators"), QString(), _flashSeperators.data(), false, true);
    addPrefKey(QStringLiteral("ClockShowMoon"), QStringLiteral("moon"), _showMoon.data(), false, false);
    _textColor->updateValue();
    _clockFormatPreview->update();
}

void TimeController::updateLayoutSelectors() {
    _clockFormatPreview->update();
    _worldClockFormatPreview->update();
}

void TimeController::editMenubarFormat() {
    showEditor(_clockFormatEditor, _clockFormatPanel);
}

void TimeController::editWorldClockFormat() {
    showEditor(_worldClockFormatEditor, _worldClockFormatPanel);
}

void TimeController::showEditor(ClockFormatEditor* editor, QWidget* panel) {
    // Both are null until `loadView` has run, and again if the widgets are destroyed; the request
    // is then dropped without opening the overlay.
    if (!editor || !panel)
        return;
    OverlayController::sharedOverlayController()->showWithView(panel);
    // The stored list, and the field takes the keys once its panel is on screen.
    editor->edit();
}

} // namespace OXT_NS
