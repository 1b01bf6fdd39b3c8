/*
 * Checks the texts that disk figures become in the bar, the menu and the graph's scale, and the
 * verdict drawn from a drive's SMART data. The formatters take plain numbers, and the input's unit
 * differs: space is given in megabytes, activity and bandwidth in bytes per second. On the SMART
 * side, smartIssueCount counts failing attributes, smartStateOf combines that count with the
 * drive's own status, and smartStateText and smartStateImage turn the resulting state into what is
 * shown.
 */
#include "DiskTexts.h"

#include "OXTPreferences.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace oxt;

namespace {

TEST(DiskTexts, SizesInTheBar) {
    // The input is in megabytes, and the next unit starts only above 1024 of the smaller one, so
    // exactly 1 still reads as 1024KB. 250000 / 1024 gives 244.1GB.
    EXPECT_EQ(diskBarSpaceText(1), "1024KB");
    EXPECT_EQ(diskBarSpaceText(500), "500.0MB");
    EXPECT_EQ(diskBarSpaceText(250000), "244.1GB");
    EXPECT_EQ(diskBarSpaceText(3 * 1048576.0), "3.0TB");
    EXPECT_EQ(diskBarSpaceText(0), "0KB");
    // Nothing that is not a size reads as one.
    EXPECT_EQ(diskBarSpaceText(-5), "0KB");
    EXPECT_EQ(diskBarSpaceText(std::numeric_limits<double>::quiet_NaN()), "0KB");
}

TEST(DiskTexts, SizesAndRatesInTheMenu) {
    EXPECT_EQ(diskMenuSpaceText(0.5), "512 KB");
    EXPECT_EQ(diskMenuSpaceText(1), "1024 KB");
    EXPECT_EQ(diskMenuSpaceText(1536), "1.50 GB");
    EXPECT_EQ(diskMenuSpaceText(2.5 * 1048576), "2.50 TB");
    EXPECT_EQ(diskMenuActivityText(2048), "2 KB/s");
    EXPECT_EQ(diskMenuActivityText(1.5 * 1048576), "1.5 MB/s");
    // Infinity is treated like NaN: it reads as zero instead of reaching the number formatting.
    EXPECT_EQ(diskMenuActivityText(std::numeric_limits<double>::infinity()), "0 KB/s");
    // Operations as "#,##0": whole, halves to even, thousands grouped, no unit.
    EXPECT_EQ(diskOperationsText(0), "0");
    EXPECT_EQ(diskOperationsText(2.5), "2");
    EXPECT_EQ(diskOperationsText(3.5), "4");
    EXPECT_EQ(diskOperationsText(0.6), "1");
    EXPECT_EQ(diskOperationsText(1234567), "1,234,567");
    EXPECT_EQ(diskOperationsText(std::numeric_limits<double>::quiet_NaN()), "0");
}

TEST(DiskTexts, ScaleLabelsOfTheActivityGraph) {
    EXPECT_EQ(diskBandwidthText(0), "-");
    // The dash stands for exactly zero. A rate of 300 is 0.29KB and rounds to 0KB/s, which still
    // tells it from no traffic.
    EXPECT_EQ(diskBandwidthText(300), "0KB/s");
    EXPECT_EQ(diskBandwidthText(1024), "1KB/s");
    EXPECT_EQ(diskBandwidthText(1048576), "1024KB/s");
    // 1049600 is 1025 KB, just past the limit, while the 1024 KB in the line before stays in
    // kilobytes.
    EXPECT_EQ(diskBandwidthText(1049600), "1.0MB/s");
    EXPECT_EQ(diskBandwidthText(2147483648.0), "2.00GB/s");
}

// The numbers are passed as strings, which is why a threshold such as "x" can occur and has to be
// handled.
QVariantMap attribute(const char* threshold, const char* current, const char* worst) {
    return {{"th", threshold}, {"c", current}, {"w", worst}};
}

TEST(DiskTexts, AnAttributeFailsAtOrBelowAThresholdAboveZero) {
    struct Case {
        const char *th, *c, *w;
        int issues;
    } cases[] = {
        {"10", "100", "5", 1},  // the worst value fell below the threshold
        {"10", "9", "100", 1},  // the current one did
        {"10", "10", "100", 1}, // at the threshold counts, as ATA defines failure
        {"10", "100", "10", 1}, // the worst value at it too
        {"10", "11", "11", 0},  // above it
        {"0", "0", "0", 0},     // no threshold: the attribute never fails
        {"x", "0", "0", 0},     // not a number: no threshold
    };
    for (const Case& c : cases)
        EXPECT_EQ(smartIssueCount({attribute(c.th, c.c, c.w)}), c.issues) << c.th << " " << c.c << " " << c.w;
}

TEST(DiskTexts, VerdictsOfADrive) {
    EXPECT_EQ(smartStateOf(std::nullopt).verdict, SmartVerdict::Unknown);
    EXPECT_EQ(smartStateOf(QVariantMap{{"status", "1"}, {"attributes", QVariantList{}}}).verdict,
              SmartVerdict::Failed);
    // The first attribute is below its threshold of 10, the second sits exactly at 36, and the
    // third is well above 20, so two count. The drive's own status of 0 does not outweigh them.
    const SmartState issues = smartStateOf(
        QVariantMap{{"status", "0"},
                    {"attributes", QVariantList{attribute("10", "5", "5"), attribute("36", "36", "99"),
                                                attribute("20", "100", "100")}}});
    EXPECT_EQ(issues.verdict, SmartVerdict::Issues);
    EXPECT_EQ(issues.issues, 2);
    // The status may also be a number instead of a string; both forms of 0 are read alike.
    EXPECT_EQ(smartStateOf(QVariantMap{{"status", 0}, {"attributes", QVariantList{}}}).verdict,
              SmartVerdict::Passed);
    // A row without the drive's verdict (its status call failed) never passes.
    EXPECT_EQ(smartStateOf(QVariantMap{{"key", "sda"}, {"attributes", QVariantList{}}}).verdict,
              SmartVerdict::Unknown);
    // A missing status blocks only the pass: an attribute that fails still gives Issues, not
    // Unknown.
    EXPECT_EQ(smartStateOf(QVariantMap{{"attributes", QVariantList{attribute("10", "5", "5")}}}).verdict,
              SmartVerdict::Issues);

    EXPECT_EQ(smartStateText({SmartVerdict::Issues, 2}), "2 issues");
    // A default-constructed state is Unknown, so a state nobody has filled in never reads as
    // passed.
    EXPECT_EQ(smartStateText({}), "Unknown");
    EXPECT_EQ(smartStateImage({SmartVerdict::Failed, 0}), "stats-label-red.tiff");
    EXPECT_EQ(smartStateImage({SmartVerdict::Passed, 0}), "stats-label-green.tiff");
}

} // namespace
