/*
 * Ties a SQLite connection, its transactions and its statements to C++ scopes, and turns failing
 * result codes into AppError. A statement compiles its SQL when constructed, takes bound values,
 * is stepped by run or next, and is finalized on destruction. exec, the schema queries and the
 * transaction's BEGIN and COMMIT take that path; only the rollback calls SQLite directly.
 * Transactions and statements hold a reference to their SqliteDb, so it must outlive them.
 */
#include "SqliteDb.h"

#include "AppError.h"

#include <sqlite3.h>

namespace {

// "<step>.\rError [<code>]: <description>.\r\"<statement>\": <message>", or
// the step alone when SQLite reports no error code.
[[noreturn]] void ThrowStep(const char *step, int code, sqlite3 *db, const QString &sql)
{
    // Reached with SQLITE_OK when the SQL is empty or only a comment: it compiles to no statement,
    // yet SQLite has no error to describe.
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        throw AppError(QString::fromLatin1(step));
    // The SQL is appended rather than passed through arg, so a "%1" inside it stays as written.
    // Code 5 gives "Error [5]: database is locked."
    const QString message = QString::fromLatin1(step) + QStringLiteral(".\r") +
                            QStringLiteral("Error [%1]: %2.\r").arg(code).arg(QString::fromUtf8(sqlite3_errstr(code))) +
                            u'"' + sql + QStringLiteral("\": ") + QString::fromUtf8(sqlite3_errmsg(db));
    throw AppError(message);
}

} // namespace

SqliteDb::SqliteDb(const QString &path, Mode mode)
{
    const int flags = mode == Mode::ReadOnly    ? SQLITE_OPEN_READONLY
                      : mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE
                                                : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Each operation has its own connection, never shared between threads.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that carries the message and must be closed
        // here, since a throwing constructor never reaches the destructor. The text is copied
        // before the close frees it.
        const QString reason = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("unknown error");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw AppError(QStringLiteral("Failed to open database \"%1\" : %2").arg(path, reason));
    }
    sqlite3_busy_timeout(db_, kSqliteBusyTimeoutMs);
}

SqliteDb::~SqliteDb()
{
    // Statements are finalized by their owners first; close_v2 also copes
    // with one left behind.
    sqlite3_close_v2(db_);
}

void SqliteDb::exec(const QString &sql) { SqliteStatement(*this, sql).run(); }

bool SqliteDb::hasTable(const QString &name)
{
    SqliteStatement q(
        *this,
        QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE;"));
    q.bind(1, name);
    return q.next() && q.text("n").toInt() > 0;
}

QStringList SqliteDb::columns(const QString &table)
{
    SqliteStatement q(*this, QStringLiteral("SELECT name FROM pragma_table_info(?);"));
    q.bind(1, table);
    QStringList names;
    while (q.next())
        names.append(q.text("name"));
    return names;
}

int SqliteDb::addMissingColumns(const QString &table, std::span<const SqliteColumn> wanted)
{
    // The query is finalized before columns returns, so no read is open when the ALTERs run. A
    // missing table gives an empty list, and the first ALTER then throws; callers check hasTable
    // first.
    const QStringList present = columns(table);
    QStringList missing;
    // SQLite compares column names regardless of case, so "Cal" beside "cal" would fail as a
    // duplicate. The list of present names is not updated here, so wanted must not name a column
    // twice.
    for (const SqliteColumn &c : wanted)
        if (!present.contains(QLatin1String(c.name), Qt::CaseInsensitive))
            missing.append(QStringLiteral("ALTER TABLE [%1] ADD COLUMN [%2] %3;")
                               .arg(table, QLatin1String(c.name), QLatin1String(c.definition)));
    if (missing.isEmpty())
        return 0;
    // If one ALTER throws, the destructor undoes those before it: the table gets all missing
    // columns or none.
    SqliteTransaction tx(*this);
    for (const QString &statement : missing)
        exec(statement);
    tx.commit();
    return static_cast<int>(missing.size());
}

SqliteTransaction::SqliteTransaction(SqliteDb &db)
    : db_(db)
{
    // SQLite does not nest BEGIN, so a second transaction on the same connection throws here.
    db_.exec(QStringLiteral("BEGIN TRANSACTION;"));
}

SqliteTransaction::~SqliteTransaction()
{
    // Bypasses exec because a throw during unwinding would end the program. The result is ignored:
    // after some errors SQLite has already rolled back.
    if (open_)
        sqlite3_exec(db_.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
    // When COMMIT throws, for instance on a lock, open_ stays true and the destructor rolls back.
    db_.exec(QStringLiteral("COMMIT;"));
    open_ = false;
}

SqliteStatement::SqliteStatement(SqliteDb &db, const QString &sql)
    : db_(db),
      sql_(sql)
{
    const QByteArray utf8 = sql.toUtf8();
    // No tail pointer is requested, so only the first statement in sql is compiled; callers pass
    // one per string.
    const int rc = sqlite3_prepare_v2(db.handle(), utf8.constData(), static_cast<int>(utf8.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK || !stmt_) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        ThrowStep("Error executing SQL", rc, db.handle(), sql_);
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement &SqliteStatement::bind(int index, int64_t value)
{
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK)
        ThrowStep("Error executing SQL", rc, db_.handle(), sql_);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, double value)
{
    const int rc = sqlite3_bind_double(stmt_, index, value);
    if (rc != SQLITE_OK)
        ThrowStep("Error executing SQL", rc, db_.handle(), sql_);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone on return. A null QString is
    // stored as empty text; NULL needs bindNull.
    const int rc = sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        ThrowStep("Error executing SQL", rc, db_.handle(), sql_);
    return *this;
}

SqliteStatement &SqliteStatement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK)
        ThrowStep("Error executing SQL", rc, db_.handle(), sql_);
    return *this;
}

void SqliteStatement::run()
{
    // Rows are stepped over and dropped, so a statement that returns some still runs to its end.
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        ThrowStep("Error executing SQL statement", rc, db_.handle(), sql_);
}

bool SqliteStatement::next()
{
    // After a false, another call without reset would start the query over.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    ThrowStep("Could not retrieve data", rc, db_.handle(), sql_);
}

// The result only repeats the last step's error, which has already been thrown.
void SqliteStatement::reset() { sqlite3_reset(stmt_); }

int SqliteStatement::columnIndex(const char *column) const
{
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
        const char *name = sqlite3_column_name(stmt_, i);
        if (name && sqlite3_stricmp(name, column) == 0)
            return i;
    }
    throw AppError(QStringLiteral("Field %1 Not found.").arg(QString::fromUtf8(column)));
}

bool SqliteStatement::hasColumn(const char *column) const
{
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
        const char *name = sqlite3_column_name(stmt_, i);
        if (name && sqlite3_stricmp(name, column) == 0)
            return true;
    }
    return false;
}

QString SqliteStatement::text(const char *column) const
{
    const int i = columnIndex(column);
    // Text is fetched before its length because this call may convert the value: integer 42
    // becomes "42", 2 bytes. The pointer lasts only until the next step or reset, hence the copy.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, i));
    if (!p)
        return QString();
    return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, i));
}
