// The CPU menu over fixture collectors: its figures and times, the graphics block, the order of
// its items, opening and closing, and which process lists reach its rows.

#include "CPUModuleTestSupport.h"
#include "ProcessesMenuNotifier.h"

#include "BarGraph.h"
#include "CPUGraph.h"
#include "LoadAverageGraph.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "StatInterfaceCPU.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"
#include "support/RowTextSupport.h"

#include <QMenu>
#include <QWidgetAction>

using namespace oxt;
using namespace cputest;

namespace {

class CPUMenuTest : public CPUModuleTest {
protected:
    void SetUp() override {
        CPUModuleTest::SetUp();
        menu = std::make_unique<StatInterfaceCPU>(false);
        UptimeStatCollector::sharedUptimeCollector()->loadUptime();
    }
    void TearDown() override {
        menu.reset();
        CPUModuleTest::TearDown();
    }

    void open() { menu->menuWillOpen(menu->menu()); }
    void close() { menu->menuDidClose(menu->menu()); }

    // One live sample of the CPU and load collectors from the reading, as the module forwards it.
    void sample(const QString& reading) {
        readFrom(reading);
        CPUStatCollector::sharedCPUCollector()->updateStats();
        LoadStatCollector::sharedLoadCollector()->updateStats();
        menu->cpuCollectorUpdatedForMode(0);
        menu->loadCollectorUpdatedForMode(0);
    }

    QStringList figures() const {
        return {menu->userValue()->text(), menu->systemValue()->text(), menu->niceValue()->text(),
                menu->idleValue()->text()};
    }

    QStringList rows() const {
        QStringList texts;
        for (const auto& row : menu->processItems())
            texts << row->name()->text() + QLatin1Char('=') + row->value()->text();
        return texts;
    }

