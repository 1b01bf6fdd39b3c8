/*
 * Checks how the two kernel texts meminfo and vmstat become one memory reading. The parsers turn a
 * text into a map of names to numbers, and memoryStatistics sorts these into wired, active,
 * inactive and free memory with paging and swap figures, or gives nothing when they cannot be a
 * reading. It takes the raw texts as well, and both ways are held to the same result. MemoryStats
 * reads the files below a root folder, so fixtures and temporary homes can take the place of the
 * real /proc. One such object carries state from read to read, so the order of steps matters in
 * some tests.
 */
#include "MemoryStats.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace oxt;
using oxt::test::fixturePath;
using oxt::test::readFixture;

namespace {

// Goes through the raw texts, without MemoryStats, so it also gives the expected value for a read
// from the same fixture folder. The page size bears on the paging counters only.
std::optional<MemoryStatistics> fromFixture(const QString& name, qint64 pageSize = 4096) {
    return memoryStatistics(readFixture("memory/" + name + "/proc/meminfo"),
                            readFixture("memory/" + name + "/proc/vmstat"), pageSize);
}

// The four classes are meant to share out the whole memory with nothing counted twice, so for a
// consistent text this sum equals the total.
quint64 sumOfClasses(const MemoryStatistics& s) {
    return s.wired + s.active + s.inactive + s.free;
}

} // namespace

TEST(MemoryStats, ParsesThisMachinesTexts) {
    const auto meminfo = parseMemInfo(readFixture("memory/noswap/proc/meminfo"));
    EXPECT_EQ(meminfo.value("MemTotal"), 24680700u);
    EXPECT_EQ(meminfo.value("Active(anon)"), 736u); // names with brackets
    EXPECT_EQ(meminfo.value("HugePages_Total"), 0u);
    EXPECT_TRUE(meminfo.contains("HugePages_Total")); // a count without a unit
    EXPECT_EQ(meminfo.value("VmallocTotal"), 34359738367u);

    const auto vmstat = parseVMStat(readFixture("memory/noswap/proc/vmstat"));
    EXPECT_EQ(vmstat.value("pgpgin"), 2316161u);
    EXPECT_EQ(vmstat.value("pgpgout"), 15958228u);
    EXPECT_TRUE(vmstat.contains("pswpin"));
    // The number of counters differs between kernels, so only a lower bound is checked.
    EXPECT_GT(vmstat.size(), 150);
}

// A line counts whole or not at all: a bad one leaves its name out of the map instead of storing
// 0. The difference matters because value() gives 0 for a missing name too, hence the checks with
// contains.
TEST(MemoryStats, LinesThatAreNotFieldsAreLeftOut) {
    const auto meminfo = parseMemInfo("MemTotal: 100 kB\n"
                                      "MemFree: -5 kB\n"                     // no signs
                                      "Active: 12 MB\n"                      // no other unit
                                      "Inactive: 3 kB extra\n"               // nothing after the unit
                                      ": 7 kB\n"                             // no name
                                      "Buffers 9 kB\n"                       // no colon
                                      "Cached: 99999999999999999999999 kB\n" // too large
                                      "Shmem: 0x10 kB\n"
                                      "MemTotal: 200 kB\n" // the first counts
                                      "Dirty:\t 42\tkB\r\n");
    EXPECT_EQ(meminfo.value("MemTotal"), 100u);
    // The empty name at the end stands for the line that begins with its colon; it must not be
    // stored under an empty key.
    for (const char* absent : {"MemFree", "Active", "Inactive", "Buffers", "Cached", "Shmem", ""})
        EXPECT_FALSE(meminfo.contains(absent)) << absent;
    // Tabs and a carriage return before the line end count as blanks, so this line is still a
    // field.
    EXPECT_EQ(meminfo.value("Dirty"), 42u);

    // A vmstat line is one name and one unsigned number. The minus sign, the second number and the
    // missing number each drop their line, and the first pgpgin, 10, stands against the later 99.
    const auto vmstat =
        parseVMStat("pgpgin 10\npgpgout -3\npswpin 1 2\npswpout\nnr_free_pages 12\npgpgin 99\n");
    EXPECT_EQ(vmstat.value("pgpgin"), 10u);
    EXPECT_EQ(vmstat.value("nr_free_pages"), 12u);
    EXPECT_FALSE(vmstat.contains("pgpgout"));
    EXPECT_FALSE(vmstat.contains("pswpin"));
    EXPECT_FALSE(vmstat.contains("pswpout"));
}

