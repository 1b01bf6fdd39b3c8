/*
 * Drives the strips a pane lets the user arrange, an editable active one and a palette that is not
 * editable, through simulated presses, drags and clicks. The fixture replaces the strips' drag
 * runner, so a press that turns into a drag walks the stops in path, and the delegate records what
 * the strips report and stores the active one's list. The tests then compare the items in the
 * strips, the recorded calls and the stored preference. The runner and the slide duration are
 * static and outlast a fixture, so TearDown has to undo what SetUp sets.
 */
#include "ExtraLayoutContainer.h"

#include "CPUPreviews.h"
#include "Extras/Common/DrawingSupport.h"
#include "OXTPreferences.h"
#include "OxtalCPUMenuExtraView.h"
#include "app/DragSimulation.h"

#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// What a pane would do, kept for looking at: every call in order, and the active strip's list
// stored under the module's key.
class RecordingDelegate : public ExtraLayoutContainerDelegate {
public:
    // Set in SetUp, once the strips exist. While it is null, a strip's report counts as the
    // palette's and nothing is stored.
    ExtraLayoutContainer* active = nullptr;
    QString preferenceKey = QStringLiteral("CPUDisplayMode");
    QStringList calls;
    QList<ExtraLayoutItem*> highlighted;

    void layoutContainerChangedValue(ExtraLayoutContainer* container) override {
        calls.append(container == active ? QStringLiteral("changed active")
                                         : QStringLiteral("changed palette"));
        // Both strips share this delegate, so without the check a report from the palette would
        // overwrite the active strip's list with the palette's codes.
        if (container == active)
            OXTPreferences::sharedPrefs()->setObject(container->preferenceValue(), preferenceKey);
    }
    void highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer*) override {
        calls.append(QStringLiteral("highlight"));
        highlighted.append(item);
    }
    void removeTooltip() override { calls.append(QStringLiteral("removeTooltip")); }
    void beganDrag(ExtraLayoutContainer*) override { calls.append(QStringLiteral("began")); }
};

// The caller hands the item to a strip with addObject(). At the default width of 20 and a gap of
// 8, neighbours start 28 apart, which gives the 21, 49, 77, 105 expected below.
ExtraLayoutItem* plainItem(int key, int width = 20) {
    auto* item = new ExtraLayoutItem(QRect(0, 0, width, ExtraLayoutItem::kHeight));
    item->setKey(key);
    return item;
}

QList<int> keysOf(const ExtraLayoutContainer& strip) {
    QList<int> keys;
    for (const ExtraLayoutItem* item : strip.items())
        keys.append(item->key());
    return keys;
}

QList<int> xsOf(const ExtraLayoutContainer& strip) {
    QList<int> xs;
    for (const ExtraLayoutItem* item : strip.items())
        xs.append(item->x());
    return xs;
}

// The middle of item `index` of a strip.
QPoint middleOf(const ExtraLayoutContainer& strip, int index) {
    // geometry() is in the strip's coordinates, so its centre can serve directly as a press
    // position or a drag stop: an item at x 21 and 20 wide gives x 30.
    return strip.items()[index]->geometry().center();
}

class StripEditor : public DrawingTest {
protected:
    QWidget window;
    ExtraLayoutContainer* active = new ExtraLayoutContainer(&window);
    ExtraLayoutContainer* palette = new ExtraLayoutContainer(&window);
    RecordingDelegate delegate;
    // The path the next drag takes.
    QList<DragStop> path;
    bool drop = true;

