/*
 * Checks the string table parser at three levels: text already decoded, raw bytes whose encoding
 * must be told from their content, and files found by path. Each level returns an optional, so an
 * empty table is a success and a missing value is the failure. The text form is covered by rows of
 * input, run through loops that print the input that failed.
 */
#include "StringTable.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

using namespace oxt;

TEST(StringTable, OldTextForm) {
    struct Case {
        const char* text;
        StringTable expected;
    } cases[] = {
        {"", {}},
        {"/* only a comment */\n// and another\n", {}},
        {R"("a" = "b"; "c"="d";)", {{"a", "b"}, {"c", "d"}}},
        {R"(/* "x" = "y"; */ "a" /* here */ = // there
            "b";)",
         {{"a", "b"}}},
        {R"("q\"uote" = "back\\slash\n\ttab\r";)", {{"q\"uote", "back\\slash\n\ttab\r"}}},
        {R"("u" = "caf\U00e9 \u00E9\101\7";)", {{"u", QString::fromUtf8("café éA\a")}}},
        {R"("other" = "\' \% \z";)", {{"other", "' % z"}}},
        {"word = other_Word.1-2:3/4$+;", {{"word", "other_Word.1-2:3/4$+"}}},
        {R"("lone";)", {{"lone", "lone"}}},
        {R"("a" = "b"; "a" = "c";)", {{"a", "c"}}},
        {R"("no" = "semicolon")", {{"no", "semicolon"}}},
        {R"({ "braced" = "yes"; })", {{"braced", "yes"}}},
        {"\"multi\nline\" = \"x\";", {{"multi\nline", "x"}}},
        {R"("empty" = "";)", {{"empty", ""}}},
    };
    for (const auto& c : cases) {
        const auto table = parseOldStyleStringTable(QString::fromUtf8(c.text));
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(table.has_value()) << c.text;
        EXPECT_EQ(*table, c.expected) << c.text;
    }
}

TEST(StringTable, OldTextFormErrorsGiveNoTable) {
    // One bad spot costs the whole table: the sound pair before a stray closing brace is not
    // returned on its own.
    const char* cases[] = {
        R"("open = "x";)",
        R"("a" = "b)",
        R"("a" = ;)",
        R"("a" "b";)",
        R"("a" = "b" "c";)",
        "/* open comment",
        R"("a" = "b"; })",
        R"({ "a" = "b";)",
        R"({ "a" = "b"; } x)",
        R"("a" = ("b");)",
        R"("a" = { "b" = "c"; };)",
        "= \"b\";",
    };
    for (const char* text : cases)
        EXPECT_FALSE(parseOldStyleStringTable(QString::fromUtf8(text)).has_value()) << text;
}

TEST(StringTable, EncodingsAndPropertyLists) {
    const QString text = QString::fromUtf8("\"Größe\" = \"Taille\";\n");
    const StringTable expected{{QString::fromUtf8("Größe"), "Taille"}};
    // The encoder writes no byte order mark unless asked, so the UTF-16 rows below put one in
    // front themselves.
    QByteArray utf16le = QStringEncoder(QStringEncoder::Utf16LE)(text);
    QByteArray utf16be = QStringEncoder(QStringEncoder::Utf16BE)(text);
    const QByteArray inputs[] = {
        text.toUtf8(),
        "\xEF\xBB\xBF" + text.toUtf8(),
        QByteArray("\xFF\xFE", 2) + utf16le,
        QByteArray("\xFE\xFF", 2) + utf16be,
    };
    for (const QByteArray& data : inputs)
        EXPECT_EQ(parseStringTable(data), expected) << data.toHex().toStdString();

    EXPECT_EQ(readStringTable(test::fixturePath("l10n/Resources/de.lproj/cpu.strings")),
              (StringTable{{"CPU", "Prozessor"}, {"Hour", "Stunde"}}));
    EXPECT_EQ(readStringTable(test::fixturePath("l10n/Resources/en.lproj/general.strings")),
              (StringTable{{"Hour", "Hour"}, {"24 Hours", "24 Hours"}}));
    EXPECT_FALSE(readStringTable(test::fixturePath("l10n/Resources/en.lproj/list.strings")).has_value());
    EXPECT_FALSE(readStringTable(test::fixturePath("l10n/Resources/missing.strings")).has_value());
    EXPECT_FALSE(parseStringTable("<plist><dict><key>a</key>").has_value());
}
