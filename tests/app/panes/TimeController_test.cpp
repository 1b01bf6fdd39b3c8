// The time section: its controls store and announce their keys, a text change redraws both clock
// previews at once, and the format editors open in the overlay.

#include "TimeController.h"

#include "app/AppTestSupport.h"
#include "support/MenuExtraTestSupport.h"

#include "ClockController.h"
#include "KeyedArchive.h"
#include "OXTDateAndTimeUtilities.h"
#include "OverlayController.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

// Both recorders below filter on this one name, so their counts leave out every other notification
// the pane may cause.
const QString kChanged = QStringLiteral("OxtalMenusTimePreferencesChanged");

// Builds a fresh pane for each test on preferences and date utilities that carry nothing over from
// the test before. SetUp makes the pane last, so its controls and previews start from this clean
// state, and TearDown drops it first, while the shared objects it may still use exist.
class TimePaneTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        stageResourceBundle(home);
        OXTPreferences::resetSharedPrefs();
        OXTDateAndTimeUtilities::resetSharedUtilities();
        // A fixed language and time zone keep the text of the drawn clocks, and so the widths the
        // tests compare, independent of the machine's own settings.
        OXTDateAndTimeUtilities::sharedUtilities()->setLocale(QStringLiteral("en_US"));
        OXTDateAndTimeUtilities::sharedUtilities()->setSystemTimeZone(QStringLiteral("UTC"));
        pane = SectionController::create<TimeController>();
        settle();
    }
    void TearDown() override {
        pane.reset();
        OXTDateAndTimeUtilities::resetSharedUtilities();
        AppTest::TearDown();
    }
    static QVariant stored(const QString& key) { return OXTPreferences::sharedPrefs()->objectForKey(key); }
    // Where the preview's clock ends when drawn now.
    static double previewEnd(ClockPreviewField* preview) {
        // A preview that has not been laid out can have no width, and a QImage of zero width is
        // null and cannot be painted on, so 300 stands in. The painter is declared after the image
        // and therefore ends before the image is destroyed.
        QImage image(preview->width() > 0 ? preview->width() : 300, 22, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        return preview->drawClock(painter, false);
    }

    std::unique_ptr<TimeController> pane;
};

TEST_F(TimePaneTest, EveryControlStoresItsKeyAndAnnouncesItWithItsResetWord) {
    struct Case {
        OXTCheckbox* box;
        const char* key;
        const char* resetWord; // "" for none
    };
    const Case cases[] = {
        {pane->showEvents(), "CalendarShowEvents", "calendar"},
        {pane->showWeekNumbers(), "CalShowWeekNumbers", "calendar"},
        {pane->flashSeperators(), "ClockFlashSeperators", ""},
        {pane->showMoon(), "ClockShowMoon", "moon"},
    };
    // Recording starts before the first click, so no announcement can slip by before the wait for
    // it begins.
    NotificationRecorder announced({kChanged});
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // The test takes whatever value is stored at first and expects the click to flip it, so it
        // does not depend on the default of any key.
        const bool before = stored(key).toBool();
        EXPECT_EQ(c.box->checkState() == Qt::Checked, before) << c.key;
        click(c.box, QPointF(5, 5));
        EXPECT_EQ(stored(key).toBool(), !before) << c.key;
        QVariantMap info{{QStringLiteral("key"), key}};
        // An empty word has the terminating zero as its first character, so no resetKey is
        // expected for the flashing separators.
        if (*c.resetWord)
            info.insert(QStringLiteral("resetKey"), QString::fromLatin1(c.resetWord));
        ASSERT_TRUE(announced.waitForMatching(kChanged, info)) << c.key;
    }

    // The text size pop-up stores the point size.
    pane->fontSize()->setCurrentIndex(6);
    // Choosing a row and storing it are two steps here: changeValue takes the value of the row
    // just chosen. Row 6 is 14 points and, in the next test, row 8 is 16.
    pane->fontSize()->changeValue();
    EXPECT_EQ(stored(QStringLiteral("ClockFontSize")).toInt(), 14);
    ASSERT_TRUE(announced.waitForMatching(kChanged, {{QStringLiteral("key"), QStringLiteral("ClockFontSize")},
                                                     {QStringLiteral("resetKey"), QStringLiteral("text")}}));

    // The colour wells store archived colours and announce a tenth of a second later.
    pane->textColor()->setColor(QColor(200, 30, 40));
    pane->textColor()->changeValue();
    pane->textShadowColor()->setColor(QColor(10, 20, 30));
    pane->textShadowColor()->changeValue();
    // Both colours are read back before the clock moves, which shows that only the announcement is
    // delayed, not the storing.
    EXPECT_EQ(colorFromArchive(stored(QStringLiteral("ClockTextColor"))), QColor(200, 30, 40));
    EXPECT_EQ(colorFromArchive(stored(QStringLiteral("ClockShadowColor"))), QColor(10, 20, 30));
    clock->advance(0.2);
    // The 0.2 seconds pass the delay of both wells, and the flush brings in what was posted before
    // the list is read. Comparing the whole list then proves one announcement per well, in the
    // order of the changes.
    ASSERT_TRUE(announced.flush());
    QStringList keys;
    for (const Notification& note : announced.received)
        if (note.name == kChanged && note.userInfo.value(QStringLiteral("key")).toString().endsWith("Color"))
            keys << note.userInfo.value(QStringLiteral("key")).toString();
    EXPECT_EQ(keys, QStringList({"ClockTextColor", "ClockShadowColor"}));
}

