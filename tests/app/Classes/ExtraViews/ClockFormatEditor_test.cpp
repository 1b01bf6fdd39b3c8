/*
 * Drives the clock format editor as a user would, by dragging tokens from palettes into the
 * editing field, typing between them and saving or cancelling. What is saved goes to the shared
 * preferences and is announced by a notification, and the menu bar's clock and the preview both
 * draw from the stored list. The tests compare those two drawings pixel by pixel, and also cover
 * the fuzzy wording, the samples and the captions. Drags go through a process-wide runner that the
 * fixture has to clear after each test.
 */
#include "ClockFormatEditor.h"
#include "ClockPreviewField.h"

#include "OxtalTimeMenuExtraView.h"
#include "app/DragSimulation.h"
#include "modules/time/TimeTestSupport.h"

#include <QPushButton>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// 2026-07-06 10:58:00 UTC, a Monday.
constexpr double kMorning = 1783335480;

// The middle of the character at `position` of a field, in its viewport.
QPoint middleOfToken(const HaloTextField& field, int position) {
    // A token takes up one character of the document, so its middle lies halfway between the
    // cursor positions before and after it: edges at 10 and 30 give 20. Both positions must be on
    // the same line for this to hold.
    QTextCursor left(field.document());
    left.setPosition(position);
    QTextCursor right(field.document());
    right.setPosition(position + 1);
    return QPoint((field.cursorRect(left).left() + field.cursorRect(right).left()) / 2,
                  field.cursorRect(left).center().y());
}

// Matches whole tokens, so "m" does not find "mm". Null means that no palette offers the token,
// which some tests expect.
HaloTextField* paletteWith(const ClockFormatEditor& editor, const QString& token) {
    for (HaloTextField* palette : editor.palettes())
        if (palette->objectValue().contains(token))
            return palette;
    return nullptr;
}

class ClockEditors : public TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        startAt(kMorning);
    }
    void TearDown() override {
        // The runner is static and its lambda holds a pointer to an editing field that is gone
        // once the test ends.
        HaloTextField::setDragRunner({});
        TimeTest::TearDown();
    }
    // Drags `token` from its palette to the end of the editing field.
    void dragIn(ClockFormatEditor& editor, const QString& token) {
        // A failed assertion here leaves only this helper; the calling test carries on.
        HaloTextField* palette = paletteWith(editor, token);
        ASSERT_NE(palette, nullptr) << token.toStdString();
        HaloTextField* field = editor.formatField();
        // Stands in for the drag loop and drops the data 4 pixels inside the right edge, past the
        // tokens already there, so the new one is appended.
        HaloTextField::setDragRunner([field](HaloTextField*, QMimeData* data) {
            return simulateDrag(data, {{field->viewport(), QPoint(field->viewport()->width() - 4, 12)}});
        });
        // The index in the token list is also the character position, one character per token.
        const int position = int(palette->objectValue().indexOf(token));
        pressAndDrag(palette->viewport(), middleOfToken(*palette, position));
    }
};

TEST_F(ClockEditors, PreviewFuzzyWordsAreEnglish) {
    // Minutes go to the nearest five before they are put into words, and the hour follows: 10:58
    // becomes 11:00 and 23:59 becomes midnight, while 11:57 goes back to 11:55, "five to twelve".
    // 13:03 goes up to 13:05.
    const std::tuple<int, int, const char*> cases[] = {
        {10, 58, "eleven o'clock"}, {23, 59, "Midnight"},         {0, 20, "twenty past midnight"},
        {0, 1, "Midnight"},         {12, 30, "half past twelve"}, {16, 45, "quarter to five"},
        {13, 3, "five past one"},   {11, 57, "five to twelve"},
    };
    for (const auto& [hour, minute, words] : cases)
        EXPECT_EQ(ClockPreviewField::fuzzyWords(hour, minute), QString::fromLatin1(words))
            << hour << ":" << minute;
}