    void SetUp() override {
        DrawingTest::SetUp();
        // Without a slide, items stand at their final x as soon as a drag has ended, so positions
        // can be compared at once.
        ExtraLayoutContainer::setSlideDuration(0);
        // The lambda reads path and drop when a drag starts, not when it is installed, so a test
        // can change them between drags.
        ExtraLayoutContainer::setDragRunner([this](ExtraLayoutContainer*, QMimeData* data, const QPixmap&,
                                                   const QPoint&) { return simulateDrag(data, path, drop); });
        window.resize(400, 80);
        active->setGeometry(0, 0, 400, 26);
        palette->setGeometry(0, 40, 400, 26);
        palette->setEditable(false);
        active->setDelegate(&delegate);
        palette->setDelegate(&delegate);
        delegate.active = active;
        // isVisible() is true only for widgets whose ancestors are shown too, so the tests that
        // check it need the window shown.
        window.show();
    }
    void TearDown() override {
        // The runner captures this fixture and must not outlive it.
        ExtraLayoutContainer::setDragRunner({});
        ExtraLayoutContainer::setSlideDuration(150);
        DrawingTest::TearDown();
    }
    void fill(ExtraLayoutContainer* strip, const QList<int>& keys) {
        for (const int key : keys)
            strip->addObject(plainItem(key));
    }
    // Drags item `index` of `from` along the path.
    void dragItem(ExtraLayoutContainer* from, int index, QList<DragStop> stops) {
        // The path has to be in place before the press, because the runner walks the whole drag
        // before pressAndDrag() returns.
        path = std::move(stops);
        pressAndDrag(from, middleOf(*from, index));
        // No event loop runs here, so widgets handed to deleteLater() would stay children of a
        // strip and spoil the findChildren() counts. This delivers their deletion now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString stored() const {
        return OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("CPUDisplayMode")).toString();
    }
};

