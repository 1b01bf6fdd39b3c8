/*
 * Feeds made-up battery readings to the shared collector, builds a view that takes its content
 * from them, and checks the view's width and single pixels of its rendered image. Preferences and
 * readings have to be set before the view is made, because makeView fixes the width from what the
 * view reports at that moment. Expected text widths are measured with the view's own attributes,
 * so they follow whatever font is in use, while symbols have fixed widths.
 */
#include "OXTBatteryMenuExtraView.h"

#include "Clock.h"
#include "Extras/Common/DrawingSupport.h"
#include "StatCollectors/BatteryStatCollector.h"
#include "TestExtra.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

class BatteryMenuExtraView : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        // A fixed time keeps the readings independent of when the test runs.
        Clock::setSharedClock(std::make_unique<ManualClock>(1700000000.0));
    }
    void TearDown() override {
        // The collector is shared by the whole process, so it is dropped after each test to keep
        // one test's batteries out of the next. The teardown undoes SetUp in reverse order.
        BatteryStatCollector::cleanupShared();
        Clock::resetSharedClock();
        DrawingTest::TearDown();
    }

    static void set(const QString& key, const QVariant& value) {
        OXTPreferences::sharedPrefs()->setObject(value, key);
    }

    // An internal battery at `percent`, draining with `minutes` left unless charging or charged.
    static QVariantMap battery(double percent, int minutes, qint32 state = BatteryStateDraining) {
        // With a maximum of 1000 the capacity keeps tenths of a percent: 9.4 becomes 94 of 1000,
        // which the tests around the warning threshold rely on.
        QVariantMap b{{"BatterySerialNumber", "S1"},
                      {"MaxCapacity", 1000},
                      {"CurrentCapacity", percent * 10},
                      {"TimeRemaining", minutes}};
        // The sign of the current gives the direction: negative while draining, positive while
        // charging. A charged battery gets no current at all, only its two flags.
        if (state == BatteryStateDraining)
            b.insert("Amperage", -1000);
        if (state == BatteryStateCharging)
            b.insert({{"ExternalConnected", 1}, {"IsCharging", 1}, {"Amperage", 1000}});
        if (state == BatteryStateCharged)
            b.insert({{"ExternalConnected", 1}, {"FullyCharged", 1}});
        return b;
    }
    static void show(const QList<QVariantMap>& batteries, const QVariantList& sources = {}) {
        BatteryStatCollector::sharedBatteryCollector()->updateWith(batteries, sources);
    }

    static std::unique_ptr<OXTBatteryMenuExtraView> makeView(OXTMenuExtra* extra = nullptr) {
        auto view = std::make_unique<OXTBatteryMenuExtraView>(QRect(0, 0, 20, 22), extra);
        // The view starts at a placeholder width of 20 and is then resized to the width it asks
        // for, so that render covers all its items.
        view->resize(int(view->size()), 22);
        return view;
    }
    static QImage picture(OXTMenuExtra* extra = nullptr) {
        auto view = makeView(extra);
        return render(*view);
    }
    // The pixel covering [fromBottom, fromBottom + 1] above the bar's bottom.
    static QColor at(const QImage& image, int x, int fromBottom) {
        // Image rows count down from the top of the 22 point bar, so 0 above the bottom is row 21
        // and 10 above it is row 11.
        return image.pixelColor(x, 21 - fromBottom);
    }
    static bool isDark(const QColor& c) {
        // The alpha test comes first in importance: a fully transparent pixel also has red, green
        // and blue of 0 and would otherwise pass as dark.
        return c.alpha() > 128 && c.red() < 90 && c.green() < 90 && c.blue() < 90;
    }
    static bool isOrange(const QColor& c) {
        return c.alpha() > 128 && c.red() > 200 && c.green() > 80 && c.blue() < 90;
    }

    static double textWidth(OXTBatteryMenuExtraView& view, const QString& text) {
        return view.timeAttributes()->sizeOfString(text).width();
    }
};

TEST_F(BatteryMenuExtraView, DefaultsDrawTheMonochromeSymbolAndTheTime) {
    // 185 minutes are 3 hours and 5 minutes, hence the text "3:05" measured below.
    show({battery(50, 185)});
    auto view = makeView();
    EXPECT_DOUBLE_EQ(view->size(), 25 + int(textWidth(*view, "3:05") + 7) - 4);
    const QImage image = render(*view);
    image.save(outputPath("battery/menubar-draining.png"));
    // The fill: floor(50 / 100 * 17) = 8 points from x = 1.
    EXPECT_TRUE(isDark(at(image, 1, 10)));
    EXPECT_TRUE(isDark(at(image, 8, 10)));
    // The fill covers columns 1 to 8, so column 10 lies inside the symbol but past the fill and
    // stays transparent.
    EXPECT_EQ(at(image, 10, 10).alpha(), 0);
    // The time text after the symbol.
    int text = 0;
    for (int x = 25; x < image.width(); ++x)
        for (int y = 0; y < 22; ++y)
            text += image.pixelColor(x, y).alpha() > 128;
    // A low count of inked pixels shows that text was drawn without depending on the shapes of a
    // particular font.
    EXPECT_GT(text, 15);
}

