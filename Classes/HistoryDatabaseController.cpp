#include "HistoryDatabaseController.h"

#include "Clock.h"
#include "DLog.h"
#include "KernelFile.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <sqlite3.h>

#include <cmath>

namespace OXT_NS {

namespace {

// How long a statement waits for another connection's lock before it gives up. Writes run on
// the main thread, so the wait stays short; a sample that cannot be written is only missed.
constexpr int kBusyTimeoutMs = 100;

// Checked for every statement on a table, so by hand rather than with a pattern.
bool isPlainWord(const QString& name) {
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// The column names of a create statement: "create table %@ (sample double ..., time ...)".
QStringList columnsOfCreateStatement(const QString& statement) {
    const qsizetype open = statement.indexOf(QLatin1Char('('));
    const qsizetype close = statement.lastIndexOf(QLatin1Char(')'));
    QStringList columns;
    if (open < 0 || close <= open)
        return columns;
    for (const QString& part : statement.mid(open + 1, close - open - 1).split(QLatin1Char(','))) {
        const QString name = part.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty())
            columns << name.toLower();
    }
    return columns;
}

// Runs a statement that yields nothing of interest on a bare handle.
bool run(sqlite3* handle, const char* sql) {
    return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool isDamagedCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

int bindValue(sqlite3_stmt* statement, int index, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, data.constData(),
                                   static_cast<sqlite3_uint64>(data.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, text.constData(),
                                   static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

QVariant columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                              sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default:
        return QVariant();
    }
}

enum class FileState { Sound, Damaged, Unknown };

// A quick structural check when a file is opened: a damaged file is found at once instead of
// failing every write for the rest of the run. A locked file reads as Unknown and is kept.
FileState checkFile(sqlite3* handle) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return isDamagedCode(rc) ? FileState::Damaged : FileState::Unknown;
    }
    rc = sqlite3_step(statement);
    FileState state = FileState::Unknown;
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        state = text && qstrcmp(text, "ok") == 0 ? FileState::Sound : FileState::Damaged;
    } else if (isDamagedCode(rc) || isDamagedCode(sqlite3_errcode(handle))) {
        state = FileState::Damaged;
    }
    sqlite3_finalize(statement);
    return state;
}

