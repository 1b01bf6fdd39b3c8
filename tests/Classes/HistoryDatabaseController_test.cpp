#include "CollectorTestSupport.h"
#include "StatCollectors/CPUStatCollector.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

using namespace oxt;
using namespace oxt::test;

// Holds an exclusive lock on the database file given until its standard input closes.
OXT_TEST_CHILD(holdLock) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(args.value(0)).constData(), &db) != SQLITE_OK)
        return 2;
    // The file's own upkeep (folding its log in the background) may hold it for a moment.
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 3;
    std::cout << "locked" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

namespace {

class HistoryDatabaseTest : public CollectorFixture {
protected:
    // The module's start-up of one collector, as it runs it off the main thread.
    void startUp(StatCollector& c, const QString& identifier) {
        c.prepareHistory(identifier);
        controller()->removeDatabase(identifier);
    }

    int count(const QString& path, const QString& table, const QString& where = "1") {
        const auto r = rows(path, QString("SELECT COUNT(*) AS n FROM %1 WHERE %2").arg(table, where));
        return r.isEmpty() ? -1 : r.first().value("n").toInt();
    }

    // Rows of sample numbers first..last, one every `interval` seconds, the newest at `newest`.
    void storeRows(const QString& path, const QString& table, int first, int last, double newest,
                   double interval) {
        auto db = openFile(path);
        ASSERT_TRUE(db);
        db->transaction([&] {
            for (int n = first; n <= last; ++n)
                db->executeOnTable("insert into %@ (empty, sample, time, value) values (?, ?, ?, ?)", table,
                                   {0, double(n), newest - (last - n) * interval, 5.0});
            return true;
        });
    }

    QString folder() { return HistoryDatabaseController::folderPath(); }
};

} // namespace

TEST_F(HistoryDatabaseTest, FilesAreNamedByKeyAndHandlesKeptUntilRemoved) {
    const QString folderPath = home.home() + "/Library/Application Support/Oxtal Menus/databases";
    EXPECT_EQ(dbPath("cpu"), folderPath + "/cpu.db");

    auto db = controller()->databaseWithIdentifier("cpu");
    ASSERT_TRUE(db);
    EXPECT_TRUE(QFileInfo::exists(folderPath + "/cpu.db"));
    EXPECT_EQ(controller()->databaseWithIdentifier("cpu"), db);
    controller()->removeDatabase("cpu");
    EXPECT_NE(controller()->databaseWithIdentifier("cpu"), db);

    controller()->setCombined(true);
    EXPECT_EQ(dbPath("cpu"), folderPath + "/combined_cpu.db");
    auto combined = controller()->databaseWithIdentifier("cpu");
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->path(), folderPath + "/combined_cpu.db");

    // An identifier becomes part of a file name: only plain words.
    for (const QString bad : {"", "../escape", "a/b", "x y", "cpu.db"})
        EXPECT_FALSE(controller()->databaseWithIdentifier(bad)) << bad.toStdString();
    EXPECT_EQ(QDir(folderPath).entryList({"*.db"}, QDir::Files), QStringList({"combined_cpu.db", "cpu.db"}));
}

TEST_F(HistoryDatabaseTest, TablesAreMadeOnceAndOnlyValuesAreBound) {
    auto db = controller()->databaseWithIdentifier("test");
    ASSERT_TRUE(db);
    const QString create = TestCollector::createStatement();
    EXPECT_TRUE(controller()->checkIfTableExists("hour_testhistory", db.get(), create));
    EXPECT_TRUE(controller()->checkIfTableExists("hour_testhistory", db.get(), create));
    EXPECT_EQ(db->lastErrorCode(), 0) << "the second call creates nothing";
    const auto master = db->query("SELECT sql FROM sqlite_master WHERE name = 'hour_testhistory'");
    ASSERT_TRUE(master && master->size() == 1);
    // SQLite keeps the statement as written, apart from the case of its first two words.
    EXPECT_EQ(master->first().value("sql").toString().toLower(),
              QString(create).replace("%@", "hour_testhistory").toLower());

    for (const QString bad : {"x; DROP TABLE hour_testhistory", "hour_testhistory'--", "1st", ""}) {
        EXPECT_FALSE(controller()->checkIfTableExists(bad, db.get(), create)) << bad.toStdString();
        EXPECT_FALSE(db->executeOnTable("DELETE FROM %@", bad)) << bad.toStdString();
    }
    EXPECT_EQ(db->query("SELECT name FROM sqlite_master WHERE type='table'")->size(), 1);

    ASSERT_TRUE(db->execute("create table words (w varchar(100))"));
    const QString hostile = "O'Brien'); DROP TABLE words; --";
    EXPECT_TRUE(db->execute("insert into words (w) values (?)", {hostile}));
    EXPECT_EQ(db->query("SELECT w FROM words")->first().value("w").toString(), hostile);
    EXPECT_FALSE(db->execute("insert into words (w) values (?)", {}));
}

