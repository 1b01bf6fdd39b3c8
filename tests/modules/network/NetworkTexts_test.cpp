// The network menus' texts: menu-bar rates, the dropdown's rates and totals, the graphs' peak
// labels, the process rows and the connected time.

#include "NetworkTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace oxt;

TEST(NetworkTexts, MenubarRates) {
    struct Case {
        double rate;
        int format, level;
        const char* text;
    };
    // Formats 0 and 1 count bytes, 2 and 3 count bits; 1 and 3 start at kilo, and the unknown
    // format 7 reads like 1. Level sets the decimals of kilo values (1536 gives 2, 1.5 or 1.50),
    // while mega keeps two at level 0 as well. A unit is left only above 1024: 1024 stays
    // 1024.0B/s and 1025 becomes 1.0KB/s. Giga is the last unit, and negative or NaN rates count
    // as zero.
    const Case cases[] = {
        {512, 1, 1, "0.5KB/s"},         {512, 0, 1, "512.0B/s"},       {512, 2, 1, "4.0Kb/s"},
        {512, 3, 1, "4.0Kb/s"},         {100, 2, 1, "800.0b/s"},       {1024, 0, 1, "1024.0B/s"},
        {1025, 0, 1, "1.0KB/s"},        {2000000, 1, 1, "1.91MB/s"},   {2000000, 1, 0, "1.91MB/s"},
        {1536, 1, 0, "2KB/s"},          {1536, 1, 2, "1.50KB/s"},      {5e9, 1, 1, "4.66GB/s"},
        {5e15, 1, 1, "4656612.87GB/s"}, {1536, 7, 1, "1.5KB/s"},       {0, 1, 1, "0.0KB/s"},
        {-5, 1, 1, "0.0KB/s"},          {std::nan(""), 0, 1, "0.0B/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(networkMenubarRate(c.rate, c.format, c.level), c.text) << c.rate << " " << c.format;
}

TEST(NetworkTexts, DropdownRatesTotalsAndProcesses) {
    EXPECT_EQ(networkMenuRate(1536, 1, 1), "1.5 KB/s");
    EXPECT_EQ(networkMenuRate(0, 1, 1), "0.0 KB/s");
    EXPECT_EQ(networkMenuRate(2000000, 2, 1), "15.26 Mb/s");
    EXPECT_EQ(networkMenuRate(3e12, 1, 1), "2.73 TB/s"); // the menu goes on to tera
    EXPECT_EQ(networkMenuTotal(3 * 1048576.0, 1, 1), "3.00 MB");
    EXPECT_EQ(networkMenuTotal(512, 3, 0), "4 Kb");
    EXPECT_EQ(networkProcessRate(0, 1, 1), "-");
    EXPECT_EQ(networkProcessRate(1536, 1, 1), "1.5 KB/s");
}

// Kilo labels are whole numbers: 100000 * 8 / 1024 is 781.25 and shows as 781. Mega labels keep
// two decimals, so 1024 bytes without kilo round to 0.00.
TEST(NetworkTexts, GraphLabels) {
    EXPECT_EQ(networkGraphLabel(1024, 1, true), "1KB/s");
    EXPECT_EQ(networkGraphLabel(100000, 2, true), "781Kb/s");
    // Without kilo even a small peak reads in mega.
    EXPECT_EQ(networkGraphLabel(1024, 1, false), "0.00MB/s");
    EXPECT_EQ(networkGraphLabel(2000000, 1, false), "1.91MB/s");
}

// The arguments are the start and the present time in seconds. Hours appear only when needed and
// don't roll over into days. A start equal to now is a valid 00:00, while zero, negative, NaN or a
// start after now (2000 against 1500) gives no value.
TEST(NetworkTexts, ConnectedTimeAndTheTimesThatShowNone) {
    EXPECT_EQ(networkConnectedTime(1000, 1090).value_or("none"), "01:30");
    EXPECT_EQ(networkConnectedTime(1000, 1000 + 3725).value_or("none"), "1:02:05");
    EXPECT_EQ(networkConnectedTime(1000, 1000).value_or("none"), "00:00");
    EXPECT_EQ(networkConnectedTime(1000, 1000 + 100 * 3600).value_or("none"), "100:00:00");
    for (double unknown : {0.0, -5.0, 2000.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(networkConnectedTime(unknown, 1500).has_value()) << unknown;
}