TEST(MemoryStats, MapsAMachineWithoutSwap) {
    const auto s = fromFixture("noswap");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->free, 16369704u);
    EXPECT_EQ(s->active, 1488168u + 4612028u); // Active + Inactive(anon)
    EXPECT_EQ(s->inactive, 1609180u);          // Inactive(file)
    // Wired is what the other classes leave over: total less free, Active and the whole of
    // Inactive, here 601620 KiB. Inactive, 6221208, is the sum of its anonymous part 4612028,
    // counted as active above, and its file part 1609180.
    EXPECT_EQ(s->wired, 24680700u - 16369704u - 1488168u - 6221208u);
    EXPECT_EQ(s->total, 24680700u);
    EXPECT_EQ(sumOfClasses(*s), s->total);
    EXPECT_EQ(s->pageins, 2316161u / 4); // KiB in 4 KiB pages
    EXPECT_EQ(s->pageouts, 15958228u / 4);
    EXPECT_EQ(s->swapTotal, 0u);
    EXPECT_EQ(s->swapUsed, 0u);
}

// Swap figures are in bytes while the memory classes stay in KiB, so the two must not be added or
// compared directly. Used swap is total less free: 8388604 - 7077884 = 1310720 KiB, or 1342177280
// bytes.
TEST(MemoryStats, MapsAMachineUsingSwap) {
    const auto s = fromFixture("swap");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->wired, 24680700u - 16356080u - 1488196u - 6216844u);
    EXPECT_EQ(sumOfClasses(*s), 24680700u);
    EXPECT_EQ(s->swapTotal, 8388604ull * 1024); // bytes
    EXPECT_EQ(s->swapUsed, (8388604ull - 7077884ull) * 1024);
}

// Wired is a remainder and not a field of the text, so it is checked against the kernel's own
// items. It must hold at least their sum and may exceed it by less than 1 GiB, written here as
// 1024 * 1024 KiB.
TEST(MemoryStats, WiredHoldsTheKernelsOwnMemory) {
    for (const char* name : {"noswap", "swap"}) {
        const auto meminfo = parseMemInfo(readFixture(QString("memory/%1/proc/meminfo").arg(name)));
        quint64 itemised = 0;
        for (const char* key :
             {"Unevictable", "Slab", "KernelStack", "PageTables", "SecPageTables", "Percpu"})
            itemised += meminfo.value(key);
        const auto s = fromFixture(name);
        ASSERT_TRUE(s);
        EXPECT_GE(s->wired, itemised) << name;
        EXPECT_LT(s->wired, itemised + 1024 * 1024) << name << ": the rest is driver and vmalloc memory";
    }
}

// The kernel counts paging in KiB, so the page count is that figure divided by the page size in
// KiB, rounded down. With 16384 byte pages 2316161 / 16 gives 144760, with 65536 byte pages
// 2316161 / 64 gives 36190. Zero and negative sizes fall back to 4096, which also keeps the
// division from a zero divisor.
TEST(MemoryStats, PagingCountersInPagesOfTheRealSize) {
    const struct {
        qint64 pageSize;
        quint64 pageins, pageouts;
    } cases[] = {
        {4096, 579040, 3989557},  // 2316161 KiB, 15958228 KiB
        {16384, 144760, 997389},  //
        {65536, 36190, 249347},   //
        {0, 579040, 3989557},     // not a size: 4096
        {-8192, 579040, 3989557}, //
    };
    for (const auto& c : cases) {
        const auto s = fromFixture("noswap", c.pageSize);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->pageins, c.pageins) << c.pageSize;
        EXPECT_EQ(s->pageouts, c.pageouts) << c.pageSize;
    }
}

