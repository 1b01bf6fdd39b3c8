#include "DisplayModeList.h"
#include "PreferenceLists.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

TEST(DisplayModeList, EmptyEntriesAreSkippedAndOtherTextNamesNoItem) {
    struct Case {
        QString list;
        QList<int> codes;
    };
    for (const Case& c : {Case{"", {}}, Case{"100,1", {100, 1}}, Case{"0,,2", {0, 2}}, Case{",", {}},
                          Case{" 3 ,6", {3, 6}}, Case{"x,1,2.5", {kNoDisplayItem, 1, kNoDisplayItem}}}) {
        EXPECT_EQ(displayModeCodes(c.list), c.codes) << c.list.toStdString();
    }
}

// Lists read again give the same codes: the same text, another of the same length, more lists
// than are kept, and a string changed after it was read.
TEST(DisplayModeList, ListsReadAgainGiveTheirOwnCodes) {
    QString changing = "1,2";
    const QList<QString> lists{"1,2", "3,4", "1,2", "5", "6", "7", "8", "3,4", changing};
    const QList<QList<int>> codes{{1, 2}, {3, 4}, {1, 2}, {5}, {6}, {7}, {8}, {3, 4}, {1, 2}};
    for (int round = 0; round < 2; ++round)
        for (qsizetype i = 0; i < lists.size(); ++i)
            EXPECT_EQ(displayModeCodes(lists[i]), codes[i]) << lists[i].toStdString();
    changing[0] = QLatin1Char('9');
    EXPECT_EQ(displayModeCodes(changing), (QList<int>{9, 2}));
}

// A list far longer than any strip holds (5 million entries, 10 MB) gives the first entries a
// strip can hold, and the log says once that the others are ignored.
TEST(DisplayModeList, ListsPastWhatAStripHoldsAreCutWithOneLogLine) {
    test::CapturedLog log;
    const QString huge = QString("1,").repeated(5'000'000);
    const QList<int> expected(kMostStripItems, 1);
    EXPECT_EQ(displayModeCodes(huge), expected);
    EXPECT_EQ(displayModeCodes(huge), expected);
    EXPECT_EQ(displayModeCodes(",,," + QString("x,").repeated(40)),
              QList<int>(kMostStripItems, kNoDisplayItem));
    const QList<int> full(kMostStripItems, 2);
    EXPECT_EQ(displayModeCodes(QString("2,").repeated(kMostStripItems)), full) << "as many as it holds";
    EXPECT_EQ(
        log.contents().count("The preference list of menu-bar items holds more than 16 entries; the others "
                             "are ignored."),
        1)
        << log.contents().toStdString();

    // The other lists alike, each said once.
    EXPECT_EQ(boundedCommaList(QString("a,,b"), 5, "short"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(boundedCommaList(QString("a,,b"), 5, "short", true), (QStringList{"a", "b"}));
    EXPECT_EQ(boundedList(QVariant(QVariantList(100, 7)), kMostChosenItems, "cities").size(),
              kMostChosenItems);
    EXPECT_EQ(boundedList(QStringList(100, "k"), kMostChosenItems, "cities").size(), kMostChosenItems);
    EXPECT_EQ(log.contents().count("The preference list cities holds more than 64 entries"), 1);
}

TEST(DisplayModeList, StoredGraphWidthsStayWithinTheLiveHistory) {
    struct Case {
        qint64 stored;
        int width;
    };
    for (const Case& c : {Case{30, 30}, Case{0, 0}, Case{601, 601}, Case{602, 601}, Case{100000, 601},
                          Case{-5, 0}, Case{qint64(1) << 40, 601}}) {
        EXPECT_EQ(clampedMenubarGraphWidth(c.stored), c.width) << c.stored;
    }
}

} // namespace