TEST_F(StripEditor, LaysItemsOutEightPointsApartAndWritesTheirCodes) {
    EXPECT_EQ(active->preferenceValue(), QString());
    active->addObject(plainItem(100, 11));
    EXPECT_EQ(active->preferenceValue(), QStringLiteral("100"));
    active->addObject(plainItem(0, 32));
    active->addObject(plainItem(3, 17));
    EXPECT_EQ(active->preferenceValue(), QStringLiteral("100,0,3"));
    // From 21 on, an item's x is the previous one plus that item's width and 8: 21 + 11 + 8 = 40,
    // then 40 + 32 + 8 = 80.
    EXPECT_EQ(xsOf(*active), (QList<int>{21, 40, 80}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(active->items()[i]->order(), i);
        // 2 points above the strip's bottom.
        EXPECT_EQ(active->items()[i]->geometry().bottom() + 1, active->height() - 2);
    }
}

TEST_F(StripEditor, GraphWidthsBecomeFrameWidths) {
    // A frame is the graph's width plus 2 and at least 11: 30 gives 32, while 0 and 8 are raised
    // to 11 and 9 reaches it exactly.
    const std::pair<int, int> cases[] = {{0, 11}, {8, 11}, {9, 11}, {30, 32}, {115, 117}};
    for (const auto& [width, frame] : cases) {
        ExtraLayoutItem item;
        item.setWidth(width);
        EXPECT_EQ(item.width(), frame) << width;
        EXPECT_EQ(item.height(), ExtraLayoutItem::kHeight);
    }
}

TEST_F(StripEditor, ReorderingStoresTheNewOrder) {
    fill(active, {100, 0, 2, 3});
    // The third item to the front.
    dragItem(active, 2, {{active, middleOf(*active, 2)}, {active, QPoint(25, 12)}, {active, QPoint(22, 12)}});
    // The last stop, x 22, lies near the left edge of the item at 21 to 40, and key 2 lands before
    // it.
    EXPECT_EQ(keysOf(*active), (QList<int>{2, 100, 0, 3}));
    EXPECT_EQ(xsOf(*active), (QList<int>{21, 49, 77, 105}));
    for (ExtraLayoutItem* item : active->items())
        EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(stored(), QStringLiteral("2,100,0,3"));
    EXPECT_EQ(delegate.calls.count(QStringLiteral("changed active")), 1);
    EXPECT_EQ(delegate.calls.first(), QStringLiteral("began"));

    // And back to the end.
    dragItem(active, 0,
             {{active, middleOf(*active, 0)}, {active, QPoint(100, 12)}, {active, QPoint(130, 12)}});
    EXPECT_EQ(stored(), QStringLiteral("100,0,3,2"));
    EXPECT_EQ(xsOf(*active), (QList<int>{21, 49, 77, 105}));
}

TEST_F(StripEditor, APaletteItemIsAddedAsACopyOnceOnly) {
    fill(active, {100, 0});
    fill(palette, {2, 3});
    ExtraLayoutItem* offered = palette->items()[0];
    dragItem(palette, 0,
             {{palette, middleOf(*palette, 0)}, {active, QPoint(45, 12)}, {active, QPoint(47, 12)}});
    // The first two items cover 21 to 40 and 49 to 68, so a drop at x 47 falls into the gap
    // between them and the copy becomes item 1.
    EXPECT_EQ(keysOf(*active), (QList<int>{100, 2, 0}));
    EXPECT_EQ(stored(), QStringLiteral("100,2,0"));
    EXPECT_EQ(keysOf(*palette), (QList<int>{2, 3}));
    EXPECT_EQ(palette->items()[0], offered);
    EXPECT_NE(active->items()[1], offered);
    EXPECT_TRUE(active->items()[1]->isVisible());

    // The strip already shows code 2: refused, nothing changes.
    delegate.calls.clear();
    dragItem(palette, 0, {{palette, middleOf(*palette, 0)}, {active, QPoint(120, 12)}});
    EXPECT_EQ(keysOf(*active), (QList<int>{100, 2, 0}));
    EXPECT_EQ(keysOf(*palette), (QList<int>{2, 3}));
    EXPECT_FALSE(delegate.calls.contains(QStringLiteral("changed active")));
    // The copies a palette lends are never left lying in it.
    EXPECT_EQ(palette->findChildren<ExtraLayoutItem*>().size(), 2);
}

TEST_F(StripEditor, AnItemDroppedOutsideGoesBackAndNothingIsStored) {
    fill(active, {100, 0, 2});
    const QList<int> xs = xsOf(*active);
    drop = false;
    dragItem(active, 1, {{active, middleOf(*active, 1)}, {active, QPoint(200, 12)}, {nullptr, QPoint()}});
    EXPECT_EQ(keysOf(*active), (QList<int>{100, 0, 2}));
    EXPECT_EQ(xsOf(*active), xs);
    EXPECT_TRUE(active->items()[1]->isVisible());
    EXPECT_FALSE(delegate.calls.contains(QStringLiteral("changed active")));
    // The strip holds 100,0,2 but the preference still reads 100,0, the value from before the
    // drag, which shows that nothing was written.
    EXPECT_EQ(stored(), QStringLiteral("100,0"));
}

TEST_F(StripEditor, DraggingOntoThePaletteRemovesTheItem) {
    fill(active, {100, 0, 2});
    fill(palette, {3});
    dragItem(active, 1, {{active, middleOf(*active, 1)}, {palette, QPoint(100, 12)}});
    EXPECT_EQ(keysOf(*active), (QList<int>{100, 2}));
    EXPECT_EQ(xsOf(*active), (QList<int>{21, 49}));
    EXPECT_EQ(keysOf(*palette), (QList<int>{3}));
    EXPECT_EQ(stored(), QStringLiteral("100,2"));
    // The palette, which took the drop, reports first although its own list stays the same; the
    // active strip follows, and its report stores 100,2.
    const QStringList changes = delegate.calls.filter(QStringLiteral("changed"));
    EXPECT_EQ(changes, (QStringList{QStringLiteral("changed palette"), QStringLiteral("changed active")}));
}

TEST_F(StripEditor, ClicksReportThePaletteItemItselfOrAnEmptyPlace) {
    fill(palette, {2});
    click(palette, middleOf(*palette, 0));
    ASSERT_EQ(delegate.highlighted.size(), 1);
    EXPECT_EQ(delegate.highlighted[0], palette->items()[0]);
    click(active, QPoint(300, 12));
    // The exact list also shows that neither click started a drag, which would have added "began".
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("highlight"), QStringLiteral("removeTooltip")}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(palette->findChildren<ExtraLayoutItem*>().size(), 1);
}

