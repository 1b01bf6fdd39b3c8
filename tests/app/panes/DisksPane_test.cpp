// The disks pane on the fixture machines: the volume chooser follows the disk collector, the
// SMART switch is announced to the modules that ask the daemon, the shadow well sets every text.

#include "app/AppTestSupport.h"
#include "modules/disks/DiskModuleTestSupport.h"

#include "DiskDisplayItem.h"
#include "DisksController.h"
#include "KeyedArchive.h"
#include "NotificationCenter.h"
#include "OXTDiskModule.h"
#include "OXTPreferences.h"
#include "OXTSmartStatusFetcher.h"
#include "PreferenceControls.h"

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

// Two separate names: the SMART switch is announced under the second and must not raise the first.
const QString kDisksChanged = QStringLiteral("OxtalMenusDisksPreferencesChanged");
const QString kSMARTChanged = QStringLiteral("OxtalMenusSMARTPreferencesChanged");
const QString kRoot = QStringLiteral("0f1e2d3c-aaaa-4bbb-8ccc-123456789abc");
const QString kEFI = QStringLiteral("4A2B-1C3D");
const QString kStick = QStringLiteral("1234-ABCD");

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

// A missing key and an empty list both come back empty here, so this cannot tell them apart.
QStringList storedDisks() {
    return prefs()->objectForKey(QStringLiteral("DisksMenubar")).toStringList();
}

class DisksPane : public DiskMenuFixture {
protected:
    std::unique_ptr<DisksController> pane;
    void TearDown() override {
        // The pane goes first, while what the base fixture set up for it still exists.
        pane.reset();
        DiskMenuFixture::TearDown();
    }
    // The pane on `machine`, once its own fetch has come back.
    void open(const QString& machine) {
        DisksStatCollector* space = measure(machine);
        pane = SectionController::create<DisksController>();
        // Building the pane can set off a pass of the collector. Its lists are read only after
        // that pass has ended, or they could still lack volumes.
        EXPECT_TRUE(waitUntil([space] { return !space->passRunning(); }));
        settle();
    }
};

TEST_F(DisksPane, TheFirstBuildChoosesTheStartupVolumeOnce) {
    // The recorder must exist before the pane, because the choice is announced while the pane is
    // being built.
    NotificationRecorder recorder({kDisksChanged});
    prefs()->removeObjectForKey(QStringLiteral("DisksMenubar"));
    open("laptop");
    EXPECT_EQ(storedDisks(), QStringList{kRoot});
    EXPECT_EQ(pane->chosenDisks()->keys(), QStringList{kRoot});
    // The palette: its header, then every mounted volume in the collector's order.
    const QStringList available = pane->availableDisks()->keys();
    // Four is the header plus the three volumes looked for below.
    ASSERT_GE(available.size(), 4);
    EXPECT_TRUE(available.contains(kRoot) && available.contains(kEFI) && available.contains(kStick));
    EXPECT_FALSE(pane->availableDisks()->items().first()->movable());
    // Delivers what is still pending, so that a second announcement would show up in the count.
    EXPECT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count(kDisksChanged), 1);
    EXPECT_EQ(recorder.received.front().userInfo,
              (QVariantMap{{QStringLiteral("key"), QStringLiteral("DisksMenubar")},
                           {QStringLiteral("resetKey"), QStringLiteral("menubar")}}));
}

TEST_F(DisksPane, OpticalDiscsAreNeverListed) {
    // The disc's own identifier is stored as chosen, so an empty list shows that the pane filters
    // it out even then.
    prefs()->setObject(QStringList{QStringLiteral("2011-05-05-12-00-00-00")}, QStringLiteral("DisksMenubar"));
    open("optical");
    EXPECT_TRUE(pane->chosenDisks()->keys().isEmpty());
    EXPECT_FALSE(pane->availableDisks()->keys().contains(QStringLiteral("2011-05-05-12-00-00-00")));
    EXPECT_EQ(pane->availableDisks()->keys().size(), 2); // the header and the root volume
}

TEST_F(DisksPane, RearrangedDisksAreStoredAndShownInTheCollectorsOrderAgain) {
    prefs()->setObject(QStringList{kStick, kRoot, QStringLiteral("gone")}, QStringLiteral("DisksMenubar"));
    open("laptop");
    // The order is read from the pane instead of being written down here, so the test holds
    // whichever volume the collector lists first.
    const QStringList collectorOrder = pane->chosenDisks()->keys();
    ASSERT_EQ(collectorOrder.size(), 2);
    // A reference to the container's own items: the swap rearranges the list in place, and the
    // callback below then stores the order it finds, as after a drag.
    auto& tokens = pane->chosenDisks()->items();
    std::swap(tokens[0], tokens[1]);
    pane->layoutContainerUpdated(pane->chosenDisks());
    // The new order; the volume that is not here is dropped.
    EXPECT_EQ(storedDisks(), (QStringList{collectorOrder[1], collectorOrder[0]}));
    // The store now holds the swapped order, but refilling the list goes by the collector and uses
    // the stored keys just to pick volumes.
    pane->updateMenubarDisks();
    EXPECT_EQ(pane->chosenDisks()->keys(), collectorOrder);
}

