/*
 * Fills three token containers: a fixed palette with one token for each of seven modules, and two
 * editable lists, one for the menu bar and one for the menu. The widgets are made in loadView, and
 * setup then fills them from two comma-separated preferences, so it needs the containers to exist.
 * A change reported by a list comes back through layoutContainerUpdated, which stores that list's
 * keys, posts a notification that names the preference and asks the section's delegate to check
 * the combined items.
 */
#include "CombinedController.h"
#include "PreferenceLists.h"

#include "Chrome.h"
#include "Controller.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "PaneController.h"
#include "PreferenceControls.h"
#include "SectionController.h"

#include <QLabel>

namespace OXT_NS {

namespace {

const QString kMenubarKey = QStringLiteral("CombinedMenubarDisplayMode");
const QString kDropdownKey = QStringLiteral("CombinedDropdownDisplayMode");

// The modules in token order: their number and title.
constexpr struct {
    // Printed in decimal, this number becomes the token's key, so "1,7" in a preference means CPU
    // & GPU and Time.
    int key;
    const char* title;
} kCombinedModules[] = {{1, "CPU & GPU"}, {2, "Memory"},  {3, "Disks"}, {4, "Network"},
                        {5, "Sensors"},   {6, "Battery"}, {7, "Time"}};

QLabel* combinedCaption(const QString& text, QWidget* parent, const QRect& frame, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setFont(controlFont(bold ? 12 : 11, bold));
    label->setStyleSheet(bold ? QStringLiteral("color: #3c3f44;") : QStringLiteral("color: #6e7278;"));
    label->setGeometry(frame);
    return label;
}

} // namespace

CombinedController::CombinedController() : ModuleSectionController("Combined") {}

QWidget* CombinedController::loadView() {
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();
    // Tokens dragged off a list onto the pane are removed from it.
    auto* ground = new PaneDropBackground(content);
    // The ground is created before the group, which puts it underneath in Qt's stacking order
    // while it covers the whole content area.
    ground->setGeometry(content->rect());

    auto* group = new SectionContainerWithLabel(content);
    group->setGeometry(20, 18, 532, 250);
    combinedCaption(QStringLiteral("Combined menu extra"), group, QRect(20, 5, 300, 20), true);
    combinedCaption(QStringLiteral("Shown in the menu bar, left to right:"), group, QRect(20, 44, 492, 16),
                    false);
    _menubarList = new GenericLayoutContainer(group);
    _menubarList->setGeometry(20, 64, 492, 25);
    combinedCaption(QStringLiteral("Listed in its menu, in this order:"), group, QRect(20, 104, 492, 16),
                    false);
    _dropdownList = new GenericLayoutContainer(group);
    _dropdownList->setGeometry(20, 124, 492, 25);
    combinedCaption(QStringLiteral("Drag modules from here into either list; drag one out to remove it."),
                    group, QRect(20, 172, 492, 16), false);
    _palette = new GenericLayoutContainer(group);
    _palette->setGeometry(20, 192, 492, 25);

    // findChild gives null when the view holds no such button, which is why setup tests the
    // pointer.
    _helpButton = view->findChild<HelpButton*>();
    return view;
}

void CombinedController::setup() {
    SectionController::setup();
    if (_helpButton)
        _helpButton->setKey(kHelpKey);

    _menubarList->setDelegate(this);
    _dropdownList->setDelegate(this);
    _palette->setEditable(false);
    _menubarList->setEditable(true);
    _dropdownList->setEditable(true);

    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const QStringList menubar = boundedCommaList(prefs->objectForKey(kMenubarKey).toString(), kMostStripItems,
                                                 "CombinedMenubarDisplayMode");
    const QStringList dropdown = boundedCommaList(prefs->objectForKey(kDropdownKey).toString(),
                                                  kMostStripItems, "CombinedDropdownDisplayMode");
    // Whatever order was stored, the lists show their modules in module order.
    for (const auto& module : kCombinedModules) {
        // A stored "7,2" therefore shows Memory before Time. A stored number that is not in the
        // table matches no token and is not shown.
        auto* token = GenericLayoutItem::itemWithTitle(QString::fromUtf8(module.title));
        token->setKey(QString::asprintf("%i", module.key));
        token->setMovable(true);
        // The palette keeps the token itself and each list gets its own copy, so one module can
        // stand in all three containers.
        _palette->items().append(token);
        if (menubar.contains(token->key()))
            _menubarList->items().append(token->copy());
        if (dropdown.contains(token->key()))
            _dropdownList->items().append(token->copy());
    }
    // The tokens went straight into the item lists, so each container is laid out once, after its
    // last token.
    _menubarList->layout();
    _dropdownList->layout();
    _palette->layout();
}

void CombinedController::layoutContainerUpdated(GenericLayoutContainer* container) {
    const QString keys = container ? container->keys().join(QLatin1Char(',')) : QString();
    // The null test comes first because a cleared list pointer would compare equal to a null
    // container. A container that is neither list leaves the key empty: nothing is stored or
    // posted, yet the delegate is still asked to check.
    const QString key = container && container == _menubarList    ? kMenubarKey
                        : container && container == _dropdownList ? kDropdownKey
                                                                  : QString();
    if (!key.isEmpty()) {
        // Stored before the notification goes out, so a listener that reads the preference at once
        // finds the new value.
        OXTPreferences::sharedPrefs()->setObject(keys, key);
        DistributedNotificationCenter::defaultCenter()->postNotification(settingsNotification(),
                                                                         {{QStringLiteral("key"), key}});
    }
    if (delegate())
        delegate()->checkCombinedItems();
}

void CombinedController::help(QWidget* sender) {
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    // When the check returns true the call ends here and no new help view is made.
    if (popover->checkWindowWithKey(kHelpKey))
        return;
    popover->shoWithView(popover->helpViewCombined(), sender);
}

} // namespace OXT_NS
