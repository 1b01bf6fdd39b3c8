// The CPU and memory panes: what their controls store and announce, the strips they fill from
// the display lists, the graph popover they switch, and a running CPU module that follows an item
// dragged into the pane's menu-bar strip.

#include "modules/cpu/CPUModuleTestSupport.h"

#include "app/AppTestSupport.h"
#include "app/DragSimulation.h"
#include "support/MenuExtraTestSupport.h"

#include "CPUController.h"
#include "MemoryController.h"
#include "OXTCPUModule.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "OxtalCPUMenuExtraView.h"
#include "PreferenceControls.h"

#include <QMimeData>

using namespace oxt;
using namespace oxt::test;

namespace {

const QString kCPUChanged = QStringLiteral("OxtalMenusCPUPreferencesChanged");
const QString kMemoryChanged = QStringLiteral("OxtalMenusMeoryPreferencesChanged");

QVariant stored(const QString& key) {
    return OXTPreferences::sharedPrefs()->objectForKey(key);
}

QList<int> keysOf(const ExtraLayoutContainer* strip) {
    QList<int> keys;
    for (const ExtraLayoutItem* item : strip->items())
        keys.append(item->key());
    return keys;
}

ExtraLayoutItem* itemWithKey(const ExtraLayoutContainer* strip, int key) {
    for (ExtraLayoutItem* item : strip->items())
        if (item->key() == key)
            return item;
    return nullptr;
}

class PaneTest : public cputest::CPUModuleTest {
protected:
    QList<DragStop> path;