std::mutex& sharedControllerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<HistoryDatabaseController>& sharedControllerSlot() {
    static std::unique_ptr<HistoryDatabaseController> slot;
    return slot;
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct HistoryDatabaseController::LogKeeper {
    sqlite3* handle = nullptr;
    std::mutex mutex;
    ~LogKeeper() { sqlite3_close_v2(handle); }
};

HistoryDatabase::HistoryDatabase(sqlite3* handle, QString key, QString path)
    : _handle(handle), _key(std::move(key)), _path(std::move(path)) {}

HistoryDatabase::~HistoryDatabase() {
    finalizeStatements();
    sqlite3_close_v2(_handle);
}

void HistoryDatabase::finalizeStatements() {
    for (TableStatement& recent : _tableStatements)
        recent = TableStatement{};
    for (sqlite3_stmt* statement : std::as_const(_statements))
        sqlite3_finalize(statement);
    _statements.clear();
}

namespace {

// A copy of its own: a string made over someone else's characters (fromRawData) could change.
QString ownCopy(const QString& text) {
    return QString(text.constData(), text.size());
}

} // namespace

namespace {

// The same characters for certain without comparing them: both strings hold the same block of
// shared data (which neither can change while the other holds it) at the same place.
bool sameSharedString(const QString& a, const QString& b) {
    return a.isSharedWith(b) && a.constData() == b.constData() && a.size() == b.size();
}

// The caller's string itself when it holds shared data, to know it again by sameSharedString.
QString sharedOrNone(const QString& text) {
    return text.data_ptr().isMutable() ? text : QString();
}

} // namespace

sqlite3_stmt* HistoryDatabase::statementOnTable(const QString& format, const QString& table) {
    // A collector passes the same strings on every row: known again by their data first.
    for (const TableStatement& recent : _tableStatements)
        if (recent.statement && sameSharedString(recent.callersTable, table) &&
            sameSharedString(recent.callersFormat, format))
            return recent.statement;
    for (TableStatement& recent : _tableStatements)
        if (recent.statement && recent.table == table && recent.format == format) {
            recent.callersFormat = sharedOrNone(format);
            recent.callersTable = sharedOrNone(table);
            return recent.statement;
        }
    // A name that is not acceptable runs nothing and is no failure of the file.
    const QString sql = statementForTable(format, table);
    if (sql.isEmpty())
        return nullptr;
    int rc = SQLITE_OK;
    sqlite3_stmt* prepared = statement(sql, rc);
    if (!prepared) {
        if (rc != SQLITE_OK)
            noteError(rc);
        return nullptr;
    }
    _tableStatements[_nextTableStatement] =
        TableStatement{ownCopy(format), ownCopy(table), sharedOrNone(format), sharedOrNone(table), prepared};
    _nextTableStatement = (_nextTableStatement + 1) % int(_tableStatements.size());
    return prepared;
}

sqlite3_stmt* HistoryDatabase::statement(const QString& sql, int& rc) {
    rc = SQLITE_OK;
    if (sqlite3_stmt* cached = _statements.value(sql))
        return cached;
    // A collector uses a handful of statements per table; more than this means texts that
    // change (none do today), and starting over keeps the cache bounded.
    constexpr qsizetype kMostStatements = 64;
    if (_statements.size() >= kMostStatements)
        finalizeStatements();
    sqlite3_stmt* prepared = nullptr;
    const QByteArray text = sql.toUtf8();
    rc = sqlite3_prepare_v3(_handle, text.constData(), static_cast<int>(text.size()),
                            SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    if (rc != SQLITE_OK || !prepared) {
        sqlite3_finalize(prepared);
        if (rc == SQLITE_OK)
            rc = SQLITE_MISUSE;
        return nullptr;
    }
    _statements.insert(sql, prepared);
    return prepared;
}

bool HistoryDatabase::isReadOnly() const {
    std::lock_guard lock(_mutex);
    return sqlite3_db_readonly(_handle, "main") == 1;
}

void HistoryDatabase::setMismatchedTable(const QString& table) {
    std::lock_guard lock(_mutex);
    if (!_mismatchedTables.contains(table))
        _mismatchedTables << table;
}

bool HistoryDatabase::hasMismatchedTable(const QStringList& tables) const {
    std::lock_guard lock(_mutex);
    for (const QString& table : tables) {
        if (_mismatchedTables.contains(table))
            return true;
    }
    return false;
}

void HistoryDatabase::useWriteAheadLog() {
    std::lock_guard lock(_mutex);
    OXT_NS::run(_handle, "PRAGMA journal_mode=WAL");
}

bool HistoryDatabase::lastErrorMayPass() const {
    switch (_lastError.load() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

bool HistoryDatabase::lastErrorIsLock() const {
    const int primary = _lastError.load() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

QString HistoryDatabase::lastErrorMessage() const {
    std::lock_guard lock(_mutex);
    return QString::fromUtf8(sqlite3_errmsg(_handle));
}

bool HistoryDatabase::isValidTableName(const QString& name) {
    return isPlainWord(name);
}

QString HistoryDatabase::statementForTable(const QString& format, const QString& table) {
    if (!isValidTableName(table))
        return {};
    QString statement = format;
    return statement.replace(QLatin1String("%@"), table);
}

bool HistoryDatabase::storedTableStatement(const QString& table, QString& sql, bool& exists) {
    std::lock_guard lock(_mutex);
    if (!_tableSql) {
        const auto rows = query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='table'"));
        if (!rows)
            return false;
        QHash<QString, QString> tables;
        for (const HistoryRow& row : *rows)
            tables.insert(row.value(QStringLiteral("name")).toString(),
                          row.value(QStringLiteral("sql")).toString());
        _tableSql = std::move(tables);
    }
    const auto it = _tableSql->constFind(table);
    exists = it != _tableSql->cend();
    sql = exists ? *it : QString();
    return true;
}

void HistoryDatabase::noteTableMade(const QString& table, const QString& sql) {
    std::lock_guard lock(_mutex);
    if (_tableSql)
        _tableSql->insert(table, sql);
}

void HistoryDatabase::forgetTableStatements() {
    std::lock_guard lock(_mutex);
    _tableSql.reset();
}

void HistoryDatabase::noteError(int code) {
    _lastError = code;
    ++_failures;
    if (isDamagedCode(code))
        _broken = true;
}

bool HistoryDatabase::step(const QString& sql, const QVariantList& values, QList<HistoryRow>* rows) {
    if (sql.isEmpty())
        return false;
    std::lock_guard lock(_mutex);
    int rc = SQLITE_OK;
    sqlite3_stmt* statement = this->statement(sql, rc);
    if (!statement) {
        noteError(rc);
        return false;
    }
    return run(statement, values, rows);
}

bool HistoryDatabase::stepOnTable(const QString& format, const QString& table, const QVariantList& values,
                                  QList<HistoryRow>* rows) {
    std::lock_guard lock(_mutex);
    sqlite3_stmt* statement = statementOnTable(format, table);
    if (!statement)
        return false;
    return run(statement, values, rows);
}

bool HistoryDatabase::run(sqlite3_stmt* statement, const QVariantList& values, QList<HistoryRow>* rows) {
    return runBound(
        statement, int(values.size()),
        [&values](sqlite3_stmt* s, int i) { return bindValue(s, i + 1, values.at(i)); }, rows);
}

template <typename Bind>
bool HistoryDatabase::runBound(sqlite3_stmt* statement, int count, const Bind& bind,
                               QList<HistoryRow>* rows) {
    int rc = SQLITE_OK;
    // Whatever happens below, the statement is left reset for its next use. Its values stay
    // bound, but no run uses them: every run binds all of a statement's parameters.
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() { sqlite3_reset(statement); }
    } reset{statement};
    if (count != sqlite3_bind_parameter_count(statement)) {
        noteError(SQLITE_RANGE);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        rc = bind(statement, i);
        if (rc != SQLITE_OK) {
            noteError(rc);
            return false;
        }
    }
    const int columns = sqlite3_column_count(statement);
    QStringList names;
    if (rows) {
        for (int c = 0; c < columns; ++c)
            names << QString::fromUtf8(sqlite3_column_name(statement, c));
    }
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!rows)
            continue;
        HistoryRow row;
        for (int c = 0; c < columns; ++c)
            row.insert(names.at(c), columnValue(statement, c));
        rows->append(row);
    }
    if (rc != SQLITE_DONE) {
        noteError(sqlite3_extended_errcode(_handle));
        return false;
    }
    return true;
}

bool HistoryDatabase::executeNumbersOnTable(const QString& format, const QString& table,
                                            const double* numbers, int count, int integers) {
    std::lock_guard lock(_mutex);
    sqlite3_stmt* statement = statementOnTable(format, table);
    if (!statement)
        return false;
    return runBound(
        statement, count,
        [numbers, integers](sqlite3_stmt* s, int i) {
            return i < integers ? sqlite3_bind_int64(s, i + 1, static_cast<sqlite3_int64>(numbers[i]))
                                : sqlite3_bind_double(s, i + 1, numbers[i]);
        },
        nullptr);
}

bool HistoryDatabase::execute(const QString& sql, const QVariantList& values) {
    return step(sql, values, nullptr);
}

std::optional<QList<HistoryRow>> HistoryDatabase::query(const QString& sql, const QVariantList& values) {
    QList<HistoryRow> rows;
    if (!step(sql, values, &rows))
        return std::nullopt;
    return rows;
}

bool HistoryDatabase::executeOnTable(const QString& format, const QString& table,
                                     const QVariantList& values) {
    return stepOnTable(format, table, values, nullptr);
}

std::optional<QList<HistoryRow>> HistoryDatabase::queryTable(const QString& format, const QString& table,
                                                             const QVariantList& values) {
    QList<HistoryRow> rows;
    if (!stepOnTable(format, table, values, &rows))
        return std::nullopt;
    return rows;
}

bool HistoryDatabase::transaction(const std::function<bool()>& body) {
    std::lock_guard lock(_mutex);
    const bool outer = _depth == 0;
    if (!execute(outer ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT oxt_nested")))
        return false;
    ++_depth;
    bool ok = body();
    --_depth;
    if (outer) {
        if (ok && !execute(QStringLiteral("COMMIT")))
            ok = false;
        // A failed COMMIT may leave the transaction open; ROLLBACK then ends it.
        if (!ok && !sqlite3_get_autocommit(_handle))
            execute(QStringLiteral("ROLLBACK"));
    } else {
        if (!ok)
            execute(QStringLiteral("ROLLBACK TO oxt_nested"));
        if (!execute(QStringLiteral("RELEASE oxt_nested")))
            ok = false;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------

HistoryDatabaseController* HistoryDatabaseController::sharedHistoryDatabaseController() {
    std::lock_guard lock(sharedControllerMutex());
    auto& slot = sharedControllerSlot();
    if (!slot)
        slot = std::make_unique<HistoryDatabaseController>();
    return slot.get();
}

void HistoryDatabaseController::setSharedHistoryDatabaseController(
    std::unique_ptr<HistoryDatabaseController> controller) {
    std::lock_guard lock(sharedControllerMutex());
    sharedControllerSlot() = std::move(controller);
}

void HistoryDatabaseController::resetSharedHistoryDatabaseController() {
    setSharedHistoryDatabaseController(nullptr);
}

HistoryDatabaseController::HistoryDatabaseController() {
#ifdef OXT_COMBINED_EXTRA
    _combined = true;
#else
    _combined = false;
#endif
}

HistoryDatabaseController::~HistoryDatabaseController() = default;

bool HistoryDatabaseController::combined() const {
    std::lock_guard lock(_mutex);
    return _combined;
}

void HistoryDatabaseController::setCombined(bool combined) {
    std::lock_guard lock(_mutex);
    _combined = combined;
}

QString HistoryDatabaseController::folderPath() {
    return resolvePath(QStringLiteral("~/Library/Application Support/Oxtal Menus/databases"));
}

QString HistoryDatabaseController::keyForIdentifier(const QString& identifier) const {
    if (!isPlainWord(identifier))
        return {};
    return combined() ? QStringLiteral("%1_%2").arg(QStringLiteral("combined"), identifier) : identifier;
}

QString HistoryDatabaseController::pathForIdentifier(const QString& identifier) const {
    const QString key = keyForIdentifier(identifier);
    if (key.isEmpty())
        return {};
    return folderPath() + QLatin1Char('/') + QStringLiteral("%1.db").arg(key);
}

HistoryDatabasePtr HistoryDatabaseController::databaseWithIdentifier(const QString& identifier) {
    const QString key = keyForIdentifier(identifier);
    if (key.isEmpty())
        return nullptr;

    {
        // Every history write asks for its file: an open one is found without building its path.
        std::lock_guard lock(_mutex);
        if (auto it = _databases.find(key); it != _databases.end() && !(*it)->isBroken())
            return *it;
    }
    // Outside the lock: the path asks `combined()`, which takes it too.
    const QString path = pathForIdentifier(identifier);
    // SQLite would open a FIFO in the file's place and wait on it for ever, and read a device
    // without end: only a regular file (or none yet) is opened.
    const PlacedFileError placed = checkPlacedFile(path, kMaxHistoryFileSize);
    if (placed == PlacedFileError::NotRegular || placed == PlacedFileError::TooLarge) {
        historyUnusable(path, placedFileErrorText(placed));
        return nullptr;
    }

    std::lock_guard lock(_mutex);
    if (auto it = _databases.find(key); it != _databases.end()) {
        if (!(*it)->isBroken())
            return *it;
        // Found damaged while in use: whoever still holds the old handle keeps it until done.
        _databases.erase(it);
        if (!setAside(path))
            return nullptr;
    }
    if (!QDir().mkpath(folderPath()))
        return nullptr;
    HistoryDatabasePtr db = open(key, path);
    if (!db) {
        DLog(QStringLiteral("Could not open db."));
        return nullptr;
    }
    _databases.insert(key, db);
    return db;
}

void HistoryDatabaseController::removeDatabase(const QString& identifier) {
    const QString key = keyForIdentifier(identifier);
    std::lock_guard lock(_mutex);
    _databases.remove(key);
}

bool HistoryDatabaseController::checkIfTableExists(const QString& table, HistoryDatabase* db,
                                                   const QString& statement) {
    if (!db || !HistoryDatabase::isValidTableName(table))
        return false;
    const QString create = HistoryDatabase::statementForTable(statement, table);
    QString stored;
    bool exists = false;
    if (!db->storedTableStatement(table, stored, exists))
        return false;
    if (!exists && checkingOnly())
        return true; // it would be made
    if (!exists) {
        if (db->executeOnTable(statement, table)) {
            db->noteTableMade(table, create);
            return true;
        }
        // Perhaps made meanwhile through another connection: the file is read again.
        db->forgetTableStatements();
        if (!db->storedTableStatement(table, stored, exists) || !exists)
            return false;
    }
    // Made by this create statement (SQLite keeps it as written, apart from the case of its
    // first words): its columns are the ones written.
    if (stored.compare(create, Qt::CaseInsensitive) == 0)
        return true;
    // A table made by something else: every column written must be there, and a column more
    // must not need a value of its own.
    const auto info = db->queryTable(QStringLiteral("PRAGMA table_info(%@)"), table);
    if (!info)
        return false;
    QStringList expected = columnsOfCreateStatement(statement);
    bool fits = true;
    for (const HistoryRow& column : *info) {
        const QString name = column.value(QStringLiteral("name")).toString().toLower();
        if (expected.removeAll(name) > 0)
            continue;
        if (column.value(QStringLiteral("notnull")).toInt() != 0 &&
            column.value(QStringLiteral("dflt_value")).isNull())
            fits = false;
    }
    if (fits && expected.isEmpty())
        return true;
    db->setMismatchedTable(table);
    return false;
}

HistoryDatabasePtr HistoryDatabaseController::open(const QString& key, const QString& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A file made just now holds nothing to check.
        if (!QFileInfo(path).exists() && !_checked.contains(path))
            _checked << path;
        sqlite3* handle = nullptr;
        // Without SQLite's lock on every call: the handle and its statements are only ever used
        // under the HistoryDatabase's own lock.
        const int rc =
            sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(handle);
            return nullptr;
        }
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
        // Checked once a run: a file reopened for the main thread's writes was found sound by
        // the start-up a moment ago.
        const FileState state = _checked.contains(path) ? FileState::Sound : checkFile(handle);
        if (state != FileState::Damaged) {
            if (state == FileState::Sound && !_checked.contains(path))
                _checked << path;
            // Settings of this connection only: the file itself is changed (its journal mode
            // set, its log started) only once its tables were found to be ours (startWriting).
            run(handle, "PRAGMA synchronous=NORMAL");
            sqlite3_wal_autocheckpoint(handle, 0); // the pragma's own call, nothing to parse
            return std::make_shared<HistoryDatabase>(handle, key, path);
        }
        sqlite3_close_v2(handle);
        if (attempt > 0 || !setAside(path))
            return nullptr;
    }
    return nullptr;
}

void HistoryDatabaseController::startWriting(HistoryDatabase* db) {
    if (!db)
        return;
    // Kept in the file once set. A locked or read-only file keeps its mode; the collector
    // finds out and leaves it alone.
    db->useWriteAheadLog();
    std::lock_guard lock(_mutex);
    const QString& path = db->path();
    if (_keepers.contains(path))
        return;
    auto keeper = std::make_shared<LogKeeper>();
    // Never made here: the collector's handle made the file and its tables.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &keeper->handle, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        return;
    sqlite3_busy_timeout(keeper->handle, kBusyTimeoutMs);
    run(keeper->handle, "PRAGMA synchronous=NORMAL");
    sqlite3_wal_autocheckpoint(keeper->handle, 0);
    // Done by the start-up, off the main thread: the log is started now.
    foldLog(keeper, true);
    _keepers.insert(path, keeper);
}

HistoryDatabaseController::TableCheckOnly::TableCheckOnly() {
    checkingOnly() = true;
}

HistoryDatabaseController::TableCheckOnly::~TableCheckOnly() {
    checkingOnly() = false;
}

bool& HistoryDatabaseController::checkingOnly() {
    thread_local bool only = false;
    return only;
}

QString HistoryDatabaseController::setAsidePath(const QString& path, double time) {
    const QString base = QStringLiteral("%1.corrupt-%2").arg(path).arg(static_cast<qint64>(std::floor(time)));
    QString candidate = base;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = QStringLiteral("%1-%2").arg(base).arg(n);
    return candidate;
}

void HistoryDatabaseController::foldLog(const LogKeeperPtr& keeper, bool startOver) {
    std::lock_guard lock(keeper->mutex);
    sqlite3* handle = keeper->handle;
    int frames = -1, folded = -1;
    // Passive: it copies what no reader needs and never holds up a writer.
    if (sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &folded) != SQLITE_OK)
        return;
    if (frames != folded || !startOver)
        return; // the log is still in use; it goes on growing until the next time
    // All of it is in the file: the next write starts the log over and syncs its header. Make
    // that write here, one that changes nothing (the user version set to itself). Only while
    // no collector writes yet: this write holds the file while its header reaches the disk.
    sqlite3_stmt* statement = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2(handle, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    const QByteArray rewrite = "PRAGMA user_version = " + QByteArray::number(version);
    if (run(handle, "BEGIN IMMEDIATE")) {
        if (!run(handle, rewrite.constData()) || !run(handle, "COMMIT"))
            run(handle, "ROLLBACK");
    }
}

void HistoryDatabaseController::checkpointInBackground(const QString& path) {
    // A log of history rows grows by a few pages a minute: folded about every hour and a half,
    // after which the next write of a collector starts it over (syncing its header once).
    constexpr qint64 kLargestLog = 4 << 20;
    if (QFileInfo(path + QLatin1String("-wal")).size() < kLargestLog)
        return;
    LogKeeperPtr keeper;
    {
        std::lock_guard lock(_mutex);
        keeper = _keepers.value(path);
    }
    if (!keeper)
        return;
    QThreadPool::globalInstance()->start([keeper] { foldLog(keeper, false); });
}

void HistoryDatabaseController::historyUnusable(const QString& path, const QString& reason) {
    {
        std::lock_guard lock(_mutex);
        if (_reported.contains(path))
            return;
        _reported << path;
    }
    DLog(
        QStringLiteral("The history database %1 cannot be used (%2); history is kept in memory only until it "
                       "can."),
        path, reason);
}

void HistoryDatabaseController::historyUsable(const QString& path) {
    bool was;
    {
        std::lock_guard lock(_mutex);
        was = _reported.removeAll(path) > 0;
    }
    if (was)
        DLog(QStringLiteral("The history database %1 can be used again; history writing resumes."), path);
}

bool HistoryDatabaseController::setAside(const QString& path) {
    const QString target = setAsidePath(path, Clock::sharedClock()->now());
    _checked.removeAll(path);
    _keepers.remove(path); // closed by the last job that holds it
    if (!QFile::rename(path, target)) {
        DLog(QStringLiteral("Could not set aside the damaged history database %1."), path);
        return false;
    }
    // A journal left beside the damaged file belongs to it; a new file must not replay it.
    for (const auto* suffix : {"-journal", "-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QFile::rename(side, target + QLatin1String(suffix));
    }
    DLog(QStringLiteral("The history database %1 was damaged and has been set aside as %2."), path, target);
    return true;
}

} // namespace OXT_NS
