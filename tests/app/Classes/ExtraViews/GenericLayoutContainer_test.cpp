/*
 * Checks the lists of titled tokens by running simulated drags between an editable list, a palette
 * that is not editable and the pane's background behind both. The fixture's drag runner walks the
 * stops in path, and the drag tests then compare keys, x positions and the snapshots the shared
 * delegate took. A token dropped into the list from the palette arrives as a copy, while one
 * dropped on the palette or the background leaves the list. The runner is static, so SetUp
 * installs it and TearDown clears it.
 */
#include "GenericLayoutContainer.h"

#include "Extras/Common/DrawingSupport.h"
#include "app/DragSimulation.h"

#include <QMimeData>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

class CountingDelegate : public GenericLayoutContainerDelegate {
public:
    QList<QStringList> updates;
    void layoutContainerUpdated(GenericLayoutContainer* container) override {
        // Stores the keys as they are at the time of the report, so both the number of reports and
        // the state seen by each can be compared.
        updates.append(container->keys());
    }
};

// The width is fixed rather than taken from the title, so positions do not depend on the font:
// with 40 and a gap of 4, tokens start at 20, 64 and 108. A token must be movable to be dragged.
GenericLayoutItem* token(const QString& key, int width = 40) {
    auto* item = new GenericLayoutItem(QStringLiteral("Set %1").arg(key));
    item->setKey(key);
    item->setMovable(true);
    item->resize(width, GenericLayoutItem::kHeight);
    return item;
}

QList<int> xsOf(const GenericLayoutContainer& list) {
    QList<int> xs;
    for (const GenericLayoutItem* item : list.items())
        xs.append(item->x());
    return xs;
}

QPoint middleOf(const GenericLayoutContainer& list, int index) {
    return list.items()[index]->geometry().center();
}

