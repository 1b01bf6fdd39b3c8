// The sensor history graph's band and labels, and the rows' order, fitting and slider delay.

#include "SensorGraph.h"
#include "StatInterfaceSensorItem.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "Clock.h"
#include "Extras/Common/DrawingSupport.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"
#include "support/RowTextSupport.h"

#include <QFontMetricsF>
#include <QSlider>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>

using namespace oxt;
using namespace oxt::test;

namespace {

// Builds one graph point for each value, stored under the key "v". A value of exactly 0 also marks
// its point empty, so a 0 in the cases below is a gap in the history and not a reading of zero.
QList<HistoryGraphPoint> points(std::initializer_list<double> values) {
    QList<HistoryGraphPoint> list;
    for (double v : values) {
        HistoryGraphPoint point;
        point.values.insert("v", v);
        point.empty = v == 0;
        list.append(point);
    }
    return list;
}

} // namespace

TEST(SensorGraphScale, BandsAndScaledPoints) {
    struct Case {
        const char* what;
        std::initializer_list<double> values;
        double low, peak;
        std::initializer_list<double> scaled;
    };
    // Readings less than one apart get a band one below the lowest and one above the highest: 45.2
    // and 45.8 give 44.2 to 46.8, a span of 2.6, so 45.2 lands at 1.0 / 2.6. The gap neither pulls
    // the low down to 0 nor moves off 0 itself. In a wide band the lowest reading would scale to 0
    // and look like a gap, so it gets 0.01. The flat 0.45 keeps low equal to peak, where a plain
    // division would be by zero, and still lands at 0.5.
    const Case cases[] = {
        {"within one degree: widened", {45.2, 45.8, 0}, 44.2, 46.8, {1.0 / 2.6, 1.6 / 2.6, 0}},
        {"steady: drawn at half the height", {50, 50}, 49, 51, {0.5, 0.5}},
        {"a wide band: the lowest just above the baseline", {40.2, 55.0}, 40.2, 55.0, {0.01, 1}},
        {"all gaps", {0, 0}, 0, 0, {0, 0}},
        {"flat below one: half the height", {0.45, 0.45}, 0.45, 0.45, {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        const SensorGraphScale scale = sensorGraphScale(points(c.values));
        EXPECT_NEAR(scale.low, c.low, 1e-9) << c.what;
        EXPECT_NEAR(scale.peak, c.peak, 1e-9) << c.what;
        const QList<HistoryGraphPoint> scaled = sensorGraphScaled(points(c.values), scale);
        int i = 0;
        for (double expected : c.scaled)
            EXPECT_NEAR(scaled[i++].value("v"), expected, 1e-9) << c.what;
    }
}

class SensorGraphDrawing : public DrawingTest {
protected:
    // The manual clock goes in before a test body creates the shared collector or a slider row,
    // and time then moves only when a test advances it.
    void SetUp() override {
        DrawingTest::SetUp();
        Clock::setSharedClock(std::make_unique<ManualClock>(1700000000.0));
        OXTPreferences::sharedPrefs()->setObject(0, "TempType"); // Celsius, whatever the locale
    }
    // Takes things down in the reverse order of their making: the collector goes while the manual
    // clock is still in place, and the drawing support goes last.
    void TearDown() override {
        SensorsStatCollector::cleanupShared();
        Clock::resetSharedClock();
        DrawingTest::TearDown();
    }
};

TEST_F(SensorGraphDrawing, LabelsInTheUsersUnitForTemperaturesAndWholeNumbersOtherwise) {
    SensorsStatCollector* c = SensorsStatCollector::sharedSensorCollector();
    SensorStatCollectorItem* cpu = c->createWithUUID("TC0P");
    SensorStatCollectorItem* fan = c->createWithUUID("F0Ac");
    // The kind decides how the labels read: a fan's are plain whole numbers that the temperature
    // unit leaves alone.
    fan->setType(SensorTypeFan);
    // Twenty samples a second apart: the temperature alternates between 45.2 and 45.8, which is
    // narrow enough for the band to be widened, while the fan climbs from 1991 to 2010.
    for (int n = 1; n <= 20; ++n) {
        cpu->addSample({{"sample", n}, {"value", n % 2 ? 45.2 : 45.8}, {"time", 1700000000.0 + n}},
                       HistoryStorageHour);
        fan->addSample({{"sample", n}, {"value", 1990.0 + n}, {"time", 1700000000.0 + n}},
                       HistoryStorageHour);
    }
    SensorGraph graph(QRect(0, 0, 304, 70));
    graph.setStorageMode(HistoryStorageHour);
    graph.setSensorKey("TC0P");
    const QImage picture = render(graph);
    picture.save(outputPath("sensors/graph-hour.png"));
    EXPECT_EQ(graph.minimumLabel(), "44");
    EXPECT_EQ(graph.maximumLabel(), "47");
    // The unit is applied when a label is read, so no new drawing is needed here. The expected
    // texts come from whole degrees: 44 converts to 111.2 and 47 to 116.6, while an unrounded 44.2
    // would give 111.56 and read 112. The setting stays at 1 for the rest of the test.
    OXTPreferences::sharedPrefs()->setObject(1, "TempType");
    EXPECT_EQ(graph.minimumLabel(), "111");
    EXPECT_EQ(graph.maximumLabel(), "117");

    graph.setSensorKey("F0Ac");
    // A new key is followed by clearing the cache and drawing again before the labels are read.
    // The fan's band is 19 wide, so its ends are the lowest and highest samples themselves.
    graph.clearCache();
    render(graph);
    EXPECT_EQ(graph.minimumLabel(), "1991");
    EXPECT_EQ(graph.maximumLabel(), "2010");

    graph.setSensorKey("");
    graph.clearCache();
    render(graph);
    EXPECT_EQ(graph.minimumLabel(), "32") << "no sensor: 0 degrees in the user's unit";
}

TEST_F(SensorGraphDrawing, RowsSortByKindThenNameAndFitTheirValue) {
    StatInterfaceSensorItem exhaust("F0Ac", SensorTypeFan), die("TC0D", 0), battery("TB0T", 0), lower("x", 0);
    exhaust.setTexts("Exhaust", "1200rpm");
    die.setTexts("CPU Die", "50\u00B0");
    battery.setTexts("Battery", "31\u00B0");
    lower.setTexts("cpu", "1\u00B0");
    // A negative result puts the row first. Both of these are temperatures, so their names decide;
    // in the next line the kinds differ, and the temperature comes before the fan.
    EXPECT_LT(battery.sort(die), 0);
    EXPECT_LT(die.sort(exhaust), 0);
    EXPECT_LT(die.sort(lower), 0) << "case-sensitive: CPU before cpu";

    die.updateSize();
    // The value is as wide as its text, rounded up to a whole pixel, plus 10 of padding. Its right
    // edge stays at 213, so a wider value takes its room from the name: with w at 30 the value
    // starts at 183 and the name is 165 wide.
    const int w = int(std::ceil(QFontMetricsF(die.value()->font()).horizontalAdvance("50\u00B0"))) + 10;
    EXPECT_EQ(die.value()->width(), w);
    EXPECT_EQ(die.value()->x() + die.value()->width(), 213);
    EXPECT_EQ(die.name()->width(), 195 - w) << "the name ends where the value's padding starts";
}

TEST_F(SensorGraphDrawing, RowsShowTheirWholeNameAndValueAndCutOnlyANameNoMenuCanHold) {
    // The laptop's longest names; a menu of them widens as far as the longest needs.
    StatInterfaceSensorItem pipe("Th1H", 0), fin("Ts0P", 0), current("IC0R", 4), fan("F0Ac", SensorTypeFan);
    pipe.setTexts("Left Heat Pipe & Fin Stack Proximity", "52\u00B0");
    fin.setTexts("Right Fin Stack Proximity", "54\u00B0");
    current.setTexts("CPU Core - Load Side", "3.20 A");
    fan.setTexts("Left Fan", "2000rpm");
    const int width = layOutInAMenu(pipe.menuItem(), {fin.menuItem(), current.menuItem(), fan.menuItem()});
    // A row is 225 wide unless its texts need more, so this shows that the long names did widen
    // the menu.
    EXPECT_GT(width, 225);
    for (const StatInterfaceSensorItem* row : {&pipe, &fin, &current, &fan}) {
        EXPECT_TRUE(showsWhole(row->name()));
        EXPECT_TRUE(showsWhole(row->value()));
        // The fitting keeps its edges from the row's right edge: 213 and 195 in a row of 225.
        EXPECT_EQ(row->value()->geometry().right() + 1, width - 12);
        EXPECT_EQ(row->name()->width(), width - 30 - row->value()->width());
    }
    keepPicture(render(*pipe.view()), QStringLiteral("sensor-row-long-name.png"));

    StatInterfaceSensorItem odd("Tx9X", 0);
    odd.setTexts("Left Heat Pipe & Fin Stack Proximity next to the second memory bank, lower side",
                 "52\u00B0");
    // Widening stops at this limit. Past it the name gives way and is cut, while the value is
    // still shown whole.
    EXPECT_EQ(layOutInAMenu(odd.menuItem()), StatInterfaceView::kMostRowWidth);
    EXPECT_TRUE(elidedAfterAWholeLetter(odd.name()));
    EXPECT_TRUE(showsWhole(odd.value()));
}

TEST_F(SensorGraphDrawing, ASliderSendsOnceASecondAfterItsLastMove) {
    // The cast relies on the fixture's SetUp having put a ManualClock in place.
    auto* clock = static_cast<ManualClock*>(Clock::sharedClock());
    int sent = 0;
    StatInterfaceFanSliderItem row("F0Ac", [&] { ++sent; });
    row.setRange(1000, 5000);
    EXPECT_EQ(row.value()->stringValue(), "1000");
    row.slider()->setValue(2000);
    clock->advance(0.5);
    row.slider()->setValue(3000);
    // This makes 1.4 seconds since the first move but only 0.9 since the second. Nothing has been
    // sent, so the second move restarted the wait. The next 0.1 completes the second, and the
    // callback runs once with the speed at 3000.
    clock->advance(0.9);
    EXPECT_EQ(sent, 0);
    clock->advance(0.1);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(row.speed(), 3000);
    EXPECT_EQ(row.value()->stringValue(), "3000");
    // With no further move, no further send follows, however long the clock runs.
    clock->advance(5);
    EXPECT_EQ(sent, 1);
}