// A handle reads the file's tables once; tables another connection makes afterwards are still
// found and checked, whether they fit or not.
TEST_F(HistoryDatabaseTest, TablesMadeElsewhereAfterTheFirstCheckAreFoundAndChecked) {
    auto db = controller()->databaseWithIdentifier("test");
    ASSERT_TRUE(db);
    const QString create = TestCollector::createStatement();
    ASSERT_TRUE(controller()->checkIfTableExists("hour_testhistory", db.get(), create));
    {
        auto other = openFile(dbPath("test"));
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->executeOnTable(create, "day_testhistory"));
        ASSERT_TRUE(other->execute("create table week_testhistory (sample double, note text)"));
    }
    EXPECT_TRUE(controller()->checkIfTableExists("day_testhistory", db.get(), create));
    EXPECT_FALSE(controller()->checkIfTableExists("week_testhistory", db.get(), create));
    EXPECT_TRUE(db->hasMismatchedTable({"week_testhistory"}));
    EXPECT_FALSE(db->hasMismatchedTable({"hour_testhistory", "day_testhistory"}));
    EXPECT_TRUE(db->executeOnTable("insert into %@ (empty, sample, time, value) values (?, ?, ?, ?)",
                                   "day_testhistory", {0, 1.0, kMinute, 2.0}));
    EXPECT_EQ(db->query("SELECT name FROM sqlite_master WHERE type='table'")->size(), 3);
}

// A collector of named values writes its row as numbers bound as they are: "empty" an integer,
// the number, the time and the values doubles, in their columns.
TEST_F(HistoryDatabaseTest, ACollectorsRowKeepsItsValuesAndTheirTypes) {
    CPUStatCollector cpu;
    cpu.setDbname("cpu");
    ASSERT_TRUE(cpu.database());
    cpu.insertSample({{"empty", 1},
                      {"sample", 7.0},
                      {"time", kMinute + 0.5},
                      {"user", 12.25},
                      {"system", 3.0},
                      {"nice", 0.125}},
                     cpu.hourTable());
    const auto row =
        rows(dbPath("cpu"), "SELECT empty, typeof(empty) AS e, sample, typeof(sample) AS s, time, "
                            "user, typeof(user) AS u, system, nice FROM hour_cpuhistory");
    ASSERT_EQ(row.size(), 1);
    const HistoryRow& r = row.first();
    EXPECT_EQ(r.value("empty").toInt(), 1);
    EXPECT_EQ(r.value("e").toString(), "integer");
    EXPECT_EQ(r.value("s").toString(), "real");
    EXPECT_EQ(r.value("u").toString(), "real");
    EXPECT_EQ(r.value("sample").toDouble(), 7.0);
    EXPECT_EQ(r.value("time").toDouble(), kMinute + 0.5);
    EXPECT_EQ(r.value("user").toDouble(), 12.25);
    EXPECT_EQ(r.value("system").toDouble(), 3.0);
    EXPECT_EQ(r.value("nice").toDouble(), 0.125);
    cpu.cleanup();
}

