// The mechanics every settings pane shares: a bound control stores, announces and calls the
// pane back in order; the display list fills the strips; the active strip's edits are stored and
// announced; a strip item's options open and close in the shared popover.

#include "app/AppTestSupport.h"

#include "support/MenuExtraTestSupport.h"

#include "Chrome.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "PaneController.h"
#include "PreferenceControls.h"

#include <QMimeData>

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

const QString kCPUChanged = QStringLiteral("OxtalMenusCPUPreferencesChanged");

QString stored(const QString& key) {
    return OXTPreferences::sharedPrefs()->objectForKey(key).toString();
}

ExtraLayoutItem* plainItem(int key) {
    auto* item = new ExtraLayoutItem(QRect(0, 0, 20, ExtraLayoutItem::kHeight));
    item->setKey(key);
    return item;
}

QList<int> keysOf(const ExtraLayoutContainer* strip) {
    QList<int> keys;
    for (const ExtraLayoutItem* item : strip->items())
        keys.append(item->key());
    return keys;
}

// A pane of the CPU section (display key "TestDisplayMode", which has no default) with plain items (label
// 100, then codes 0 to 3) and one option view.
class TestPane : public PaneController {
public:
    TestPane() : PaneController("CPU") {}
    QStringList calls;
    QWidget* options = nullptr;

    void setup() override {
        PaneController::setup();
        makeStrips(contentArea(), QRect(10, 10, 400, 26), QRect(10, 60, 400, 26));
        options = new QWidget;
        options->resize(248, 80);
        setupLayoutItems();
    }
    void setupLayoutItems() override {
        fillStrips({plainItem(100), plainItem(0), plainItem(1), plainItem(3), plainItem(2)},
                   stored(QStringLiteral("TestDisplayMode")), activeStrip(), palette());
    }
    void resetTextAttributes() override {
        calls << QStringLiteral("text");
        PaneController::resetTextAttributes();
    }
    void updateLayoutSelectors() override {
        calls << QStringLiteral("layout");
        PaneController::updateLayoutSelectors();
    }
    void updateOptions() override { calls << QStringLiteral("options"); }
    void _highlightLayoutItem(QWidget* item, QWidget*, bool override) override {
        auto* layoutItem = qobject_cast<ExtraLayoutItem*>(item);
        showOptions(item, layoutItem && layoutItem->key() != 100 ? options : nullptr, override);
    }
    ~TestPane() override { delete options; }

protected:
    QStringList textAttributeKeys() const override { return {QStringLiteral("CPUPercentageAttributes")}; }
    QString displayModeKey() const override { return QStringLiteral("TestDisplayMode"); }
};

class PaneBindingTest : public AppTest {};

TEST_F(PaneBindingTest, DisplayListFillsTheStrips) {
    struct Case {
        const char* stored; // nullptr: no key
        QList<int> active, palette;
    };
    const Case cases[] = {
        {nullptr, {}, {100, 0, 1, 3, 2}},
        {"", {}, {100, 0, 1, 3, 2}},
        {"100,2,0", {100, 2, 0}, {1, 3}},
        // A code given twice is used once; codes of no item are skipped.
        {"100,100,7,1", {100, 1}, {0, 3, 2}},
        // A part without a number reads 0; a number followed by text reads as its number.
        {"x,3abc, 2", {0, 3, 2}, {100, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        OXTPreferences::resetSharedPrefs();
        if (c.stored)
            OXTPreferences::sharedPrefs()->setObject(QString::fromLatin1(c.stored),
                                                     QStringLiteral("TestDisplayMode"));
        else
            OXTPreferences::sharedPrefs()->removeObjectForKey(QStringLiteral("TestDisplayMode"));
        auto pane = SectionController::create<TestPane>();
        EXPECT_EQ(keysOf(pane->activeStrip()), c.active);
        EXPECT_EQ(keysOf(pane->palette()), c.palette);
        EXPECT_TRUE(pane->activeStrip()->editable());
        EXPECT_FALSE(pane->palette()->editable());
    }
}

TEST_F(PaneBindingTest, BoundControlStoresAnnouncesThenCallsTheTargetsInOrder) {
    NotificationRecorder recorder({kCPUChanged});
    auto pane = SectionController::create<TestPane>();
    OXTCheckbox box;
    pane->addPrefKey(QStringLiteral("CPUGroupItems"), QStringLiteral("text"), &box, true, true,
                     [&] { pane->calls << QStringLiteral("selector"); });
    pane->addTarget(&box, [&] { pane->calls << QStringLiteral("later"); });
    // A missing control is ignored.
    pane->addPrefKey(QStringLiteral("CPUMultiple"), QString(), static_cast<OXTCheckbox*>(nullptr), true,
                     true);
    EXPECT_EQ(box.notificationName(), kCPUChanged);

    OXTPreferences::sharedPrefs()->percentageText(
        QStringLiteral("CPUPercentageAttributes"), QStringLiteral("CPUFontSize"),
        QStringLiteral("CPUPercentageColor"), QStringLiteral("CPUShadowColor"));
    ASSERT_TRUE(
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("CPUPercentageAttributes")).isValid());
    const bool before = box.checkState() == Qt::Checked;
    click(&box, QPointF(5, 5));
    EXPECT_EQ(pane->calls, (QStringList{QStringLiteral("text"), QStringLiteral("layout"),
                                        QStringLiteral("selector"), QStringLiteral("later")}));
    EXPECT_EQ(OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("CPUGroupItems")), !before);
    // The cached attributes were dropped.
    EXPECT_FALSE(
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("CPUPercentageAttributes")).isValid());
    ASSERT_TRUE(
        recorder.waitForMatching(kCPUChanged, {{QStringLiteral("key"), QStringLiteral("CPUGroupItems")},
                                               {QStringLiteral("resetKey"), QStringLiteral("text")}}));
}