// The expected values stand in the order wired, active, inactive, free, total, then the two paging
// counters and the two swap sizes. In "lists above size" the lists and free memory make 600 + 600
// + 100 = 1300, so wired is 0 and the total grows from 1000 to 1300. With Inactive(file) at 300
// above Inactive at 100 the anonymous part is 0 and not -200, and wired is 1000 - 100 - 100 - 300
// = 500. Swap of 2^64-1 KiB stays at 2^64-1 bytes instead of wrapping around.
TEST(MemoryStats, FiguresThatDoNotAddUpNeverGoBelowZero) {
    const struct {
        const char* what;
        QByteArray meminfo;
        MemoryStatistics expected;
    } cases[] = {
        // No memory size: the classes make it up.
        {"no size",
         "MemTotal: 0 kB\nMemFree: 100 kB\nActive: 200 kB\nInactive: 300 kB\n",
         {0, 200, 300, 100, 600}},
        {"size absent", "MemFree: 100 kB\nActive: 200 kB\nInactive: 300 kB\n", {0, 200, 300, 100, 600}},
        // A container's lists may add up to more than its limit, each within it.
        {"lists above size",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nActive: 600 kB\nInactive: 600 kB\n",
         {0, 600, 600, 100, 1300}},
        {"inactive anonymous above inactive",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nActive: 100 kB\nInactive: 100 kB\nInactive(file): 300 kB\n",
         {500, 100, 300, 100, 1000}},
        {"huge sizes saturate",
         "MemTotal: 18446744073709551615 kB\nMemFree: 1 kB\nActive: 0 kB\nInactive: 0 kB\n"
         "SwapTotal: 18446744073709551615 kB\n",
         {18446744073709551614ull, 0, 0, 1, 18446744073709551615ull, 0, 0, 18446744073709551615ull,
          18446744073709551615ull}},
    };
    for (const auto& c : cases) {
        // The empty vmstat text is no reason to refuse a reading; its counters are simply 0.
        const auto s = memoryStatistics(c.meminfo, QByteArray(), 4096);
        ASSERT_TRUE(s) << c.what;
        EXPECT_EQ(*s, c.expected) << c.what;
        // Free memory is left out of this sum because adding it could overflow only in a broken
        // result; the exact comparison above covers it.
        EXPECT_GE(s->total, s->wired + s->active + s->inactive) << c.what;
    }
}

// MemFree, Active and Inactive are all needed, and the last two texts each lack one of them.
// MemTotal may be missing, as the test before shows. The length 10 is given for the garbage text
// because its zero byte would otherwise end it early.
TEST(MemoryStats, TextsThatAreNotMeminfoGiveNothing) {
    for (const QByteArray& text :
         {QByteArray(), QByteArray("garbage\n\0\xff", 10), readFixture("memory/noswap/proc/vmstat"),
          QByteArray("MemTotal: 16384 kB\n"), // a total alone is no reading
          QByteArray("MemTotal: 16384 kB\nMemFree: 100 kB\n"), QByteArray("MemFree: 1 kB\nActive: 2 kB\n")})
        EXPECT_FALSE(memoryStatistics(text, QByteArray(), 4096)) << text.toStdString();
}

