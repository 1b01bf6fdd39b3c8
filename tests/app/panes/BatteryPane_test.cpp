// The battery pane: the per-state strips and the single strip from their stored lists, the
// percentage pop-ups, the state layout, and the strips' edits stored and announced.

#include "app/AppTestSupport.h"

#include "support/MenuExtraTestSupport.h"

#include "BatteryController.h"
#include "BatteryDisplayItem.h"
#include "OXTPreferences.h"
#include "PreferenceControls.h"

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

// The name the recorder listens for and the counts below are matched against.
const QString kChanged = QStringLiteral("OxtalMenusBatteryPreferencesChanged");

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

// Lists the keys in the strip's own order and keeps repeats, so comparing the result checks order
// and duplicates as well as membership.
QList<int> keysOf(const ExtraLayoutContainer* strip) {
    QList<int> keys;
    for (const ExtraLayoutItem* item : strip->items())
        keys.append(item->key());
    return keys;
}

class BatteryPane : public AppTest {};

TEST_F(BatteryPane, StateStripsTakeCopiesAndTheSingleStripTakesItsItems) {
    // All four lists are stored before the pane is created, because nothing later in the test asks
    // it to read them again.
    prefs()->setObject(QStringLiteral("0,0,5"), QStringLiteral("BatteryDisplayModeCharging"));
    prefs()->setObject(QStringLiteral("5"), QStringLiteral("BatteryDisplayModeCharged"));
    // The six items have codes 0 to 5, so 9 matches none and is dropped: "5,1,9" shows as 5, 1.
    prefs()->setObject(QStringLiteral("5,1,9"), QStringLiteral("BatteryDisplayModeDraining"));
    // Unlike a state strip, the single strip holds an item once. The second 0 of "0,2,0" is
    // ignored, and the items placed leave its palette: 2, 3, 4, 5, 0, 1 without 0 and 2 is 3, 4,
    // 5, 1.
    prefs()->setObject(QStringLiteral("0,2,0"), QStringLiteral("BatteryDisplayMode"));
    auto pane = SectionController::create<BatteryController>();
    // A code twice in one list shows twice; one code may stand in every state.
    EXPECT_EQ(keysOf(pane->chargingStrip()), (QList<int>{0, 0, 5}));
    EXPECT_EQ(keysOf(pane->chargedStrip()), (QList<int>{5}));
    EXPECT_EQ(keysOf(pane->drainingStrip()), (QList<int>{5, 1}));
    // The per-state palette always offers all six.
    EXPECT_EQ(keysOf(pane->statePalette()), (QList<int>{2, 3, 4, 5, 0, 1}));
    EXPECT_EQ(keysOf(pane->activeStrip()), (QList<int>{0, 2}));
    EXPECT_EQ(keysOf(pane->palette()), (QList<int>{3, 4, 5, 1}));
}

TEST_F(BatteryPane, PercentagePopUpsStoreTheNumberItself) {
    auto pane = SectionController::create<BatteryController>();
    ASSERT_EQ(pane->secondWarning()->count(), 10);
    EXPECT_EQ(pane->secondWarning()->itemText(0), QStringLiteral("10%"));
    EXPECT_EQ(pane->secondWarning()->itemText(9), QStringLiteral("1%"));
    ASSERT_EQ(pane->firstWarning()->count(), 4);
    // Index 2 has to be stored as 15, so a pop-up that wrote its index would fail here.
    pane->firstWarning()->setCurrentIndex(2);
    pane->firstWarning()->changeValue();
    EXPECT_EQ(prefs()->integerForKey(QStringLiteral("BatteryFirstWarningPercentage")), 15);
    // The first entry is index 0 but stores 8, the size itself.
    pane->percentageFontSize()->setCurrentIndex(0);
    pane->percentageFontSize()->changeValue();
    EXPECT_EQ(prefs()->integerForKey(QStringLiteral("BatteryPercentageFontSize")), 8);
}

TEST_F(BatteryPane, CustomisingStatesSwapsTheBlocksAndKeepsTheStoredLists) {
    // Recording starts before the pane exists, so the count at the end covers the clicks on the
    // switch too.
    NotificationRecorder recorder({kChanged});
    prefs()->setBool(false, QStringLiteral("BatteryCustomizeStates"));
    prefs()->setObject(QStringLiteral("4"), QStringLiteral("BatteryDisplayModeCharged"));
    auto pane = SectionController::create<BatteryController>();
    // Visibility is asked relative to the parent, since isVisible() would be false for both blocks
    // while the window around them is not shown.
    EXPECT_FALSE(pane->stateBlock()->isVisibleTo(pane->stateBlock()->parentWidget()));
    EXPECT_TRUE(pane->singleBlock()->isVisibleTo(pane->singleBlock()->parentWidget()));
    click(pane->customizeStates(), QPointF(5, 5));
    EXPECT_TRUE(prefs()->boolForKey(QStringLiteral("BatteryCustomizeStates")));
    EXPECT_TRUE(pane->stateBlock()->isVisibleTo(pane->stateBlock()->parentWidget()));
    EXPECT_FALSE(pane->singleBlock()->isVisibleTo(pane->singleBlock()->parentWidget()));
    click(pane->customizeStates(), QPointF(5, 5));
    EXPECT_FALSE(pane->stateBlock()->isVisibleTo(pane->stateBlock()->parentWidget()));
    // The charged list is still "4" after switching on and off again, so swapping the blocks does
    // not rewrite it.
    EXPECT_EQ(prefs()->objectForKey(QStringLiteral("BatteryDisplayModeCharged")).toString(),
              QStringLiteral("4"));

    // A state strip's edit is stored under its state's key and announced as "menubar".
    pane->chargedStrip()->removeAllObjects();
    pane->layoutContainerChangedValue(pane->chargedStrip());
    // The emptied strip is stored as an empty string. Comparing the QVariant is stricter than
    // toString(), which also gives an empty string for a missing value.
    EXPECT_EQ(prefs()->objectForKey(QStringLiteral("BatteryDisplayModeCharged")), QVariant(QString()));
    const QVariantMap menubar{{QStringLiteral("key"), QStringLiteral("menubar")}};
    ASSERT_TRUE(recorder.waitForMatching(kChanged, menubar));
    // The palettes' changes are neither stored nor announced.
    pane->layoutContainerChangedValue(pane->statePalette());
    // Flushing before the count lets an announcement still pending arrive, so a second one caused
    // by the palette would make the count 2.
    EXPECT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.countMatching(kChanged, menubar), 1);
}

TEST_F(BatteryPane, CustomColourWellsFollowTheirSwitch) {
    prefs()->setBool(false, QStringLiteral("BatteryColoredGraphUseCustomColors"));
    auto pane = SectionController::create<BatteryController>();
    OXTColorWell* draining = pane->colorWell(QStringLiteral("BatteryColoredGraphDrainingColor"));
    // Stops the test here if the key has no well, as the pointer is dereferenced next.
    ASSERT_NE(draining, nullptr);
    EXPECT_FALSE(draining->isEnabled());
    // The preference is written directly, not through the pane's switch, so updateOptions() is
    // called to bring the wells in line with it.
    prefs()->setBool(true, QStringLiteral("BatteryColoredGraphUseCustomColors"));
    pane->updateOptions();
    EXPECT_TRUE(draining->isEnabled());
}

} // namespace