TEST_F(PaneBindingTest, OnlyTheActiveStripIsStoredAndAnnounced) {
    NotificationRecorder recorder({kCPUChanged});
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("100,0"), QStringLiteral("TestDisplayMode"));
    auto pane = SectionController::create<TestPane>();
    settle();
    pane->calls.clear();

    pane->activeStrip()->removeAllObjects();
    pane->activeStrip()->addObject(plainItem(0));
    pane->palette()->addObject(plainItem(100));
    pane->layoutContainerChangedValue(pane->palette());
    EXPECT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count(kCPUChanged), 0);
    EXPECT_EQ(stored(QStringLiteral("TestDisplayMode")), QStringLiteral("100,0"));

    pane->layoutContainerChangedValue(pane->activeStrip());
    EXPECT_EQ(stored(QStringLiteral("TestDisplayMode")), QStringLiteral("0"));
    // Only the key: no reset word.
    ASSERT_TRUE(
        recorder.waitForMatching(kCPUChanged, {{QStringLiteral("key"), QStringLiteral("TestDisplayMode")}}));
    EXPECT_EQ(pane->calls, QStringList{QStringLiteral("options")});

    // An emptied strip stores "".
    pane->activeStrip()->removeAllObjects();
    pane->layoutContainerChangedValue(pane->activeStrip());
    EXPECT_EQ(OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("TestDisplayMode")),
              QVariant(QString()));
}

TEST_F(PaneBindingTest, ClickingAnItemShowsItsOptionsAndASecondClickClosesThem) {
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("100,0,1"), QStringLiteral("TestDisplayMode"));
    auto pane = SectionController::create<TestPane>();
    pane->view()->show();
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    ExtraLayoutItem* label = pane->activeStrip()->items()[0];
    ExtraLayoutItem* graph = pane->activeStrip()->items()[1];
    ExtraLayoutItem* bar = pane->activeStrip()->items()[2];

    pane->highlightLayoutItem(graph, pane->activeStrip());
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->shownView(), pane->options);
    EXPECT_EQ(popover->lastKey(), 0);
    // Another item moves the popover there.
    pane->highlightLayoutItem(bar, pane->activeStrip());
    EXPECT_EQ(popover->lastKey(), 1);
    // The same item again closes it (after its fade).
    pane->highlightLayoutItem(bar, pane->activeStrip());
    EXPECT_TRUE(waitUntil([&] { return !popover->isShown(); }));
    // An item without options closes an open popover.
    pane->highlightLayoutItem(graph, pane->activeStrip());
    ASSERT_TRUE(popover->isShown());
    pane->highlightLayoutItem(label, pane->activeStrip());
    EXPECT_TRUE(waitUntil([&] { return !popover->isShown(); }));

    // The section's help button has a key of its own: after the help, the history graph's
    // options show instead of the popover closing.
    auto* help = pane->view()->findChild<HelpButton*>();
    ASSERT_TRUE(help);
    help->click();
    ASSERT_TRUE(popover->isShown());
    EXPECT_EQ(popover->lastKey(), -100);
    pane->highlightLayoutItem(graph, pane->activeStrip());
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->shownView(), pane->options);
}

} // namespace
