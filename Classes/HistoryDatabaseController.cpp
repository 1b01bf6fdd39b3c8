#include "HistoryDatabaseController.h"

#include "Clock.h"
#include "DLog.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cmath>

namespace OXT_NS {

namespace {

// How long a statement waits for another connection's lock before it gives up. Writes run on
// the main thread, so the wait stays short; a sample that cannot be written is only missed.
constexpr int kBusyTimeoutMs = 100;

bool isPlainWord(const QString& name) {
    static const QRegularExpression word(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return word.match(name).hasMatch();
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

HistoryDatabase::HistoryDatabase(sqlite3* handle, QString key, QString path)
    : _handle(handle), _key(std::move(key)), _path(std::move(path)) {}

HistoryDatabase::~HistoryDatabase() {
    sqlite3_close_v2(_handle);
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

void HistoryDatabase::noteError(int code) {
    _lastError = code;
    if (isDamagedCode(code))
        _broken = true;
}

bool HistoryDatabase::step(const QString& sql, const QVariantList& values, QList<HistoryRow>* rows) {
    if (sql.isEmpty())
        return false;
    std::lock_guard lock(_mutex);
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc =
        sqlite3_prepare_v2(_handle, text.constData(), static_cast<int>(text.size()), &statement, nullptr);
    if (rc != SQLITE_OK || !statement) {
        noteError(rc != SQLITE_OK ? rc : SQLITE_MISUSE);
        sqlite3_finalize(statement);
        return false;
    }
    if (values.size() != sqlite3_bind_parameter_count(statement)) {
        noteError(SQLITE_RANGE);
        sqlite3_finalize(statement);
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        rc = bindValue(statement, i + 1, values.at(i));
        if (rc != SQLITE_OK) {
            noteError(rc);
            sqlite3_finalize(statement);
            return false;
        }
    }
    const int columns = sqlite3_column_count(statement);
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!rows)
            continue;
        HistoryRow row;
        for (int c = 0; c < columns; ++c)
            row.insert(QString::fromUtf8(sqlite3_column_name(statement, c)), columnValue(statement, c));
        rows->append(row);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        noteError(sqlite3_extended_errcode(_handle));
        return false;
    }
    return true;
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
    return execute(statementForTable(format, table), values);
}

std::optional<QList<HistoryRow>> HistoryDatabase::queryTable(const QString& format, const QString& table,
                                                             const QVariantList& values) {
    return query(statementForTable(format, table), values);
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
    const QString path = pathForIdentifier(identifier);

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
    const auto rows =
        db->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"), {table});
    if (!rows)
        return false;
    if (!rows->isEmpty())
        return true;
    return db->executeOnTable(statement, table);
}

HistoryDatabasePtr HistoryDatabaseController::open(const QString& key, const QString& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* handle = nullptr;
        const int rc =
            sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(handle);
            return nullptr;
        }
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
        if (checkFile(handle) != FileState::Damaged)
            return std::make_shared<HistoryDatabase>(handle, key, path);
        sqlite3_close_v2(handle);
        if (attempt > 0 || !setAside(path))
            return nullptr;
    }
    return nullptr;
}

QString HistoryDatabaseController::setAsidePath(const QString& path, double time) {
    const QString base = QStringLiteral("%1.corrupt-%2").arg(path).arg(static_cast<qint64>(std::floor(time)));
    QString candidate = base;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = QStringLiteral("%1-%2").arg(base).arg(n);
    return candidate;
}

bool HistoryDatabaseController::setAside(const QString& path) {
    const QString target = setAsidePath(path, Clock::sharedClock()->now());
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