// A text claiming more of a kind than there is is no reading, as a total alone is not: free,
// cached or listed memory above the memory size, free swap above the swap space. The reading
// says so once until a good one comes again.
TEST(MemoryStats, ImpossibleReadingsAreRejectedWithOneLogLine) {
    // The starting text for most cases below, which change one figure to just above its limit:
    // 1001 against a size of 1000, or 101 against a swap space of 100. Figures equal to the limit
    // are not tried here.
    const QByteArray sound =
        "MemTotal: 1000 kB\nMemFree: 100 kB\nCached: 300 kB\nActive: 200 kB\nInactive: 300 kB\n"
        "Inactive(anon): 100 kB\nInactive(file): 200 kB\nSwapTotal: 100 kB\nSwapFree: 50 kB\n";
    const QByteArray top = "18446744073709551615";
    const struct {
        const char* what;
        QByteArray meminfo;
    } cases[] = {
        {"free above size", "MemTotal: 1000 kB\nMemFree: 1500 kB\nActive: 10 kB\nInactive: 20 kB\n"},
        {"free, cached and free swap at 2^64-1",
         "MemTotal: 16384000 kB\nMemFree: " + top + " kB\nCached: " + top +
             " kB\nActive: 100 kB\nInactive: 100 kB\nSwapTotal: 1000 kB\nSwapFree: " + top + " kB\n"},
        {"cached above size", QByteArray(sound).replace("Cached: 300", "Cached: 1001")},
        {"active above size", QByteArray(sound).replace("Active: 200", "Active: 1001")},
        {"inactive above size", QByteArray(sound).replace("Inactive: 300", "Inactive: 1001")},
        {"inactive page cache above size",
         QByteArray(sound).replace("Inactive(file): 200", "Inactive(file): 1001")},
        {"free swap above swap space", QByteArray(sound).replace("SwapFree: 50", "SwapFree: 101")},
        {"free swap without swap space", "MemFree: 1 kB\nActive: 2 kB\nInactive: 3 kB\nSwapFree: 1 kB\n"},
    };
    // The unchanged text has to give a reading first; otherwise the refusals below would not show
    // that the changed figure caused them.
    ASSERT_TRUE(memoryStatistics(sound, QByteArray(), 4096));
    for (const auto& c : cases) {
        EXPECT_FALSE(memoryStatistics(c.meminfo, QByteArray(), 4096)) << c.what;
        // The form that takes parsed maps must refuse the same texts as the one that takes raw
        // bytes.
        EXPECT_FALSE(memoryStatistics(parseMemInfo(c.meminfo), {}, 4096)) << c.what;
    }

    test::ScopedHome home;
    const QString path = home.writeFile("/proc/meminfo", cases[1].meminfo);
    test::CapturedLog log;
    // The same object makes all the reads that follow, since it remembers whether the refusal was
    // already logged. Two bad reads give one line, the good read resets that, and the next bad one
    // brings the count to 2.
    MemoryStats stats(home.root(), 4096);
    EXPECT_FALSE(stats.read());
    EXPECT_FALSE(stats.read());
    EXPECT_EQ(log.contents().count("gives no memory reading"), 1) << log.contents().toStdString();
    home.writeFile("/proc/meminfo", sound);
    EXPECT_TRUE(stats.read());
    home.writeFile("/proc/meminfo", cases[1].meminfo);
    EXPECT_FALSE(stats.read());
    // The count includes the path, so the log line must name the very file that was read.
    EXPECT_EQ(log.contents().count(path + " gives no memory reading"), 2)
        << "said again after a good reading";
}

