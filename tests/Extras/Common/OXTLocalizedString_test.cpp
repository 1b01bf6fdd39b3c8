/*
 * Checks how a key becomes text: a table is picked by the user's languages from the resources
 * folder, and the fallback or the key itself stands in when it has no text. The tables read, the
 * resources folder and the languages are state of the whole process, so the fixture sets them
 * before each of its tests and clears them afterwards. Languages taken from the environment are
 * tested in a child process, which starts without those overrides. The last test covers putting
 * values into a translated format and needs none of this.
 */
#include "Bundle.h"
#include "OXTLocalizedString.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace oxt;

namespace {

class Localization : public ::testing::Test {
protected:
    // Drops the tables that were read earlier, since a kept table would go on answering whatever
    // folder and languages are set here.
    void SetUp() override {
        OXTTranslations::resetSharedTranslations();
        useResources(test::fixturePath("l10n/Resources"));
        setUserLanguagesOverride(QStringList{"en-US", "en"});
    }
    // Clears the same three settings, so that tests elsewhere in the process do not see the
    // fixture's folder or languages.
    void TearDown() override {
        OXTTranslations::resetSharedTranslations();
        Bundle::setResourcesOverride({});
        setUserLanguagesOverride(std::nullopt);
    }
    static void useResources(const QString& folder) { Bundle::setResourcesOverride(folder); }
};

// Creates the language folder if needed and replaces what the file held. The file is closed on
// return, so a lookup right after the call reads the whole text. A failed ASSERT leaves only this
// helper, not the test that called it.
void writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

// A `{}` fallback is a null string and means that none was given, so the key is returned; "" is a
// given fallback and is returned as it is. A `{}` table asks for the default one.
TEST_F(Localization, TextFromTheFirstPreferredLanguageElseFallbackElseKey) {
    const QStringList english{"en-US", "en"}, german{"de-DE", "de"}, french{"fr-FR", "fr"}, japanese{"ja-JP"};
    struct Case {
        QStringList languages;
        QString key, fallback, table, expected;
    } cases[] = {
        {english, "CPU", {}, {}, "CPU"},
        {english, "Say \"hi\"", {}, {}, "Say \"hello\"\tthere\\"},
        {english, "Empty", "Fallback", {}, "Fallback"},
        {english, "Empty", {}, {}, "Empty"},
        {english, "Missing", "Fallback", {}, "Fallback"},
        {english, "Missing", {}, {}, "Missing"},
        {english, "Missing", "", {}, ""}, // an empty fallback is still given
        {english, "Empty", "", {}, ""},
        {english, "Hour", {}, "general", "Hour"},             // an XML property list
        {english, "Days", "Fallback", "general", "Fallback"}, // not a text
        {english, "Hour", {}, "list", "Hour"},                // an array, not a table
        {english, "Hour", "Fallback", "nothing", "Fallback"},
        {german, "CPU", {}, {}, "Prozessor"}, // UTF-16 text form
        {german, "Size", {}, {}, QString::fromUtf8("Größe")},
        {german, "Empty", "Fallback", {}, "Fallback"},
        {german, "Hour", {}, "cpu", "Stunde"},                // a binary property list
        {german, "midnight", "Fallback", "time", "Fallback"}, // only in French
        {german, "midnight", {}, "time", "midnight"},
        {french, "midnight", {}, "time", "minuit"},
        {japanese, "CPU", "Fallback", {}, "CPU"}, // English when nothing matches
        {japanese, "midnight", "Fallback", "time", "Fallback"},
    };
    for (const auto& c : cases) {
        // Needed for each case, because a kept table outlives a change of language: without it the
        // German "CPU" would still get the English "CPU" and not "Prozessor".
        OXTTranslations::resetSharedTranslations();
        setUserLanguagesOverride(c.languages);
        EXPECT_EQ(OXTLocalizedString(c.key, c.fallback, c.table), c.expected)
            << c.languages.join(",").toStdString() << " " << c.key.toStdString() << " in "
            << c.table.toStdString();
    }
}

// Null, not merely empty, is the sign that nothing was found; here neither the key nor a fallback
// is put in its place.
TEST_F(Localization, LocalizedStringAnswersNullForMissingTablesAndKeys) {
    auto* translations = OXTTranslations::sharedTranslations();
    EXPECT_TRUE(translations->localizedString("Missing").isNull());
    EXPECT_TRUE(translations->localizedString("CPU", "nothing").isNull());
    EXPECT_EQ(translations->localizedString("CPU"), QString("CPU"));
}

// A missing file and one without entries are both looked for again at the next lookup, so a table
// that appears later is still found. The first read that yields an entry settles the table for
// good.
TEST_F(Localization, TableIsKeptOnlyOnceItHasEntriesAndThenNeverReadAgain) {
    QTemporaryDir resources;
    useResources(resources.path());
    // In the "en" folder because SetUp prefers "en-US" and then "en".
    const QString table = resources.path() + "/en.lproj/cpu.strings";
    auto* translations = OXTTranslations::sharedTranslations();

    EXPECT_EQ(OXTLocalizedString("CPU", "Fallback", "cpu"), QString("Fallback"));
    writeText(table, "/* nothing yet */\n");
    EXPECT_EQ(OXTLocalizedString("CPU", "Fallback", "cpu"), QString("Fallback"));
    EXPECT_TRUE(translations->translations().isEmpty());

    writeText(table, "\"CPU\" = \"Processor\";\n");
    EXPECT_EQ(OXTLocalizedString("CPU", "Fallback", "cpu"), QString("Processor"));
    EXPECT_TRUE(translations->translations().contains("cpu.strings"));

    // Changes the file and the language without a reset. The old "Processor" must still come back,
    // and "Load", which only the new text has, must get the fallback.
    writeText(table, "\"CPU\" = \"Changed\";\n\"Load\" = \"Load\";\n");
    setUserLanguagesOverride(QStringList{"de"});
    writeText(resources.path() + "/de.lproj/cpu.strings", "\"CPU\" = \"Prozessor\";\n");
    EXPECT_EQ(OXTLocalizedString("CPU", "Fallback", "cpu"), QString("Processor"));
    EXPECT_EQ(OXTLocalizedString("Load", "Fallback", "cpu"), QString("Fallback"));
}

// Runs in a process of its own, with the resources folder as its argument. It sets no language
// override, so the languages come from the environment it was started with.
OXT_TEST_CHILD(translate) {
    Bundle::setResourcesOverride(args.value(0));
    std::printf("%s\n", qPrintable(OXTLocalizedString("CPU", "Fallback")));
    return 0;
}

// "sv:fr:de" gives the fallback and not "Prozessor": the search settles on a language before
// German and does not go on when that one lacks the key. "ja" matches nothing and gets the English
// text.
TEST_F(Localization, UserLanguagesComeFromTheLocaleSettings) {
    struct Case {
        const char* language;
        const char* expected;
    } cases[] = {{"de:fr", "Prozessor"}, {"sv:fr:de", "Fallback"}, {"ja", "CPU"}};
    // A null array marks a variable that was not set, so that it is removed at the end and not
    // left behind empty.
    const QByteArray saved = qEnvironmentVariableIsSet("LANGUAGE") ? qgetenv("LANGUAGE") : QByteArray();
    for (const auto& c : cases) {
        // Set in this process because the child inherits its environment when it starts.
        qputenv("LANGUAGE", c.language);
        auto child = test::startChild("translate", {test::fixturePath("l10n/Resources")});
        ASSERT_TRUE(child->waitForFinished(test::kPatientWaitMs));
        EXPECT_EQ(QString::fromUtf8(child->readAllStandardOutput()).trimmed(), QString(c.expected))
            << c.language;
    }
    if (saved.isNull())
        qunsetenv("LANGUAGE");
    else
        qputenv("LANGUAGE", saved);
}

// Only "%@" and "%i" take a value, and other formats use none up: with the single value "x", "%d
// and %s then %@" gives it to the "%@". Values go in during one pass over the format; replacing
// the first "%@" again and again would turn {"%@", "b"} into "b and %@" instead of "%@ and b".
TEST(LocalizedFormats, ValuesGoWhereTheFormatAsksInOrderAndNowhereElse) {
    const struct {
        const char* format;
        QStringList values;
        const char* expected;
    } cases[] = {
        {"%@, %@, %@", {"1 day", "2 hours", "3 minutes"}, "1 day, 2 hours, 3 minutes"},
        {"%i tasks, %i threads", {"2", "252"}, "2 tasks, 252 threads"},
        {"%@ of %@", {"1 GB"}, "1 GB of %@"},             // fewer values: the rest stays
        {"%i day", {"1", "2"}, "1 day"},                  // more values: the rest is not used
        {"no value", {"1"}, "no value"},                  // a translation that asks for none
        {"%@ and %@", {"%@", "b"}, "%@ and b"},           // a value is never read as a format
        {"100%% of %i", {"4"}, "100%% of 4"},             // "%%" is no place for a value
        {"%d and %s then %@", {"x"}, "%d and %s then x"}, // other formats are plain text
        {"ends with %", {"x"}, "ends with %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OXTFormattedString(QString::fromLatin1(c.format), c.values),
                  QString::fromLatin1(c.expected))
            << c.format;
}