// Statements on tables are kept per format and table: each write lands in its own table, with
// more tables than are kept, texts built afresh, and a table name changed after it was used.
TEST_F(HistoryDatabaseTest, StatementsOnTablesGoToTheirOwnTable) {
    auto db = controller()->databaseWithIdentifier("test");
    ASSERT_TRUE(db);
    const QString insert = "insert into %@ (n) values (?)";
    QStringList tables;
    for (int t = 0; t < 20; ++t) {
        tables << QString("t%1").arg(t, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(db->executeOnTable("create table %@ (n integer)", tables.last()));
    }
    for (int round = 0; round < 3; ++round) {
        for (int t = 0; t < tables.size(); ++t) {
            ASSERT_TRUE(db->executeOnTable(insert, tables[t], {t}));
            // The same texts, built again.
            ASSERT_TRUE(
                db->executeOnTable(QString(insert).append(QString()), QString(tables[t]).append(""), {t}));
        }
    }
    QString renamed = tables[0];
    ASSERT_TRUE(db->executeOnTable(insert, renamed, {0}));
    renamed[2] = QLatin1Char('1'); // now "t01"
    ASSERT_TRUE(db->executeOnTable(insert, renamed, {1}));
    EXPECT_FALSE(db->executeOnTable(insert, renamed + "; DROP TABLE t02", {1}));
    // A name over characters of the caller's own, changed after it was used.
    QChar raw[] = {u't', u'0', u'0'};
    const QString over = QString::fromRawData(raw, 3);
    ASSERT_TRUE(db->executeOnTable(insert, over, {0}));
    raw[2] = u'1';
    ASSERT_TRUE(db->executeOnTable(insert, over, {1}));
    for (int t = 0; t < tables.size(); ++t) {
        const auto found =
            db->queryTable("SELECT COUNT(*) AS n, MIN(n) AS low, MAX(n) AS high FROM %@", tables[t]);
        ASSERT_TRUE(found && found->size() == 1) << t;
        EXPECT_EQ(found->first().value("n").toInt(), t < 2 ? 8 : 6) << t;
        EXPECT_EQ(found->first().value("low").toInt(), t) << t;
        EXPECT_EQ(found->first().value("high").toInt(), t) << t;
    }
}

TEST_F(HistoryDatabaseTest, StartUpMakesEachCollectorsTablesAsWritten) {
    TestCollector c;
    startUp(c, "test");
    const auto tables =
        rows(dbPath("test"), "SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
    ASSERT_EQ(tables.size(), 3);
    for (const auto& t : tables)
        EXPECT_EQ(t.value("sql").toString().toLower(),
                  TestCollector::createStatement().replace("%@", t.value("name").toString()).toLower());
    // An empty history: the last numbers are 1.
    EXPECT_EQ(c.idForInterval(HistoryStorageHour), 1);
    EXPECT_EQ(c.idForInterval(HistoryStorageWeek), 1);
    EXPECT_TRUE(c.storesHistory());

    // Two per-item collectors share one file: an id and an item table each per period.
    ItemCollector space("disk"), activity("diskactivity");
    startUp(space, "disks");
    startUp(activity, "disks");
    EXPECT_EQ(count(dbPath("disks"), "sqlite_master", "type='table'"), 12);
    EXPECT_EQ(count(dbPath("disks"), "sqlite_master", "name='week_diskactivityidhistory'"), 1);
}

TEST_F(HistoryDatabaseTest, ARestartFillsTheGapReloadsAndGoesOnNumbering) {
    const QString path = dbPath("test");
    clock->setNow(kMinute + 4.3);
    {
        TestCollector first;
        startUp(first, "test");
        first.startLogging();
        clock->advanceTo(kMinute + 60); // hour rows at :12 ... :60, numbered 2 to 10
        first.cleanup();
    }
    HistoryDatabaseController::resetSharedHistoryDatabaseController();
    ASSERT_EQ(count(path, "hour_testhistory"), 9);
    ASSERT_EQ(rows(path, "SELECT MAX(sample) AS n FROM hour_testhistory").first().value("n").toDouble(), 10);

    // Ten minutes later: fillers from T + 6 up to the last slot before now + 6 s.
    const double T = kMinute + 60;
    clock->setNow(T + 600.5);
    TestCollector second;
    RecordingDelegate d;
    startUp(second, "test");
    const auto fillers =
        rows(path, "SELECT sample, time FROM hour_testhistory WHERE empty = 1 ORDER BY time");
    ASSERT_EQ(fillers.size(), 101);
    for (int i = 0; i < fillers.size(); ++i) {
        ASSERT_EQ(fillers[i].value("time").toDouble(), T + 6 * (i + 1));
        ASSERT_EQ(fillers[i].value("sample").toDouble(), 11 + i);
    }
    EXPECT_EQ(second.idForInterval(HistoryStorageHour), 111);

    // Reloaded oldest first: the newest row ends at index 0.
    EXPECT_EQ(second.hour.recordAtIndex(0).sampleID, 111);
    EXPECT_EQ(second.hour.recordAtIndex(0).empty, 1);
    const TestRecord real = second.hour.recordAtIndex(101);
    EXPECT_EQ(real.sampleID, 10);
    EXPECT_EQ(real.time, T);
    EXPECT_EQ(real.empty, 0);
    EXPECT_EQ(real.value, 10);

    // The newest stored hour row has time T' and number N: the next sample is due at T' + 12
    // and numbered N + 2.
    second.setDelegate(&d);
    second.startLogging();
    const double newest = T + 606;
    clock->advanceTo(newest + 12);
    const auto written =
        rows(path, "SELECT sample, time, empty FROM hour_testhistory WHERE time > ?", {newest});
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().value("time").toDouble(), newest + 12);
    EXPECT_EQ(written.first().value("sample").toDouble(), 113);
    EXPECT_EQ(written.first().value("empty").toInt(), 0);
    EXPECT_EQ(d.count(HistoryStorageHour), 1);
}

TEST_F(HistoryDatabaseTest, ARestartAfterEightDaysFillsOnlyTheLast602SlotsOfEachTable) {
    const QString path = dbPath("test");
    const double T = kMinute;
    {
        TestCollector c;
        startUp(c, "test");
    }
    for (const QString table : {"hour_testhistory", "day_testhistory", "week_testhistory"})
        storeRows(path, table, 50, 50, T, 0);

    const double now = T + 8 * 86400;
    clock->setNow(now);
    TestCollector c;
    startUp(c, "test");
    struct Period {
        QString table;
        double interval;
        double end; // fillers stop before it
    } periods[] = {
        {"hour_testhistory", 6, now + 6}, {"day_testhistory", 144, now}, {"week_testhistory", 1008, now}};
    for (const auto& p : periods) {
        const auto fillers =
            rows(path, QString("SELECT sample, time FROM %1 WHERE empty = 1 ORDER BY time").arg(p.table));
        ASSERT_EQ(fillers.size(), 602) << p.table.toStdString();
        EXPECT_GE(fillers.first().value("time").toDouble(), p.end - 602 * p.interval);
        EXPECT_LT(fillers.last().value("time").toDouble(), p.end);
        EXPECT_GE(fillers.last().value("time").toDouble() + p.interval, p.end);
        EXPECT_EQ(fillers.first().value("sample").toDouble(), 51) << "older slots use no numbers";
        EXPECT_EQ(fillers.last().value("sample").toDouble(), 652);
        // The start-up purge (last number 652) keeps 50 to 652.
        EXPECT_EQ(count(path, p.table), 603);
    }
    EXPECT_EQ(c.idForInterval(HistoryStorageDay), 652);
}

TEST_F(HistoryDatabaseTest, PurgeKeepsTheLastNumberAndThe602Before) {
    const QString path = dbPath("test");
    TestCollector c;
    c.setDbname("test");
    ASSERT_TRUE(c.database()); // makes the tables
    storeRows(path, "hour_testhistory", 1, 700, kMinute, 6);
    storeRows(path, "day_testhistory", 1, 500, kMinute, 144);
    storeRows(path, "week_testhistory", 1, 602, kMinute, 1008);
    c.loadLastIDs();
    c.removeOldSamples();
    EXPECT_EQ(count(path, "hour_testhistory"), 603);
    EXPECT_EQ(rows(path, "SELECT MIN(sample) AS n FROM hour_testhistory").first().value("n").toDouble(), 98);
    EXPECT_EQ(count(path, "day_testhistory"), 500) << "below 602 nothing is deleted";
    EXPECT_EQ(count(path, "week_testhistory"), 602);

    // The purge timer repeats every 300 s once logging runs.
    c.startLogging();
    storeRows(path, "week_testhistory", -5, -5, kMinute - 9999, 0);
    clock->advance(299);
    EXPECT_EQ(count(path, "week_testhistory", "sample = -5"), 1);
    clock->advance(1);
    EXPECT_EQ(count(path, "week_testhistory", "sample = -5"), 0);
}

TEST_F(HistoryDatabaseTest, PerItemTablesArePurgedTogetherAndReloadedUpToTheLastNumber) {
    const QString path = dbPath("items");
    ItemCollector c("item");
    c.setDbname("items");
    ASSERT_TRUE(c.database());
    {
        auto db = openFile(path);
        db->transaction([&] {
            for (int n = 1; n <= 700; ++n) {
                const double time = kMinute - (700 - n) * 6;
                db->execute("insert into hour_itemidhistory (empty, sample, time) values (0, ?, ?)",
                            {double(n), time});
                for (const QString key : {"a", "b"})
                    db->execute(
                        "insert into hour_itemhistory (sample, time, value, uuid) values (?, ?, 1, ?)",
                        {double(n), time, key});
            }
            // An item row numbered past the id table's newest row is never reloaded.
            db->execute("insert into hour_itemhistory (sample, time, value, uuid) values (701, ?, 1, 'a')",
                        {kMinute});
            return true;
        });
    }
    c.loadLastIDs();
    EXPECT_EQ(c.idForInterval(HistoryStorageHour), 700);
    c.removeOldSamples();
    EXPECT_EQ(count(path, "hour_itemidhistory"), 603);
    EXPECT_EQ(count(path, "hour_itemhistory"), 2 * 603 + 1);

    c.loadPreviousSampleItems();
    ASSERT_EQ(c.hourItems.size(), 2 * 603);
    EXPECT_EQ(c.hourItems.first().value("sample").toDouble(), 98);
    EXPECT_EQ(c.hourItems.last().value("sample").toDouble(), 700);

    // One logged sample: its id row and an item row per entry, with the sample's number and time.
    clock->setNow(kMinute + 4.3);
    c.startLogging();
    clock->advanceTo(kMinute + 12);
    EXPECT_EQ(count(path, "hour_itemidhistory", "sample = 702"), 1);
    EXPECT_EQ(
        count(path, "hour_itemhistory", QString("sample = 702 AND time = %1").arg(kMinute + 12, 0, 'f', 0)),
        2);
}

TEST_F(HistoryDatabaseTest, ADamagedFileIsSetAsideAndAFreshOneStarted) {
    const QString path = dbPath("test");
    const QByteArray garbage = QByteArray(4096, 'x') + "not a database";
    home.writeFile("~/Library/Application Support/Oxtal Menus/databases/test.db", garbage);

    clock->setNow(kMinute + 4.3);
    TestCollector c;
    startUp(c, "test");
    const QString aside = path + ".corrupt-" + QString::number(qint64(kMinute + 4));
    ASSERT_TRUE(QFileInfo::exists(aside));
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    EXPECT_EQ(count(path, "sqlite_master", "type='table'"), 3);
    EXPECT_TRUE(c.storesHistory());

    c.startLogging();
    clock->advanceTo(kMinute + 18);
    EXPECT_EQ(count(path, "hour_testhistory"), 2);

    // Damaged behind the open handle's back (the file and its write-ahead log): the handle
    // works from its own pages and log, so sampling and the in-memory history go on; the
    // next start finds the damage, sets the file aside and starts a fresh one.
    for (const QString& damaged : {path, path + "-wal"}) {
        QFile overwrite(damaged);
        ASSERT_TRUE(overwrite.open(QIODevice::WriteOnly | QIODevice::Truncate));
        overwrite.write(QByteArray(8192, '\x5a'));
    }
    clock->advanceTo(kMinute + 30);
    EXPECT_EQ(c.hour.recordAtIndex(0).time, kMinute + 30);
    EXPECT_EQ(c.hour.recordAtIndex(2).time, kMinute + 18) << "the in-memory history is whole";
    c.cleanup();
    HistoryDatabaseController::resetSharedHistoryDatabaseController();

    TestCollector next;
    startUp(next, "test");
    EXPECT_TRUE(next.storesHistory());
    EXPECT_EQ(count(path, "sqlite_master", "type='table'"), 3);
    const QStringList asides = QDir(folder()).entryList({"test.db.corrupt-*"}, QDir::Files);
    EXPECT_EQ(asides.size(), 2) << asides.join(", ").toStdString();
}

TEST_F(HistoryDatabaseTest, ALockedDatabaseIsLeftAloneSaidOnceAndUsedAgainOnceFree) {
    const QString path = dbPath("test");
    {
        TestCollector c;
        startUp(c, "test");
    }
    HistoryDatabaseController::resetSharedHistoryDatabaseController();
    storeRows(path, "hour_testhistory", 1, 5, kMinute - 60, 6);

    auto holder = startChild("holdLock", {path});
    ASSERT_TRUE(holder->waitForReadyRead(10000));
    ASSERT_TRUE(holder->readAll().startsWith("locked"));

    CapturedLog log;
    clock->setNow(kMinute + 4.3);
    TestCollector c;
    RecordingDelegate d;
    c.setDelegate(&d);
    startUp(c, "test");
    EXPECT_FALSE(c.storesHistory());
    c.startLogging();
    clock->advanceTo(kMinute + 60);
    EXPECT_EQ(c.updates, 56);
    EXPECT_EQ(d.count(HistoryStorageHour), 9);
    EXPECT_EQ(c.hour.recordAtIndex(0).time, kMinute + 60);
    EXPECT_EQ(c.hour.recordAtIndex(0).empty, 0);
    EXPECT_EQ(count(path, "hour_testhistory"), 5);
    EXPECT_EQ(log.contents().count("cannot be used (another program holds its lock)"), 1)
        << log.contents().toStdString();

    // Free again: the purge timer's next try finds it, and the rows go on after both the
    // stored numbers and those the run gave meanwhile.
    holder->closeWriteChannel();
    ASSERT_TRUE(holder->waitForFinished(10000));
    EXPECT_EQ(holder->exitCode(), 0);
    clock->advanceTo(kMinute + 304.3);
    ASSERT_TRUE(waitUntil([&] { return c.storesHistory(); }));
    const double before = c.idForInterval(HistoryStorageHour);
    EXPECT_GT(before, 5);
    clock->advanceTo(kMinute + 318); // hour rows at :06, :12 and :18
    EXPECT_EQ(count(path, "hour_testhistory"), 5 + 3);
    const auto newest = rows(path, "SELECT * FROM hour_testhistory ORDER BY time DESC LIMIT 1");
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest.first().value("time").toDouble(), kMinute + 318);
    EXPECT_EQ(newest.first().value("sample").toDouble(), before + 3);
    EXPECT_EQ(c.hour.recordAtIndex(0).sampleID, before + 3) << "the in-memory history takes them too";
    EXPECT_EQ(log.contents().count("cannot be used"), 1);
    EXPECT_EQ(log.contents().count("can be used again"), 1);
    c.cleanup();
}

