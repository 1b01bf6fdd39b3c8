#include "MemoryFigures.h"
#include "MemoryStats.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace oxt;

namespace {

constexpr double GB = 1024.0 * 1024.0; // in kilobytes

TEST(MemoryFigures, SharesOfTheTotalWithAndWithoutInactive) {
    const MemoryFractions f = memoryFractions(2 * GB, 4 * GB, 2 * GB, 16 * GB);
    EXPECT_FLOAT_EQ(f.wired, 0.125f);
    EXPECT_FLOAT_EQ(f.active, 0.25f);
    EXPECT_FLOAT_EQ(f.inactive, 0.125f);
    EXPECT_FLOAT_EQ(f.used(false), 0.5f);
    EXPECT_FLOAT_EQ(f.used(true), 0.375f);
}

TEST(MemoryFigures, ProgramMemoryReadsUsedAndPageCacheFreeWhenInactiveCountsAsFree) {
    // The machine's own figures, as the menu bar shows them in both "MemoryIncludeInactive"
    // settings (true: inactive memory counts as free).
    const auto used = [](const char* machine, bool includeInactive) {
        const auto s =
            memoryStatistics(oxt::test::readFixture(QString("memory/%1/proc/meminfo").arg(machine)),
                             oxt::test::readFixture(QString("memory/%1/proc/vmstat").arg(machine)), 4096);
        EXPECT_TRUE(s) << machine;
        if (!s)
            return -1.0f;
        EXPECT_EQ(s->wired + s->active + s->inactive + s->free, s->total) << machine;
        return memoryFractions(double(s->wired), double(s->active), double(s->inactive), double(s->total))
            .used(includeInactive);
    };
    // 13 of 16 GiB are program memory, 9.5 GiB of it not used lately: used either way.
    EXPECT_GT(used("anonymous", true), 0.85f);
    EXPECT_GT(used("anonymous", false), 0.85f);
    // 11.75 GiB of page cache not used lately: free once inactive memory counts as free.
    EXPECT_LT(used("pagecache", true), 0.25f);
    EXPECT_GT(used("pagecache", false), 0.9f);
}

TEST(MemoryFigures, WithoutATotalEveryShareIsZero) {
    for (const MemoryFractions& f : {memoryFractions(0, 0, 0, 0), memoryFractions(4 * GB, 1, 1, 0)}) {
        EXPECT_EQ(f.wired, 0);
        EXPECT_EQ(f.active, 0);
        EXPECT_EQ(f.inactive, 0);
    }
}

TEST(MemoryFigures, PercentageOfMemoryInUse) {
    EXPECT_EQ(memoryPercentageText(2 * GB, 4 * GB, 2 * GB, 16 * GB, false), "50%");
    // 37.5 %: the printed figure rounds to even.
    EXPECT_EQ(memoryPercentageText(2 * GB, 4 * GB, 2 * GB, 16 * GB, true), "38%");
    EXPECT_EQ(memoryPercentageText(0, 0, 0, 0, false), "0%");
    EXPECT_EQ(memoryPercentageText(1 * GB, 0, 0, 0, false), "0%");
}

TEST(MemoryFigures, UsedAndFreeSizes) {
    struct Case {
        double wired, active, inactive, total;
        bool includeInactive;
        double used, free;
    };
    for (const Case& c : {
             Case{2 * GB, 4 * GB, 2 * GB, 16 * GB, false, 8 * GB, 8 * GB},
             Case{2 * GB, 4 * GB, 2 * GB, 16 * GB, true, 6 * GB, 10 * GB},
             // Each sum is truncated to whole kilobytes as it grows.
             Case{1.7, 1.7, 0.9, 10.5, false, 2, 8},
             // More in use than the total shows no free memory, not a negative size.
             Case{6 * GB, 3 * GB, 0, 8 * GB, false, 9 * GB, 0},
             Case{0, 0, 0, 0, false, 0, 0},
         }) {
        const MemoryUsedFree sizes =
            memoryUsedFree(c.wired, c.active, c.inactive, c.total, c.includeInactive);
        EXPECT_DOUBLE_EQ(sizes.used, c.used) << c.wired << " " << c.total;
        EXPECT_DOUBLE_EQ(sizes.free, c.free) << c.wired << " " << c.total;
    }
}

TEST(MemoryFigures, CompactSizeTexts) {
    struct Case {
        double kilobytes;
        const char* text;
    };
    for (const Case& c : {
             Case{0, "0KB"},
             Case{999, "999KB"},
             Case{1000, "1MB"},
             Case{1048575, "1024MB"},
             Case{1048576, "1.00GB"},
             Case{8 * GB, "8.00GB"},
             Case{1000 * GB, "1000.00GB"},
             // Past 1000 GB the text goes on in terabytes, however large.
             Case{1536 * GB, "1.50TB"},
             Case{1001 * GB, "0.98TB"},
             Case{2000.0 * 1024 * GB, "2000.00TB"},
             // Nothing to show is 0KB; the largest size is the largest count of kilobytes.
             Case{-1, "0KB"},
             Case{std::nan(""), "0KB"},
             Case{1e30, "17179869184.00TB"},
         }) {
        EXPECT_EQ(compactSizeText(c.kilobytes).toStdString(), c.text) << c.kilobytes;
    }
}

} // namespace
