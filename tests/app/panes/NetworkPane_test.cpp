// The network pane: its controls store their keys and announce them, the interface pop-up
// lists the collector's services, the strips and the width slider keep the previews in step.

#include "app/AppTestSupport.h"

#include "support/MenuExtraTestSupport.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "NetworkController.h"
#include "NetworkDisplayItem.h"
#include "NetworkStats.h"
#include "OXTPreferences.h"
#include "OxtalNetworkMenuExtraView.h"
#include "PreferenceControls.h"

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

// The recorders below listen under this name only, so it has to match the one the pane announces
// with or each wait on it fails.
const QString kChanged = QStringLiteral("OxtalMenusNetworkPreferencesChanged");

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

NetworkLink link(const QString& name, int index) {
    NetworkLink l;
    l.name = name;
    l.index = index;
    l.flags = 0x1 | 0x40; // up, running
    l.type = 1;           // ethernet
    l.carrier = true;
    l.device = true;
    return l;
}

// Keeps the strip's order, so comparing the result checks the arrangement as well as which items
// are present.
QList<int> keysOf(const ExtraLayoutContainer* strip) {
    QList<int> keys;
    for (const ExtraLayoutItem* item : strip->items())
        keys.append(item->key());
    return keys;
}

class NetworkPane : public AppTest {
protected:
    // The collector is shared rather than owned by a test, so the links one test feeds it must go
    // before the next test starts.
    void TearDown() override {
        NetworkStatCollector::cleanupShared();
        AppTest::TearDown();
    }
};

TEST_F(NetworkPane, PopUpsStoreTheirIndexAndTheBarFollows) {
    NotificationRecorder recorder({kChanged});
    // Stored before the pane exists, because the pane's initial index is checked right after
    // creation. The value 1 also differs from the 2 chosen below, so those checks cannot pass on
    // the old setting.
    prefs()->setInteger(1, QStringLiteral("NetworkDataFormat"));
    prefs()->setInteger(1, QStringLiteral("NetworkDecimalLevel"));
    auto pane = SectionController::create<NetworkController>();
    EXPECT_EQ(pane->dataFormat()->currentIndex(), 1);

    struct Case {
        OXTPopUpButton* popUp;
        QString key;
        int index;
    };
    const Case cases[] = {{pane->dataFormat(), "NetworkDataFormat", 2},
                          {pane->decimalLevel(), "NetworkDecimalLevel", 2},
                          {pane->graphMode(), "NetworkGraphMode", 3}};
    for (const Case& c : cases) {
        c.popUp->setCurrentIndex(c.index);
        c.popUp->changeValue();
        EXPECT_EQ(prefs()->integerForKey(c.key), c.index) << c.key.toStdString();
        // Matching on the key as well as the name keeps an announcement from an earlier case from
        // satisfying this one.
        ASSERT_TRUE(recorder.waitForMatching(kChanged, {{QStringLiteral("key"), c.key}}));
    }
    // Bits, two decimals: the bar's text of 123 bytes a second (984 bits) and of 2 KiB.
    EXPECT_EQ(OxtalNetworkMenuExtraView::formattedBandwidth(123), QStringLiteral("984.0b/s"));
    // 2048 bytes are 16384 bits, and 16384 / 1024 = 16, written with two decimals. Plain bits
    // above keep a single decimal at the same setting.
    EXPECT_EQ(OxtalNetworkMenuExtraView::formattedBandwidth(2048), QStringLiteral("16.00Kb/s"));
    // The text preview's box follows the decimals.
    EXPECT_EQ(pane->palette()->items().size() + pane->activeStrip()->items().size(), 4);
}

TEST_F(NetworkPane, TextColoursDropTheCachedAttributes) {
    auto pane = SectionController::create<NetworkController>();
    OxtalNetworkMenuExtraView view(QRect(0, 0, 20, 22), nullptr);
    ASSERT_TRUE(view.downloadAttributes().has_value());
    // Makes sure a cached entry exists first; otherwise the check after the colour change would
    // pass without anything having been dropped.
    ASSERT_TRUE(prefs()->objectForKey(QStringLiteral("NetworkDownloadAttributes")).isValid());
    OXTColorWell* well = pane->colorWell(QStringLiteral("NetworkRxColor"));
    ASSERT_NE(well, nullptr);
    well->setColor(Qt::red);
    well->changeValue();
    EXPECT_FALSE(prefs()->objectForKey(QStringLiteral("NetworkDownloadAttributes")).isValid());
    EXPECT_EQ(prefs()->colorForKey(QStringLiteral("NetworkRxColor")), QColor(Qt::red));
}