TEST_F(DisksPane, TheSMARTSwitchIsAnnouncedToTheModulesThatAskTheDaemon) {
    open("laptop");
    // Recording starts after the pane is built, since a first build may announce a chosen startup
    // volume and upset the zero count below.
    NotificationRecorder recorder({kDisksChanged, kSMARTChanged});
    const bool before = prefs()->boolForKey(QStringLiteral("DisksMonitorSMART"));
    click(pane->monitorSMART(), QPointF(5, 5));
    EXPECT_EQ(prefs()->boolForKey(QStringLiteral("DisksMonitorSMART")), !before);
    ASSERT_TRUE(recorder.waitForMatching(kSMARTChanged,
                                         {{QStringLiteral("key"), QStringLiteral("DisksMonitorSMART")}}));
    EXPECT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count(kDisksChanged), 0);
}

// A running disk module follows the switch: monitoring off, its SMART rows are dropped.
TEST_F(DisksPane, TheRunningDiskModuleFollowsTheSMARTSwitch) {
    // Switched on beforehand, so the single click further down turns monitoring off.
    prefs()->setBool(true, QStringLiteral("DisksMonitorSMART"));
    useMachine("laptop");
    auto module = OXTModule::create<OXTDiskModule>(nullptr);
    module->setup();
    // The module has to be listening before the click, or it would miss the announcement and keep
    // its rows.
    module->loadNotifications();
    ASSERT_TRUE(waitUntil([&] { return module->started(); }));
    pane = SectionController::create<DisksController>();
    settle();
    // A hand-made reply for one disk, handed straight to the fetcher, gives the module something
    // to drop without asking the daemon.
    OXTSmartStatusFetcher::sharedSMARTStatus()->processesCallback(QVariantList{QVariantMap{{"key", "sda"}}});
    // Without this check the final wait would pass at once if the row had never been there.
    ASSERT_TRUE(OXTSmartStatusFetcher::sharedSMARTStatus()->itemWithKey("sda"));
    click(pane->monitorSMART(), QPointF(5, 5));
    EXPECT_FALSE(prefs()->boolForKey(QStringLiteral("DisksMonitorSMART")));
    EXPECT_TRUE(waitUntil([] { return !OXTSmartStatusFetcher::sharedSMARTStatus()->itemWithKey("sda"); }));
    pane.reset();
    module->willUnload();
}

TEST_F(DisksPane, TheShadowWellSetsTheShadowOfEveryText) {
    open("laptop");
    OXTColorWell* well = pane->colorWell(QStringLiteral("DiskShadowColor"));
    ASSERT_NE(well, nullptr);
    // Called for its side effect: it leaves text attributes in the store, so the last check has
    // something to find gone.
    prefs()->smallText(QStringLiteral("DisksUsedAttributes"), QStringLiteral("DiskUsedColor"),
                       QStringLiteral("DiskShadowColorU"));
    well->setColor(Qt::red);
    // Setting the colour changes the well; this call passes the change on to the pane, as a user's
    // pick would.
    well->changeValue();
    for (const char* key : {"DiskShadowColor", "DiskShadowColorU", "DiskShadowColorF"})
        EXPECT_EQ(prefs()->colorForKey(QString::fromLatin1(key)), QColor(Qt::red)) << key;
    // Stored attributes would still carry the old shadow, so they are dropped and have to be built
    // again from the new colours.
    EXPECT_FALSE(prefs()->objectForKey(QStringLiteral("DisksUsedAttributes")).isValid());
}

TEST_F(DisksPane, TheActivityWidthSliderResizesTheHistoryPreview) {
    prefs()->setObject(QStringLiteral("8"), QStringLiteral("DiskDisplayMode"));
    prefs()->setInteger(30, QStringLiteral("DiskActivityGraphWidth"));
    open("laptop");
    ASSERT_EQ(pane->activeStrip()->items().size(), 1);
    ExtraLayoutItem* history = pane->activeStrip()->items().first();
    // The preview is two wider than the stored graph width: 30 gives 32 here, and 50 gives 52
    // below.
    EXPECT_EQ(history->width(), 32);
    pane->graphWidth()->setDoubleValue(50);
    pane->graphWidth()->changeValue();
    EXPECT_EQ(history->width(), 52);
    // The preview has already followed the moving slider; the stored width is checked after the
    // slider is let go.
    pane->graphWidth()->finishedSliding();
    EXPECT_EQ(prefs()->integerForKey(QStringLiteral("DiskActivityGraphWidth")), 50);
}

} // namespace
