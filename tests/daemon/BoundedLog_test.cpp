// Lines any caller can cause are written at a bounded rate, the rest counted.

#include "BoundedLog.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;

TEST(BoundedLog, WritesAFewLinesOfAKindPerIntervalAndCountsTheRest) {
    test::CapturedLog log;
    ManualClock clock(1000);
    BoundedLog bounded(&clock);
    for (int i = 0; i < 100; ++i)
        bounded.log("refused setFanSet:", QStringLiteral("refused setFanSet: call %1").arg(i));
    bounded.log("setNetworkSet: ignored", "setNetworkSet: ignored: not a network set identifier");
    QString written = log.contents();
    EXPECT_EQ(written.count("refused setFanSet: call "), BoundedLog::kLinesPerInterval);
    EXPECT_TRUE(written.contains("refused setFanSet: call 4\n"));
    EXPECT_TRUE(
        written.contains("setNetworkSet: ignored: not a network set identifier")); // a kind of its own
    EXPECT_FALSE(written.contains("more in the last"));

    // The count comes when the interval is over, even with nothing new to write.
    clock.advance(BoundedLog::kInterval);
    written = log.contents();
    EXPECT_EQ(written.count("refused setFanSet: (95 more in the last 60 seconds)\n"), 1)
        << written.toStdString();
    EXPECT_EQ(written.count("more in the last"), 1);

    // A new interval starts with the next line.
    bounded.log("refused setFanSet:", "refused setFanSet: call 100");
    EXPECT_TRUE(log.contents().contains("refused setFanSet: call 100\n"));
    clock.advance(10 * BoundedLog::kInterval);
    EXPECT_EQ(log.contents().count("more in the last"), 1);
}