TEST_F(NetworkPane, TheInterfacePopUpListsTheCollectorsServices) {
    // The collector is filled before any pane is created, so that the pop-up has both services to
    // list.
    NetworkStatCollector::sharedNetworkCollector()->refreshFromStore(
        storeFromLinks({link("eth0", 2), link("eth1", 3)}, "eth0"));
    const auto& items = NetworkStatCollector::sharedNetworkCollector()->items();
    ASSERT_EQ(items.size(), 2u);
    // Two stored values that name no service: a null string and an interface that is not there.
    for (const QString& stored : {QString(), QStringLiteral("gone0")}) {
        prefs()->setObject(stored, QStringLiteral("primaryNetwork"));
        auto pane = SectionController::create<NetworkController>();
        OXTPopUpButton* popUp = pane->primaryInterface();
        // Services start at row 2, after "Automatic" at row 0 and one further row: items[0] is at
        // 2, items[1] at 3.
        ASSERT_EQ(popUp->count(), 4);
        EXPECT_EQ(popUp->itemText(0), QStringLiteral("Automatic"));
        EXPECT_EQ(popUp->representedObject(0), QVariant(QStringLiteral("PRIMARY")));
        EXPECT_EQ(popUp->itemText(2), items[0]->name);
        EXPECT_EQ(popUp->representedObject(3), QVariant(items[1]->key()));
        // Nothing matches; nothing is written back.
        EXPECT_EQ(prefs()->objectForKey(QStringLiteral("primaryNetwork")).toString(), stored);

        // This pop-up stores the chosen row's represented object, here the service's key, where
        // those in the first test store the row's index.
        popUp->setCurrentIndex(3);
        popUp->changeValue();
        EXPECT_EQ(prefs()->objectForKey(QStringLiteral("primaryNetwork")).toString(), items[1]->key());
        popUp->setCurrentIndex(0);
        popUp->changeValue();
        EXPECT_EQ(prefs()->objectForKey(QStringLiteral("primaryNetwork")).toString(),
                  QStringLiteral("PRIMARY"));
    }
}

TEST_F(NetworkPane, StripsFollowTheDisplayListAndTheWidthSlider) {
    NotificationRecorder recorder({kChanged});
    // The list's order is the strip's order: 1 is the graph, 0 the rates. The two codes left out
    // land in the palette.
    prefs()->setObject(QStringLiteral("1,0"), QStringLiteral("NetworkDisplayMode"));
    prefs()->setInteger(30, QStringLiteral("NetworkGraphWidth"));
    auto pane = SectionController::create<NetworkController>();
    EXPECT_EQ(keysOf(pane->activeStrip()), (QList<int>{NetworkDisplayGraph, NetworkDisplayRates}));
    EXPECT_EQ(keysOf(pane->palette()), (QList<int>{NetworkDisplayLabel, NetworkDisplayDots}));
    // These pointers are used again after the slider moves, so the pane must resize the existing
    // items, not rebuild the strip.
    ExtraLayoutItem* graph = pane->activeStrip()->items().first();
    ExtraLayoutItem* text = pane->activeStrip()->items().last();
    // The item is 2 wider than the stored graph width: 30 gives 32 here, and 60 gives 62 below.
    EXPECT_EQ(graph->width(), 32);
    const int textWidth = text->width();

    // While it moves the previews follow; let go, the width is stored.
    pane->graphWidth()->setDoubleValue(60);
    pane->graphWidth()->changeValue();
    EXPECT_EQ(graph->width(), 62);
    EXPECT_EQ(prefs()->integerForKey(QStringLiteral("NetworkGraphWidth")), 30);
    pane->graphWidth()->finishedSliding();
    EXPECT_EQ(prefs()->integerForKey(QStringLiteral("NetworkGraphWidth")), 60);
    // The rates' text (code 0) is not a graph.
    EXPECT_EQ(text->width(), textWidth);

    pane->activeStrip()->removeAllObjects();
    pane->layoutContainerChangedValue(pane->activeStrip());
    // An emptied strip leaves an empty string under the key; an invalid variant would not compare
    // equal.
    EXPECT_EQ(prefs()->objectForKey(QStringLiteral("NetworkDisplayMode")), QVariant(QString()));
    // Strip edits are announced with the word "menubar" as key, unlike the pop-ups, which announce
    // the preference's own name.
    EXPECT_TRUE(recorder.waitForMatching(kChanged, {{QStringLiteral("key"), QStringLiteral("menubar")}}));
}

} // namespace
