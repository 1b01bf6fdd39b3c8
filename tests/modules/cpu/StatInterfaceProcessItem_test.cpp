// The process rows: the three row layouts, and how a row fits its two fields to the value text.

#include "OXTMenuItemUtilities.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"
#include "support/RowTextSupport.h"

#include <QFontMetricsF>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>

using namespace oxt;

namespace {

// One null outlet stops the whole test, because the checks after it dereference view, name and
// value; the layout name is printed to tell which of the three was at fault.
TEST(StatInterfaceProcessItem, EachRowLayoutConnectsItsOutlets) {
    for (const QString& layout :
         {StatInterfaceProcessItem::cpuLayout(), StatInterfaceProcessItem::memoryLayout(),
          StatInterfaceProcessItem::networkLayout()}) {
        StatInterfaceProcessItem row(layout);
        ASSERT_TRUE(row.view() && row.name() && row.value()) << qPrintable(layout);
        EXPECT_EQ(row.view()->size(), QSize(225, 15));
        EXPECT_EQ(row.name()->parentWidget(), row.view());
        EXPECT_EQ(row.value()->parentWidget(), row.view());
        EXPECT_EQ(row.name()->font().pixelSize(), 11);
    }
    // A name that is none of the three layouts still constructs a row, only with a null view, so
    // callers have to test view() before using it.
    StatInterfaceProcessItem unknown(QStringLiteral("StatInterfaceProcessDisk"));
    EXPECT_EQ(unknown.view(), nullptr);
    unknown.updateSize(); // a row without fields fits nothing
}

TEST(StatInterfaceProcessItem, ValueKeepsItsWidthAndTheNameTakesTheRest) {
    StatInterfaceProcessItem row(StatInterfaceProcessItem::cpuLayout());
    // Both rectangles are read before the first updateSize(), so they hold what the layout gave
    // and serve as the reference for whatever fitting must leave alone.
    const QRect name = row.name()->geometry();
    const QRect value = row.value()->geometry();
    const QFontMetricsF metrics(row.value()->font());
    // One row is reused for all the texts, so the fields have to shrink as well as grow: a result
    // that depended on the previous width would fail here.
    for (const char* text :
         {"0.0%", "100.0%", "12.3%", "", "a very long value indeed, far wider than the row"}) {
        row.name()->setStringValue(QStringLiteral("a process with a long name that would not fit"));
        row.value()->setStringValue(QString::fromLatin1(text));
        row.updateSize();
        // The text's advance is rounded up to whole pixels and 10 are added, so an empty value is
        // still 10 wide and leaves the name 185.
        const int w = int(std::ceil(metrics.horizontalAdvance(QString::fromLatin1(text)))) + 10;
        const QRect v = row.value()->geometry();
        // QRect::right() is x + width - 1, hence the + 1 to get the edge just past the field. That
        // edge stays at 213, so a wider value grows to the left.
        EXPECT_EQ(v.right() + 1, 213) << text;
        EXPECT_EQ(v.width(), w) << text;
        EXPECT_EQ(v.y(), value.y());
        EXPECT_EQ(v.height(), value.height());
        // The name keeps its place and gives way to the value; its own text does not count.
        const QRect n = row.name()->geometry();
        EXPECT_EQ(n.topLeft(), name.topLeft());
        EXPECT_EQ(n.height(), name.height());
        // Name and value share 195: a value 45 wide leaves 150. A value wider than 195 would make
        // the difference negative, so the name stops at 0.
        EXPECT_EQ(n.width(), std::max(0, 195 - w)) << text;
    }
}

TEST(StatInterfaceProcessItem, OrdinaryNamesShowWholeALongOneIsCutAndNoneWidensTheMenu) {
    // The process block of a dropdown, laid out in a menu.
    auto block = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 225, 84));
    StatInterfaceProcessItem gnome(StatInterfaceProcessItem::cpuLayout());
    StatInterfaceProcessItem evolution(StatInterfaceProcessItem::memoryLayout());
    // The offsets 2 and 17 differ by 15, the height of a row, so the two rows touch without
    // overlapping.
    gnome.placeIn(block.get(), 2);
    evolution.placeIn(block.get(), 17);
    gnome.name()->setStringValue(QStringLiteral("gnome-shell"));
    gnome.value()->setStringValue(QStringLiteral("100.0%"));
    evolution.name()->setStringValue(QStringLiteral("evolution-addressbook-factory-subprocess"));
    evolution.value()->setStringValue(QStringLiteral("1023 MB"));
    // The block is handed over here and the local pointer is null afterwards; from now on the rows
    // are reached only through their own fields.
    std::unique_ptr<QWidgetAction> item =
        OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(block));
    EXPECT_EQ(test::layOutInAMenu(item.get()), 225);
    EXPECT_TRUE(test::showsWhole(gnome.name()));
    EXPECT_TRUE(test::showsWhole(gnome.value()));
    EXPECT_TRUE(test::elidedAfterAWholeLetter(evolution.name()));
    EXPECT_TRUE(test::showsWhole(evolution.value()));
    EXPECT_EQ(evolution.value()->geometry().right() + 1, 213);
}

// A row destroys its view only while nobody else has taken it: the view given a parent outlives
// its row, the one left without a parent goes with it.
TEST(StatInterfaceProcessItem, TheViewBelongsToWhereItWasPlaced) {
    QWidget list;
    // QPointer turns null when its object is destroyed, so both can be tested after the rows are
    // gone, where a plain pointer would dangle.
    QPointer<StatInterfaceView> placed;
    QPointer<StatInterfaceView> loose;
    {
        StatInterfaceProcessItem row(StatInterfaceProcessItem::cpuLayout());
        row.view()->setParent(&list);
        placed = row.view();
        StatInterfaceProcessItem other(StatInterfaceProcessItem::memoryLayout());
        loose = other.view();
    }
    EXPECT_TRUE(placed);
    EXPECT_FALSE(loose);
}

} // namespace