    std::unique_ptr<StatInterfaceCPU> menu;
};

TEST_F(CPUMenuTest, FiguresAndTimesOfAFixtureSample) {
    open();
    // Before the first sample: nothing busy, and the whole uptime counts as awake.
    EXPECT_EQ(figures(), QStringList({"0%", "0%", "0%", "100%"}));
    EXPECT_EQ(menu->uptimeValue()->text(), "1 day, 2 hours, 2 minutes");
    EXPECT_EQ(menu->uptimeWakeValue()->text(), "1 day, 2 hours, 2 minutes");
    EXPECT_EQ(menu->uptimeSleepValue()->text(), "0 days, 0 hours, 0 minutes");

    // 10.2 % user, 5.1 % system, no nice time: each rounded up, idle what is left.
    sample(QStringLiteral("second"));
    EXPECT_EQ(figures(), QStringList({"11%", "6%", "0%", "83%"}));
    EXPECT_EQ(menu->tasksValue()->text(), "2 tasks, 252 threads");
    EXPECT_EQ(menu->loadValue()->text(), "0.52, 0.58, 0.59");
    EXPECT_EQ(menu->uptimeBootValue()->text(), "Tuesday 14 Nov, 10:13 PM");
    // Processor 0 has counted 11000 ticks: 110 seconds awake, the rest asleep.
    EXPECT_EQ(menu->uptimeValue()->text(), "1 day, 2 hours, 2 minutes");
    EXPECT_EQ(menu->uptimeWakeValue()->text(), "0 days, 0 hours, 1 minutes");
    EXPECT_EQ(menu->uptimeSleepValue()->text(), "1 day, 2 hours, 0 minutes");

    // Parts that round up past 100 % leave idle at 0 %, not below.
    sample(QStringLiteral("busy"));
    EXPECT_EQ(figures(), QStringList({"51%", "50%", "0%", "0%"}));
}

TEST_F(CPUMenuTest, TimesAndCountsShowWholeAfterTheirCaptionsInOneColumn) {
    open();
    sample(QStringLiteral("second"));
    // As long as they come: a machine up for weeks with many threads.
    menu->uptimeValue()->setStringValue(QStringLiteral("16 days, 23 hours, 59 minutes"));
    menu->tasksValue()->setStringValue(QStringLiteral("1234 tasks, 12345 threads"));
    for (QMenu* each : {menu->menu(), menu->uptimeMenu()})
        test::layOutMenu(each);
    for (StatInterfaceTextField* text :
         {menu->uptimeValue(), menu->tasksValue(), menu->loadValue(), menu->uptimeBootValue(),
          menu->uptimeWakeValue(), menu->uptimeSleepValue(), menu->gpuFpsValue()})
        EXPECT_TRUE(test::showsWhole(text));
    // The captions show whole too, and the times start together after the widest of them.
    for (QWidget* view : {menu->uptimeValue()->parentWidget(), menu->uptimeBootValue()->parentWidget()})
        for (const StatInterfaceTextField* field : view->findChildren<StatInterfaceTextField*>())
            EXPECT_TRUE(test::showsWhole(field));
    EXPECT_EQ(menu->uptimeValue()->x(), menu->tasksValue()->x());
    EXPECT_EQ(menu->uptimeValue()->x(), menu->loadValue()->x());
    EXPECT_EQ(menu->uptimeBootValue()->x(), menu->uptimeSleepValue()->x());
    close();
}

TEST_F(CPUMenuTest, ClosedMenuDoesNotFollowTheCollectors) {
    sample(QStringLiteral("second"));
    EXPECT_EQ(menu->userValue()->text(), "");
    EXPECT_EQ(menu->loadValue()->text(), "");
    open();
    EXPECT_EQ(menu->userValue()->text(), "11%");
    close();
    sample(QStringLiteral("busy"));
    EXPECT_EQ(menu->userValue()->text(), "11%");
}

TEST_F(CPUMenuTest, UnknownBootTimeShowsNoTimes) {
    UptimeStatCollector::cleanupShared();
    UptimeStatCollector::sharedUptimeCollector(); // not read: the boot time is unknown
    open();
    EXPECT_EQ(menu->uptimeValue()->text(), "");
    EXPECT_EQ(menu->uptimeBootValue()->text(), "");
    EXPECT_EQ(menu->uptimeWakeValue()->text(), "");
    EXPECT_EQ(menu->uptimeSleepValue()->text(), "");
}

TEST_F(CPUMenuTest, EveryTextItShowsComesFromTheCPUTable) {
    const test::MarkedStringTables tables;
    menu = std::make_unique<StatInterfaceCPU>(false);
    OXTPreferences::sharedPrefs()->setObject(true, QStringLiteral("ShowLauncher"));
    menu->rebuildMenu();
    open();
    sample(QStringLiteral("second"));

    QStringList shown, bare;
    for (const test::ShownText& text : test::menuTexts(menu->menu())) {
        shown << text.text;
        // The boot date is written in the user's locale.
        if (text.object != "uptimeBootValue" && test::MarkedStringTables::hasBareWords(text.text))
            bare << text.object + ": " + text.text;
    }
    EXPECT_TRUE(bare.isEmpty()) << bare.join(", ").toStdString();
    // Every part of it was looked at: headers, rows, submenus and the filled-in formats.
    for (const char* expected : {"‹CPU›", "‹HISTORY›", "‹CORES›", "‹UPTIME›", "‹User:›", "‹Boot:›",
                                 "‹Frame rate:›", "‹2 tasks, 252 threads›",
                                 "‹‹1 day›, ‹2 hours›, ‹2 minutes››", "‹‹0 days›, ‹0 hours›, ‹1 minutes››"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
}

TEST(StatInterfaceCPUTexts, FormattedTimes) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {93720, "1 day, 2 hours, 2 minutes"},   {172800, "2 days, 0 hours, 0 minutes"},
        {0, "0 days, 0 hours, 0 minutes"},      {86399, "0 days, 23 hours, 59 minutes"},
        {3660.9, "0 days, 1 hours, 1 minutes"}, {90061, "1 day, 1 hours, 1 minutes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatInterfaceCPU::formattedTime(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(StatInterfaceCPUTexts, GraphicsModelNames) {
    const struct {
        const char* model;
        const char* name;
    } cases[] = {
        {"ATI,RadeonX1600", "Radeon X1600"},
        {"ATI,RV370", "Radeon X600 Pro"},
        {"ATI Radeon HD 5750", "Radeon HD 5750"},
        {"NVIDIA GeForce 9400M", "GeForce 9400M"},
        {"Intel UHD Graphics 620", "Intel UHD Graphics 620"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatInterfaceCPU::gpuModelName(QString::fromLatin1(c.model)), QString::fromLatin1(c.name));
}

TEST_F(CPUMenuTest, MenuOrderWithAndWithoutTheLauncher) {
    auto describe = [&] {
        QStringList items;
        const auto actions = menu->menu()->actions();
        for (QAction* action : actions) {
            auto* item = qobject_cast<QWidgetAction*>(action);
            QWidget* view = item ? item->defaultWidget() : nullptr;
            if (auto* header = qobject_cast<HeaderView*>(view))
                items << QStringLiteral("[%1]").arg(header->title());
            else if (action->menu() == menu->historyMenu())
                items << QStringLiteral("graph>history");
            else if (action->menu() == menu->coresMenu())
                items << QStringLiteral("figures>cores");
            else if (action->menu() == menu->uptimeMenu())
                items << QStringLiteral("uptime>times");
            else if (view == menu->gpuOverviewView())
                items << QStringLiteral("gpu");
            else if (view && view->inherits("oxt::SpacerView"))
                items << QStringLiteral("-");
            else if (view && view->height() == 84)
                items << QStringLiteral("processes");
            else
                items << QStringLiteral("other");
        }
        return items;
    };
    const QStringList withoutLauncher = {"[CPU]", "graph>history", "figures>cores", "-", "processes", "[]",
                                         "gpu",   "[UPTIME]",      "uptime>times"};
    EXPECT_EQ(describe(), withoutLauncher);

    writeExtrasPreferences(home, {{QStringLiteral("ShowLauncher"), true}});
    menu->rebuildMenu();
    EXPECT_EQ(describe(), withoutLauncher + QStringList({"-", "other"}));
    EXPECT_EQ(menu->launcherButtons().size(), 3);
}

TEST_F(CPUMenuTest, SubmenusHoldTheHistoryCoreAndLoadGraphs) {
    ASSERT_EQ(menu->cpuGraphs().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menu->cpuGraphs()[i]->storageMode(), i + 1);
        EXPECT_TRUE(menu->cpuGraphs()[i]->useAllSamples());
        EXPECT_EQ(menu->cpuGraphs()[i]->geometry(), QRect(15, 10 + 79 * i, 304, 70));
    }
    // One core graph per processor of the fixture.
    ASSERT_EQ(menu->cpuCoreItems().size(), 1);
    EXPECT_EQ(menu->cpuCoreItems()[0]->geometry(), QRect(15, 10, 195, 50));
    EXPECT_EQ(menu->cpuCoreItems()[0]->parentWidget()->size(), QSize(225, 59 + 6));
    ASSERT_EQ(menu->loadGraphs().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu->loadGraphs()[i]->storageMode(), i);
        EXPECT_EQ(menu->loadGraphs()[i]->useAllSamples(), i > 0);
        EXPECT_TRUE(menu->loadGraphs()[i]->forceLabel());
        EXPECT_EQ(menu->loadGraphs()[i]->geometry(), QRect(15, 5 + 79 * i, 304, 70));
    }
    EXPECT_EQ(menu->graph()->storageMode(), 0);
    EXPECT_EQ(menu->graph()->collector(), CPUStatCollector::sharedCPUCollector());
}

TEST_F(CPUMenuTest, GraphicsBlock) {
    GPUStatCollector* gpu = GPUStatCollector::sharedGPUCollector();
    const int fullHeight = menu->gpuOverviewView()->height();
    menu->gpuCollectorUpdatedForMode(0);
    // No frame rate on this machine, and no processor drives a display: nothing else changes.
    EXPECT_EQ(menu->gpuFpsValue()->text(), "");
    EXPECT_EQ(menu->gpuOverviewView()->height(), fullHeight);

    GPUStatCollectorItem* idle = gpu->itemWithKey(QStringLiteral("1"));
    idle->setModel(QStringLiteral("Not connected"));
    GPUStatCollectorItem* item = gpu->itemWithKey(QStringLiteral("2"));
    item->setConnected(true);
    item->setModel(QStringLiteral("NVIDIA GeForce GT 330M"));
    item->setTotalyMemory(0);
    item->setUsedMemory(100);
    item->setFreeMemory(300);
    item->setProcessor(-1);
    menu->gpuCollectorUpdatedForMode(0);
    auto* header = qobject_cast<HeaderView*>(menu->gpuHeader()->defaultWidget());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title(), "GEFORCE GT 330M");
    EXPECT_FLOAT_EQ(menu->gpuMemoryGraph()->percentage(), 0.25f);
    // Utilisation not reported: the block loses its last 40 points and the label.
    EXPECT_EQ(menu->gpuOverviewView()->height(), fullHeight - 40);
    EXPECT_TRUE(menu->gpuProcessorLabel()->isHidden());

    item->setProcessor(37);
    item->setUsedMemory(0);
    item->setTotalyMemory(1000);
    menu->gpuCollectorUpdatedForMode(0);
    EXPECT_EQ(menu->gpuOverviewView()->height(), fullHeight);
    EXPECT_FALSE(menu->gpuProcessorLabel()->isHidden());
    EXPECT_FLOAT_EQ(menu->gpuProcessorGraph()->percentage(), 0.37f);
    EXPECT_FLOAT_EQ(menu->gpuMemoryGraph()->percentage(), 0.7f); // used = total - free

    // No total to take a share of: an empty bar, not a broken one.
    item->setTotalyMemory(0);
    item->setFreeMemory(0);
    menu->gpuCollectorUpdatedForMode(0);
    EXPECT_FLOAT_EQ(menu->gpuMemoryGraph()->percentage(), 0.0f);
}

TEST_F(CPUMenuTest, OpeningPollsAndClosingStopsAndTellsTheDaemon) {
    test::NotificationRecorder recorder({StatInterfaceCPU::processesStopNotification()});
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    open();
    EXPECT_TRUE(menu->enabled());
    EXPECT_EQ(poller->selector(), "cpuProcesses");
    EXPECT_TRUE(poller->enabled());
    EXPECT_TRUE(poller->waiting());
    EXPECT_TRUE(GPUStatCollector::sharedGPUCollector()->enabled());

    close();
    EXPECT_FALSE(menu->enabled());
    EXPECT_FALSE(poller->enabled());
    EXPECT_FALSE(GPUStatCollector::sharedGPUCollector()->enabled());
    ASSERT_TRUE(recorder.waitFor(StatInterfaceCPU::processesStopNotification()));
    EXPECT_TRUE(recorder.received.front().userInfo.isEmpty());
}

TEST_F(CPUMenuTest, ProcessRowsShowTheLatestListOnly) {
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    poller->addNotifier(menu->processesNotifier());
    open();
    QVariantList five;
    for (int i = 0; i < 5; ++i)
        five << process(QStringLiteral("p%1").arg(i), 50.0 - i * 10.25);
    poller->processesCallback(five);
    EXPECT_EQ(rows(), QStringList({"p0=50.0%", "p1=39.8%", "p2=29.5%", "p3=19.3%", "p4=9.0%"}));

    // Two rows: rows 1 and 2 change, and the other three show nothing rather than old processes.
    poller->processesCallback(
        QVariantList{process(QStringLiteral("burn"), 99.94), process(QStringLiteral("x"), 0)});
    EXPECT_EQ(rows(), QStringList({"burn=99.9%", "x=0.0%", "=", "=", "="}));

    // A failed call keeps what the rows show.
    poller->processesCallback(QVariant());
    EXPECT_EQ(rows()[0], "burn=99.9%");
    EXPECT_EQ(menu->processListsShown(), 2);

    // Detached, the menu hears of no further list.
    menu->detachFromPoller();
    poller->processesCallback(QVariantList{process(QStringLiteral("late"), 1)});
    EXPECT_EQ(rows()[0], "burn=99.9%");
}

TEST_F(CPUMenuTest, ListsOfOtherMenusNeverReachTheRows) {
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    poller->addNotifier(menu->processesNotifier());

    // Another menu's list while this one is closed.
    poller->setSelector(QStringLiteral("memoryProcesses"));
    poller->start();
    ASSERT_TRUE(poller->waiting());
    poller->processesCallback(QVariantList{process(QStringLiteral("memory hog"), 0)});
    EXPECT_EQ(rows()[0], "=");

    // The memory menu closes with its request still waiting, and this menu opens: the answer that
    // comes is the memory menu's, the next one this menu's.
    poller->stop();
    poller->update();
    ASSERT_TRUE(poller->waiting());
    open();
    poller->processesCallback(QVariantList{process(QStringLiteral("memory hog"), 0)});
    EXPECT_EQ(rows()[0], "=");
    poller->processesCallback(QVariantList{process(QStringLiteral("cpu hog"), 88)});
    EXPECT_EQ(rows()[0], "cpu hog=88.0%");

    // The poller asking for another operation while this menu shows.
    poller->setSelector(QStringLiteral("networkProcesses"));
    poller->processesCallback(QVariantList{process(QStringLiteral("downloader"), 0)});
    EXPECT_EQ(rows()[0], "cpu hog=88.0%");
    EXPECT_EQ(menu->processListsShown(), 1);
}

TEST_F(CPUMenuTest, HighlightGoesToTheRowUnderThePointer) {
    QAction* graphItem = nullptr;
    QAction* textItem = nullptr;
    const auto actions = menu->menu()->actions();
    for (QAction* action : actions) {
        if (action->menu() == menu->historyMenu())
            graphItem = action;
        if (action->menu() == menu->uptimeMenu())
            textItem = action;
    }
    ASSERT_TRUE(graphItem && textItem);
    auto view = [](QAction* a) { return qobject_cast<QWidgetAction*>(a)->defaultWidget(); };
    menu->menuWillHighlightItem(menu->menu(), graphItem);
    EXPECT_TRUE(view(graphItem)->property("highlighted").toBool());
    EXPECT_FALSE(view(textItem)->property("highlighted").toBool());
    menu->menuWillHighlightItem(menu->menu(), textItem);
    EXPECT_FALSE(view(graphItem)->property("highlighted").toBool());
    EXPECT_TRUE(view(textItem)->property("highlighted").toBool());
    close();
    EXPECT_FALSE(view(textItem)->property("highlighted").toBool());
}

TEST_F(CPUMenuTest, SummaryRowOnlyInTheCombinedExtra) {
    EXPECT_EQ(menu->combinedView(), nullptr);
    StatInterfaceCPU combined(true);
    std::unique_ptr<QWidget> row(combined.combinedView()); // handed over
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size(), QSize(225, 56));
    // Its graph follows the live samples whether or not the menu is open.
    EXPECT_EQ(combined.combinedView(), row.get());
    combined.cpuCollectorUpdatedForMode(0);
    row.reset();
    combined.cpuCollectorUpdatedForMode(0); // the row is gone; nothing is left pointing at it
}

} // namespace
