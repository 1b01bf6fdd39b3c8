/*
 * Checks how the user, system and nice percentages become the stacked shares, the busy percentage
 * and the idle percentage. The inputs go well past what a real reading gives, because the results
 * must stay ordered and within their ranges whatever comes in.
 */
#include "CPUShares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace oxt;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CPUShares, StackUserSystemNice) {
    // The shares are running sums as fractions of one: 20, then 20 + 10, then 20 + 10 + 5, each
    // over 100.
    const CPUStackedShares s = stackedCPUShares(20, 10, 5);
    EXPECT_FLOAT_EQ(s.user, 0.20f);
    EXPECT_FLOAT_EQ(s.userSystem, 0.30f);
    EXPECT_FLOAT_EQ(s.total, 0.35f);
    EXPECT_FLOAT_EQ(cpuBusyPercent(20, 10, 5), 35);
}

// Parts that add up past the whole (rounding, a damaged history row) never make the busy share
// pass 100 %, and idle never goes below 0 %.
TEST(CPUShares, IdleNeverBelowZero) {
    struct Case {
        double user, system, nice;
        double idle;
    };
    const Case cases[] = {
        {33.2, 33.2, 33.6, 0}, // rounded up: 34 + 34 + 34
        {60, 50, 0, 0},
        {150, 0, 0, 0},
        {0.4, 0.4, 0, 98},
        {0, 0, 0, 100},
        {kNaN, 10, kNaN, 90},
        {-20, 10, 0, 90},
        {std::numeric_limits<double>::infinity(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.user << ", " << c.system << ", " << c.nice);
        // Each part is rounded up before it is taken from 100, so 0.4 and 0.4 leave 98. NaN and
        // negative parts take nothing away.
        EXPECT_DOUBLE_EQ(cpuIdlePercent(c.user, c.system, c.nice), c.idle);
        const CPUStackedShares s = stackedCPUShares(c.user, c.system, c.nice);
        EXPECT_GE(s.user, 0);
        EXPECT_LE(s.user, s.userSystem);
        EXPECT_LE(s.userSystem, s.total);
        EXPECT_LE(s.total, 1);
        const float busy = cpuBusyPercent(c.user, c.system, c.nice);
        EXPECT_GE(busy, 0);
        EXPECT_LE(busy, 100);
    }
}

TEST(CPUShares, MissingPartsCountAsZero) {
    const CPUStackedShares s = stackedCPUShares(kNaN, kNaN, kNaN);
    EXPECT_EQ(s.total, 0);
    EXPECT_EQ(cpuBusyPercent(kNaN, 5, kNaN), 5);
}

} // namespace
