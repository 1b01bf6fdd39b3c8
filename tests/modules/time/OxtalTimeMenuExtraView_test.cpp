#include "OxtalTimeMenuExtraView.h"

#include "MoonPhaseView.h"
#include "TimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace oxt;
using namespace oxt::test;

namespace {

// Monday 2012-01-02 01:59:00 UTC.
constexpr double kMonday = 1325469540;

class TimeMenuExtraView : public TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        startAt(kMonday);
    }

    static void setTokens(const QStringList& tokens) {
        OXTPreferences::sharedPrefs()->setObject(tokens, QStringLiteral("ClockDisplayMode"));
    }
    // The width the view takes once it drew at the instant.
    double widthOf(const QStringList& tokens) {
        setTokens(tokens);
        OxtalTimeMenuExtraView view(QRect(0, 0, 20, 22), nullptr, nullptr);
        view.update();
        view.resize(200, 22);
        render(view);
        return view.size();
    }
    static double textWidth(const QString& text) {
        OxtalTimeMenuExtraView view(QRect(0, 0, 20, 22), nullptr, nullptr);
        return view.attributes()->sizeOfString(text).width();
    }
};

TEST_F(TimeMenuExtraView, WidthsFollowTheTokens) {
    EXPECT_EQ(widthOf({}), 1.0);
    EXPECT_EQ(widthOf({"___ICON__BLACK___"}), 19);
    EXPECT_EQ(widthOf({"___ICON__MOON___"}), 20);
    EXPECT_EQ(widthOf({"___ICON__RED___", "___ICON__MOON___"}), 19 + 4 + 20);
    // Text runs are measured whole; an icon after text gets its gap.
    EXPECT_EQ(widthOf({"EEEE", "' '", "hh", ":", "mm"}), std::ceil(textWidth("Monday 01:59")));
    EXPECT_EQ(widthOf({"HH", "___ICON__BLUE___"}), std::ceil(textWidth("01") + 4 + 19));
    EXPECT_EQ(widthOf({"HH", "___ICON__MOON___", "mm"}),
              std::ceil(textWidth("01") + 4 + 20 + textWidth("59")));
}

TEST_F(TimeMenuExtraView, UpdateTakesTheClocksTimeAndTogglesTheFlash) {
    OxtalTimeMenuExtraView view(QRect(0, 0, 20, 22), nullptr, nullptr);
    EXPECT_EQ(view.time(), 0);
    EXPECT_EQ(view.size(), 1.0);
    view.update();
    EXPECT_EQ(view.time(), kMonday);
    EXPECT_EQ(view.flashState(), 1);
    clock().advance(1);
    view.update();
    EXPECT_EQ(view.flashState(), 0);
    EXPECT_EQ(view.fuzzyClock(), "two o'clock");
    EXPECT_EQ(view.week(), "1");
}

// The bar repaints the clock only when it would draw another face than it drew last.
TEST_F(TimeMenuExtraView, UpdateTellsWhetherTheFaceChanged) {
    struct Case {
        const char* name;
        QStringList tokens;
        bool flash;
        double start; // seconds after Monday 01:59:00
        std::vector<bool> ticks; // update() at every following second
    };
    const Case cases[] = {
        // Minutes: the same face until 02:00:00.
        {"minutes", {"EEEE", "' '", "hh", ":", "mm"}, false, 57, {false, false, true, false}},
        {"seconds", {"hh", ":", "mm", ":", "ss"}, false, 0, {true, true}},
        {"flashing", {"hh", "':'", "mm"}, true, 0, {true, true}},
        // A page alone shows the day: it turns at midnight (Monday 23:59:58 here).
        {"page", {"___ICON__BLACK___"}, false, 79258, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTokens(c.tokens);
        set(QStringLiteral("ClockFlashSeperators"), c.flash ? 1 : 0);
        clock().setNow(kMonday + c.start);
        OxtalTimeMenuExtraView view(QRect(0, 0, 20, 22), nullptr, nullptr);
        EXPECT_TRUE(view.update()); // nothing painted yet
        view.resize(200, 22);
        render(view);
        std::vector<bool> changed;
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            clock().advance(1);
            changed.push_back(view.update());
            if (changed.back())
                render(view);
        }
        EXPECT_EQ(changed, c.ticks);
    }
}

TEST_F(TimeMenuExtraView, TheCalendarPageShowsItsColourBand) {
    setTokens({"___ICON__RED___"});
    OxtalTimeMenuExtraView view(QRect(0, 0, 20, 22), nullptr, nullptr);
    view.update();
    view.resize(19, 22);
    const QImage image = render(view);
    keepPicture(image, QStringLiteral("time-calendar-red.png"));
    // The band: 15 wide and 3 high, 15 points up from the bottom of the 22-point bar.
    EXPECT_TRUE(isReddish(pixel(image, 7, 22 - 16)));
}

TEST_F(TimeMenuExtraView, TheMoonIconIsLitByPhase) {
    struct Case {
        double age, illumination;
    };
    // New, first quarter, full, last quarter: the lit share of the picture grows and shrinks.
    const Case cases[] = {{0.0, 0.0}, {7.4, 0.5}, {14.7, 1.0}, {22.1, 0.5}};
    std::vector<int> lit;
    for (const Case& c : cases) {
        OxtalTimeMenuExtraView view(QRect(0, 0, 20, 22), nullptr, nullptr);
        view.moon()->setAge(c.age);
        view.moon()->setIllumination(c.illumination);
        view.moon()->setImage(QImage());
        const QImage image = view.moon()->image();
        ASSERT_EQ(image.size(), QSize(17, 17));
        int left = 0, right = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 160 && qAlpha(image.pixel(x, y)) > 128)
                    (x < image.width() / 2 ? left : right)++;
        lit.push_back(left + right);
        if (c.illumination == 0.5) {
            EXPECT_TRUE(c.age < 14.76 ? right > left * 3 : left > right * 3) << c.age;
        }
    }
    EXPECT_LT(lit[0], lit[1]);
    EXPECT_LT(lit[1], lit[2]);
    EXPECT_GT(lit[2], lit[3]);
}

} // namespace
