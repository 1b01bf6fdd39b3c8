// The on/off switch: a drag decides by where the handle is let go, a click toggles, the owner
// hears of a change half a second later and only of a change, and the owner cannot move it
// while the user holds it.

#include "AppTestSupport.h"

#include "Switch.h"

#include <QLocale>

using namespace oxt;
using namespace apptest;

namespace {

class SwitchTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        toggle.setTarget(&toggle, [this](Switch* sender) {
            EXPECT_EQ(sender, &toggle);
            ++calls;
        });
    }
    // Press at x 40, drag by `by` points, let go.
    void drag(float by) {
        mouse(&toggle, QEvent::MouseButtonPress, QPointF(40, 14));
        mouse(&toggle, QEvent::MouseMove, QPointF(40 + by / 2, 14));
        mouse(&toggle, QEvent::MouseMove, QPointF(40 + by, 14));
        mouse(&toggle, QEvent::MouseButtonRelease, QPointF(40 + by, 14));
    }
    Switch toggle;
    int calls = 0;
};

TEST_F(SwitchTest, ADragTurnsItOffOnlyPastTheMiddle) {
    toggle.setOn(true);
    drag(-17); // let go at offset -17: still on
    EXPECT_TRUE(toggle.state());
    EXPECT_EQ(toggle.offset(), Switch::kOnOffset);
    clock->advance(1);
    EXPECT_EQ(calls, 0); // no change, no call

    drag(-23); // two thirds of the way
    EXPECT_FALSE(toggle.state());
    EXPECT_EQ(toggle.offset(), Switch::kOffOffset);
    clock->advance(0.49);
    EXPECT_EQ(calls, 0);
    clock->advance(0.01);
    EXPECT_EQ(calls, 1);

    drag(-50); // clamped at off; ends where it began
    clock->advance(1);
    EXPECT_EQ(calls, 1);
}

TEST_F(SwitchTest, AClickTogglesAndCallsTheOwnerOnce) {
    click(&toggle, QPointF(30, 14));
    EXPECT_TRUE(toggle.state());
    clock->advance(0.5);
    clock->advance(2);
    EXPECT_EQ(calls, 1);
    click(&toggle, QPointF(30, 14));
    EXPECT_FALSE(toggle.state());
    clock->advance(0.5);
    EXPECT_EQ(calls, 2);
}

TEST_F(SwitchTest, TheOwnerCannotMoveItWhileItIsHeld) {
    mouse(&toggle, QEvent::MouseButtonPress, QPointF(30, 14));
    EXPECT_TRUE(toggle.active());
    toggle.setOn(true);
    EXPECT_FALSE(toggle.state());
    mouse(&toggle, QEvent::MouseButtonRelease, QPointF(30, 14)); // the release decides: a click, on
    EXPECT_FALSE(toggle.active());
    EXPECT_TRUE(toggle.state());
    toggle.setOn(false); // once let go it can
    EXPECT_FALSE(toggle.state());
    EXPECT_EQ(toggle.offset(), Switch::kOffOffset);
    clock->advance(0.5);
    EXPECT_EQ(calls, 1); // setOn never calls the owner
}

TEST_F(SwitchTest, TrackFollowsTheLanguage) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(Switch::trackImageName(), QStringLiteral("switch-inner"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Switch::trackImageName(), QStringLiteral("switch-inner-intl"));
    QLocale::setDefault(before);
}

} // namespace
