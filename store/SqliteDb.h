#pragma once
// A thin owner of one SQLite connection and its statements. Every failure
// raises AppError with the store's message texts; destructors close,
// finalize and roll back on every path.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A column a later version added to a table: its name and the rest of its
// definition ("INTEGER NULL"). Such columns are nullable, so that the rows of
// an earlier version stay as they are.
struct SqliteColumn {
    const char *name;
    const char *definition;
};

// How long a connection waits for a lock another connection holds before it
// fails with "database is locked". The settings and catalogue files stay in
// rollback mode (the catalogue cache reads grain.db's change counter), so a
// backup's copy of one holds its read lock for a few milliseconds: a writer
// waits that out instead of failing. A file held by another program still
// fails within a quarter of a second, so the operator is not left waiting.
inline constexpr int kSqliteBusyTimeoutMs = 250;

class SqliteDb final {
public:
    // ReadWrite: an existing file only (a missing one is an open failure).
    enum class Mode { ReadWriteCreate, ReadOnly, ReadWrite };
    // Throws "Failed to open database \"<path>\" : <message>".
    explicit SqliteDb(const QString &path, Mode mode = Mode::ReadWriteCreate);
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    sqlite3 *handle() const { return db_; }
    // Runs a statement without values to its end.
    void exec(const QString &sql);
    // The schema has a table of that name, compared regardless of case.
    bool hasTable(const QString &name);
    // The names of the table's columns, in their order; empty when no table.
    QStringList columns(const QString &table);
    // Adds (ALTER TABLE ... ADD COLUMN) those of columns the table lacks, in
    // one transaction; reads only when none is missing. Returns how many
    // were added.
    int addMissingColumns(const QString &table, std::span<const SqliteColumn> columns);

private:
    sqlite3 *db_ = nullptr;
};

// One transaction; rolled back unless committed.
class SqliteTransaction final {
public:
    explicit SqliteTransaction(SqliteDb &db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    void commit();

private:
    SqliteDb &db_;
    bool open_ = true;
};

class SqliteStatement final {
public:
    // Throws "Error executing SQL." ... when it cannot be prepared.
    SqliteStatement(SqliteDb &db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Parameters are numbered from 1.
    SqliteStatement &bind(int index, int64_t value);
    SqliteStatement &bind(int index, double value);
    SqliteStatement &bind(int index, const QString &value);
    SqliteStatement &bindNull(int index);

    // A statement that changes rows: steps it to its end
    // ("Error executing SQL statement" on failure).
    void run();
    // A query: the next row, false at the end ("Could not retrieve data").
    bool next();
    // Back to before the first row, bindings kept, so the statement can run
    // again (a statement kept between uses must not hold its read lock).
    void reset();
    // A column of the current row by name, regardless of case, as text:
    // integers as decimal text, NULL as empty text.
    QString text(const char *column) const;
    // The current statement has a result column of that name, regardless of case.
    bool hasColumn(const char *column) const;

private:
    int columnIndex(const char *column) const;

    SqliteDb &db_;
    sqlite3_stmt *stmt_ = nullptr;
    QString sql_;
};
