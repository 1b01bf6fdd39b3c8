// The memory menu over the fixture collector: its figures and their size texts, the summary bar
// of the combined extra, the order of its items, opening and closing, and its process rows.

#include "MemoryModuleTestSupport.h"
#include "ProcessesMenuNotifier.h"

#include "BarGraph.h"
#include "MemoryGraph.h"
#include "NotificationCenter.h"
#include "StatInterfaceMemory.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"
#include "support/RowTextSupport.h"

#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QWidgetAction>

using namespace oxt;
using namespace memorytest;

namespace {

// Drives one memory menu through the calls its host would make and reads the result back from the
// menu's widgets. Data takes two paths: memory records go into the shared collector and the menu
// is then told which storage mode moved, while process lists come through the shared poller's
// callback. The text figures follow the collector only while the menu is open, whereas the
// combined extra's summary bar moves with the menu closed too. The collector, the poller, the
// preferences under the test home and the default locale are shared state, so a test must put a
// sample or preference in place before it notifies the menu.
class MemoryMenuTest : public MemoryModuleTest {
protected:
    void SetUp() override {
        MemoryModuleTest::SetUp();
        // Counters are grouped in the user's locale; these tests read them in this one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        menu = std::make_unique<StatInterfaceMemory>(false);
    }
    // Undoes SetUp in reverse: the menu goes while the base fixture's state still stands, and the
    // default locale, which is process-wide, is put back so that later tests don't inherit US
    // English.
    void TearDown() override {
        menu.reset();
        QLocale::setDefault(_locale);
        MemoryModuleTest::TearDown();
    }

    // The menu's own QMenu is passed because the callbacks look at which menu they are told about:
    // closing the history submenu, for one, doesn't count as closing this menu.
    void open() { menu->menuWillOpen(menu->menu()); }
    void close() { menu->menuDidClose(menu->menu()); }

    // One live sample of the fixture, as the module forwards it.
    void sample() {
        // The collector has to take the sample first: the notification carries only the mode (0 is
        // live), and the menu fetches the newest record itself.
        MemoryStatCollector::sharedMemoryCollector()->updateStats();
        menu->memoryCollectorUpdatedForMode(0);
    }

    // The expected lists rely on this order: active, inactive, wired, free, swap, page ins, page
    // outs.
    QStringList figures() const {
        return {menu->activeValue()->text(),  menu->inactiveValue()->text(), menu->wiredValue()->text(),
                menu->freeValue()->text(),    menu->swapValue()->text(),     menu->pageInsValue()->text(),
                menu->pageOutsValue()->text()};
    }

    // One "name=value" text for each process row, so a row that shows nothing reads as "=".
    QStringList rows() const {
        QStringList texts;
        for (const auto& row : menu->processItems())
            texts << row->name()->text() + QLatin1Char('=') + row->value()->text();
        return texts;
    }