TEST_F(HistoryDatabaseTest, ATableOfOtherColumnsLeavesTheFileAloneAndSaysSoOnce) {
    const QString path = dbPath("test");
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        auto db = openFile(path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute(
            "create table hour_testhistory (sample double, time double, reading double NOT NULL)"));
        ASSERT_TRUE(db->execute("insert into hour_testhistory (sample, time, reading) values (1, ?, 3)",
                                {kMinute - 6}));
    }
    CapturedLog log;
    clock->setNow(kMinute + 4.3);
    TestCollector c;
    startUp(c, "test");
    EXPECT_FALSE(c.storesHistory());
    c.startLogging();
    clock->advanceTo(kMinute + 400);
    EXPECT_EQ(c.hour.recordAtIndex(0).time, kMinute + 396) << "the in-memory history goes on";
    EXPECT_EQ(count(path, "hour_testhistory"), 1) << "the other program's rows stay as they are";
    EXPECT_EQ(log.contents().count("cannot be used (its tables have other columns"), 1)
        << log.contents().toStdString();
    c.cleanup();
    // Nothing of the file changed: no table of ours added, its journal mode its own.
    const auto tables = rows(path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables.first().value("name").toString(), "hour_testhistory");
    EXPECT_EQ(rows(path, "PRAGMA journal_mode").value(0).value("journal_mode").toString(), "delete");
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    // The same when the table of other columns is the last one checked.
    HistoryDatabaseController::resetSharedHistoryDatabaseController();
    {
        auto db = openFile(path);
        ASSERT_TRUE(db->execute("drop table hour_testhistory"));
        ASSERT_TRUE(db->execute("create table week_testhistory (sample double, reading text NOT NULL)"));
    }
    TestCollector last;
    startUp(last, "test");
    EXPECT_FALSE(last.storesHistory());
    last.cleanup();
    const auto after = rows(path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().value("name").toString(), "week_testhistory");
    EXPECT_EQ(rows(path, "PRAGMA journal_mode").value(0).value("journal_mode").toString(), "delete");

    // A table with a column more that needs no value is written as usual.
    HistoryDatabaseController::resetSharedHistoryDatabaseController();
    {
        auto db = openFile(path);
        ASSERT_TRUE(db->execute("drop table week_testhistory"));
        ASSERT_TRUE(
            db->execute("create table hour_testhistory (sample double PRIMARY KEY NOT NULL, time double NOT "
                        "NULL, empty integer NOT NULL, value double NOT NULL, note text)"));
    }
    TestCollector next;
    startUp(next, "test");
    EXPECT_TRUE(next.storesHistory());
    EXPECT_EQ(rows(path, "PRAGMA journal_mode").value(0).value("journal_mode").toString(), "wal");
}