TEST_F(TimePaneTest, AFontSizeChangeRedrawsBothPreviewsWithTheNewSizeAtOnce) {
    EXPECT_EQ(pane->clockFormatPreview()->key(), "ClockDisplayMode");
    EXPECT_EQ(pane->worldClockFormatPreview()->key(), "WorldClockDisplayMode");
    pane->fontSize()->setCurrentIndex(0);
    pane->fontSize()->changeValue();
    // Both ends are measured at the smallest row tried, to compare with row 8 below. Nothing waits
    // or advances the clock between changeValue and the measuring, so a preview that picked up the
    // size later would fail.
    const double smallMenubar = previewEnd(pane->clockFormatPreview());
    const double smallWorld = previewEnd(pane->worldClockFormatPreview());
    pane->fontSize()->setCurrentIndex(8);
    pane->fontSize()->changeValue();
    EXPECT_EQ(stored(QStringLiteral("ClockFontSize")).toInt(), 16);
    // The margin of 10 pixels keeps a mere rounding difference from passing as a larger font.
    EXPECT_GT(previewEnd(pane->clockFormatPreview()), smallMenubar + 10);
    EXPECT_GT(previewEnd(pane->worldClockFormatPreview()), smallWorld + 10);
}

TEST_F(TimePaneTest, TheFormatEditorsOpenInTheOverlayWithTheStoredListAndCancelStoresNothing) {
    QWidget window;
    window.resize(OverlayController::kWidth, OverlayController::kHeight);
    window.show();
    OverlayController::sharedOverlayController()->setParentWindow(&window);
    // The two stored lists differ, so an editor that opened with the other clock's list would be
    // noticed.
    OXTPreferences::sharedPrefs()->setObject(QStringList{"HH", "':'", "mm"},
                                             QStringLiteral("ClockDisplayMode"));
    OXTPreferences::sharedPrefs()->setObject(QStringList{"h", "' '", "a"},
                                             QStringLiteral("WorldClockDisplayMode"));

    pane->editMenubarFormat();
    ClockFormatEditor* editor = pane->clockFormatEditor();
    EXPECT_TRUE(OverlayController::sharedOverlayController()->isAttached());
    EXPECT_TRUE(editor->isVisibleTo(&window));
    EXPECT_EQ(editor->formatField()->objectValue(), (QStringList{"HH", "':'", "mm"}));
    // The field is changed before the cancel, as otherwise an editor that wrongly saved would
    // store the same list and go unnoticed.
    editor->formatField()->setObjectValue({QStringLiteral("ss")});
    NotificationRecorder announced({kChanged});
    editor->cancelButton()->click();
    EXPECT_EQ(stored(QStringLiteral("ClockDisplayMode")).toStringList(), (QStringList{"HH", "':'", "mm"}));

    // The world-clock editor has its own list; saving stores it.
    pane->editWorldClockFormat();
    ClockFormatEditor* world = pane->worldClockFormatEditor();
    EXPECT_TRUE(world->isVisibleTo(&window));
    EXPECT_EQ(world->formatField()->objectValue(),
              stored(QStringLiteral("WorldClockDisplayMode")).toStringList());
    world->formatField()->setObjectValue({QStringLiteral("HH")});
    world->saveButton()->click();
    EXPECT_EQ(stored(QStringLiteral("WorldClockDisplayMode")).toStringList(), QStringList{"HH"});
    ASSERT_TRUE(announced.waitFor(kChanged));
    // The flush lets a late second announcement arrive before the count, so a count of 1 covers
    // the cancel as well as the save.
    ASSERT_TRUE(announced.flush());
    EXPECT_EQ(announced.count(kChanged), 1); // the cancel announced nothing
    EXPECT_EQ(announced.received.front().userInfo.value(QStringLiteral("key")), "WorldClockDisplayMode");
    // The overlay controller is shared and outlives this test, while the window is a local, so the
    // views are taken out before the window is destroyed.
    OverlayController::sharedOverlayController()->removeViews();
}

} // namespace
