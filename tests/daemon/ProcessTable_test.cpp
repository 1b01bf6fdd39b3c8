// The /proc readers: the stat line, socket tables and descriptor links, read from a small
// /proc-shaped fixture tree.

#include "ProcStat.h"
#include "ProcessTable.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace oxt;

namespace {

quint32 ipv4(int a, int b, int c, int d) {
    // The casts come before the shifts because 192 << 24 does not fit in a signed int.
    return static_cast<quint32>(a) << 24 | static_cast<quint32>(b) << 16 | static_cast<quint32>(c) << 8 |
           static_cast<quint32>(d);
}

} // namespace

// A command name may itself hold spaces and parentheses, so only the last one ends it. Counted
// after it, the state is field 1, user and system ticks are 12 and 13, the start time 20 and the
// resident pages 22. In the second case one tick at 100 a second gives 10000 microseconds.
TEST(ProcStat, StatLineFieldsAreCountedFromTheLastParenthesis) {
    struct Case {
        const char* line;
        const char* name;
        qint64 cpuMicros;
        double residentBytes;
        quint64 startTime;
    } cases[] = {
        // utime 250 + stime 125 ticks at 100 a second; 2048 pages of 4096 bytes.
        {"4242 (Web Content (x)) S 1 4242 4242 0 -1 4194304 99 0 0 0 250 125 0 0 20 0 3 0 114683 3133440 "
         "2048 1\n",
         "Web Content (x)", 3750000, 2048.0 * 4096, 114683},
        {"9 (a) b) c) R 1 9 9 0 -1 0 0 0 0 0 1 0 0 0 20 0 1 0 5 100 1 1", "a) b) c", 10000, 4096, 5},
        {"12 () R 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 100 0 1", "", 0, 0, 5},
    };
    for (const auto& c : cases) {
        // Tick rate and page size are passed in, so the expected numbers do not depend on the
        // machine running the test.
        const auto info = parseProcStat(c.line, 100, 4096);
        ASSERT_TRUE(info) << c.line;
        EXPECT_EQ(info->shortName, QByteArray(c.name));
        EXPECT_EQ(info->cpuMicros, c.cpuMicros);
        EXPECT_EQ(info->residentBytes, c.residentBytes);
        EXPECT_EQ(info->startTime, c.startTime);
    }
}

// In order: empty, no name, unclosed name, pid not a number, too few fields, pid zero, negative
// CPU time, start time not a number.
TEST(ProcStat, MalformedStatLinesAreRejected) {
    for (const char* line : {"", "4242", "4242 (cut", "x (name) S 1 2 3", "4242 (name) S 1 4242",
                             "0 (zero) S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 100 1 1",
                             "5 (n) S 1 1 1 0 -1 0 0 0 0 0 -1 1 0 0 20 0 1 0 5 100 1 1",
                             "5 (n) S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 x 100 1 1"})
        EXPECT_FALSE(parseProcStat(line, 100, 4096)) << line;
}

TEST(ProcStat, DescriptorLinksAndExecutableNames) {
    EXPECT_EQ(socketInodeFromLink("socket:[1001]"), std::optional<quint64>(1001));
    EXPECT_FALSE(socketInodeFromLink("pipe:[1001]"));
    // Brackets without digits give no value rather than inode 0.
    EXPECT_FALSE(socketInodeFromLink("socket:[]"));
    EXPECT_FALSE(socketInodeFromLink("/dev/null"));

    // The kernel appends " (deleted)" to the link once the file is unlinked; the suffix is not
    // part of the name.
    EXPECT_EQ(executableNameFromPath("/opt/app/averyverylongname-helper (deleted)"),
              QStringLiteral("averyverylongname-helper"));
    EXPECT_EQ(executableNameFromPath("/usr/bin/top"), QStringLiteral("top"));
    EXPECT_EQ(executableNameFromPath("/usr/bin/"), QString());
    EXPECT_EQ(executableNameFromPath(""), QString());
}

TEST(LinuxProcessTable, ReadsProcessesFromAProcTree) {
    LinuxProcessTable table(test::fixturePath("daemon/proc"));

    auto pids = table.processIDs();
    ASSERT_TRUE(pids);
    std::sort(pids->begin(), pids->end());
    EXPECT_EQ(*pids, (std::vector<int>{1, 777, 4242})); // "net" and "self" are no processes

    const auto info = table.taskInfo(4242);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->shortName, QByteArray("Web Content (x)"));
    EXPECT_GT(info->cpuMicros, 0);
    EXPECT_FALSE(table.taskInfo(5)); // no such process
    EXPECT_EQ(table.executablePath(777), QByteArray("/opt/app/averyverylongname-helper (deleted)"));
    EXPECT_TRUE(table.executablePath(1).isEmpty());

    auto inodes = table.socketInodes(4242);
    ASSERT_TRUE(inodes);
    std::sort(inodes->begin(), inodes->end());
    EXPECT_EQ(*inodes, (std::vector<quint64>{1001, 1002, 1003}));
    // No value means the list could not be read, which differs from a process with an empty list.
    EXPECT_FALSE(table.socketInodes(1)); // no descriptor folder

    EXPECT_FALSE(LinuxProcessTable(test::fixturePath("daemon/absent")).processIDs());
}

TEST(LinuxProcessTable, InternetSocketsAreIPv4InHostOrder) {
    LinuxProcessTable table(test::fixturePath("daemon/proc"));
    auto sockets = table.internetSockets();
    // Sorting by inode ties the indexes below to 1001, 1002, 1003 and 1005.
    std::sort(sockets.begin(), sockets.end(), [](const auto& a, const auto& b) { return a.inode < b.inode; });
    // 1004 is a plain IPv6 socket; the malformed line is skipped.
    ASSERT_EQ(sockets.size(), 4u);

    EXPECT_EQ(sockets[0].inode, 1001u);
    EXPECT_EQ(sockets[0].localAddress, ipv4(192, 168, 1, 10));
    EXPECT_EQ(sockets[0].localPort, 51000);
    EXPECT_EQ(sockets[0].remoteAddress, ipv4(93, 184, 216, 34));
    EXPECT_EQ(sockets[0].remotePort, 443);

    EXPECT_EQ(sockets[1].inode, 1002u); // listening: all zero
    EXPECT_EQ(sockets[1].localAddress, 0u);
    EXPECT_EQ(sockets[1].localPort, 22);

    EXPECT_EQ(sockets[2].inode, 1003u); // IPv4-mapped on a dual-stack socket
    EXPECT_EQ(sockets[2].localAddress, ipv4(10, 0, 0, 5));
    EXPECT_EQ(sockets[2].localPort, 8080);
    EXPECT_EQ(sockets[2].remoteAddress, ipv4(10, 0, 0, 9));
    EXPECT_EQ(sockets[2].remotePort, 40000);

    EXPECT_EQ(sockets[3].inode, 1005u); // udp
    EXPECT_EQ(sockets[3].remoteAddress, ipv4(127, 0, 0, 1));
    EXPECT_EQ(sockets[3].remotePort, 53);
}