// What SQLite would wait on for ever or read without end is not opened: the collector samples
// on in memory and the log says why, once.
TEST_F(HistoryDatabaseTest, AFIFOOrADeviceInTheFilesPlaceIsNotOpened) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        HistoryDatabaseController::resetSharedHistoryDatabaseController();
        const QString path = dbPath("test");
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile::remove(path);
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(fifo ? ::mkfifo(name.constData(), 0600) : ::symlink("/dev/zero", name.constData()), 0);
        CapturedLog log;
        TestCollector c;
        startUp(c, "test");
        EXPECT_FALSE(c.storesHistory());
        c.startLogging();
        clock->advanceTo(clock->now() + 60);
        EXPECT_GT(c.hour.recordAtIndex(0).time, 0) << "the in-memory history goes on";
        EXPECT_EQ(log.contents().count("cannot be used (it is not a regular file)"), 1)
            << log.contents().toStdString();
        c.cleanup();
        QFile::remove(path);
    }
}

// Writes hour rows one after another until it is killed, printing each number once committed.
OXT_TEST_CHILD(writeUntilKilled) {
    qputenv("HOME", args.value(0).toLocal8Bit());
    TestCollector c;
    c.setDbname("test");
    if (!c.database())
        return 2;
    for (int n = 1;; ++n) {
        c.insertSample({{"empty", 0}, {"sample", double(n)}, {"time", kMinute + 6.0 * n}, {"value", 2.0 * n}},
                       c.hourTable());
        std::cout << n << std::endl;
    }
}

