/*
 * Keeps unsent results in a database table, numbered without gaps or reuse. AppendOutbox assigns
 * the number and stores the row, ReadOutbox pages through rows in that order, and
 * DeleteOutboxThrough removes the acknowledged front. Each call opens the database anew, so
 * nothing is shared in memory.
 */
#include "Outbox.h"

#include "SqliteDb.h"
#include "StorePaths.h"

#include <sqlite3.h>

namespace {
QString DataPath() { return StorePath(QStringLiteral("data")); }

// Text that is no number gives 0.
qint64 Integer(const SqliteStatement &q, const char *column) { return q.text(column).toLongLong(); }
} // namespace

qint64 AppendOutbox(const std::function<QByteArray(qint64 seq)> &payload, qint64 createdEpochSeconds)
{
    SqliteDb db(DataPath());
    SqliteTransaction tx(db);
    qint64 seq = 1;
    {
        // Asks SQLite's AUTOINCREMENT record, not the table: if 7 was the last seq and every row
        // is deleted, the next is still 8.
        SqliteStatement q(db, QStringLiteral("SELECT [seq] FROM sqlite_sequence WHERE [name] = 'outbox';"));
        if (q.next())
            seq = Integer(q, "seq") + 1;
    }
    {
        SqliteStatement s(db, QStringLiteral("INSERT INTO [outbox] ([seq], [created], [payload]) VALUES (?, ?, ?);"));
        // The payload contains its own seq, so the number must be known before the insert.
        s.bind(1, int64_t{seq}).bind(2, int64_t{createdEpochSeconds}).bind(3, QString::fromUtf8(payload(seq))).run();
    }
    tx.commit();
    return seq;
}

QList<OutboxItem> ReadOutbox(qint64 afterSeq, int limit)
{
    SqliteDb db(DataPath());
    SqliteStatement q(db,
                      QStringLiteral("SELECT [seq], [payload] FROM [outbox] WHERE [seq] > ? ORDER BY [seq] LIMIT ?;"));
    // For the next page, pass the last seq received.
    q.bind(1, int64_t{afterSeq}).bind(2, int64_t{limit});
    QList<OutboxItem> items;
    while (q.next())
        items.append({Integer(q, "seq"), q.text("payload").toUtf8()});
    return items;
}

qint64 DeleteOutboxThrough(qint64 seq)
{
    SqliteDb db(DataPath());
    SqliteStatement s(db, QStringLiteral("DELETE FROM [outbox] WHERE [seq] <= ?;"));
    s.bind(1, int64_t{seq}).run();
    return sqlite3_changes(db.handle());
}

OutboxBounds ReadOutboxBounds()
{
    SqliteDb db(DataPath());
    OutboxBounds b;
    {
        SqliteStatement q(db, QStringLiteral("SELECT COUNT(*) AS n, MIN([seq]) AS first FROM [outbox];"));
        if (q.next()) {
            b.count = Integer(q, "n");
            b.firstSeq = Integer(q, "first");
        }
    }
    SqliteStatement q(db, QStringLiteral("SELECT [seq] FROM sqlite_sequence WHERE [name] = 'outbox';"));
    if (q.next())
        b.lastSeq = Integer(q, "seq");
    return b;
}
