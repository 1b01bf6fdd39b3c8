/*
 * Checks the layout of a log line, how arguments are put into it, and that calls from several
 * threads stay whole. The first test passes fixed times to DLogLine, so its results don't depend
 * on the clock. The others call DLog, read the text back through CapturedLog and use linePattern
 * to split the time stamp from the message, which is capture 1.
 */
#include "DLog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <thread>
#include <vector>

using namespace oxt;

namespace {

using test::CapturedLog;

const QRegularExpression linePattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}: (.*)$)");

} // namespace

TEST(DLog, LineShowsTheCalendarYearAndMilliseconds) {
    struct Case {
        QDate date;
        QTime time;
        const char* expected;
    } cases[] = {
        {{2024, 3, 5}, {7, 8, 9, 10}, "2024-03-05 07:08:09.010: hello\n"},
        // Week-based years differ from calendar years at both ends of these.
        {{2024, 12, 30}, {23, 59, 58, 7}, "2024-12-30 23:59:58.007: hello\n"},
        {{2021, 1, 1}, {0, 0, 0, 0}, "2021-01-01 00:00:00.000: hello\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DLogLine(QDateTime(c.date, c.time), "hello"), QString(c.expected));
}

TEST(DLog, FormatWithOneArgumentWritesExactlyOneUtf8Line) {
    CapturedLog log;
    DLog("loaded %1", QString::fromUtf8("Température"));
    const QString written = log.contents();
    // Must hold before chopped(1), which drops the last character whatever it is; a second newline
    // anywhere would then make two parts.
    ASSERT_TRUE(written.endsWith('\n'));
    const QStringList lines = written.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 1);
    const auto match = linePattern.match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(match.captured(1), QString::fromUtf8("loaded Température"));
}

TEST(DLog, ArgumentsGoInOnceAndTheirTextIsLeftAlone) {
    auto messageOf = [](auto&&... args) {
        CapturedLog log;
        DLog(args...);
        const auto match = linePattern.match(log.contents().chopped(1));
        return match.hasMatch() ? match.captured(1).toStdString() : std::string("<no line>");
    };
    // The first argument itself contains "%2". Chained QString::arg calls would fill that too and
    // give "copied 50/tmp off to /tmp".
    EXPECT_EQ(messageOf(QString("copied %1 to %2"), QString("50%2 off"), QString("/tmp")),
              std::string("copied 50%2 off to /tmp"));
    EXPECT_EQ(messageOf(QString("%2 after %1"), QString("%1"), 7), std::string("7 after %1"));
    EXPECT_EQ(messageOf(QString("%1 %2 %3"), 1.5, QString("%3"), 'c'), std::string("1.5 %3 c"));
    EXPECT_EQ(messageOf(QString("no arguments %1")), std::string("no arguments %1"));
}

TEST(DLog, CallsFromManyThreadsNeverInterleave) {
    CapturedLog log;
    constexpr int threadCount = 8, linesPerThread = 200;
    const QString padding(300, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < linesPerThread; ++i)
                DLog("thread %1 line %2 %3", t, i, padding);
        });
    // Joining first means all lines are written before the log is read, and padding outlives the
    // threads that hold a reference to it.
    for (auto& thread : threads)
        thread.join();

    const QStringList lines = log.contents().split('\n', Qt::SkipEmptyParts);
    // 8 threads with 200 lines each make 1600; a lost or merged line changes the count, while
    // mixed text fails the body pattern below.
    ASSERT_EQ(lines.size(), threadCount * linesPerThread);
    const QRegularExpression body(QStringLiteral(R"(^thread \d+ line \d+ x{300}$)"));
    for (const QString& line : lines) {
        const auto match = linePattern.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        ASSERT_TRUE(body.match(match.captured(1)).hasMatch()) << line.toStdString();
    }
}