TEST_F(HistoryDatabaseTest, ARowWrittenJustBeforeAKillIsThereOrCleanlyAbsent) {
    const QString path = dbPath("test");
    auto writer = startChild("writeUntilKilled", {home.home()});
    // Killed somewhere in the middle of its writes, after at least a few were committed.
    int committed = 0;
    QByteArray out;
    while (committed < 200 && writer->waitForReadyRead(10000)) {
        out += writer->readAll();
        const QList<QByteArray> lines = out.split('\n');
        if (lines.size() >= 2)
            committed = lines.at(lines.size() - 2).toInt();
    }
    ASSERT_GE(committed, 200);
    ::kill(pid_t(writer->processId()), SIGKILL);
    ASSERT_TRUE(writer->waitForFinished(10000));
    out += writer->readAll();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    committed = lines.last().toInt();

    TestCollector c;
    c.setDbname("test");
    const auto db = c.database();
    ASSERT_TRUE(db) << "the file opens";
    EXPECT_FALSE(db->isBroken());
    EXPECT_EQ(rows(path, "PRAGMA quick_check").value(0).value("quick_check").toString(), "ok");
    const auto stored = db->query("SELECT * FROM hour_testhistory ORDER BY sample ASC");
    ASSERT_TRUE(stored);
    // Every row reported committed is there, whole; the one being written is there whole or not at all.
    ASSERT_GE(stored->size(), committed);
    ASSERT_LE(stored->size(), committed + 1);
    for (int i = 0; i < stored->size(); ++i) {
        const HistoryRow& row = stored->at(i);
        ASSERT_EQ(row.value("sample").toDouble(), i + 1);
        ASSERT_EQ(row.value("time").toDouble(), kMinute + 6.0 * (i + 1));
        ASSERT_EQ(row.value("value").toDouble(), 2.0 * (i + 1));
    }
}

