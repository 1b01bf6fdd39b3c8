// A module of the tests only, whose menu holds one of every kind of row of the kit, as the
// modules' dropdowns build them; its menu is rendered for a reviewer to look at.

#include "BarGraph.h"
#include "DotImageView.h"
#include "DotView.h"
#include "DrawingSupport.h"
#include "HistoryGraph.h"
#include "OXTMenuExtra.h"
#include "OXTMenuItemUtilities.h"
#include "OXTModule.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace oxt;
using namespace oxt::test;

namespace {

// A graph of made-up values with a gap, in the shape every module's graph has.
class SampleGraph : public HistoryGraph {
public:
    using HistoryGraph::HistoryGraph;
    // Set while the graph paints, so it is 0 until the menu has been rendered once.
    int strokeRuns = 0;

    // Makes each record from its ID alone, so the picture repeats from run to run. IDs whose
    // remainder by 120 is under 15 are gaps: 960 to 974 is one, and 975 starts the next run.
    // Elsewhere the value swings between 0.10 and 0.80, inside the range the two labels name.
    void updateCache() override {
        updateCacheWithKeys({QStringLiteral("u")}, [](double id) {
            const bool gap = std::fmod(id, 120) < 15;
            // Empty records hold zero values, as the collectors' do.
            const double value = gap ? 0 : 0.45 + 0.35 * std::sin(id / 17.0);
            return HistoryGraphRecord{{{QStringLiteral("u"), value}}, id, gap};
        });
    }
    void prepareToDraw(QPainter& painter) override {
        // The newest ID is fixed before the cache is filled. Going back from 1000, gaps begin at
        // 960, 840 and 720, and the test's count of four strokes rests on these.
        setLatestSampleID(1000);
        updateCache();
        // Three points stay free above and below the curve: a graph 70 high gets a plot 64 high.
        const QRectF plot(2, 3, CacheSize, height() - 6);
        const auto fill = fillGraphsWithSamples(cache(), QStringLiteral("u"), plot);
        const auto stroke = strokeGraphsWithSamples(cache(), QStringLiteral("u"), plot);
        strokeRuns = int(stroke.size());
        // Later painting covers earlier, so the background comes first, then the fill, the line
        // over it and the labels last.
        painter.fillRect(rect(), QColor(0x20, 0x20, 0x24));
        createGraph(painter);
        drawFillPaths(painter, fill, QColor(0x3d, 0x7e, 0xe8, 160));
        drawStrokePaths(painter, stroke, QColor(0x8f, 0xc0, 0xff));
        finishGraph(painter);
        drawRange(painter);
        drawMaximumString(painter, QStringLiteral("100%"));
        drawMinimumString(painter, QStringLiteral("0%"));
    }
};

// Builds its menu from the shared row factory and owns the rows itself. The menu holds plain
// pointers to actions that live in _items, so the two have to change together, as they do in add()
// and rebuildMenu().
class RowKitModule : public OXTModule {
public:
    // Both point at actions owned by _items. They hold until the next rebuildMenu(), which assigns
    // them anew.
    QWidgetAction* buttonItem = nullptr;
    QWidgetAction* inertItem = nullptr;
    int opened = 0;

    QString moduleName() override { return QStringLiteral("Row kit"); }
    void setup() override { rebuildMenu(); }

    void rebuildMenu() override {
        // The menu lets go of its actions before _items destroys them. From here until they are
        // assigned below, buttonItem and inertItem must not be used.
        _menu->clear();
        _items.clear();
        OXTMenuItemUtilities* make = OXTMenuItemUtilities::sharedUtilities();
        add(make->headerWithTitle(QStringLiteral("ROW KIT")));
        add(make->menuitemWithView(valuesRow()));
        add(make->spacer());
        buttonItem =
            add(make->buttonItemWithTitle(QStringLiteral("Open Something"), this, [this] { ++opened; }));
        // Made without a target or an action, as the counterpart of the row above: the highlight
        // test expects no selection here.
        inertItem = add(make->buttonItemWithTitle(QStringLiteral("Nothing to do here")));
        add(make->fillerItemWithHeight(6));
        add(make->headerWithTitle(QStringLiteral("HISTORY")));
        add(make->menuitemWithView(graphRow()));
        // The preference is read at each rebuild, so a change shows after the next rebuildMenu().
        // It adds two actions, the spacer and the buttons.
        if (OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher"))) {
            add(make->spacer());
            add(make->menuitemWithView(launcherRow()));
        }
    }

    void menuWillHighlightItem(QMenu* menu, QAction* item) override {
        if (_extra)
            _extra->menuWillHighlightItem(menu, item);
    }

private:
    // QMenu::addAction() does not take ownership, so the action is moved into _items. The returned
    // pointer stays good when the vector grows, because only the unique_ptr moves and not the
    // action.
    QWidgetAction* add(std::unique_ptr<QWidgetAction> item) {
        _menu->addAction(item.get());
        _items.push_back(std::move(item));
        return _items.back().get();
    }

