// The process collector's rules: CPU percentages from CPU-time deltas, names of cut command
// names, the process set following the table, connections and the three orderings.

#include "ProcessStatCollector.h"

#include "support/FixtureProcessTable.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <map>

using namespace oxt;

namespace {

using FakeTable = test::FixtureProcessTable;

class ProcessStatCollectorTest : public ::testing::Test {
protected:
    ProcessStatCollectorTest() {
        auto owned = std::make_unique<FakeTable>();
        fake = owned.get();
        collector = std::make_unique<ProcessStatCollector>(std::move(owned), [this] { return now; });
    }

    // One tick, `seconds` after the previous one.
    void tick(double seconds = 1.0) {
        now += static_cast<qint64>(seconds * 1e6);
        collector->update();
    }

    static QStringList names(const QVariantList& rows) {
        QStringList out;
        for (const QVariant& row : rows)
            out << row.toMap().value("name").toString();
        return out;
    }

    qint64 now = 1'700'000'000'000'000;
    FakeTable* fake;
    std::unique_ptr<ProcessStatCollector> collector;
};

} // namespace

TEST_F(ProcessStatCollectorTest, CPUIsZeroAtFirstThenTheTruncatedShareOfTheInterval) {
    fake->processes[10] = {"one", 5'000'000, 1000, {}, {}};
    fake->processes[20] = {"two", 0, 2000, {}, {}};
    EXPECT_TRUE(collector->cpuProcesses().isEmpty()); // nothing before the first tick

    tick();
    const QVariantList first = collector->cpuProcesses();
    ASSERT_EQ(first.size(), 2);
    for (const QVariant& row : first) {
        const QVariantMap map = row.toMap();
        EXPECT_EQ(map.value("c").toDouble(), 0.0);
        EXPECT_EQ(map.value("d").toDouble(), 0.0);
        EXPECT_EQ(map.value("c").metaType().id(), QMetaType::Double);
        EXPECT_EQ(map.value("m").metaType().id(), QMetaType::Double);
    }

    fake->processes[10].cpuMicros += 123'456;   // 12.34 %: truncated to 12.3
    fake->processes[20].cpuMicros += 1'999'999; // two busy threads: 199.99 % shows 199.9
    tick();
    const QVariantList second = collector->cpuProcesses();
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[0].toMap().value("name"), "two");
    EXPECT_DOUBLE_EQ(second[0].toMap().value("c").toDouble(), 199.9);
    EXPECT_DOUBLE_EQ(second[1].toMap().value("c").toDouble(), 12.3);
    EXPECT_EQ(second[1].toMap().value("m").toDouble(), 1000.0);

    // After a pause the interval is the whole pause.
    fake->processes[10].cpuMicros += 1'000'000;
    tick(4.0);
    EXPECT_DOUBLE_EQ(collector->cpuProcesses()[0].toMap().value("c").toDouble(), 25.0);
}

TEST_F(ProcessStatCollectorTest, AnIntervalThatIsNotPositiveGivesZeroInsteadOfGarbage) {
    fake->processes[10] = {"one", 0, 0, {}, {}};
    tick(3600); // long after the collector was made: the interval starts at this tick
    fake->processes[10].cpuMicros += 500'000;
    tick();
    EXPECT_DOUBLE_EQ(collector->items()[0].cpu, 50.0);
    fake->processes[10].cpuMicros += 500'000;
    tick(0.0); // the same wall-clock time twice
    EXPECT_EQ(collector->items()[0].cpu, 0.0);
    fake->processes[10].cpuMicros += 500'000;
    tick(-3.0); // the clock was set back
    EXPECT_EQ(collector->items()[0].cpu, 0.0);
    fake->processes[10].cpuMicros -= 900'000; // a pid reused by a younger process
    tick();
    EXPECT_EQ(collector->items()[0].cpu, 0.0);
}