TEST_F(HistoryDatabaseTest, AnUnopenableDatabaseLeavesTheCollectorSamplingLive) {
    ASSERT_TRUE(QDir().mkpath(dbPath("test"))); // a folder where the file belongs
    clock->setNow(kMinute + 4.3);
    TestCollector c;
    RecordingDelegate d;
    c.setDelegate(&d);
    startUp(c, "test");
    EXPECT_FALSE(c.database());
    EXPECT_FALSE(c.storesHistory());
    EXPECT_EQ(c.idForInterval(HistoryStorageHour), 1);

    c.startLogging();
    clock->advanceTo(kMinute + 60);
    EXPECT_EQ(c.updates, 56);
    EXPECT_EQ(d.count(HistoryStorageHour), 9);
    EXPECT_EQ(c.hour.recordAtIndex(0).time, kMinute + 60);
    EXPECT_EQ(c.hour.recordAtIndex(0).value, 10);

    // No folder to hold the files at all.
    ScopedHome bare;
    bare.writeFile("~/Library/Application Support/Oxtal Menus", "a file, not a folder");
    EXPECT_FALSE(controller()->databaseWithIdentifier("other"));
}

TEST_F(HistoryDatabaseTest, TheStartUpRunsInTheBackgroundAndLoggingStartsOnTheMainThread) {
    const QString path = dbPath("test");
    {
        TestCollector c;
        startUp(c, "test");
    }
    storeRows(path, "hour_testhistory", 1, 20, kMinute, 6);
    clock->setNow(kMinute + 0.5);

    TestCollector c;
    RecordingDelegate d;
    bool started = false;
    StatCollector::prepareInBackground(
        {&c}, [&] { startUp(c, "test"); },
        [&] {
            c.setDelegate(&d);
            c.startLogging();
            started = true;
        });
    ASSERT_TRUE(waitUntil([&] { return started; }));
    EXPECT_EQ(c.hour.recordAtIndex(0).sampleID, 21); // one filler up to now + 6 s
    EXPECT_EQ(c.hour.recordAtIndex(1).sampleID, 20);
    EXPECT_EQ(clock->pendingTimers(), 2);
    clock->advanceTo(kMinute + 18); // due 12 s after the filler at :06
    EXPECT_EQ(count(path, "hour_testhistory", "sample = 23"), 1);
}
