/*
 * Checks how a list of pattern tokens and a moment in time become the text and icons of a clock,
 * and how rise and set times and day lengths are worked out. The formatting reads its locale and
 * time zone from one shared utilities object, so the fixture replaces that object before each test
 * and discards it afterwards. Tests that need another locale or zone switch it before formatting.
 * The moments are counted in UTC from the first day of 2012, a Sunday, which makes the expected
 * weekdays and week numbers easy to work out by hand.
 */
#include "ClockFormat.h"
#include "OXTDateAndTimeUtilities.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

// 2012-01-01 00:00:00 UTC, a Sunday.
constexpr double kNewYear2012 = 1325376000;

// Days count from 1, so at(2, 1, 59) is 86400 + 3600 + 3540 seconds after the start, Monday at
// 01:59. The hour is a UTC hour and matches the text only while the zone in use is UTC.
double at(int day, int hour, int minute, int second = 0) {
    return kNewYear2012 + (day - 1) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

class ClockFormatTest : public ::testing::Test {
protected:
    void SetUp() override { use(QStringLiteral("en_US"), QStringLiteral("UTC")); }
    void TearDown() override { OXTDateAndTimeUtilities::resetSharedUtilities(); }

    // The reset comes first so that nothing set on the earlier shared object carries over. It can
    // be called again in the middle of a test.
    static void use(const QString& locale, const QString& zone) {
        OXTDateAndTimeUtilities::resetSharedUtilities();
        OXTDateAndTimeUtilities::sharedUtilities()->setLocale(locale);
        OXTDateAndTimeUtilities::sharedUtilities()->setSystemTimeZone(zone);
    }

    static QString text(const QStringList& tokens, double time, ClockFormatOptions options = {}) {
        return clockText(tokens, time, options);
    }
};

TEST_F(ClockFormatTest, TheDefaultListAndSingleTokens) {
    const QStringList defaults{"EEEE", "' '", "hh", ":", "mm"};
    EXPECT_EQ(text(defaults, at(2, 1, 59)), "Monday 01:59");

    struct Case {
        QString token;
        double time;
        QString expected;
    };
    // Midnight and the half hour after it read 12 on the 12-hour clock but 0 on the 24-hour one.
    // The repeated "a" has its own meaning here: one gives "PM", two a capital letter and three a
    // small one. An empty pair of quotes gives no text, while a single quote stands for itself.
    const Case cases[] = {
        {"HH:mm:ss", at(1, 23, 59, 59), "23:59:59"},
        {"HH:mm:ss", at(2, 0, 0, 0), "00:00:00"},
        {"EEEE d", at(1, 23, 59, 59), "Sunday 1"},
        {"EEEE d", at(2, 0, 0, 0), "Monday 2"},
        {"h", at(1, 0, 30), "12"},
        {"hh", at(1, 13, 5), "01"},
        {"H", at(1, 0, 30), "0"},
        {"HH", at(1, 13, 5), "13"},
        {"a", at(1, 13, 0), "PM"},
        {"aaa", at(1, 13, 0), "p"},
        {"aa", at(1, 13, 0), "P"},
        {"aaa", at(1, 9, 0), "a"},
        {"'at home'", at(1, 9, 0), "at home"},
        {"''", at(1, 9, 0), ""},
        {"'", at(1, 9, 0), "'"},
        {"yyyy", at(1, 12, 0), "2012"},
        {"ww", at(1, 12, 0), "01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text({c.token}, c.time), c.expected) << c.token.toStdString();
}

TEST_F(ClockFormatTest, WeekNumbersAndTheWeekYear) {
    // A Sunday: with Monday first and four days needed, it is the last week of 2011.
    use(QStringLiteral("en_GB"), QStringLiteral("UTC"));
    // The week from 26 December to 1 January has only one day in 2012, too few to be that year's
    // first. "YYYY" gives the year the week belongs to, so it reads 2011 on a day for which "yyyy"
    // gives 2012. Week 1 starts the next day, a Monday.
    EXPECT_EQ(text({"w"}, at(1, 12, 0)), "52");
    EXPECT_EQ(text({"YYYY"}, at(1, 12, 0)), "2011");
    EXPECT_EQ(text({"w"}, at(2, 12, 0)), "1");
    EXPECT_EQ(text({"YYYY"}, at(2, 12, 0)), "2012");
    // With Sunday first the whole week of 1-7 January is in 2012.
    use(QStringLiteral("en_US"), QStringLiteral("UTC"));
    EXPECT_EQ(text({"w"}, at(1, 12, 0)), "1");
}

TEST_F(ClockFormatTest, SeparatorsFlashOnlyAfterATimePattern) {
    ClockFormatOptions on;
    on.flashSeparators = true;
    on.flashState = 1;
    EXPECT_EQ(text({"hh", "':'", "mm"}, at(2, 1, 59), on), "01:59");
    // State 0 puts a space in place of the separator, so the text keeps its length. A quoted point
    // is hidden just as a quoted colon is.
    on.flashState = 0;
    EXPECT_EQ(text({"hh", "':'", "mm"}, at(2, 1, 59), on), "01 59");
    EXPECT_EQ(text({"hh", "'.'", "mm"}, at(2, 1, 59), on), "01 59");
    // The nearest pattern before it is the seconds; literals leave the flag as it was.
    EXPECT_EQ(text({"hh", "ss", "' '", "':'", "mm"}, at(2, 1, 59, 7), on), "0107 :59");
    // An unquoted colon is a pattern, never a literal.
    EXPECT_EQ(text({"hh", ":", "mm"}, at(2, 1, 59), on), "01:59");
    // Flashing is not turned on here, so a state of 0 hides nothing.
    ClockFormatOptions off;
    off.flashState = 0;
    EXPECT_EQ(text({"hh", "':'", "mm"}, at(2, 1, 59), off), "01:59");
}

TEST_F(ClockFormatTest, FuzzyWords) {
    struct Case {
        int hour, minute;
        const char* words;
    };
    // Minutes go to the nearest five: 9:57 becomes 55 and reads "five to ten", while 12:58 becomes
    // 60 and reads as the next full hour. After the half hour the coming hour is named. Midnight
    // has its own name and no "o'clock"; noon is plain "twelve o'clock".
    const Case cases[] = {
        {0, 1, "midnight"},        {12, 0, "twelve o'clock"},       {12, 58, "one o'clock"},
        {23, 58, "midnight"},      {23, 45, "quarter to midnight"}, {0, 35, "twentyfive to one"},
        {14, 30, "half past two"}, {0, 10, "ten past midnight"},    {9, 3, "five past nine"},
        {9, 57, "five to ten"},    {13, 20, "twenty past one"},     {11, 40, "twenty to twelve"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fuzzyClockWords(c.hour, c.minute), c.words) << c.hour << ":" << c.minute;
    // Hour 24 needs a name because the hour after 23 is asked for in times such as 23:45, "quarter
    // to midnight".
    EXPECT_EQ(nameForHour(24), "midnight");
    EXPECT_EQ(nameForHour(13), "one");
    EXPECT_EQ(text({"FUZZY", "' now'"}, at(1, 14, 30)), "half past two now");
}

TEST_F(ClockFormatTest, IconsEndARunOfText) {
    const QList<ClockPiece> pieces =
        clockPieces({"___ICON__RED___", "EEE", "' '", "HH", "___ICON__MOON___", "mm"}, at(2, 1, 59), {});
    // Six tokens make four pieces, since the three between the icons join into "Mon 01". The check
    // ends the test on a wrong count, before the pieces are indexed.
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_EQ(pieces[0].kind, ClockPiece::Calendar);
    EXPECT_EQ(pieces[0].token, "___ICON__RED___");
    EXPECT_EQ(pieces[1].kind, ClockPiece::Text);
    EXPECT_EQ(pieces[1].text, "Mon 01");
    EXPECT_EQ(pieces[2].kind, ClockPiece::Moon);
    EXPECT_EQ(pieces[3].text, "59");
    EXPECT_TRUE(clockPieces({}, at(2, 1, 59), {}).isEmpty());
}

TEST_F(ClockFormatTest, UnbalancedQuotesInAPatternDoNotBreakTheClock) {
    // These results are not compared: what matters is that each call returns. The last check does
    // compare one: in three quotes the outer two enclose the third, which is the text shown.
    for (const QString& token : {QStringLiteral("hh'mm"), QStringLiteral("'''"), QStringLiteral("a'"),
                                 QStringLiteral("''hh"), QStringLiteral("GGGGGGGGGGGGGGGGGGGGGG")})
        (void)text({token, "mm"}, at(2, 1, 59));
    EXPECT_EQ(text({"'''"}, at(2, 1, 59)), "'");
}

TEST_F(ClockFormatTest, WorldClockTextInTheCitysZone) {
    // Seen from UTC-5 at 10:00 UTC, a city at UTC+9 reads 19:00.
    use(QStringLiteral("en_US"), QStringLiteral("America/Bogota"));
    // The shared zone would give 05:00 for this moment, so 19:00 can only come from the zone named
    // in the options. The fuzzy words follow that zone too.
    ClockFormatOptions tokyo;
    tokyo.zoneId = QStringLiteral("Asia/Tokyo");
    tokyo.icons = false;
    tokyo.weekNumber = false;
    EXPECT_EQ(text({"HH", ":", "mm", " ", "aa"}, at(2, 10, 0), tokyo), "19:00 P");
    EXPECT_EQ(text({"hh", ":", "mm", " ", "a"}, at(2, 10, 0), tokyo), "07:00 PM");
    EXPECT_EQ(text({"FUZZY"}, at(2, 10, 0), tokyo), "seven o'clock");
}

TEST_F(ClockFormatTest, RiseAndSetTexts) {
    use(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    OXTDateAndTimeUtilities* utilities = OXTDateAndTimeUtilities::sharedUtilities();
    EXPECT_EQ(utilities->formattedStringForValue(6.0, true, false), "6:00 AM");
    EXPECT_EQ(utilities->formattedStringForValue(6.0, true, true), "06:00");
    EXPECT_EQ(utilities->formattedStringForValue(18.0833, true, false), "6:05 PM");
    EXPECT_EQ(utilities->formattedStringForValue(23.999, true, true), "00:00");
    EXPECT_EQ(utilities->formattedStringForValue(-1, true, false), "No Rise");
    EXPECT_EQ(utilities->formattedStringForValue(-2, true, false), "No Set");
    // Codes -3 and -4 depend on the second argument: when true they describe the whole day,
    // otherwise only the missing rise or set.
    EXPECT_EQ(utilities->formattedStringForValue(-3, true, false), "Always Up");
    EXPECT_EQ(utilities->formattedStringForValue(-3, false, false), "No Rise");
    EXPECT_EQ(utilities->formattedStringForValue(-4, true, false), "Always Down");
    EXPECT_EQ(utilities->formattedStringForValue(-4, false, false), "No Set");
    EXPECT_EQ(utilities->formattedStringForValue(-7, true, false), "-");
}

TEST_F(ClockFormatTest, DayLengths) {
    // The result is in seconds, and a set earlier than the rise gives 0, not a negative length or
    // one running past midnight.
    EXPECT_EQ(OXTDateAndTimeUtilities::lengthFromDay(20.0, 5.0), 0);
    EXPECT_EQ(OXTDateAndTimeUtilities::lengthFromDay(6.0, 18.5), 12.5 * 3600);
    // Without a rise the day counts from 0:00, and without a set it runs to 24:00, so a rise at 6
    // gives 18 hours. With -3 for both the length is the full 24 hours, and with -4 it is 0.
    EXPECT_EQ(OXTDateAndTimeUtilities::lengthFromDay(-1, 5.0), 5.0 * 3600);
    EXPECT_EQ(OXTDateAndTimeUtilities::lengthFromDay(6.0, -2), 18.0 * 3600);
    EXPECT_EQ(OXTDateAndTimeUtilities::lengthFromDay(-3, -3, 0), 24.0 * 3600);
    EXPECT_EQ(OXTDateAndTimeUtilities::lengthFromDay(-4, -4, 1), 0);
}

} // namespace