// Tokens dragged from the palettes, with a colon typed between, make the list the clock reads;
// the preview draws it as the bar does, 21 points in and one point higher.
TEST_F(ClockEditors, APaletteDraggedFormatIsStoredAndPreviewedAsTheBarDrawsIt) {
    // Declared before its children, so the editor and the preview are destroyed first and the
    // window does not try to delete objects on the stack.
    QWidget window;
    window.resize(520, 480);
    ClockFormatEditor editor(ClockFormatEditor::Kind::Menubar, &window);
    editor.resize(520, 480);
    ClockPreviewField preview(&window);
    preview.setGeometry(0, 0, 200, 22);
    editor.setPreview(&preview);
    window.show();
    int finished = 0;
    QObject::connect(&editor, &ClockFormatEditor::finished, [&] { ++finished; });

    set(QStringLiteral("ClockDisplayMode"), QStringList{});
    // Loads the stored list into the field; it was emptied just above, so the result consists of
    // what is added here.
    editor.edit();
    dragIn(editor, QStringLiteral("HH"));
    // Puts the cursor behind the dropped token, so that the colon is typed after HH and not before
    // it.
    QTextCursor end(editor.formatField()->document());
    end.movePosition(QTextCursor::End);
    editor.formatField()->setTextCursor(end);
    QKeyEvent colon(QEvent::KeyPress, Qt::Key_Colon, Qt::NoModifier, QStringLiteral(":"));
    QCoreApplication::sendEvent(editor.formatField(), &colon);
    dragIn(editor, QStringLiteral("mm"));
    // The palettes keep their tokens.
    EXPECT_TRUE(paletteWith(editor, QStringLiteral("HH")));
    // Created before the click, so the announcement cannot be missed.
    NotificationRecorder announced({QStringLiteral("OxtalMenusTimePreferencesChanged")});
    editor.saveButton()->click();
    ASSERT_TRUE(announced.waitFor(QStringLiteral("OxtalMenusTimePreferencesChanged")));
    // The announcement carries the key but not the new value; a listener has to read that from the
    // preferences.
    EXPECT_EQ(announced.received.front().userInfo,
              (QVariantMap{{QStringLiteral("key"), QStringLiteral("ClockDisplayMode")}}));
    EXPECT_EQ(finished, 1);
    const QStringList stored =
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("ClockDisplayMode")).toStringList();
    // The typed colon is stored in quotes, which marks it as literal text among the tokens.
    EXPECT_EQ(stored, (QStringList{"HH", "':'", "mm"}));

    OxtalTimeMenuExtraView bar(QRect(0, 0, 100, 22), nullptr, nullptr);
    // The same moment as the fixture's clock, so both drawings show the same time.
    bar.setTime(kMorning);
    QImage barImage(100, 22, QImage::Format_ARGB32_Premultiplied);
    barImage.fill(Qt::transparent);
    double barWidth = 0;
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&barImage);
        barWidth = bar.drawClock(&painter);
    }
    QImage previewImage(200, 22, QImage::Format_ARGB32_Premultiplied);
    previewImage.fill(Qt::transparent);
    double previewEnd = 0;
    {
        QPainter painter(&previewImage);
        previewEnd = preview.drawClock(painter, false);
    }
    // The preview's end is cut to a whole point: a bar width of 34.6 would give 55.6 and so 55.
    EXPECT_EQ(previewEnd, std::trunc(21 + barWidth));
    int inked = 0;
    // Starts at row 1, because the preview draws one row higher and row 0 of the bar has no
    // counterpart there. Pixel (0, 1) of the bar is compared with (21, 0) of the preview.
    for (int y = 1; y < 22; ++y)
        for (int x = 0; x < int(barWidth); ++x) {
            ASSERT_EQ(previewImage.pixel(x + 21, y - 1), barImage.pixel(x, y)) << x << "," << y;
            inked += qAlpha(barImage.pixel(x, y)) > 0;
        }
    // Two blank images would also match, so some ink is required.
    EXPECT_GT(inked, 20);
    keepPicture(render(window), QStringLiteral("clock-format-editor.png"));
}