// Only the token of the drag under way in this process is taken; anything else dragged over a
// strip (another program's data, an old token, no drag at all) is refused and changes nothing.
TEST_F(StripEditor, DropsFromAnythingButItsOwnDragAreIgnored) {
    fill(active, {100, 0});
    fill(palette, {2});
    QMimeData foreign;
    // No drag is running at this point, so data of the right type has no token to match.
    foreign.setData(ExtraLayoutContainer::kDragType, QByteArray("1:1"));
    foreign.setText(QStringLiteral("2"));
    EXPECT_EQ(simulateDrag(&foreign, {{active, QPoint(60, 12)}}), Qt::IgnoreAction);

    // A drag from the palette whose data is not the token it wrote.
    QMimeData* written = nullptr;
    ExtraLayoutContainer::setDragRunner([&](ExtraLayoutContainer*, QMimeData* data, const QPixmap&,
                                            const QPoint&) {
        written = data;
        QMimeData forged;
        // The appended character makes the token differ from the one issued while the type stays
        // right, so the refusal rests on the content alone.
        forged.setData(ExtraLayoutContainer::kDragType, data->data(ExtraLayoutContainer::kDragType) + "0");
        return simulateDrag(&forged, {{active, QPoint(60, 12)}});
    });
    pressAndDrag(palette, middleOf(*palette, 0));
    // Shows that the runner was called; otherwise the unchanged strip would prove nothing. The
    // pointer is compared with null and not followed, as the data may be gone by now.
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(keysOf(*active), (QList<int>{100, 0}));

    // An old token once its drag has ended.
    const QByteArray token = [&] {
        QByteArray kept;
        ExtraLayoutContainer::setDragRunner(
            [&](ExtraLayoutContainer*, QMimeData* data, const QPixmap&, const QPoint&) {
                kept = data->data(ExtraLayoutContainer::kDragType);
                return Qt::IgnoreAction;
            });
        pressAndDrag(palette, middleOf(*palette, 0));
        return kept;
    }();
    QMimeData stale;
    stale.setData(ExtraLayoutContainer::kDragType, token);
    EXPECT_EQ(simulateDrag(&stale, {{active, QPoint(60, 12)}}), Qt::IgnoreAction);
    EXPECT_EQ(keysOf(*active), (QList<int>{100, 0}));
    EXPECT_TRUE(delegate.calls.filter(QStringLiteral("changed")).isEmpty());
}

// The pane's strips of CPU previews: adding the percentage stores the list the CPU view reads,
// and the view lays its items out in that order.
TEST_F(StripEditor, TheCPUViewFollowsTheStoredList) {
    OXTPreferences::sharedPrefs()->setObject(QStringLiteral("100,0"), QStringLiteral("CPUDisplayMode"));
    for (ExtraLayoutItem* item : makeCPUPreviewItems()) {
        if (item->key() == CPUDisplayLabel || item->key() == CPUDisplayHistoryGraph)
            active->addObject(item);
        else
            palette->addObject(item);
    }
    active->updateTextItems();
    palette->updateTextItems();
    // The drag below picks its item by index, so index 1 has to be code 2.
    ASSERT_EQ(keysOf(*palette), (QList<int>{1, 2, 3}));
    dragItem(palette, 1, {{palette, middleOf(*palette, 1)}, {active, QPoint(23, 12)}});
    EXPECT_EQ(stored(), QStringLiteral("2,100,0"));

    OxtalCPUMenuExtraView view(QRect(0, 0, 20, 22), nullptr);
    QList<int> drawn;
    for (const CPUDisplayPlacement& placement : cpuDisplayPlacements(view.displaySettings()))
        drawn.append(placement.item);
    EXPECT_EQ(drawn, (QList<int>{2, 100, 0}));
    keepPicture(render(window), QStringLiteral("cpu-strips.png"));
}

} // namespace
