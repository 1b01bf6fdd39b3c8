#include "DisplayModeList.h"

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