TEST_F(ProcessStatCollectorTest, CutNamesShowTheExecutableAndAreLookedUpOncePerShortName) {
    fake->processes[1] = {"averyverylongna", 0, 0, "/opt/app/averyverylongname-helper", {}};
    fake->processes[2] = {"short", 0, 0, "/usr/bin/something-else", {}};
    fake->processes[3] = {"nolinkveryveryl", 0, 0, "", {}}; // exe unreadable: keeps its short name
    fake->processes[5] = {"bad\xff\xfe", 0, 0, "", {}};     // not UTF-8: still a plain text
    tick();
    fake->processes[4] = {"averyverylongna", 0, 0, "/opt/other/averyverylongname-other", {}};
    tick();

    std::map<int, QString> byPid;
    for (const auto& item : collector->items())
        byPid[item.pid] = item.name;
    EXPECT_EQ(byPid[1], "averyverylongname-helper");
    EXPECT_EQ(byPid[2], "short");
    EXPECT_EQ(byPid[3], "nolinkveryveryl");
    EXPECT_EQ(byPid[4], "averyverylongname-helper"); // the cached full name of that short name
    EXPECT_TRUE(byPid[5].startsWith("bad"));
    EXPECT_EQ(QString::fromUtf8(byPid[5].toUtf8()), byPid[5]); // survives the trip to UTF-8
    EXPECT_EQ(fake->exeReads, 2);                              // pid 1 and pid 3; pid 4 hit the cache
}

TEST_F(ProcessStatCollectorTest, ProcessesFollowTheTableAndRowsStopAtFive) {
    for (int pid = 1; pid <= 7; ++pid)
        fake->processes[pid] = {QByteArray("p") + QByteArray::number(pid), 0, pid * 100.0, {}, {}};
    tick();
    EXPECT_EQ(collector->newProcesses(), 7);
    EXPECT_EQ(names(collector->memoryProcesses()), QStringList({"p7", "p6", "p5", "p4", "p3"}));

    fake->processes.erase(7);
    fake->processes.erase(6);
    fake->processes[8] = {"p8", 0, 50, {}, {}};
    tick();
    EXPECT_EQ(collector->newProcesses(), 1);
    EXPECT_EQ(collector->items().size(), 6u);
    EXPECT_EQ(names(collector->memoryProcesses()), QStringList({"p5", "p4", "p3", "p2", "p1"}));

    // A table that cannot be listed: every record counts as gone.
    fake->listable = false;
    tick();
    EXPECT_TRUE(collector->items().empty());
    EXPECT_TRUE(collector->cpuProcesses().isEmpty());
}

TEST_F(ProcessStatCollectorTest, ConnectedSocketsAreRecordedOnceAndDropWhenClosed) {
    const quint32 local = 0xC0A8010A, remote = 0x5DB8D822;
    fake->table = {
        {1001, local, 51000, remote, 443}, {1002, 0, 22, 0, 0}, {1003, 0xFFFFFFFF, 68, remote, 67}};
    fake->processes[5] = {"web", 0, 0, {}, {1001, 1002, 1003}};
    tick();
    tick();
    ASSERT_EQ(collector->items()[0].connections.size(), 1u);
    const auto& connection = collector->items()[0].connections[0];
    EXPECT_EQ(connection.ip_src, remote);
    EXPECT_EQ(connection.ip_dst, local);
    EXPECT_EQ(connection.port_src, 443);
    EXPECT_EQ(connection.port_dst, 51000);

    // The four values must all match; the byte count goes by direction.
    EXPECT_EQ(collector->processPacket({false, remote, local, 443, 51000, 1500}), 5);
    EXPECT_EQ(collector->processPacket({true, remote, local, 443, 51000, 40}), 5);
    EXPECT_EQ(collector->processPacket({false, remote, local, 443, 51001, 1500}), -1);
    EXPECT_EQ(collector->items()[0].rx, 1500.0);
    EXPECT_EQ(collector->items()[0].tx, 40.0);

    fake->processes[5].sockets = {1002};
    tick();
    EXPECT_TRUE(collector->items()[0].connections.empty());
}

TEST_F(ProcessStatCollectorTest, SocketListsThatCannotBeReadAreLoggedOnceNotEveryTick) {
    // A daemon that is not root reads none of the other users' socket lists, every second.
    test::CapturedLog log;
    const quint32 local = 0xC0A8010A, remote = 0x5DB8D822;
    fake->table = {{1001, local, 51000, remote, 443}};
    fake->processes[5] = {"own", 0, 0, {}, {1001}};
    for (int pid = 100; pid < 400; ++pid) {
        fake->processes[pid] = {"other", 0, 0, {}, {}};
        fake->unreadable.push_back(pid);
    }
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(log.contents().count("fetch connections error - 1"), 1) << log.contents().toStdString();
    EXPECT_EQ(collector->processPacket({false, remote, local, 443, 51000, 1500}), 5);
}