// A pane's background: removes what is dropped on it from a list.
class Background : public QWidget {
public:
    explicit Background(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

protected:
    // Qt offers moves and the drop to a widget that accepted the enter event, so all three go
    // through the same check. The function is given no list and has to find the one the token came
    // from by itself.
    void dragEnterEvent(QDragEnterEvent* event) override { GenericLayoutContainer::acceptRemoval(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { GenericLayoutContainer::acceptRemoval(event); }
    void dropEvent(QDropEvent* event) override { GenericLayoutContainer::acceptRemoval(event); }
};

class TokenLists : public DrawingTest {
protected:
    QWidget window;
    Background* background = new Background(&window);
    GenericLayoutContainer* list = new GenericLayoutContainer(&window);
    GenericLayoutContainer* palette = new GenericLayoutContainer(&window);
    CountingDelegate delegate;
    QList<DragStop> path;

    void SetUp() override {
        DrawingTest::SetUp();
        GenericLayoutContainer::setDragRunner([this](GenericLayoutContainer*, QMimeData* data, const QPixmap&,
                                                     const QPoint&) { return simulateDrag(data, path); });
        window.resize(400, 120);
        background->setGeometry(0, 0, 400, 120);
        list->setGeometry(0, 0, 400, 25);
        palette->setGeometry(0, 40, 400, 25);
        palette->setEditable(false);
        list->setDelegate(&delegate);
        palette->setDelegate(&delegate);
        window.show();
    }
    void TearDown() override {
        GenericLayoutContainer::setDragRunner({});
        DrawingTest::TearDown();
    }
    void fill(GenericLayoutContainer* target, const QStringList& keys) {
        for (const QString& key : keys)
            target->items().append(token(key));
        // One layout() after the last token sets the positions that middleOf() reads, so it has to
        // come before a drag.
        target->layout();
    }
    void dragToken(GenericLayoutContainer* from, int index, QList<DragStop> stops) {
        path = std::move(stops);
        pressAndDrag(from, middleOf(*from, index));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(TokenLists, TokensStandFourPointsApartFromTwenty) {
    fill(list, {QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(xsOf(*list), (QList<int>{20, 64}));
    EXPECT_EQ(list->items()[0]->geometry().bottom() + 1, list->height() - 2);
    // A token is as wide as its title + 20.
    auto* sized = GenericLayoutItem::itemWithTitle(QStringLiteral("CPU"));
    // The text width loses its fraction before 20 is added, so 23.7 would give 43.
    EXPECT_EQ(sized->width(),
              int(GenericLayoutItem::tokenAttributes().sizeOfString(QStringLiteral("CPU")).width()) + 20);
    EXPECT_EQ(sized->height(), 21);
    delete sized;
}

TEST_F(TokenLists, AWrappingListBreaksLinesByWidth) {
    SensorsLayoutContainer wrapping(&window);
    wrapping.setGeometry(0, 0, 200, 10);
    wrapping.items().append(SensorsHeaderLayoutItem::itemWithTitle(QStringLiteral("Temperatures"), 180));
    // The third token would run from 128 to 188 and still goes to the next line, so a line ends
    // before the full 200.
    for (int i = 0; i < 3; ++i)
        wrapping.items().append(token(QString::number(i), 60));
    wrapping.layout();
    QList<QPoint> places;
    for (const GenericLayoutItem* item : wrapping.items())
        places.append(item->pos());
    // The header ends its line 31 high; tokens of 60 stand two to a line, lines 23 apart.
    EXPECT_EQ(places, (QList<QPoint>{{0, 0}, {0, 31}, {64, 31}, {0, 54}}));
    // layout() also sets the height, 10 before: the last line starts at 54, a line takes 23, and
    // 16 more follow.
    EXPECT_EQ(wrapping.height(), 54 + 23 + 16);
    EXPECT_FALSE(wrapping.items()[0]->movable());
}

TEST_F(TokenLists, DragsAddReorderAndRemoveTokens) {
    fill(list, {QStringLiteral("1"), QStringLiteral("2")});
    fill(palette, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});

    // A palette token into the list: a copy, the palette keeps its own.
    dragToken(palette, 2, {{palette, middleOf(*palette, 2)}, {list, QPoint(25, 10)}});
    // x 25 is near the left edge of the first token, 20 to 59, so the copy goes before it.
    EXPECT_EQ(list->keys(), (QStringList{"3", "1", "2"}));
    EXPECT_EQ(palette->keys(), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(list->items()[0]->isVisible());
    EXPECT_EQ(delegate.updates, (QList<QStringList>{{"3", "1", "2"}}));

    // The key is there already: refused.
    delegate.updates.clear();
    dragToken(palette, 0, {{palette, middleOf(*palette, 0)}, {list, QPoint(200, 10)}});
    EXPECT_EQ(list->keys(), (QStringList{"3", "1", "2"}));
    EXPECT_TRUE(delegate.updates.isEmpty());

    // Reordered within the list.
    dragToken(list, 0, {{list, middleOf(*list, 0)}, {list, QPoint(300, 10)}});
    EXPECT_EQ(list->keys(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(xsOf(*list), (QList<int>{20, 64, 108}));

    // Onto the palette: removed, told once, the palette unchanged.
    delegate.updates.clear();
    dragToken(list, 1, {{list, middleOf(*list, 1)}, {palette, QPoint(300, 10)}});
    EXPECT_EQ(list->keys(), (QStringList{"1", "3"}));
    EXPECT_EQ(palette->keys(), (QStringList{"1", "2", "3"}));
    // The palette shares the delegate, so a report from it would appear here as a second entry
    // with 1, 2, 3.
    EXPECT_EQ(delegate.updates, (QList<QStringList>{{"1", "3"}}));

    // Onto the pane's background: removed too.
    dragToken(list, 0, {{list, middleOf(*list, 0)}, {background, QPoint(200, 100)}});
    EXPECT_EQ(list->keys(), (QStringList{"3"}));
    // Tokens removed from the list are deleted, not just hidden, and the copies made of the
    // palette's are gone too: the counts equal the keys shown.
    EXPECT_EQ(list->findChildren<GenericLayoutItem*>().size(), 1);
    EXPECT_EQ(palette->findChildren<GenericLayoutItem*>().size(), 3);
    keepPicture(render(window), QStringLiteral("token-lists.png"));
}

TEST_F(TokenLists, ATokenDroppedNowhereGoesBack) {
    fill(list, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    // The stop at x 300 would put the token last if the drag ended there; it ends over no widget
    // instead, and the token returns to index 1.
    dragToken(list, 1, {{list, middleOf(*list, 1)}, {list, QPoint(300, 10)}, {nullptr, QPoint()}});
    EXPECT_EQ(list->keys(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(xsOf(*list), (QList<int>{20, 64, 108}));
    EXPECT_TRUE(list->items()[1]->isVisible());
    EXPECT_TRUE(delegate.updates.isEmpty());
}

TEST_F(TokenLists, OnlyTheDragUnderWayIsTakenAndHeadersNeverMove) {
    fill(list, {QStringLiteral("1")});
    QMimeData foreign;
    foreign.setData(GenericPasteboard::kDragType, QByteArray("1:1"));
    EXPECT_EQ(simulateDrag(&foreign, {{list, QPoint(100, 10)}}), Qt::IgnoreAction);
    EXPECT_EQ(simulateDrag(&foreign, {{background, QPoint(100, 100)}}), Qt::IgnoreAction);
    EXPECT_EQ(list->keys(), (QStringList{"1"}));

    // A header token cannot be pressed into a drag.
    bool dragged = false;
    // Replaces the fixture's runner, so a drag that did start would be noticed without being
    // carried out.
    GenericLayoutContainer::setDragRunner(
        [&](GenericLayoutContainer*, QMimeData*, const QPixmap&, const QPoint&) {
            dragged = true;
            return Qt::IgnoreAction;
        });
    palette->items().append(SensorsHeaderLayoutItem::itemWithTitle(QStringLiteral("Fans"), 80));
    palette->layout();
    pressAndDrag(palette, middleOf(*palette, 0));
    EXPECT_FALSE(dragged);
    EXPECT_TRUE(delegate.updates.isEmpty());
}

} // namespace
