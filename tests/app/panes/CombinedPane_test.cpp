// The combined pane: the module lists it shows from the stored keys, what a drag in its lists
// stores and announces, and its help button.

#include "app/AppTestSupport.h"
#include "app/DragSimulation.h"
#include "support/MenuExtraTestSupport.h"

#include "Chrome.h"
#include "CombinedController.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "PaneController.h"

#include <QMimeData>

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

// The two preference keys below also travel as the "key" entry of this notification, so one
// constant checks both what was stored and what was announced.
const QString kCombinedChanged = QStringLiteral("OxtalMenusCombinedDisplayChange");
const QString kMenubar = QStringLiteral("CombinedMenubarDisplayMode");
const QString kDropdown = QStringLiteral("CombinedDropdownDisplayMode");

QStringList titlesOf(const GenericLayoutContainer* list) {
    QStringList titles;
    for (const GenericLayoutItem* item : list->items())
        titles.append(item->title());
    return titles;
}

// Returns the raw variant, so a stored empty string stays distinct from a missing key, which comes
// back invalid.
QVariant stored(const QString& key) {
    return OXTPreferences::sharedPrefs()->objectForKey(key);
}

class CombinedPaneTest : public AppTest {
protected:
    // The stops of the next simulated drag. The runner reads them when the drag starts, so they
    // must be set before the press.
    QList<DragStop> path;
    void SetUp() override {
        AppTest::SetUp();
        // The runner is static and serves every list. The lambda captures this fixture, so
        // TearDown has to take it out again before the fixture is destroyed.
        GenericLayoutContainer::setDragRunner([this](GenericLayoutContainer*, QMimeData* data, const QPixmap&,
                                                     const QPoint&) { return simulateDrag(data, path); });
    }
    void TearDown() override {
        GenericLayoutContainer::setDragRunner({});
        AppTest::TearDown();
    }
    void drag(GenericLayoutContainer* from, int index, QList<DragStop> stops) {
        path = std::move(stops);
        pressAndDrag(from, from->items()[index]->geometry().center());
        // Deferred deletions wait for an event loop, which the test is not running here.
        // Delivering them now keeps widgets already given up from lingering into the next step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(CombinedPaneTest, ListsShowTheStoredModulesInModuleOrder) {
    // Stored with Network (4) ahead of CPU & GPU (1), yet shown the other way round; 9 matches no
    // palette key and gives no title.
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("4,1,9"), kMenubar);
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("x,7"), kDropdown);
    auto pane = SectionController::create<CombinedController>();
    EXPECT_EQ(titlesOf(pane->menubarList()),
              (QStringList{QStringLiteral("CPU & GPU"), QStringLiteral("Network")}));
    EXPECT_EQ(titlesOf(pane->dropdownList()), QStringList{QStringLiteral("Time")});
    // The palette offers all seven modules, including 1, 4 and 7, which the two lists already
    // show.
    EXPECT_EQ(pane->palette()->keys(),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}));
    EXPECT_FALSE(pane->palette()->editable());
    EXPECT_TRUE(pane->menubarList()->editable());
    // The unknown key stays stored until the list is edited.
    EXPECT_EQ(stored(kMenubar).toString(), QStringLiteral("4,1,9"));
}

TEST_F(CombinedPaneTest, DragsAreStoredAndAnnounced) {
    NotificationRecorder recorder({kCombinedChanged});
    // Already in module order, so index 1 in the list is Network (4) for the first drag.
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("1,4"), kMenubar);
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("2"), kDropdown);
    auto pane = SectionController::create<CombinedController>();
    pane->view()->show();
    GenericLayoutContainer* menubar = pane->menubarList();

    // "Network" before "CPU & GPU".
    drag(menubar, 1,
         {{menubar, menubar->items()[1]->geometry().center()},
          {menubar, QPoint(25, 12)},
          {menubar, QPoint(21, 12)}});
    // The store takes the order on screen, not module order: "1,4" becomes "4,1".
    EXPECT_EQ(stored(kMenubar).toString(), QStringLiteral("4,1"));
    ASSERT_TRUE(recorder.waitForMatching(kCombinedChanged, {{QStringLiteral("key"), kMenubar}}));

    // A palette token added to the drop-down list.
    GenericLayoutContainer* dropdown = pane->dropdownList();
    drag(pane->palette(), 6,
         {{pane->palette(), pane->palette()->items()[6]->geometry().center()},
          {dropdown, QPoint(300, 12)},
          {dropdown, QPoint(310, 12)}});
    // Palette index 6 is key 7. Dropped to the right of the one token present, it is appended to
    // "2".
    EXPECT_EQ(stored(kDropdown).toString(), QStringLiteral("2,7"));
    // Both dragged off onto the pane's ground: the list stores "".
    QWidget* ground = pane->view()->findChild<PaneDropBackground*>();
    ASSERT_TRUE(ground);
    // Index 0 both times: once the first token is gone the other moves to the front, so two passes
    // empty the list.
    for (int i = 0; i < 2; ++i)
        drag(dropdown, 0,
             {{dropdown, dropdown->items()[0]->geometry().center()}, {ground, QPoint(300, 400)}});
    // Compared as a variant, because a removed key would also read as an empty string through
    // toString().
    EXPECT_EQ(stored(kDropdown), QVariant(QString()));
    // The addition and the two removals.
    ASSERT_TRUE(recorder.waitForMatching(kCombinedChanged, {{QStringLiteral("key"), kDropdown}}, 2));

    // Rebuilt, the lists are in module order again.
    auto rebuilt = SectionController::create<CombinedController>();
    EXPECT_EQ(titlesOf(rebuilt->menubarList()),
              (QStringList{QStringLiteral("CPU & GPU"), QStringLiteral("Network")}));
}

TEST_F(CombinedPaneTest, HelpButtonShowsAndThenHidesTheCombinedHelp) {
    auto pane = SectionController::create<CombinedController>();
    pane->view()->show();
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    ASSERT_TRUE(pane->helpButton());
    pane->helpButton()->click();
    ASSERT_TRUE(popover->isShown());
    EXPECT_EQ(popover->shownView(), popover->helpViewCombined());
    EXPECT_EQ(popover->lastKey(), CombinedController::kHelpKey);
    // The same button closes its own help. The popover may take a moment to hide, hence the wait.
    pane->helpButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !popover->isShown(); }));
}

} // namespace