// Compares two ways to one result: the scan of the raw texts and the full parsers. A change to
// what either accepts, such as a blank or a sign, has to be made in both.
TEST(MemoryStats, TheReadingScansTheLinesByTheParsersRules) {
    // The reading looks at its few lines only; it takes and leaves out what the parsers do.
    const QByteArray classes = "MemFree: 100 kB\nActive: 200 kB\nInactive: 300 kB\n";
    // Each entry is put before the three fields a reading needs, so the differences come from that
    // entry alone. In the last one Cached is 5000 against a size of 1000, so whether the carriage
    // return counts as part of the name decides between a reading and none.
    const QByteArray lines[] = {
        "MemTotal: 1000 kB\n",
        "MemTotal: -5 kB\n",
        "MemTotal: 12 MB\n",
        "MemTotal: 3 kB extra\n",
        "MemTotal 9 kB\n",
        "MemTotal: 99999999999999999999999 kB\n",
        "MemTotal: 0x10 kB\n",
        "MemTotal:\t 42\tkB\r\n",
        "MemTotal: 42\n",
        " MemTotal : 7 kB\n",
        "SwapTotal: 8 kB\nSwapFree: 2 kB\n",
        // Names like the ones read, and the ones read with blanks of other kinds around them.
        "Cache: 5 kB\nActives: 5 kB\nSwapFre: 5 kB\nInactive(fil): 5 kB\nActive(file): 5 kB\n",
        "MemTotal\t: 900 kB\n",
        "\vMemTotal: 800 kB\n",
        "MemTotal: 1000 kB\nCached\r: 5000 kB\n",
    };
    QList<QByteArray> vmstats = {"pgpgin 10\npgpgout 20\n", "pgpgin -3\npgpgout 1 2\n",
                                 "pgpgin 7\npgpgin 99\n", "nr_free_pages 1\npgpgout\npgpgout 40\n"};
    // Lines like the counters' at every place of a sixteen-character block, and at the end.
    for (int shift = 0; shift < 18; ++shift) {
        // This line is 11 + shift characters long, from 11 to 28, so the text after it starts at
        // 18 successive places and meets every offset in a block of sixteen.
        const QByteArray before = "nr_pages " + QByteArray(shift + 1, '7') + "\n";
        // Names that are too short, too long or off by a letter in front stand before the real
        // counters, and some texts stop in the middle of a name. A scan that compares only part of
        // a name, or looks past the end, would differ from the parser here.
        vmstats << before + "pgp 1\npgpgin2 5\nppgpgin 3\np\npgpgin 10\npgpgout 20\n"
                << before + "pg\npgpgout 20\npgpgin 10" << before + "pgpg" << before + "pgpgin 1\npgp";
    }
    for (const QByteArray& line : lines) {
        for (const QByteArray& vmstat : vmstats) {
            const QByteArray meminfo = line + classes;
            // The results are optionals, so two refusals count as equal; the aim is agreement and
            // not that each pairing gives a reading. The 15 entries and 76 vmstat texts make 1140
            // pairings.
            EXPECT_EQ(memoryStatistics(meminfo, vmstat, 4096),
                      memoryStatistics(parseMemInfo(meminfo), parseVMStat(vmstat), 4096))
                << line.toStdString() << " / " << vmstat.toStdString();
        }
    }
    for (const char* name : {"noswap", "swap"}) {
        const QByteArray meminfo = readFixture(QString("memory/%1/proc/meminfo").arg(name));
        const QByteArray vmstat = readFixture(QString("memory/%1/proc/vmstat").arg(name));
        EXPECT_EQ(memoryStatistics(meminfo, vmstat, 4096),
                  memoryStatistics(parseMemInfo(meminfo), parseVMStat(vmstat), 4096))
            << name;
    }
}

TEST(MemoryStats, ReadsBelowItsRootFolder) {
    const MemoryStats fixture(fixturePath("memory/swap"), 4096);
    EXPECT_EQ(fixture.read(), fromFixture("swap"));

    // A missing meminfo gives no reading, while a missing vmstat, tried next, costs only the
    // counters.
    EXPECT_FALSE(MemoryStats(fixturePath("memory/missing"), 4096).read());

    // Without vmstat the sizes stay and the counters are 0.
    oxt::test::ScopedHome home;
    // The folder has to exist before the copy, as QFile::copy creates none.
    QDir(home.root()).mkpath("proc");
    QFile::copy(fixturePath("memory/noswap/proc/meminfo"), home.root() + "/proc/meminfo");
    const auto s = MemoryStats(home.root(), 4096).read();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->total, 24680700u);
    EXPECT_EQ(s->pageins, 0u);
    EXPECT_EQ(s->pageouts, 0u);
}