    // The views are children of the row and are deleted with it, so the plain new needs no
    // matching delete. The bar ends at x = 210, which leaves room for the activity dot from 214 to
    // 220 inside the 225 points.
    static std::unique_ptr<QWidget> valuesRow() {
        auto row = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 38));
        row->setHighlightable(true);
        auto* dot = new DotImageView(row.get());
        dot->setGeometry(15, 3, 12, 12);
        dot->setTag(1);
        auto* name = new StatInterfaceTextField(row.get());
        name->setGeometry(32, 1, 120, 16);
        name->setStringValue(QStringLiteral("Macintosh HD"));
        auto* value = new StatInterfaceTextField(row.get());
        value->setGeometry(150, 1, 60, 16);
        value->setAlignment(Qt::AlignRight);
        value->setStringValue(QStringLiteral("61 %"));
        auto* bar = new BarGraph(QRect(15, 19, 195, 17), row.get());
        bar->setPercentage(0.61f);
        auto* activity = new DotView(QRect(214, 4, 7, 11), row.get());
        activity->setColor(QColor(0x30, 0xc0, 0x40));
        // Comes last, when the children exist and the dot has its tag, because the dot picks its
        // image by that tag here.
        awakeFromNib(row.get());
        return row;
    }

    static std::unique_ptr<QWidget> graphRow() {
        auto row = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 334, 80));
        auto* graph = new SampleGraph(QRect(15, 5, 305, 70), row.get());
        graph->setStorageMode(1);
        return row;
    }

    static std::unique_ptr<QWidget> launcherRow() {
        auto row = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 26));
        for (int tag = 1; tag <= 4; ++tag) {
            auto* button = new StatInterfaceButton(row.get());
            // Steps of 26 leave 6 points between buttons 20 wide: they start at 15, 41, 67 and 93.
            button->setGeometry(15 + (tag - 1) * 26, 3, 20, 20);
            button->setTag(tag);
        }
        return row;
    }

    std::vector<std::unique_ptr<QWidgetAction>> _items;
};

class RowKitMenu : public DrawingTest {
protected:
    // Declared before the module, which is given its address: members are destroyed in reverse
    // order, so the module goes first.
    OXTMenuExtra extra{QStringLiteral("test"), QStringLiteral("Test"), OXTMenuExtra::Variant::SingleModule};
    std::unique_ptr<RowKitModule> module;

    void SetUp() override {
        DrawingTest::SetUp();
        // The qualified name calls the base class's version directly, even where a derived class
        // has its own.
        extra.NSMenuExtra::initWithBundle(MenuExtraBundle{});
        module = OXTModule::create<RowKitModule>(&extra);
    }
    // The menu's picture and where each of its items lies in it.
    QImage picture() {
        QMenu* menu = module->menu();
        // The menu is not popped up in these tests, so its style and size are settled by hand
        // before it is grabbed.
        menu->ensurePolished();
        menu->adjustSize();
        return menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(RowKitMenu, ShowsEveryKindOfRowAndTheLauncherOnlyWhenAskedFor) {
    module->setup();
    // Counted while ShowLauncher is still unset. The rebuilt menu must have exactly the spacer and
    // the launcher row more.
    const qsizetype without = module->menu()->actions().size();
    OXTPreferences::sharedPrefs()->setBool(true, QStringLiteral("ShowLauncher"));
    module->rebuildMenu();
    EXPECT_EQ(module->menu()->actions().size(), without + 2);

    const QImage image = picture();
    keepPicture(image, QStringLiteral("row-kit-menu.png"));
    // Must follow picture(), since strokeRuns is counted during painting.
    const auto graphs = module->menu()->findChildren<SampleGraph*>();
    ASSERT_EQ(graphs.size(), 1);
    EXPECT_EQ(graphs[0]->strokeRuns, 4); // broken at three gaps
    // Rows stack in their order, each at its own height.
    int lastBottom = -1;
    for (QAction* action : module->menu()->actions()) {
        QWidget* view = static_cast<QWidgetAction*>(action)->defaultWidget();
        ASSERT_TRUE(view);
        const QRect where = module->menu()->actionGeometry(action);
        // QRect::bottom() is the last line inside the row: one 21 high from 0 ends at 20, and the
        // next starts at 21.
        EXPECT_GE(where.top(), lastBottom);
        EXPECT_EQ(where.height(), view->minimumHeight());
        lastBottom = where.bottom();
    }
}

TEST_F(RowKitMenu, TheHighlightedRowPaintsTheSelectionAndTheOthersDoNot) {
    module->setup();
    QMenu* menu = module->menu();
    // Goes through the module, which hands it on to the extra, so the forwarding is tested along
    // with the painting.
    module->menuWillHighlightItem(menu, module->buttonItem);
    const QImage lit = picture();
    keepPicture(lit, QStringLiteral("row-kit-menu-highlighted.png"));
    const QRect button = menu->actionGeometry(module->buttonItem);
    const QRect inert = menu->actionGeometry(module->inertItem);
    EXPECT_TRUE(isBluish(pixel(lit, button.left() + 5, button.center().y())));
    EXPECT_FALSE(isBluish(pixel(lit, inert.left() + 5, inert.center().y())));

    // Closing the menu clears every highlight.
    extra.menuDidClose(menu);
    // A new picture is needed, as the first is a copy. The button's rectangle still fits because
    // the rows have not changed.
    const QImage cleared = picture();
    EXPECT_FALSE(isBluish(pixel(cleared, button.left() + 5, button.center().y())));
}

} // namespace
