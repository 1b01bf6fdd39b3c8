/*
 * Checks the reading of processor ticks, boot time, load averages, uptime and task counts from the
 * kernel's proc files, and the sums that turn two tick readings into percentages. The parse
 * functions take text and are tried with fixtures and odd lines, while the read functions open
 * files below a root folder that is shared by the whole process. Tests that need another root set
 * it through a guard that puts the old one back, since the last test reads the real machine.
 * Processor lists and buffers are passed in by the caller and reused between calls.
 */
#include "ProcessorStats.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace oxt;
using oxt::test::fixturePath;
using oxt::test::readFixture;

namespace {

// Points the readers at another folder for the length of a scope. The old root is saved before the
// new one is set and comes back even when a failed ASSERT leaves the test early.
class ProcRoot {
public:
    explicit ProcRoot(const QString& folder) : _old(processorStatsRoot()) { setProcessorStatsRoot(folder); }
    ~ProcRoot() { setProcessorStatsRoot(_old); }

private:
    QString _old;
};

// The parameters follow the order of the columns in /proc/stat. guestNice is not set here and
// keeps its default.
ProcessorTicks ticks(quint64 user, quint64 nice, quint64 system, quint64 idle, quint64 iowait = 0,
                     quint64 irq = 0, quint64 softirq = 0, quint64 steal = 0, quint64 guest = 0) {
    ProcessorTicks t;
    t.id = 0;
    t.user = user;
    t.nice = nice;
    t.system = system;
    t.idle = idle;
    t.iowait = iowait;
    t.irq = irq;
    t.softirq = softirq;
    t.steal = steal;
    t.guest = guest;
    return t;
}

} // namespace

TEST(ProcessorStats, ParsesEveryProcessorOfThisMachinesText) {
    std::vector<ProcessorTicks> processors;
    ASSERT_TRUE(parseProcessorTicks(readFixture("proc/machine/first/stat"), processors));
    ASSERT_EQ(processors.size(), 15u);
    // With no processor offline, the ids run without gaps and equal the positions in the list; the
    // cases of the next test show that this does not hold in general.
    for (size_t i = 0; i < processors.size(); ++i)
        EXPECT_EQ(processors[i].id, int(i));
    // "cpu0 27503 0 5010 153459 28 0 339 810 0 0"
    EXPECT_EQ(processors[0].user, 27503u);
    EXPECT_EQ(processors[0].system, 5010u);
    EXPECT_EQ(processors[0].idle, 153459u);
    EXPECT_EQ(processors[0].iowait, 28u);
    EXPECT_EQ(processors[0].softirq, 339u);
    EXPECT_EQ(processors[0].steal, 810u);
    EXPECT_EQ(parseBootTime(readFixture("proc/machine/first/stat")), 1797836676);
}

