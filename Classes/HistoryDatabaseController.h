#pragma once

// The history databases: one SQLite file per history identifier in
// "~/Library/Application Support/Oxtal Menus/databases/", named "%@.db" of the key (the
// identifier, or "combined_" and the identifier in the combined extra). The controller owns
// the open handles; collectors reach theirs through StatCollector::database().
//
// A history file is a cache of the last hour, day and week: losing one is a nuisance, stopping
// the monitor over one is not. So a file that turns out not to be a database or to be damaged
// is set aside as "<name>.db.corrupt-<time>" and a fresh one takes its place; a file that
// cannot be opened at all yields no database, and the collectors go on sampling without one.
//
// Files run in write-ahead-log mode with synchronous NORMAL: a commit appends to the log and
// waits for no disk, so the main thread's writes stay cheap. A crash of the process loses
// nothing committed; a crash of the machine may lose the last seconds, never the file. The log
// is folded back into the file (checkpointed) on the thread pool, never by a commit.

#include "OXTNamespace.h"

#include "HistoryBuffer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace OXT_NS {

// One open history file. Safe to share between threads: every statement, and every
// transaction as a whole, runs under the handle's lock.
class HistoryDatabase {
public:
    HistoryDatabase(sqlite3* handle, QString key, QString path);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Table names are the one part of a statement formatted into its text, so only plain
    // identifiers (letters, digits, underscores, not starting with a digit) are accepted.
    static bool isValidTableName(const QString& name);
    // `format` with "%@" replaced by the table name; empty when the name is not acceptable.
    static QString statementForTable(const QString& format, const QString& table);

    // Values are always bound as parameters, in order: doubles, integers (and booleans),
    // strings, data and nulls.
    bool execute(const QString& sql, const QVariantList& values = {});
    // The rows in the order the statement gives them; nothing when the statement failed.
    std::optional<QList<HistoryRow>> query(const QString& sql, const QVariantList& values = {});
    // The same with the table name checked and formatted into `format`.
    bool executeOnTable(const QString& format, const QString& table, const QVariantList& values = {});
    std::optional<QList<HistoryRow>> queryTable(const QString& format, const QString& table,
                                                const QVariantList& values = {});
    // The same for a row of plain numbers, bound without making values: the first `integers`
    // as integers, the rest as doubles.
    bool executeNumbersOnTable(const QString& format, const QString& table, const double* numbers, int count,
                               int integers);

    // Runs `body` inside one transaction: committed when it returns true, rolled back otherwise
    // (or when the commit fails). Nested calls become savepoints of the outer transaction.
    bool transaction(const std::function<bool()>& body);

    // True once a statement found the file damaged or not a database; the controller then
    // sets the file aside at the next request for it.
    bool isBroken() const { return _broken.load(); }
    // The file could only be opened for reading (its permissions, or a read-only folder).
    bool isReadOnly() const;
    // A table that exists with other columns than its create statement names: writes to it
    // would fail, so the collector leaves the file alone.
    void setMismatchedTable(const QString& table);
    bool hasMismatchedTable(const QStringList& tables) const;
    // The create statement SQLite keeps for `table`, read with all the file's tables on the
    // handle's first call (one query instead of one per table). `exists` false when there is
    // no such table; false when the file could not be read.
    bool storedTableStatement(const QString& table, QString& sql, bool& exists);
    // A table this handle just made, so the next look-up finds it without reading again.
    void noteTableMade(const QString& table, const QString& sql);
    // Forgets what storedTableStatement read: the next call reads the file again.
    void forgetTableStatements();
    // Switches the file to write-ahead logging (kept in the file); a file that cannot take it
    // (read-only, locked) keeps its mode, and no failure is noted.
    void useWriteAheadLog();
    // SQLite's text of the last failure.
    QString lastErrorMessage() const;
    const QString& key() const { return _key; }
    const QString& path() const { return _path; }
    // SQLite's result code of the last failed statement (0 when none failed), and how many
    // statements have failed so far.
    int lastErrorCode() const { return _lastError.load(); }
    int failures() const { return _failures.load(); }
    // The last failure was the file being locked, read-only, full or unreadable: something
    // that may pass while the extra runs, unlike a statement this version got wrong.
    bool lastErrorMayPass() const;
    bool lastErrorIsLock() const;

private:
    bool step(const QString& sql, const QVariantList& values, QList<HistoryRow>* rows);
    bool stepOnTable(const QString& format, const QString& table, const QVariantList& values,
                     QList<HistoryRow>* rows);
    // Binds the values, steps the statement through and leaves it reset and unbound.
    bool run(sqlite3_stmt* statement, const QVariantList& values, QList<HistoryRow>* rows);
    // The same with `count` values bound by `bind(statement, index)` (0-based; SQLite's result).
    template <typename Bind>
    bool runBound(sqlite3_stmt* statement, int count, const Bind& bind, QList<HistoryRow>* rows);
    void noteError(int code);
    // The statement of that text, prepared on first use and kept (reset after each run).
    sqlite3_stmt* statement(const QString& sql, int& rc);
    // The same for a format and a table, found without formatting the text again: the
    // collectors write the same few statements on every row. A statement that fails to prepare
    // is noted as the file's error.
    sqlite3_stmt* statementOnTable(const QString& format, const QString& table);
    void finalizeStatements();

