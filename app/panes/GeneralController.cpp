/*
 * Builds the section's controls in loadView and ties five of them to stored settings in setup.
 * setup dereferences those controls, so loadView has to run first. A change made in a bound
 * control is handled through the key and notification name that addPrefKey gives it; the
 * diagnostics checkbox additionally calls sendDiagnostics, which starts an upload at most once per
 * stored flag. An internal notification comes back the other way and makes that checkbox reread
 * its value. The page buttons all end in openMakerPage.
 */
#include "GeneralController.h"

#include "AppDefaults.h"
#include "AppSettings.h"
#include "Chrome.h"
#include "DLog.h"
#include "Diagnostics.h"
#include "NotificationCenter.h"
#include "PreferenceControls.h"

#include <QLabel>

namespace OXT_NS {

namespace {

// Shared by the skin, update rate and graph opacity bindings, so the name alone does not tell an
// observer which of the three changed.
const QString kGlobalDisplayChange = QStringLiteral("OxtalMenusGlobalDisplayChange");

// The label spans x 16 to 186 and is right-aligned, which leaves ten points before the controls
// that loadView puts at x 196. Changing the width here means moving those controls too.
QLabel* rowLabel(const QString& text, QWidget* parent, int y) {
    auto* label = new QLabel(text, parent);
    label->setFont(controlFont(12));
    label->setStyleSheet(QStringLiteral("color: #4d4f52;"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(16, y, 170, 20);
    return label;
}

QLabel* groupTitle(const QString& text, QWidget* parent, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setFont(controlFont(12, true));
    label->setStyleSheet(QStringLiteral("color: #3c3f44;"));
    label->setGeometry(x, y, 300, 20);
    return label;
}

} // namespace

QWidget* GeneralController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();

    // Appearance and the update rate.
    auto* display = new SectionContainerWithLabel(content);
    // The group covers y 18 to 168 and the next one starts at 184, so a taller first group has to
    // push the second group and the page buttons down by the same amount.
    display->setGeometry(20, 18, 532, 150);
    groupTitle(QStringLiteral("Menu bar"), display, 20, 5);
    rowLabel(QStringLiteral("Colour:"), display, 44);
    _skinColor = new OXTPopUpButton(display);
    const QStringList skins{QStringLiteral("Blue"),  QStringLiteral("Orange"), QStringLiteral("Graphite"),
                            QStringLiteral("Green"), QStringLiteral("Pink"),   QStringLiteral("Purple"),
                            QStringLiteral("Red"),   QStringLiteral("Black")};
    for (int tag = 0; tag < skins.size(); ++tag) {
        _skinColor->addItem(skins[tag]);
        // The position in the list is the tag: Blue is 0, Graphite 2, Black 7. Inserting a colour
        // anywhere but at the end would change the meaning of tags that are already stored.
        _skinColor->setItemData(tag, tag, Qt::UserRole + 2); // the item's tag
    }
    _skinColor->setGeometry(196, 44, 170, 20);
    _skinColor->awakeFromNib();

    rowLabel(QStringLiteral("Update every:"), display, 76);
    _timer = new OXTPopUpButton(display);
    _timer->addItem(QStringLiteral("Second"));
    _timer->addItem(QStringLiteral("2 Seconds"));
    _timer->addItem(QStringLiteral("3 Seconds"));
    _timer->setGeometry(196, 76, 170, 20);
    _timer->awakeFromNib();

    rowLabel(QStringLiteral("Graph opacity:"), display, 108);
    _graphOpacity = new OXTSlider(display);
    _graphOpacity->setRange(0.1, 1.0);
    // One point higher and two points taller than its label's frame, so both are centred on y 118
    // (107 + 11 and 108 + 10).
    _graphOpacity->setGeometry(196, 107, 220, 22);

    // Updates and diagnostics.
    auto* other = new SectionContainerWithLabel(content);
    other->setGeometry(20, 184, 532, 150);
    groupTitle(QStringLiteral("Updates and diagnostics"), other, 20, 5);
    _checkUpdates = new OXTCheckbox(other);
    _checkUpdates->setText(QStringLiteral("Check for updates automatically"));
    _checkUpdates->setGeometry(40, 44, 300, 20);
    auto* checkNow = new OXTButton(OXTButton::Style::Button20, QStringLiteral("Check Now"), other);
    checkNow->setGeometry(400, 44, 100, 20);
    connect(checkNow, &QAbstractButton::clicked, this, [this] { checkForUpdates(); });
    _sendDiagnostics = new OXTCheckbox(other);
    _sendDiagnostics->setText(QStringLiteral("Send anonymous diagnostic and usage data"));
    _sendDiagnostics->setGeometry(40, 76, 340, 20);
    auto* note = new QLabel(
        QStringLiteral("Describes this machine and your menu-bar settings; nothing personal."), other);
    note->setFont(controlFont(11));
    note->setStyleSheet(QStringLiteral("color: #8a8d91;"));
    note->setGeometry(59, 98, 440, 18);

    // The maker's pages.
    auto* pages = new QWidget(content);
    pages->setGeometry(20, 352, 532, 30);
    const std::pair<QString, void (GeneralController::*)()> buttons[] = {
        {QStringLiteral("Website"), &GeneralController::website},
        {QStringLiteral("Getting Started"), &GeneralController::helpPage},
        {QStringLiteral("Oxtal Menus for iOS"), &GeneralController::ios},
    };
    // Buttons are laid out from left to right by their own text width. With a size hint of 60 the
    // first is 70 wide and the next starts at x 80, so longer titles shift what follows instead of
    // overlapping it.
    int x = 0;
    for (const auto& [title, action] : buttons) {
        auto* button = new OXTButton(OXTButton::Style::Button23, title, pages);
        const int w = button->sizeHint().width() + 10;
        button->setGeometry(x, 3, w, 23);
        // The member pointer is copied into the lambda by an init-capture, because a structured
        // binding cannot be captured directly before C++20 and the array is gone when the click
        // arrives.
        connect(button, &QAbstractButton::clicked, this, [this, action = action] { (this->*action)(); });
        x += w + 10;
    }
    return view;
}

void GeneralController::setup() {
    // No switch of its own: the base set-up of the switch is not run.
    setRowIcons(iconWord());
    // The skin pop-up stores the tag of its item.
    for (int i = 0; i < _skinColor->count(); ++i)
        _skinColor->setItemData(i, _skinColor->itemData(i, Qt::UserRole + 2).toInt(), Qt::UserRole);
    addPrefKey(QStringLiteral("updateCheckerEnabled"), QStringLiteral("OxtalMenusUpdateCheckerChange"),
               _checkUpdates, false, false);
    addPrefKey(QStringLiteral("skinColor"), kGlobalDisplayChange, _skinColor, false, false);
    addPrefKey(QStringLiteral("TimerFrequency"), kGlobalDisplayChange, _timer, false, false);
    addPrefKey(QStringLiteral("MenubarGraphOpacity"), kGlobalDisplayChange, _graphOpacity, false, false);
    // The only binding with an action: the section's own method runs as a target of the checkbox,
    // next to the notification name it is given.
    addPrefKey(QStringLiteral("sendDiagnostics"), QStringLiteral("OxtalMenusSendDiagnostics"),
               _sendDiagnostics, false, false, &GeneralController::sendDiagnostics);
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("OxtalMenusSendDiagnosticsInternal"), nullptr,
        [this](const Notification&) { uppdateDiagnostics(); });
}

void GeneralController::sendDiagnostics() {
    AppDefaults* defaults = AppDefaults::standardUserDefaults();
    // Two cases end here: the box is not fully checked, or the flag is already set. Turning the
    // box on, off and on again therefore starts one upload, since the second pass finds the flag.
    if (_sendDiagnostics->checkState() != Qt::Checked ||
        defaults->boolForKey(QStringLiteral("sentDiagnostics")))
        return;
    // The flag is set and synchronized before the upload begins, so a second call during the
    // upload returns early. It records that an upload was started, not that it succeeded.
    defaults->setBool(true, QStringLiteral("sentDiagnostics"));
    defaults->synchronize();
    StatUploader::sharedStatUploader()->fetchAndUpload();
}

void GeneralController::uppdateDiagnostics() {
    _sendDiagnostics->updateValue();
}

void GeneralController::website() {
    openMakerPage(MakerPage::Home);
}

void GeneralController::helpPage() {
    openMakerPage(MakerPage::Help);
}

void GeneralController::ios() {
    openMakerPage(MakerPage::IOS);
}

void GeneralController::checkForUpdates() {
    // The update checker takes this over once it is built.
    DLog(QStringLiteral("Update check skipped: the update engine is not part of this build"));
}

} // namespace OXT_NS