TEST(ProcessorStats, ProcessorLinesInEveryForm) {
    // No separate result is listed: parsing must return true exactly when at least one id is
    // expected.
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<int> ids;
    };
    // A processor line needs four to ten numbers. A damaged line is skipped and reading goes on
    // with the next, but the first line of another kind ends the list. Ids run up to 16383, so
    // 16384 is dropped while the lines around it still count.
    const Case cases[] = {
        {"gaps where processors are offline",
         "cpu  1 2 3 4\ncpu0 1 0 1 2\ncpu3 0 2 2 2\ncpu7 0 0 0 0\n",
         {0, 3, 7}},
        {"kernels before 2.6.11 list four states", "cpu0 10 0 5 100\n", {0}},
        {"a line short of four states is damaged", "cpu0 10 0 5\ncpu1 1 2 3 4 5 6 7 8 9 10\n", {1}},
        {"a line with words in it is damaged", "cpu0 10 x 5 100\ncpu1 1 1 1 1\n", {1}},
        {"only the leading processor lines count", "cpu0 1 1 1 1\nintr 0\ncpu9 1 1 1 1\n", {0}},
        {"the machine's line alone names no processor", "cpu  1 2 3 4\n", {}},
        {"a processor listed twice keeps its first line",
         "cpu0 1 1 1 1\ncpu1 2 2 2 2\ncpu0 9 9 9 9\n",
         {0, 1}},
        {"an id past any processor is none", "cpu0 1 1 1 1\ncpu16384 1 1 1 1\ncpu2147483647 1 1 1 1\n", {0}},
        {"the largest id a kernel could give", "cpu16383 1 1 1 1\n", {16383}},
        {"no text", "", {}},
        {"blanks of either kind part the numbers", "cpu0\t1\t1 \t1  1\n", {0}},
        {"the last line needs no newline", "cpu0 1 1 1 1\ncpu1 2 2 2 2", {0, 1}},
        {"more states than a kernel gives are damaged", "cpu0 1 2 3 4 5 6 7 8 9 10 11\ncpu1 1 1 1 1\n", {1}},
        {"a line that is only its name", "cpu0\ncpu1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with a leftover entry, so a parser that adds to it without clearing it
        // first fails each case, including those that expect nothing.
        std::vector<ProcessorTicks> processors{ProcessorTicks{}};
        EXPECT_EQ(parseProcessorTicks(c.text, processors), !c.ids.empty());
        std::vector<int> ids;
        for (const auto& p : processors)
            ids.push_back(p.id);
        EXPECT_EQ(ids, c.ids);
    }
    // Counters beyond 64 bits saturate instead of wrapping to small numbers; the longest that
    // fit are read exactly, also at the text's very end.
    constexpr quint64 most = std::numeric_limits<quint64>::max();
    // The largest 64-bit number ends in 615, so 616 is the first to saturate and 614 must come out
    // exactly. Nineteen nines still fit. Leading zeros do not use up digits: the long row of zeros
    // before 12 reads as 12.
    const struct {
        QByteArray text;
        quint64 user;
    } counters[] = {
        {"cpu0 99999999999999999999999 0 0 1\n", most},
        {"cpu0 18446744073709551616 0 0 1\n", most},
        {"cpu0 18446744073709551615 0 0 1\n", most},
        {"cpu0 18446744073709551614 0 0 1\n", most - 1},
        {"cpu0 9999999999999999999 0 0 1\n", 9999999999999999999ULL},
        {"cpu0 00000000000000000000012 0 0 1\n", 12},
        {"cpu0 1 0 0 18446744073709551615", 1},
    };
    for (const auto& c : counters) {
        SCOPED_TRACE(c.text.constData());
        std::vector<ProcessorTicks> processors;
        ASSERT_TRUE(parseProcessorTicks(c.text, processors));
        EXPECT_EQ(processors[0].user, c.user);
        // The field after a saturated number must still be read from its own place.
        EXPECT_EQ(processors[0].nice, 0u);
    }
    std::vector<ProcessorTicks> processors;
    ASSERT_TRUE(parseProcessorTicks("cpu0 1 0 0 18446744073709551615", processors));
    EXPECT_EQ(processors[0].idle, most);
}

// A line with more text after it is read eight characters at a time, the text's last line one
// by one: numbers of every length, in every field, read the same both ways.
TEST(ProcessorStats, NumbersOfEveryLengthInsideTheTextAndAtItsEnd) {
    constexpr quint64 most = std::numeric_limits<quint64>::max();
    const QByteArray after = "\nintr 1 2 3 4 5 6 7 8 9 10 11 12\n";
    // Lengths up to 24 cover one, two and three whole groups of eight characters and the odd
    // lengths between them, and go past the 20 digits of the largest 64-bit number.
    for (int length = 1; length <= 24; ++length) {
        QByteArray number;
        quint64 value = 0;
        for (int k = 0; k < length; ++k) {
            // Steps of 7 modulo 10 make neighbouring digits differ, so swapped or lost digits
            // change the value: length 3 gives "307". Some lengths, such as 10 and 20, start with
            // a zero.
            const int digit = (k * 7 + length) % 10;
            number += char('0' + digit);
            // Works out the expected value digit by digit, testing for overflow before it
            // multiplies. Once the value is at the maximum it stays there. With this pattern the
            // numbers fit up to length 20, whose first digit is 0, and saturate from 21 on.
            value = value > (most - quint64(digit)) / 10 ? most : value * 10 + quint64(digit);
        }
        for (int field = 0; field < 10; ++field) {
            // The other nine fields hold 3, so a number that spills into its neighbour, or a field
            // that is skipped, shows up.
            QByteArrayList fields(10, "3");
            fields[field] = number;
            // The kernel's one blank, and blanks of either kind in a number's place.
            const QByteArray line = "cpu12 " + fields.join(field % 2 ? " " : " \t ");
            for (const QByteArray& text : {line + after, line}) {
                SCOPED_TRACE((text + " " + QByteArray::number(field)).constData());
                std::vector<ProcessorTicks> processors;
                ASSERT_TRUE(parseProcessorTicks(text, processors));
                ASSERT_EQ(processors.size(), 1u);
                const ProcessorTicks& t = processors[0];
                // Listed in the order of the columns in the text, so that index k means the same
                // field here as in the line built above.
                const quint64 read[] = {t.user, t.nice,    t.system, t.idle,  t.iowait,
                                        t.irq,  t.softirq, t.steal,  t.guest, t.guestNice};
                EXPECT_EQ(t.id, 12);
                for (int k = 0; k < 10; ++k)
                    EXPECT_EQ(read[k], k == field ? value : 3u) << k;
            }
        }
    }
}