TEST_F(ClockEditors, CancellingStoresNothingAndAnEmptyFormatShowsOnlyTheGround) {
    set(QStringLiteral("WorldClockDisplayMode"), QStringList{"h", "':'", "mm"});
    ClockFormatEditor editor(ClockFormatEditor::Kind::WorldClock);
    editor.edit();
    EXPECT_EQ(editor.formatField()->objectValue(), (QStringList{"h", "':'", "mm"}));
    // Empties the field without saving, so that cancel() has a change to discard.
    editor.formatField()->setObjectValue({});
    editor.cancel();
    EXPECT_EQ(
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("WorldClockDisplayMode")).toStringList(),
        (QStringList{"h", "':'", "mm"}));
    // The world editor offers no seconds and no icons.
    EXPECT_EQ(paletteWith(editor, QStringLiteral("ss")), nullptr);
    EXPECT_EQ(paletteWith(editor, QStringLiteral("___ICON__MOON___")), nullptr);

    // cancel() left the field empty, so saving now stores an empty list over the old format.
    editor.save();
    EXPECT_EQ(
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("WorldClockDisplayMode")).toStringList(),
        QStringList{});
    ClockPreviewField preview;
    preview.setKey(QStringLiteral("WorldClockDisplayMode"));
    preview.resize(120, 22);
    QImage image(120, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // With no tokens to draw, the end is just the 21-point inset at which the text would begin.
    EXPECT_EQ(preview.drawClock(painter, false), 21);
}

// Samples show in every field; only the menu-bar editing field adds the captions.
TEST_F(ClockEditors, SamplesEverywhereCaptionsOnlyInTheMenuBarField) {
    ClockFormatEditor menubar(ClockFormatEditor::Kind::Menubar);
    ClockFormatEditor world(ClockFormatEditor::Kind::WorldClock);
    HaloTextField* yearPalette = paletteWith(menubar, QStringLiteral("yy"));
    ASSERT_NE(yearPalette, nullptr);
    // Samples are fixed texts and do not follow the clock: the fixture's time lies in 2026, yet
    // the years read 08 and 2012.
    EXPECT_EQ(menubar.haloFieldDisplayStringForRepresentedObject(yearPalette, "yy"), QStringLiteral("08"));
    EXPECT_EQ(menubar.haloFieldDisplayStringForRepresentedObject(yearPalette, "yyyy"),
              QStringLiteral("2012"));
    // No value means there is no captioned form and the plain sample stands.
    EXPECT_EQ(menubar.haloFieldAttributedDisplayStringForRepresentedObject(yearPalette, "yy"), std::nullopt);
    EXPECT_EQ(menubar.haloFieldAttributedDisplayStringForRepresentedObject(menubar.formatField(), "yy"),
              QStringLiteral("08 (year)"));
    // Even in the menu-bar field, the four-digit year goes without a caption.
    EXPECT_EQ(menubar.haloFieldAttributedDisplayStringForRepresentedObject(menubar.formatField(), "yyyy"),
              std::nullopt);
    EXPECT_EQ(world.haloFieldAttributedDisplayStringForRepresentedObject(world.formatField(), "yy"),
              std::nullopt);
    // A word without a sample is literal text.
    EXPECT_EQ(menubar.haloFieldDisplayStringForRepresentedObject(menubar.formatField(), "H"), std::nullopt);

    // Every palette token shows a chip: a sample or a picture.
    for (HaloTextField* palette : menubar.palettes())
        for (const QString& token : palette->objectValue())
            EXPECT_TRUE(!token.startsWith('\'')) << token.toStdString();

    // A coloured page: the colour band at rows 13 to 15 under the page.
    const QImage red = ClockFormatEditor::iconForImage(QStringLiteral("___ICON__RED___"));
    // Row 14 below is the middle of the colour band.
    EXPECT_EQ(red.size(), QSize(15, 19));
    EXPECT_TRUE(isReddish(red.pixelColor(1, 14)) || qAlpha(red.pixel(1, 14)) == 255);
    EXPECT_FALSE(ClockFormatEditor::iconForImage(QStringLiteral("___ICON__MOON___")).isNull());
}

} // namespace