TEST_F(ProcessStatCollectorTest, NetworkOrderIsBytesThenMostRecentReceiver) {
    for (int pid = 1; pid <= 4; ++pid)
        fake->processes[pid] = {QByteArray("n") + QByteArray::number(pid), 0, 0, {}, {}};
    tick();

    collector->processCachePacket({2, 0, 100}); // n2 received at t
    now += 10'000'000;
    collector->processCachePacket({3, 0, 10}); // n3 received 10 s later
    collector->processCachePacket({1, 50, 0}); // n1 only sent: lastRx stays 0
    collector->processCachePacket({-1, 0, 999});
    collector->processCachePacket({99, 0, 999}); // unknown pids are ignored

    EXPECT_EQ(names(collector->networkProcesses()).mid(0, 2), QStringList({"n2", "n3"}));
    EXPECT_EQ(collector->networkProcesses()[0].toMap().value("d").toDouble(), 100.0);

    collector->clearBandwidth();
    const QStringList quiet = names(collector->networkProcesses());
    EXPECT_EQ(quiet.mid(0, 2), QStringList({"n3", "n2"})); // newest receiver first
    EXPECT_TRUE(quiet.mid(2).contains("n1") && quiet.mid(2).contains("n4"));
}

TEST_F(ProcessStatCollectorTest, APidReusedByANewProcessStartsFromNothing) {
    const quint32 local = 0xC0A8010A, remote = 0x5DB8D822;
    fake->table = {{1001, local, 51000, remote, 443}};
    fake->processes[5] = {"averyverylongna", 1'000'000, 100, "/opt/old/averyverylongname-old", {1001}, 700};
    tick();
    fake->processes[5].cpuMicros += 500'000;
    tick();
    quint64 start = 0;
    EXPECT_EQ(collector->processPacket({false, remote, local, 443, 51000, 1500}, &start), 5);
    EXPECT_EQ(start, 700u);
    collector->processCachePacket({5, 0, 100, 700});
    ASSERT_EQ(collector->items().size(), 1u);
    EXPECT_EQ(collector->items()[0].rx, 1600.0);
    EXPECT_GT(collector->items()[0].lastRx, 0.0);

    // Between two ticks pid 5 ended and a new process was given it.
    fake->processes[5] = {"averyverylongna", 2'000'000, 300, "/opt/new/averyverylongname-new", {}, 900};
    tick();
    ASSERT_EQ(collector->items().size(), 1u);
    const ProcessStatCollectorItem& reused = collector->items()[0];
    EXPECT_EQ(collector->newProcesses(), 1);
    EXPECT_EQ(reused.startTime, 900u);
    EXPECT_EQ(reused.rx, 0.0);
    EXPECT_EQ(reused.lastRx, 0.0);
    EXPECT_EQ(reused.cpu, 0.0); // its first sample, not the old process's CPU time
    EXPECT_TRUE(reused.connections.empty());
    EXPECT_EQ(reused.name, "averyverylongname-new"); // the old name was forgotten with it
    EXPECT_EQ(fake->exeReads, 2);
    // Sums found for the old process do not reach the new one.
    collector->processCachePacket({5, 0, 999, 700});
    EXPECT_EQ(collector->items()[0].rx, 0.0);
}

TEST_F(ProcessStatCollectorTest, TheNameCacheForgetsNamesNoLiveProcessUses) {
    fake->processes[1] = {"averyverylongna", 0, 0, "/opt/a/averyverylongname-a", {}};
    tick();
    fake->processes[2] = {"averyverylongna", 0, 0, "/opt/b/averyverylongname-b", {}};
    tick();
    EXPECT_EQ(fake->exeReads, 1); // pid 2 shares pid 1's cached name while pid 1 lives
    fake->processes.erase(1);
    fake->processes.erase(2);
    tick();
    fake->processes[3] = {"averyverylongna", 0, 0, "/opt/c/averyverylongname-c", {}};
    tick();
    ASSERT_EQ(collector->items().size(), 1u);
    EXPECT_EQ(collector->items()[0].name, "averyverylongname-c");
    EXPECT_EQ(fake->exeReads, 2);
}

TEST_F(ProcessStatCollectorTest, SocketsAreReadOnlyWhileConnectionsAreWatched) {
    fake->processes[10] = {"busy", 0, 1024, {}, {}};
    fake->processes[11] = {"idle", 0, 2048, {}, {}};
    collector->setWatchesConnections(false);
    tick();
    fake->processes[10].cpuMicros = 500'000;
    tick();
    EXPECT_EQ(fake->socketReads, 0) << "the CPU and memory lists need no sockets";
    EXPECT_EQ(names(collector->cpuProcesses()).first(), "busy");
    collector->setWatchesConnections(true);
    tick();
    EXPECT_EQ(fake->socketReads, 1 + 2) << "the table once, then each process";
}