TEST(ProcessorStats, BootTimeLoadAverageAndUptimeTexts) {
    EXPECT_EQ(parseBootTime("cpu0 1 1 1 1\nbtime 1700003412\nprocesses 5\n"), 1700003412);
    EXPECT_EQ(parseBootTime("cpu0 1 1 1 1\nprocesses 5\n"), std::nullopt);
    // A boot time of 0 counts as no boot time, like a missing or unreadable one.
    EXPECT_EQ(parseBootTime("btime 0\n"), std::nullopt);
    EXPECT_EQ(parseBootTime("btime soon\n"), std::nullopt);

    const auto load = parseLoadAverage(readFixture("proc/machine/first/loadavg"));
    ASSERT_TRUE(load);
    EXPECT_DOUBLE_EQ(load->one, 5.68);
    EXPECT_DOUBLE_EQ(load->five, 7.67);
    EXPECT_DOUBLE_EQ(load->fifteen, 4.48);
    // These two come from the fourth part of the text, which the kernel writes as runnable/total.
    EXPECT_EQ(load->runnable, 10);
    EXPECT_EQ(load->threads, 270);
    // The three averages are enough; without the fourth part the thread count is 0. Two averages,
    // or a number with two points, give no result at all.
    const auto shortText = parseLoadAverage("0.00 0.01 0.05\n");
    ASSERT_TRUE(shortText);
    EXPECT_DOUBLE_EQ(shortText->five, 0.01);
    EXPECT_EQ(shortText->threads, 0);
    EXPECT_FALSE(parseLoadAverage("0.00 0.01\n"));
    EXPECT_FALSE(parseLoadAverage("1.2.3 0.01 0.05\n"));

    // The first number is the uptime; the second is ignored.
    EXPECT_EQ(parseUptime("103544.71 98123.44\n"), 103544.71);
    EXPECT_FALSE(parseUptime(""));
}

// The one place that says how the kernel's states make the four shown.
TEST(ProcessorStats, LoadMapsTheKernelsStatesOntoFour) {
    // 100 ticks: user 30, nice 5, system 10 + irq 2 + softirq 3, idle 35 + iowait 10 + steal 5;
    // 7 ticks of guest time inside user are not counted twice.
    const ProcessorLoad load = processorLoad(ticks(100, 100, 100, 100, 100, 100, 100, 100, 100),
                                             ticks(130, 105, 110, 135, 110, 102, 103, 105, 107));
    EXPECT_FLOAT_EQ(load.user, 30);
    EXPECT_FLOAT_EQ(load.nice, 5);
    // 10 + 2 + 3 ticks of system, irq and softirq make 15, and 35 + 10 + 5 of idle, iowait and
    // steal make 50 below.
    EXPECT_FLOAT_EQ(load.system, 15);
    EXPECT_FLOAT_EQ(load.idle, 50);

    // Nothing counted between the readings: an idle processor, not a division by zero.
    const ProcessorLoad still = processorLoad(ticks(5, 5, 5, 5), ticks(5, 5, 5, 5));
    EXPECT_FLOAT_EQ(still.user + still.system + still.nice, 0);
    EXPECT_FLOAT_EQ(still.idle, 100);

    // iowait steps back on tickless kernels; that is no step, not 2^64 ticks of idle.
    const ProcessorLoad back = processorLoad(ticks(0, 0, 0, 0, 50), ticks(50, 0, 0, 50, 49));
    // The iowait step from 50 to 49 counts as 0, which leaves 50 user and 50 idle ticks out of
    // 100.
    EXPECT_FLOAT_EQ(back.user, 50);
    EXPECT_FLOAT_EQ(back.idle, 50);

    // 1 to 8 add up to 36. The 100 guest ticks stay out because the kernel already counts them in
    // user.
    EXPECT_EQ(totalTicks(ticks(1, 2, 3, 4, 5, 6, 7, 8, 100)), 36u);

    // Sums of counters near the largest number saturate instead of wrapping to small ones.
    constexpr quint64 most = std::numeric_limits<quint64>::max();
    EXPECT_EQ(totalTicks(ticks(most, most, 5, 5)), most);
    // Three steps of the largest number should give about a third each. Dividing each by a total
    // that had saturated would give 100 % three times, so the shares must still add up to 100.
    const ProcessorLoad huge = processorLoad(ticks(0, 0, 0, 0), ticks(most, 0, most, most));
    EXPECT_NEAR(huge.user + huge.system + huge.idle, 100, 0.01);
    EXPECT_GT(huge.user, 30);
    EXPECT_GT(huge.idle, 30);
}