TEST_F(BatteryMenuExtraView, SymbolsTurnRedBelowTheFirstWarning) {
    struct Case {
        double percent;
        int code;
        bool red;
    };
    // The threshold t = 10 against p as it is: 9.5 is below, 10 is not.
    const Case cases[] = {{9.4, 2, true}, {9.5, 2, true}, {10.0, 2, false}, {9.5, 5, true}, {40, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        set("BatteryDisplayMode", QString::number(c.code));
        show({battery(c.percent, 30)});
        const QImage image = picture();
        // A pixel of the first fill column, low in the symbol.
        const QColor fill = c.code == 2 || c.code == 4 ? at(image, 1, 6) : at(image, 1, 4);
        EXPECT_EQ(isReddish(fill), c.red) << fill.name().toStdString();
        if (!c.red) {
            // Above the threshold the colour depends on the code: the monochrome 2 is dark, the
            // coloured 4 is green.
            EXPECT_TRUE(c.code == 2 ? isDark(fill) : isGreenish(fill)) << fill.name().toStdString();
        }
    }
}

TEST_F(BatteryMenuExtraView, StatesChooseTheFillAndTheList) {
    // Charging: the coloured symbol is orange, the monochrome one shows no fill at all.
    set("BatteryDisplayMode", "5,3");
    show({battery(80, 30, BatteryStateCharging)});
    QImage image = picture();
    image.save(outputPath("battery/menubar-charging-vertical.png"));
    EXPECT_TRUE(isOrange(at(image, 1, 4)));
    // The first symbol is 15 wide, so the second starts at x = 15: column 15 is its outline and
    // column 16 the first one inside.
    EXPECT_EQ(at(image, 16, 4).alpha(), 0);
    EXPECT_TRUE(isDark(at(image, 15, 3))); // its outline

    // Per-state lists: an empty charging list draws nothing.
    set("BatteryCustomizeStates", true);
    set("BatteryDisplayModeCharging", "");
    EXPECT_DOUBLE_EQ(makeView()->size(), 8);
    set("BatteryDisplayModeCharging", "0");
    auto view = makeView();
    EXPECT_DOUBLE_EQ(view->size(), int(view->percentageAttributes()->sizeOfString("80%").width() + 7) - 4);
}

TEST_F(BatteryMenuExtraView, BatteriesUPSAndDevices) {
    const QVariantMap ups{{"Name", "UPS"},
                          {"Current Capacity", 60},
                          {"Power Source State", "Battery Power"},
                          {"Time to Empty", 30}};
    set("BatteryDisplayMode", "2");
    show({battery(50, 30)}, {ups});
    // The battery and the UPS each get a symbol of 25, and only the last gap of 4 is taken off,
    // giving 46. Hiding the UPS leaves 21.
    EXPECT_DOUBLE_EQ(makeView()->size(), 25 + 25 - 4);
    set("BatteryHideUPSFromMenubar", true);
    EXPECT_DOUBLE_EQ(makeView()->size(), 25 - 4);

    // No battery, but a keyboard: nothing; nothing at all: the no-battery symbol.
    show({});
    // Bluetooth readings come in by their own call, so the keyboard is present although the list
    // of batteries is empty.
    BatteryStatCollector::sharedBatteryCollector()->updateBluetoothWith(
        {{"AppleBluetoothHIDKeyboard", {{"BatteryPercent", 50}}}});
    EXPECT_DOUBLE_EQ(makeView()->size(), 8);
    BatteryStatCollector::sharedBatteryCollector()->updateBluetoothWith({});
    auto view = makeView();
    EXPECT_DOUBLE_EQ(view->size(), 11);
    const QImage image = render(*view);
    image.save(outputPath("battery/menubar-nobattery.png"));
    EXPECT_TRUE(isDark(at(image, 0, 8)));
}

TEST_F(BatteryMenuExtraView, UnknownLevelAndTimesShowAsSuch) {
    set("BatteryDisplayMode", "100,0,1,4");
    // A maximum of 0 allows no percentage to be computed, and the reading has no remaining time,
    // so both texts fall back to their unknown forms.
    show({{{"BatterySerialNumber", "S1"}, {"MaxCapacity", 0}, {"Amperage", -500}}});
    auto view = makeView();
    const double label = 11, symbol = 25;
    EXPECT_DOUBLE_EQ(view->size(), label + int(view->percentageAttributes()->sizeOfString("-").width() + 7) +
                                       int(textWidth(*view, "Unknown Time") + 7) + symbol - 4);
    const QImage image = render(*view);
    // An unknown level: an empty symbol, never a red one.
    const int symbolX = int(view->size()) + 4 - 25;
    // Adding the trimmed gap of 4 back to the width gives the end of the last item, and 25 before
    // that is where the symbol begins. Its first fill column is one further right.
    EXPECT_EQ(at(image, symbolX + 1, 10).alpha(), 0);
}

TEST_F(BatteryMenuExtraView, WhileTheMenuIsDownTheFillIsWhite) {
    set("BatteryDisplayMode", "4");
    show({battery(90, 30, BatteryStateCharged)});
    // Without an extra there is no open menu, so this is the ordinary green of a charged battery,
    // the colour that the white below replaces.
    EXPECT_TRUE(isGreenish(at(picture(), 3, 8)));

    OxtalMenusTest extra;
    ASSERT_TRUE(extra.initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(waitUntil([&] { return extra.state() == OXTMenuExtra::State::Loaded; }));
    extra.view()->show();
    extra.popUpMenu(extra.menu());
    ASSERT_TRUE(waitUntil([&] { return extra.isMenuDown(); }));
    // A fresh view is drawn for the same extra, so the white fill comes from the extra's open menu
    // and not from anything the view remembered.
    const QImage image = picture(&extra);
    EXPECT_TRUE(near(at(image, 3, 8), Qt::white, 0.05));
    extra.menu()->hide();
}

} // namespace