    void SetUp() override {
        CPUModuleTest::SetUp();
        OptionsPopupController::resetSharedOptions();
        ExtraLayoutContainer::setSlideDuration(0);
        ExtraLayoutContainer::setDragRunner([this](ExtraLayoutContainer*, QMimeData* data, const QPixmap&,
                                                   const QPoint&) { return simulateDrag(data, path); });
    }
    void TearDown() override {
        if (module)
            module->partialUnload();
        module.reset();
        ExtraLayoutContainer::setDragRunner({});
        ExtraLayoutContainer::setSlideDuration(150);
        apptest::settle();
        OptionsPopupController::resetSharedOptions();
        CPUModuleTest::TearDown();
    }
    // Drags `item` of `from` to the right end of `to`.
    void dragToEnd(ExtraLayoutContainer* from, ExtraLayoutItem* item, ExtraLayoutContainer* to) {
        const QPoint start = item->geometry().center();
        path = {{from, start}, {to, QPoint(to->width() - 30, 12)}, {to, QPoint(to->width() - 20, 12)}};
        pressAndDrag(from, start);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::unique_ptr<OXTCPUModule> module;
};

TEST_F(PaneTest, CPUStripDragIsStoredAnnouncedAndFollowedByTheRunningModule) {
    module = OXTModule::create<OXTCPUModule>(nullptr);
    module->setup();
    module->loadNotifications();
    settle();
    auto* bar = static_cast<OxtalCPUMenuExtraView*>(module->view());
    ASSERT_TRUE(bar);
    const double before = bar->size();

    NotificationRecorder recorder({kCPUChanged});
    auto pane = SectionController::create<CPUController>();
    pane->view()->show();
    // The defaults: label and history graph shown; the rest in candidate order.
    EXPECT_EQ(keysOf(pane->activeStrip()), (QList<int>{100, 0}));
    EXPECT_EQ(keysOf(pane->palette()), (QList<int>{1, 2, 3}));

    dragToEnd(pane->palette(), itemWithKey(pane->palette(), 3), pane->activeStrip());
    EXPECT_EQ(stored(QStringLiteral("CPUDisplayMode")).toString(), QStringLiteral("100,0,3"));
    ASSERT_TRUE(
        recorder.waitForMatching(kCPUChanged, {{QStringLiteral("key"), QStringLiteral("CPUDisplayMode")}}));
    // The bar hears it and makes room for the pie.
    EXPECT_TRUE(waitUntil([&] { return bar->displaySettings().displayMode == QStringLiteral("100,0,3"); }));
    EXPECT_TRUE(waitUntil([&] { return bar->size() > before; }));

    // Reordering within the strip: the pie to the front.
    ExtraLayoutItem* pie = itemWithKey(pane->activeStrip(), 3);
    const QPoint start = pie->geometry().center();
    path = {{pane->activeStrip(), start},
            {pane->activeStrip(), QPoint(25, 12)},
            {pane->activeStrip(), QPoint(22, 12)}};
    pressAndDrag(pane->activeStrip(), start);
    EXPECT_EQ(stored(QStringLiteral("CPUDisplayMode")).toString(), QStringLiteral("3,100,0"));
    EXPECT_TRUE(waitUntil([&] { return bar->displaySettings().displayMode == QStringLiteral("3,100,0"); }));
}

TEST_F(PaneTest, CPUGraphWidthBelowNineIsRaisedInTheStore) {
    OXTPreferences::sharedPrefs()->setObject(5, QStringLiteral("CPUGraphWidth"));
    auto pane = SectionController::create<CPUController>();
    EXPECT_EQ(stored(QStringLiteral("CPUGraphWidth")).toInt(), 9);
    ASSERT_TRUE(pane->historyItem());
    EXPECT_EQ(pane->historyItem()->width(), 9 + 2);
    // Every font-size item stores its point size.
    EXPECT_EQ(pane->fontSize()->representedObject(0).toInt(), 8);
    EXPECT_EQ(pane->fontSize()->representedObject(pane->fontSize()->count() - 1).toInt(), 16);
}

TEST_F(PaneTest, CPUFontSizeResizesTheTextPreview) {
    NotificationRecorder recorder({kCPUChanged});
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("100,2"), QStringLiteral("CPUDisplayMode"));
    OXTPreferences::sharedPrefs()->setObject(9, QStringLiteral("CPUFontSize"));
    auto pane = SectionController::create<CPUController>();
    ExtraLayoutItem* text = itemWithKey(pane->activeStrip(), 2);
    ASSERT_TRUE(text);
    EXPECT_EQ(pane->fontSize()->currentIndex(), 1);
    const int narrow = text->width();
    // The last item: 16 points.
    pane->fontSize()->setCurrentIndex(pane->fontSize()->count() - 1);
    pane->fontSize()->changeValue();
    EXPECT_EQ(stored(QStringLiteral("CPUFontSize")).toInt(), 16);
    EXPECT_GT(text->width(), narrow);
    ASSERT_TRUE(
        recorder.waitForMatching(kCPUChanged, {{QStringLiteral("key"), QStringLiteral("CPUFontSize")},
                                               {QStringLiteral("resetKey"), QStringLiteral("text")}}));
}

TEST_F(PaneTest, CPUGraphPopoverSwitchesViewsAndFollowsTheWidth) {
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("100,0,1,3,2"), QStringLiteral("CPUDisplayMode"));
    OXTPreferences::sharedPrefs()->setObject(false, QStringLiteral("CPUGraphsShowBreakdown"));
    auto pane = SectionController::create<CPUController>();
    pane->view()->show();
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    QWidget* overall = pane->overallOptions();
    QWidget* breakdown = pane->breakdownOptions();
    const int overallHeight = overall->height();
    const int breakdownHeight = breakdown->height();

    // The bar's options are the overall view, 49 points lower than for the history graph.
    pane->highlightLayoutItem(itemWithKey(pane->activeStrip(), 1), pane->activeStrip());
    ASSERT_EQ(popover->shownView(), overall);
    EXPECT_EQ(overall->height(), overallHeight - 49);
    // Turning the breakdown on there shows the breakdown view for the same item.
    apptest::click(pane->overallControls().showBreakdown, QPointF(5, 5));
    EXPECT_TRUE(stored(QStringLiteral("CPUGraphsShowBreakdown")).toBool());
    EXPECT_EQ(popover->shownView(), breakdown);
    EXPECT_EQ(popover->lastKey(), 1);
    EXPECT_EQ(breakdown->height(), breakdownHeight - 49);
    // The other view's switch shows the stored state when its view comes up.
    EXPECT_EQ(pane->breakdownControls().showBreakdown->checkState(), Qt::Checked);
    // Custom colours enable the colour wells.
    EXPECT_FALSE(pane->breakdownControls().colors[0]->isEnabled());
    apptest::click(pane->breakdownControls().customColors, QPointF(5, 5));
    EXPECT_TRUE(pane->breakdownControls().colors[0]->isEnabled());
    EXPECT_TRUE(pane->overallControls().colors[0]->isEnabled());

