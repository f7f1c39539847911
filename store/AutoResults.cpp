#include "AutoResults.h"

#include "AppError.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>

namespace {

QString DataPath() { return StorePath(QStringLiteral("data")); }

const QString kCodIndex = QLatin1String(kAutoResultsNewestIndex);

bool HasIndex(SqliteDb &db, const QString &name)
{
    SqliteStatement q(db, QStringLiteral("SELECT 1 FROM [sqlite_master] WHERE [type] = 'index' AND [name] = ?;"));
    q.bind(1, name);
    return q.next();
}

double Number(const QString &text)
{
    double v = 0;
    return ParseDouble(text, &v) ? v : 0;
}

} // namespace

QStringList AutoResultsSchema()
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS [autodata] ([id] INTEGER PRIMARY KEY,[tim] INTEGER NULL,"
                           "[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,[raw] INTEGER NULL,[mois] FLOAT NULL,"
                           "[temp] FLOAT NULL,[water] FLOAT NULL,[fault] INTEGER NULL,[cal] INTEGER NULL );"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS index_autodata ON [autodata]([id]);"),
            // Pruning goes by time.
            QStringLiteral("CREATE INDEX IF NOT EXISTS index_autodata_tim ON [autodata]([tim]);"),
            // The chart reads one grain's newest rows.
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON [autodata]([cod], [id]);").arg(kCodIndex)};
}

void EnsureAutoResultsTable()
{
    SqliteDb db(DataPath(), SqliteDb::Mode::ReadWrite);
    // Read first: a start with everything in place writes nothing.
    if (!db.hasTable(QStringLiteral("autodata")) || !HasIndex(db, kCodIndex)) {
        SqliteTransaction tx(db);
        for (const QString &statement : AutoResultsSchema())
            db.exec(statement);
        tx.commit();
    }
    db.addMissingColumns(QStringLiteral("autodata"), kAutoResultsNewColumns);
}

void InsertAutoResult(AutoResultRow &row)
{
    SqliteDb db(DataPath(), SqliteDb::Mode::ReadWrite);
    SqliteTransaction tx(db);
    {
        SqliteStatement s(db, QStringLiteral("INSERT INTO [autodata] ([tim], [cod], [nam], [raw], [mois], [temp], "
                                             "[water], [fault], [cal]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        s.bind(1, int64_t{row.tim}).bind(2, int64_t{row.cod}).bind(3, row.nam).bind(4, int64_t{row.raw});
        if (row.hasResult)
            s.bind(5, row.mois);
        else
            s.bindNull(5);
        s.bind(6, row.temp).bind(7, row.water).bind(8, int64_t{row.fault});
        if (row.cal > 0)
            s.bind(9, row.cal);
        else
            s.bindNull(9);
        s.run();
    }
    const int64_t id = sqlite3_last_insert_rowid(db.handle());
    tx.commit();
    row.id = id;
}

QList<AutoResultRow> ReadLatestAutoResults(int limit, std::optional<int> cod)
{
    SqliteDb db(DataPath(), SqliteDb::Mode::ReadOnly);
    // Every column: a table of an earlier version the start could not extend
    // is read without the calibration.
    SqliteStatement q(db, QStringLiteral("SELECT * FROM [autodata] %1 ORDER BY [id] DESC LIMIT ?;")
                              .arg(cod ? QStringLiteral("WHERE [cod] = ?") : QString()));
    int at = 1;
    if (cod)
        q.bind(at++, int64_t{*cod});
    q.bind(at, int64_t{std::max(0, limit)});
    QList<AutoResultRow> rows;
    while (q.next()) {
        AutoResultRow r;
        r.id = q.text("id").toLongLong();
        r.tim = q.text("tim").toLongLong();
        r.cod = q.text("cod").toInt();
        r.nam = q.text("nam");
        r.raw = q.text("raw").toInt();
        const QString mois = q.text("mois");
        r.hasResult = !mois.isEmpty();
        r.mois = Number(mois);
        r.temp = Number(q.text("temp"));
        r.water = Number(q.text("water"));
        r.fault = q.text("fault").toInt();
        if (q.hasColumn("cal"))
            r.cal = q.text("cal").toLongLong();
        rows.append(r);
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

int PruneAutoResults(int keepDays)
{
    // A clock that was far off must not empty the table: the window is
    // measured from the newest stored time, not from the wall clock, and only
    // the rows stored before the first one inside it go, so a row stored
    // after a kept row stays whatever its time says. MAX(tim) reads the time
    // index, the id bound is a rowid range.
    SqliteDb db(DataPath(), SqliteDb::Mode::ReadWrite);
    SqliteTransaction tx(db);
    {
        SqliteStatement s(db, QStringLiteral("DELETE FROM [autodata] WHERE [id] < (SELECT MIN([id]) FROM [autodata] "
                                             "WHERE [tim] >= (SELECT MAX([tim]) FROM [autodata]) - ?);"));
        s.bind(1, int64_t{qint64(keepDays) * 86400}).run();
    }
    const int n = sqlite3_changes(db.handle());
    tx.commit();
    return n;
}

QString StoreErrorKind(const QString &message)
{
    if (message.startsWith(QStringLiteral("Failed to open database")))
        return QStringLiteral("open");
    // "<step>.\rError [<code>]: ..." : the step and the code.
    const QStringList parts = message.split(u'\r');
    return parts.size() >= 2 ? parts[0] + u' ' + parts[1].section(u':', 0, 0) : message;
}

bool AutoResultsWriter::Store(AutoResultRow &row) noexcept
{
    QString error;
    try {
        // A data.db put back from a copy while the program runs may lack the
        // table: made again before the first write and after any failure.
        if (!ensured_)
            EnsureAutoResultsTable();
        ensured_ = true;
        InsertAutoResult(row);
        return true;
    } catch (const std::exception &e) {
        error = ErrorText(e);
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    ensured_ = false;
    try {
        const QString kind = StoreErrorKind(error);
        if (!logged_.contains(kind)) {
            logged_.insert(kind);
            LogError(FormatText(QStringLiteral("存储：自动检测结果保存失败--[%s]."), {error}));
        }
    } catch (...) {
    }
    return false;
}
