/*
 * Reads and writes settings kept as text, one row per key, in tables that share one layout. Each
 * operation opens the file that StorePath gives for the table and holds the connection only until
 * it returns, so no state passes between calls. No constraint makes a key unique: the single and
 * the bulk read both settle duplicates by the lowest id, while an update changes every row of the
 * key.
 */
#include "KeyValueStore.h"

#include "SqliteDb.h"
#include "StorePaths.h"

// The table name comes from the program's own list (StorePath refuses any
// other); every value is bound.

QStringList KeyValueSchema(const QString &table)
{
    return {QStringLiteral("CREATE TABLE [%1] ([id] INTEGER PRIMARY KEY,[nam] VARCHAR(20) NULL,"
                           "[val] VARCHAR(200) NULL );")
                .arg(table),
            QStringLiteral("CREATE INDEX index_%1 ON [%1]([id]);").arg(table)};
}

void InsertSetting(const QString &table, int id, const QString &key, const QString &value)
{
    SqliteDb db(StorePath(table));
    SqliteTransaction tx(db);
    {
        // The inner scope ends the statement before the transaction commits.
        SqliteStatement s(db, QStringLiteral("INSERT INTO [%1] ([id], [nam], [val]) VALUES (?, ?, ?);").arg(table));
        s.bind(1, int64_t{id}).bind(2, key).bind(3, value).run();
    }
    tx.commit();
}

void UpdateSetting(const QString &table, const QString &key, const QString &value)
{
    SqliteDb db(StorePath(table));
    SqliteStatement s(db, QStringLiteral("UPDATE [%1] SET [val] = ? WHERE [nam] = ?;").arg(table));
    // A key without a row matches nothing and no error is raised; SettingExists tells the two
    // cases apart.
    s.bind(1, value).bind(2, key).run();
}

QString ReadSetting(const QString &table, const QString &key)
{
    SqliteDb db(StorePath(table));
    SqliteStatement q(db, QStringLiteral("SELECT [val] FROM [%1] WHERE [nam] = ? ORDER BY [id] LIMIT 1;").arg(table));
    q.bind(1, key);
    // An absent key gives a null QString.
    return q.next() ? q.text("val") : QString();
}

QHash<QString, QString> ReadSettings(const QString &table)
{
    // A read never makes the file: a missing one is an error.
    SqliteDb db(StorePath(table), SqliteDb::Mode::ReadWrite);
    SqliteStatement q(
        db, QStringLiteral("SELECT [nam], [val] FROM [%1] WHERE [nam] IS NOT NULL ORDER BY [id];").arg(table));
    QHash<QString, QString> out;
    while (q.next()) {
        const QString key = q.text("nam");
        if (!out.contains(key)) // the first row of a key, as ReadSetting
            out.insert(key, q.text("val"));
    }
    return out;
}

int SettingExists(const QString &table, const QString &key)
{
    SqliteDb db(StorePath(table));
    SqliteStatement q(db, QStringLiteral("SELECT COUNT(*) AS cnt FROM [%1] WHERE [nam] = ?;").arg(table));
    q.bind(1, key);
    // The number of rows, which can exceed 1 for a duplicated key.
    return q.next() ? q.text("cnt").toInt() : 0;
}