    std::unique_ptr<StatInterfaceMemory> menu;

private:
    // Copies the default locale when the fixture object is constructed, which is before SetUp
    // replaces it.
    const QLocale _locale;
};

TEST_F(MemoryMenuTest, EveryTextItShowsComesFromItsTables) {
    const test::MarkedStringTables tables;
    // The menu from SetUp was built before the marked tables were in place, so its captions can't
    // carry the marks; a new one replaces it.
    menu = std::make_unique<StatInterfaceMemory>(false);
    open();
    sample();

    QStringList shown, bare;
    for (const test::ShownText& text : test::menuTexts(menu->menu())) {
        shown << text.text;
        // Offenders are gathered rather than failed one by one, so a single failure names every
        // unmarked text with its object.
        if (test::MarkedStringTables::hasBareWords(text.text))
            bare << text.object + ": " + text.text;
    }
    EXPECT_TRUE(bare.isEmpty()) << bare.join(", ").toStdString();
    // Guards against an empty pass: if no texts were found at all, the list of bare ones would be
    // empty too.
    for (const char* expected : {"‹MEMORY›", "‹HISTORY›", "‹Active:›", "‹Page outs:›"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    // The marks nest here because the sentence and its units are separate table entries: with 1.25
    // of 8 in use the text reads ‹1.25 ‹GB› of 8.00 ‹GB››.
    EXPECT_TRUE(menu->swapValue()->text().contains(
        QRegularExpression(QStringLiteral("^‹.* ‹[KMG]B› of .* ‹[KMG]B››$"))))
        << menu->swapValue()->text().toStdString();
}

TEST_F(MemoryMenuTest, FiguresOfAFixtureSample) {
    open();
    // Before the first sample everything reads as nothing.
    EXPECT_EQ(figures(), QStringList({"0 KB", "0 KB", "0 KB", "0 KB", "0 KB of 0 KB", "0", "0"}));

    // The machine with swap: 1.25 GiB of 8 GiB in use; the paging counters in 4 KiB pages.
    // Active holds the inactive anonymous pages too, inactive the page cache not used lately.
    sample();
    EXPECT_EQ(figures(), QStringList({"5.82 GB", "1.53 GB", "605 MB", "15.60 GB", "1.25 GB of 8.00 GB",
                                      "579,040", "3,989,557"}));

    // The free figure is the free page class alone, even when inactive memory counts as free.
    test::writeExtrasPreferences(home, {{QStringLiteral("MemoryIncludeInactive"), true}});
    // No new sample is added, so the same record is shown again and only the preference could have
    // changed the figure.
    menu->memoryCollectorUpdatedForMode(0);
    EXPECT_EQ(menu->freeValue()->text(), "15.60 GB");

    // Without swap.
    readFrom(QStringLiteral("noswap"));
    sample();
    EXPECT_EQ(menu->swapValue()->text(), "0 KB of 0 KB");
}

TEST_F(MemoryMenuTest, ClosedMenuDoesNotFollowTheCollector) {
    sample();
    // Empty rather than "0 KB": the fields get no text at all until the menu first opens.
    EXPECT_EQ(menu->activeValue()->text(), "");
    open();
    // Opening fills the figures from the newest record at once, without waiting for the next
    // update.
    EXPECT_EQ(menu->activeValue()->text(), "5.82 GB");
    close();
    addLive(GB, GB, GB, GB, 4 * GB);
    menu->memoryCollectorUpdatedForMode(0);
    // The new record has 1 GB active, so a closed menu that still followed the collector would now
    // read "1.00 GB".
    EXPECT_EQ(menu->activeValue()->text(), "5.82 GB");
}

// The unit changes at 1000 KB and at 1048576 KB, not both at powers of 1024. Kilobytes lose their
// fraction (999.9 gives 999), megabytes are rounded (1000 / 1024 = 0.98 gives 1, and 1048575 /
// 1024 gives 1024), and gigabytes keep two decimals with no larger unit above them.
TEST(StatInterfaceMemoryTexts, SizesInKilobytes) {
    const struct {
        double kilobytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {999, "999 KB"},
        {999.9, "999 KB"},
        {1000, "1 MB"},
        {1048575, "1024 MB"},
        {1048576, "1.00 GB"},
        {1048576.0 * 1500, "1500.00 GB"},
        // Nothing negative or unreadable turns into a huge unsigned size.
        {-1, "0 KB"},
        {-1048576, "0 KB"},
        {std::nan(""), "0 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatInterfaceMemory::convertBytes(c.kilobytes), QString::fromLatin1(c.text)) << c.kilobytes;
}

TEST_F(MemoryMenuTest, SwapAndPagingTexts) {
    open();
    // Swap is recorded in bytes, unlike the kilobytes of the memory classes: 536870912 bytes are
    // 524288 KB, shown as 512 MB. The record leaves the memory classes out, which the update has
    // to bear.
    MemoryStatCollector::sharedMemoryCollector()->addSample({{QStringLiteral("swapused"), 536870912.0},
                                                             {QStringLiteral("swaptotal"), 1073741824.0},
                                                             {QStringLiteral("pageins"), 1234567.0},
                                                             {QStringLiteral("pageouts"), 999.0}},
                                                            HistoryStorageLive);
    menu->memoryCollectorUpdatedForMode(0);
    EXPECT_EQ(menu->swapValue()->text(), "512 MB of 1.00 GB");
    EXPECT_EQ(menu->pageInsValue()->text(), "1,234,567");
    EXPECT_EQ(menu->pageOutsValue()->text(), "999");

    // The grouping separator is the user's.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The same record is formatted again, which shows that the locale is looked up at each update
    // and not kept from construction.
    menu->memoryCollectorUpdatedForMode(0);
    EXPECT_EQ(menu->pageInsValue()->text(), "1.234.567");
}

TEST_F(MemoryMenuTest, SummaryBarOfTheCombinedExtra) {
    EXPECT_EQ(menu->combinedView(), nullptr);
    EXPECT_EQ(menu->combinedGraph(), nullptr);
    menu->memoryCollectorUpdatedForMode(0); // nothing to fill in the single extra

    StatInterfaceMemory combined(true);
    std::unique_ptr<QWidget> row(combined.combinedView()); // handed over
    ASSERT_TRUE(row);
    // Asking again returns the same widget and hands over no second one, so `row` stays its sole
    // owner.
    EXPECT_EQ(combined.combinedView(), row.get());
    ASSERT_TRUE(combined.combinedGraph());
    EXPECT_EQ(combined.combinedGraph()->width(), 195);

    // 1 GB wired, 2 GB active and 1 GB inactive of 8 GB, with the menu closed.
    const struct {
        bool inactiveIsFree;
        float share;
    } cases[] = {{false, 0.5f}, {true, 0.375f}};
    // One sample serves both cases, as the preference is read at each update: (1 + 2 + 1) / 8 =
    // 0.5 with inactive memory counted as used, (1 + 2) / 8 = 0.375 without it.
    addLive(GB, 2 * GB, GB, 4 * GB, 8 * GB);
    for (const auto& c : cases) {
        test::writeExtrasPreferences(home, {{QStringLiteral("MemoryIncludeInactive"), c.inactiveIsFree}});
        combined.memoryCollectorUpdatedForMode(0);
        EXPECT_FLOAT_EQ(combined.combinedGraph()->percentage(), c.share) << c.inactiveIsFree;
    }

    // A record without a total leaves the bar empty.
    addLive(GB, GB, GB, 0, 0);
    // The share is a division by the total, so a total of 0 must give 0 and not infinity or NaN.
    combined.memoryCollectorUpdatedForMode(0);
    EXPECT_FLOAT_EQ(combined.combinedGraph()->percentage(), 0.0f);

    // Only live samples move it.
    addLive(GB, 2 * GB, GB, 4 * GB, 8 * GB);
    // Inactive memory still counts as free here, so had mode 1 moved the bar it would read 0.375
    // instead of the 0 left from before.
    combined.memoryCollectorUpdatedForMode(1);
    EXPECT_FLOAT_EQ(combined.combinedGraph()->percentage(), 0.0f);

    row.reset();
    combined.memoryCollectorUpdatedForMode(0); // the row is gone; nothing is left pointing at it
}

TEST_F(MemoryMenuTest, MenuOrderWithAndWithoutTheLauncher) {
    // Names each item by what it holds, in menu order. Anything unrecognised becomes "other", so a
    // stray item fails the comparison instead of passing unseen, and the graph item counts only if
    // the history menu hangs from it.
    auto describe = [&] {
        QStringList items;
        const auto actions = menu->menu()->actions();
        for (QAction* action : actions) {
            auto* item = qobject_cast<QWidgetAction*>(action);
            QWidget* view = item ? item->defaultWidget() : nullptr;
            if (auto* header = qobject_cast<HeaderView*>(view))
                items << QStringLiteral("[%1]").arg(header->title());
            else if (action == menu->graphItem() && action->menu() == menu->historyMenu())
                items << QStringLiteral("graph>history");
            else if (action == menu->processMenuItem())
                items << QStringLiteral("processes");
            else if (action == menu->textItem())
                items << QStringLiteral("figures");
            else if (action == menu->buttonsItem())
                items << QStringLiteral("launcher");
            else if (view && view->inherits("oxt::SpacerView"))
                items << QStringLiteral("-");
            else
                items << QStringLiteral("other");
        }
        return items;
    };
    const QStringList withoutLauncher = {"[MEMORY]", "graph>history", "-", "processes", "-", "figures"};
    EXPECT_EQ(describe(), withoutLauncher);

    test::writeExtrasPreferences(home, {{QStringLiteral("ShowLauncher"), true}});
    // The launcher preference takes effect when the menu is rebuilt. The items are looked up
    // afresh in each call of `describe`, so it also holds for items the rebuild replaces.
    menu->rebuildMenu();
    EXPECT_EQ(describe(), withoutLauncher + QStringList({"-", "launcher"}));
    EXPECT_EQ(menu->launcherButtons().size(), 3);

    // The rows as laid out: the process rows in a view 225 by 79, five of them 15 apart.
    EXPECT_EQ(menu->processMenuItem()->defaultWidget()->size(), QSize(225, 79));
    ASSERT_EQ(menu->processItems().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        StatInterfaceView* row = menu->processItems()[size_t(i)]->view();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->parentWidget(), menu->processMenuItem()->defaultWidget());
        // The tops are 2, 17, 32, 47 and 62; 62 + 15 = 77 leaves 2 points below the last row in
        // the 79 of the view.
        EXPECT_EQ(row->y(), 2 + 15 * i);
    }
    EXPECT_TRUE(menu->graphView()->highlightable());
}

TEST_F(MemoryMenuTest, HistorySubmenuHoldsTheHourDayAndWeekGraphs) {
    ASSERT_EQ(menu->memoryGraphs().size(), 3);
    for (int i = 0; i < 3; ++i) {
        MemoryGraph* graph = menu->memoryGraphs()[i];
        // Storage mode 0 is the live history, so the hour, day and week graphs have modes 1, 2 and
        // 3.
        EXPECT_EQ(graph->storageMode(), i + 1);
        EXPECT_TRUE(graph->useAllSamples());
        EXPECT_EQ(graph->collector(), MemoryStatCollector::sharedMemoryCollector());
        // The graphs are 70 high with 9 between them, so the last ends at 10 + 158 + 70 = 238
        // within the 243 of their common parent; across, 15 + 304 + 15 fills its 334.
        EXPECT_EQ(graph->geometry(), QRect(15, 10 + 79 * i, 304, 70));
        EXPECT_EQ(graph->parentWidget()->size(), QSize(334, 243));
    }
    const auto items = menu->historyMenu()->actions();
    // Two items only: the header and the one that holds all three graphs.
    ASSERT_EQ(items.size(), 2);
    auto* header = qobject_cast<HeaderView*>(qobject_cast<QWidgetAction*>(items[0])->defaultWidget());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title(), "HISTORY");
    EXPECT_EQ(header->width(), 330);
    // The live graph: live storage of the shared collector, within the cache's 304 points.
    EXPECT_EQ(menu->graph()->storageMode(), 0);
    EXPECT_EQ(menu->graph()->collector(), MemoryStatCollector::sharedMemoryCollector());
    EXPECT_LE(menu->graph()->width(), 304);
}

TEST_F(MemoryMenuTest, OpeningPollsAndClosingStopsAndTellsTheDaemon) {
    // The recorder must be listening before the menu closes, or the stop notification would be
    // missed.
    test::NotificationRecorder recorder({StatInterfaceMemory::processesStopNotification()});
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    open();
    EXPECT_TRUE(menu->enabled());
    EXPECT_EQ(poller->selector(), "memoryProcesses");
    EXPECT_TRUE(poller->enabled());
    EXPECT_TRUE(poller->waiting());

    // A submenu closing is not the menu closing.
    menu->menuDidClose(menu->historyMenu());
    EXPECT_TRUE(poller->enabled());

    close();
    EXPECT_FALSE(menu->enabled());
    EXPECT_FALSE(poller->enabled());
    // An ASSERT, because front() on the next line needs at least one notification received.
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusProcessesStopMemory")));
    EXPECT_TRUE(recorder.received.front().userInfo.isEmpty());
}

TEST_F(MemoryMenuTest, EveryFigureAndCaptionShowsWholeInTheMenusOwnWidth) {
    open();
    // Long values on purpose, such as ten digits of page ins. The memory classes are in kilobytes
    // (1048576 to the GB) and swap is in bytes (1073741824 to the GB).
    MemoryStatCollector::sharedMemoryCollector()->addSample(
        {{QStringLiteral("wired"), 1.5 * 1048576},
         {QStringLiteral("active"), 5.82 * 1048576},
         {QStringLiteral("inactive"), 1.53 * 1048576},
         {QStringLiteral("free"), 15.6 * 1048576},
         {QStringLiteral("swapused"), 1.25 * 1073741824.0},
         {QStringLiteral("swaptotal"), 8.0 * 1073741824.0},
         {QStringLiteral("pageins"), 1234567890.0},
         {QStringLiteral("pageouts"), 3989557.0}},
        HistoryStorageLive);
    menu->memoryCollectorUpdatedForMode(0);
    EXPECT_EQ(menu->swapValue()->text(), "1.25 GB of 8.00 GB");
    // The layout comes after the update, so that the widths are measured with these texts in
    // place.
    test::layOutMenu(menu->menu());
    EXPECT_EQ(menu->textView()->width(), 225) << "the figures fit the menu's own width";
    const auto fields = menu->textView()->findChildren<StatInterfaceTextField*>();
    // Seven captions and seven values. The count also keeps the loop below from passing over an
    // empty list.
    EXPECT_EQ(fields.size(), 14);
    for (const StatInterfaceTextField* field : fields)
        EXPECT_TRUE(test::showsWhole(field));
    close();
}

TEST_F(MemoryMenuTest, ProcessRowsShowResidentSizes) {
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    // Process lists reach the menu through this notifier, and open() sets the poller's selector to
    // the memory list; the rows need both.
    poller->addNotifier(menu->processesNotifier());
    open();
    QVariantList five;
    // Sizes arrive in bytes: the first is 1000 KB, already shown as 1 MB, and the last 5000 KB,
    // where 5000 / 1024 = 4.88 rounds to 5 MB.
    for (int i = 0; i < 5; ++i)
        five << process(QStringLiteral("p%1").arg(i), 1000.0 * 1024 * (i + 1));
    poller->processesCallback(five);
    EXPECT_EQ(rows(), QStringList({"p0=1 MB", "p1=2 MB", "p2=3 MB", "p3=4 MB", "p4=5 MB"}));

    // Two rows: rows 1 and 2 change, the others show nothing rather than old processes.
    poller->processesCallback(QVariantList{process(QStringLiteral("big"), 1073741824.0),
                                           process(QStringLiteral("small"), 512.0 * 1024)});
    EXPECT_EQ(rows(), QStringList({"big=1.00 GB", "small=512 KB", "=", "=", "="}));
    // The value keeps its right edge at 213, the name takes what is left.
    const StatInterfaceProcessItem& first = *menu->processItems()[0];
    EXPECT_EQ(first.value()->geometry().right() + 1, 213);
    // Name and value share 195 points ending at 213, so a wider value narrows the name.
    EXPECT_EQ(first.name()->width(), 195 - first.value()->width());

    // Another menu's list is not this menu's.
    poller->setSelector(QStringLiteral("cpuProcesses"));
    poller->processesCallback(QVariantList{process(QStringLiteral("cpu hog"), 1)});
    EXPECT_EQ(rows()[0], "big=1.00 GB");
    // Only the lists of five and of two count; the one delivered under the CPU selector doesn't.
    EXPECT_EQ(menu->processListsShown(), 2);

    // Detached, the menu hears of no further list.
    poller->setSelector(StatInterfaceMemory::processesSelector());
    menu->detachFromPoller();
    poller->processesCallback(QVariantList{process(QStringLiteral("late"), 1)});
    EXPECT_EQ(rows()[0], "big=1.00 GB");
    close();
}

TEST_F(MemoryMenuTest, HighlightGoesToTheRowUnderThePointer) {
    QAction* graphItem = menu->graphItem();
    auto* graphView = menu->graphView();
    menu->menuWillHighlightItem(menu->menu(), graphItem);
    EXPECT_TRUE(graphView->highlighted());
    menu->menuWillHighlightItem(menu->menu(), menu->textItem());
    EXPECT_FALSE(graphView->highlighted());
    // Highlighted again so that closing has something to clear.
    menu->menuWillHighlightItem(menu->menu(), graphItem);
    close();
    EXPECT_FALSE(graphView->highlighted());
}

} // namespace