    // The history graph's options are the full height; its width slider resizes the preview,
    // lays the strip out again and keeps the popover open.
    ExtraLayoutItem* history = itemWithKey(pane->activeStrip(), 0);
    pane->highlightLayoutItem(history, pane->activeStrip());
    EXPECT_EQ(breakdown->height(), breakdownHeight);
    ExtraLayoutItem* next = itemWithKey(pane->activeStrip(), 1);
    const int nextX = next->x();
    OXTSlider* width = pane->breakdownControls().width;
    width->setDoubleValue(60);
    width->changeValue();
    // The preview follows while the slider moves; the store when it is let go.
    EXPECT_EQ(history->width(), 62);
    width->finishedSliding();
    EXPECT_EQ(stored(QStringLiteral("CPUGraphWidth")).toInt(), 60);
    EXPECT_EQ(next->x(), nextX + (62 - 32));
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->shownView(), breakdown);

    // A closed popover stays closed when a switch changes.
    pane->highlightLayoutItem(history, pane->activeStrip());
    EXPECT_TRUE(waitUntil([&] { return !popover->isShown(); }));
    pane->toggleGraphType();
    EXPECT_FALSE(popover->isShown());
}

TEST_F(PaneTest, MemoryControlsAnnounceWithTheirResetWords) {
    NotificationRecorder recorder({kMemoryChanged});
    OXTPreferences::sharedPrefs()->setObject(5, QStringLiteral("MemoryGraphWidth"));
    auto pane = SectionController::create<MemoryController>();
    // The memory pane writes no lower bound back.
    EXPECT_EQ(stored(QStringLiteral("MemoryGraphWidth")).toInt(), 5);
    EXPECT_EQ(keysOf(pane->activeStrip()), (QList<int>{100, 1}));
    EXPECT_EQ(keysOf(pane->palette()), (QList<int>{0, 2, 3, 6}));

    // The used colour drops the text attributes and says "text".
    OXTPreferences::sharedPrefs()->smallText(QStringLiteral("MemoryUsedAttributes"),
                                             QStringLiteral("MemoryUsedColor"),
                                             QStringLiteral("MemoryShadowColorU"));
    ASSERT_TRUE(stored(QStringLiteral("MemoryUsedAttributes")).isValid());
    pane->usedColor()->setColor(Qt::red);
    pane->usedColor()->changeValue();
    EXPECT_FALSE(stored(QStringLiteral("MemoryUsedAttributes")).isValid());
    clock->advance(0.2);
    ASSERT_TRUE(
        recorder.waitForMatching(kMemoryChanged, {{QStringLiteral("key"), QStringLiteral("MemoryUsedColor")},
                                                  {QStringLiteral("resetKey"), QStringLiteral("text")}}));

    apptest::click(pane->includeInactive(), QPointF(5, 5));
    ASSERT_TRUE(recorder.waitForMatching(
        kMemoryChanged, {{QStringLiteral("key"), QStringLiteral("MemoryIncludeInactive")},
                         {QStringLiteral("resetKey"), QStringLiteral("OxtalMenusMemoryDisplayChange")}}));

    // The strip is announced with the key "menubar".
    pane->activeStrip()->removeAllObjects();
    pane->layoutContainerChangedValue(pane->activeStrip());
    EXPECT_EQ(stored(QStringLiteral("MemoryDisplayMode")), QVariant(QString()));
    ASSERT_TRUE(
        recorder.waitForMatching(kMemoryChanged, {{QStringLiteral("key"), QStringLiteral("menubar")}}));

    // The used and free item's options; the label has none.
    pane->view()->show();
    pane->highlightLayoutItem(itemWithKey(pane->palette(), 3), pane->palette());
    EXPECT_EQ(OptionsPopupController::sharedOptions()->shownView(), pane->usedFreeOptions());
}

} // namespace