// A reading stops once it has its lines, asking for about as much of vmstat as held them last
// time: it gives what the whole texts give, whether the counters move later (past the first
// page, across the end of a read), earlier, to a last line without a line end, or are missing.
TEST(MemoryStats, AReadingAsFarAsItsLinesGivesWhatTheWholeTextsGive) {
    oxt::test::ScopedHome home;
    QDir(home.root()).mkpath("proc");
    const QByteArray meminfo = readFixture("memory/swap/proc/meminfo");
    const QByteArray vmstat = readFixture("memory/swap/proc/vmstat");
    // A failed ASSERT leaves only this lambda and not the test, though it still marks the test as
    // failed. The file is closed when the lambda ends, so the whole text is on disk before the
    // next read.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(home.root() + "/proc/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // Gives whole lines with at least the number of bytes asked for, running over by part of the
    // last line. The names are unlike the counters', so they only move them further into the text.
    const auto padding = [](int bytes) {
        QByteArray lines;
        for (int i = 0; lines.size() < bytes; ++i)
            lines += "nr_padding_" + QByteArray::number(i) + " " + QByteArray::number(i * 7919) + "\n";
        return lines;
    };
    const QByteArray counters = "pgpgin 123456789\npgpgout 987654321\n";
    // The cases build on each other, because how much is asked for depends on where the last
    // reading found its lines. Sorting them or giving each its own object would lose the moves
    // from late to early and back.
    const struct {
        const char* what;
        QByteArray vmstat;
    } cases[] = {
        {"this machine's text", vmstat},
        {"after a page of other lines", padding(5000) + counters + padding(3000)},
        {"further on", padding(9000) + counters + padding(100)},
        {"earlier again", counters + padding(6000)},
        {"across the end of the last reading's piece", padding(2000) + counters},
        {"longer numbers before them", padding(2100) + counters},
        {"the last line without its end", padding(4000) + "pgpgin 5\npgpgout 6"},
        {"one of them missing", padding(4000) + "pgpgin 5\n" + padding(500)},
        {"the first of a name counts", padding(300) + "pgpgin 1\n" + counters},
    };
    // One object for all cases, const and yet remembering the extent of its last reading.
    const MemoryStats stats(home.root(), 4096);
    for (const auto& c : cases) {
        write("meminfo", meminfo);
        write("vmstat", c.vmstat);
        EXPECT_EQ(stats.read(), memoryStatistics(meminfo, c.vmstat, 4096)) << c.what;
        // Reads the same text again, now with the extent learned from it. It also rules out that
        // the comparison above held only because both sides gave nothing.
        ASSERT_TRUE(stats.read()) << c.what;
    }
    // A meminfo that ends before the fields is read to its end, as before.
    const QByteArray cut = "MemTotal: 1000 kB\nMemFree: 100 kB\nActive: 200 kB\nInactive: 300 kB";
    write("meminfo", cut);
    write("vmstat", vmstat);
    // The last line has no line end and the swap fields are missing, yet Inactive must still be
    // read in full.
    EXPECT_EQ(stats.read(), memoryStatistics(cut, vmstat, 4096));
}

TEST(MemoryStats, ReadsThisMachine) {
    EXPECT_EQ(systemPageSize(), sysconf(_SC_PAGESIZE));
    // Clears any shared object set before, so that the next call gives the one that reads from the
    // real root.
    MemoryStats::setSharedMemoryStats(nullptr);
    auto* machine = MemoryStats::sharedMemoryStats();
    EXPECT_EQ(machine->root(), "/");
    const auto s = machine->read();
    ASSERT_TRUE(s);
    // All figures come from one live text and not from fixed numbers, so only relations between
    // them can be checked.
    EXPECT_EQ(sumOfClasses(*s), s->total);
    // MemTotal is the physical pages less the kernel's image and reservations.
    const quint64 physical = quint64(sysconf(_SC_PHYS_PAGES)) * quint64(sysconf(_SC_PAGESIZE)) / 1024;
    // The pages times their size are bytes, divided by 1024 to match the KiB of the total.
    EXPECT_LE(s->total, physical);
    EXPECT_GT(s->total, physical / 2);
    EXPECT_GT(s->free, 0u);
    EXPECT_GT(s->active + s->inactive, 0u);
    EXPECT_LE(s->swapUsed, s->swapTotal);
}