    struct TableStatement {
        QString format;
        QString table;
        // The strings the statement was last asked for with, when they hold shared data.
        QString callersFormat;
        QString callersTable;
        sqlite3_stmt* statement = nullptr;
    };

    sqlite3* _handle;
    QString _key;
    QString _path;
    mutable std::recursive_mutex _mutex;
    QHash<QString, sqlite3_stmt*> _statements;
    std::array<TableStatement, 16> _tableStatements;
    int _nextTableStatement = 0;
    QStringList _mismatchedTables;
    std::optional<QHash<QString, QString>> _tableSql; // name to create statement, once read
    int _depth = 0;
    std::atomic<bool> _broken{false};
    std::atomic<int> _lastError{0};
    std::atomic<int> _failures{0};
};

using HistoryDatabasePtr = std::shared_ptr<HistoryDatabase>;

class HistoryDatabaseController {
public:
    static HistoryDatabaseController* sharedHistoryDatabaseController();
    // Tests replace or drop the shared controller (the next call creates a fresh one).
    static void setSharedHistoryDatabaseController(std::unique_ptr<HistoryDatabaseController> controller);
    static void resetSharedHistoryDatabaseController();

    HistoryDatabaseController();
    ~HistoryDatabaseController();

    // The combined extra keeps its files apart from the single extras' ("combined_cpu.db").
    // Builds that define OXT_COMBINED_EXTRA start combined.
    bool combined() const;
    void setCombined(bool combined);

    // The resolved folder of the history files.
    static QString folderPath();
    // The key that names the file and the open handle; empty for an identifier that is not a
    // plain word (it becomes part of a file name).
    QString keyForIdentifier(const QString& identifier) const;
    // The resolved path of the file; empty without a valid key.
    QString pathForIdentifier(const QString& identifier) const;

    // The open database of the identifier, opened (and created) on first use. Nothing for an
    // empty identifier, when the folder cannot be made, or when the file cannot be opened
    // ("Could not open db."); nothing is kept then, so the next call tries again. A FIFO, a
    // device or a file past kMaxHistoryFileSize in the file's place is not opened at all
    // (historyUnusable says why).
    HistoryDatabasePtr databaseWithIdentifier(const QString& identifier);
    // Drops the handle of the identifier; the file closes once no one uses the handle.
    void removeDatabase(const QString& identifier);
    // Creates the table with `statement` ("%@" standing for the table name) when it is not
    // there. False when the table is neither there nor could be made. While a TableCheckOnly
    // lives on the calling thread nothing is made: the table is only checked (true when it is
    // absent or fits), so a collector learns whether a file is its own before it changes it.
    bool checkIfTableExists(const QString& table, HistoryDatabase* db, const QString& statement);
    class TableCheckOnly {
    public:
        TableCheckOnly();
        ~TableCheckOnly();
        TableCheckOnly(const TableCheckOnly&) = delete;
        TableCheckOnly& operator=(const TableCheckOnly&) = delete;
    };
    // The file's tables are the collector's: it is switched to write-ahead logging and its log
    // kept (see LogKeeper). Until then nothing of the file is changed, so one holding another
    // program's tables is left as it was.
    void startWriting(HistoryDatabase* db);

    // The largest history file opened: a week of rows of a few hundred items is some tens of
    // megabytes.
    static constexpr qint64 kMaxHistoryFileSize = qint64(1) << 30;

    // The name a damaged file is moved to ("<name>.db.corrupt-<time>", made unique).
    static QString setAsidePath(const QString& path, double time);

    // Folds the write-ahead log of the file back into it once it has grown large, on the thread
    // pool and through a connection of its own, so that no writer waits for the disk meanwhile.
    void checkpointInBackground(const QString& path);

    // Says once in the log that the file cannot be used and why; said again only after
    // historyUsable told it the file was usable once more.
    void historyUnusable(const QString& path, const QString& reason);
    void historyUsable(const QString& path);

private:
    // A connection of the controller's own to each file it opened, kept for the run. It keeps
    // the write-ahead log from being folded in and deleted whenever a handle closes (the
    // start-up's does), and it starts the log when the file is first opened: the first write
    // into a fresh log waits for the disk (its header is synced), and that write is made by
    // the start-up, off the main thread, not by the first hour row.
    struct LogKeeper;
    using LogKeeperPtr = std::shared_ptr<LogKeeper>;
    static void foldLog(const LogKeeperPtr& keeper, bool startOver);

    HistoryDatabasePtr open(const QString& key, const QString& path);
    static bool& checkingOnly();
    bool setAside(const QString& path);

    mutable std::mutex _mutex;
    // Destroyed after the handles: the keepers close last.
    QHash<QString, LogKeeperPtr> _keepers;
    QHash<QString, HistoryDatabasePtr> _databases;
    // Files found sound this run: opening them again skips the check.
    QStringList _checked;
    QStringList _reported;
    bool _combined;
};

} // namespace OXT_NS