TEST(ProcessorStats, ReadsBelowTheRoot) {
    // The guard remembers the root from before this test, so the change of root further down is
    // undone as well.
    ProcRoot root(fixturePath("proc/one-processor/first"));
    QByteArray buffer;
    std::vector<ProcessorTicks> processors;
    ASSERT_TRUE(readProcessorTicks(processors, buffer));
    ASSERT_EQ(processors.size(), 1u);
    EXPECT_EQ(processors[0].user, 812345u);
    EXPECT_EQ(readBootTime(), 1700003412);
    EXPECT_EQ(readUptime(), 103544.71);
    const auto load = readLoadAverage(buffer);
    ASSERT_TRUE(load);
    EXPECT_DOUBLE_EQ(load->one, 1.0);
    // No numbered folders in a fixture: no tasks, and the threads of the load-average text.
    const auto counts = readTaskCounts();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->tasks, 0);
    EXPECT_EQ(counts->threads, 123);

    setProcessorStatsRoot(fixturePath("proc/missing"));
    // The list still holds the processor read earlier. A failed read has to empty it, so that old
    // ticks are not taken for new ones.
    EXPECT_FALSE(readProcessorTicks(processors, buffer));
    EXPECT_TRUE(processors.empty());
    EXPECT_FALSE(readLoadAverage(buffer));
    EXPECT_FALSE(readBootTime());
    EXPECT_FALSE(readTaskCounts());
}

TEST(ProcessorStats, AFileLargerThanTheBufferIsReadWhole) {
    oxt::test::ScopedHome home;
    // The text is 100036 bytes long and its boot time comes last, so a read that stops after one
    // buffer would lose it.
    QByteArray text = "cpu0 1 2 3 4\n";
    text += "intr " + QByteArray(100000, '0') + "\n";
    text += "btime 1700000000\n";
    home.writeFile(QStringLiteral("~/proc/stat"), text);
    // Declared after the temporary home, the guard is destroyed first, so the root has left that
    // folder before the home goes.
    ProcRoot root(home.home() + QStringLiteral("/proc"));
    QByteArray buffer;
    ASSERT_TRUE(readProcFile("stat", buffer));
    EXPECT_EQ(buffer, text);
    EXPECT_EQ(parseBootTime(buffer), 1700000000);
}

// Sets no root of its own and reads the running system, so it relies on the earlier tests having
// put the root back.
TEST(ProcessorStats, ThisMachine) {
    QByteArray buffer;
    std::vector<ProcessorTicks> processors;
    ASSERT_TRUE(readProcessorTicks(processors, buffer));
    EXPECT_FALSE(processors.empty());
    const auto boot = readBootTime();
    ASSERT_TRUE(boot);
    const auto uptime = readUptime();
    ASSERT_TRUE(uptime);
    // Boot time plus uptime is the present moment. The five seconds allow for a boot time in whole
    // seconds and for the time that passes between the readings.
    EXPECT_NEAR(double(*boot) + *uptime, double(QDateTime::currentSecsSinceEpoch()), 5.0);
    ASSERT_TRUE(readLoadAverage(buffer));
    const auto counts = readTaskCounts();
    ASSERT_TRUE(counts);
    EXPECT_GT(counts->tasks, 0);
    // A task has at least one thread, so the threads cannot be fewer than the tasks.
    EXPECT_GE(counts->threads, counts->tasks);
}
