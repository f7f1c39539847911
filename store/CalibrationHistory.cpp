/*
 * Writes and reads calibration records in the table calhist, each call on its own connection. An
 * append first brings the table up to the current layout, then inserts one row; the two record
 * queries turn rows back into CalibrationRecord through RecordOf. They and the append throw when
 * the grain file is missing, whereas CalibrationInForce answers 0. Newest means the greatest id,
 * not the latest tim.
 */
#include "CalibrationHistory.h"

#include "AppError.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDateTime>

#include <sqlite3.h>

namespace {

const QString kGrain = QStringLiteral("grain");

// Values are kept as texts, as the catalogue keeps its coefficients: what was
// saved comes back letter for letter.
const char kCreate[] = "CREATE TABLE IF NOT EXISTS [calhist] ([id] INTEGER PRIMARY KEY,[tim] VARCHAR(19) NULL,"
                       "[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,[kind] INTEGER NULL,"
                       "[old1] VARCHAR(32) NULL,[old2] VARCHAR(32) NULL,[old3] VARCHAR(32) NULL,"
                       "[old4] VARCHAR(32) NULL,[old5] VARCHAR(32) NULL,"
                       "[new1] VARCHAR(32) NULL,[new2] VARCHAR(32) NULL,[new3] VARCHAR(32) NULL,"
                       "[new4] VARCHAR(32) NULL,[new5] VARCHAR(32) NULL,"
                       "[x1] VARCHAR(32) NULL,[x2] VARCHAR(32) NULL,[x3] VARCHAR(32) NULL,"
                       "[x4] VARCHAR(32) NULL,[x5] VARCHAR(32) NULL,"
                       "[y1] VARCHAR(32) NULL,[y2] VARCHAR(32) NULL,[y3] VARCHAR(32) NULL,"
                       "[y4] VARCHAR(32) NULL,[y5] VARCHAR(32) NULL,[r2] VARCHAR(32) NULL,"
                       "[reason] VARCHAR(200) NULL );";

// The grain file as it is: opening it must never create an empty one.
void RequireGrainFile()
{
    if (!StoreExists(kGrain))
        throw AppError(QStringLiteral("粮种数据库[grain.db]不存在"));
}

// Builds a numbered column name: stem "old" and n = 3 give "old3".
QByteArray Column(const char *stem, int n) { return QByteArray(stem) + QByteArray::number(n); }

// Reads five numbered columns as one set: a single value that does not parse discards the set, so
// a caller never gets a partly filled array.
std::optional<std::array<double, 5>> Points(const SqliteStatement &q, const char *stem)
{
    std::array<double, 5> v{};
    for (int n = 1; n <= 5; ++n)
        if (!ParseDouble(q.text(Column(stem, n).constData()), &v[static_cast<size_t>(n - 1)]))
            return std::nullopt;
    return v;
}

CalibrationRecord RecordOf(const SqliteStatement &q)
{
    CalibrationRecord r;
    r.id = q.text("id").toLongLong();
    r.tim = q.text("tim");
    r.cod = q.text("cod").toInt();
    r.nam = q.text("nam");
    // Any stored number other than 2 reads as Coefficients, including text that is no number,
    // which toInt turns into 0.
    r.kind = q.text("kind").toInt() == int(CalibrationKind::Intercept) ? CalibrationKind::Intercept
                                                                       : CalibrationKind::Coefficients;
    for (int n = 1; n <= 5; ++n) {
        r.before[static_cast<size_t>(n - 1)] = q.text(Column("old", n).constData());
        r.after[static_cast<size_t>(n - 1)] = q.text(Column("new", n).constData());
    }
    // x and y are parsed separately, so a damaged row can yield one without the other; test both
    // before use.
    r.x = Points(q, "x");
    r.y = Points(q, "y");
    // r.r2 is set only when the text parses; otherwise it stays empty rather than becoming 0.
    double r2 = 0;
    if (ParseDouble(q.text("r2"), &r2))
        r.r2 = r2;
    // A table of an earlier version the start could not extend has no reasons.
    if (q.hasColumn("reason"))
        r.reason = q.text("reason");
    return r;
}

} // namespace

QString CalibrationHistorySchema() { return QString::fromLatin1(kCreate); }

int64_t AppendCalibrationRecord(const CalibrationRecord &r)
{
    RequireGrainFile();
    SqliteDb db(StorePath(kGrain));
    // A file made before the history existed, or one restored from a backup.
    db.exec(QString::fromLatin1(kCreate));
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so columns added later need
    // this step; it must precede the INSERT, which names reason.
    db.addMissingColumns(QStringLiteral("calhist"), kCalibrationHistoryNewColumns);
    SqliteStatement s(db, QStringLiteral("INSERT INTO [calhist] ([tim],[cod],[nam],[kind],"
                                         "[old1],[old2],[old3],[old4],[old5],[new1],[new2],[new3],[new4],[new5],"
                                         "[x1],[x2],[x3],[x4],[x5],[y1],[y2],[y3],[y4],[y5],[r2],[reason]) "
                                         "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);"));
    // A tim given by the caller is stored unchanged and has no effect on the order of the history,
    // which follows id.
    const QString tim =
        r.tim.isEmpty() ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : r.tim;
    s.bind(1, tim).bind(2, int64_t{r.cod}).bind(3, r.nam).bind(4, int64_t{int(r.kind)});
    // Placeholders count from 1 in the order of the column list: old takes 5 to 9, new 10 to 14.
    // For i = 2 these are 7 (old3) and 12 (new3). A new column in the middle shifts every later
    // number.
    for (int i = 0; i < 5; ++i) {
        s.bind(5 + i, r.before[static_cast<size_t>(i)]);
        s.bind(10 + i, r.after[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < 5; ++i) {
        // Points are stored only as pairs: if x or y is absent, all ten columns, 15 to 24, become
        // NULL.
        if (r.x && r.y) {
            s.bind(15 + i, FormatGeneral((*r.x)[static_cast<size_t>(i)]));
            s.bind(20 + i, FormatGeneral((*r.y)[static_cast<size_t>(i)]));
        } else {
            s.bindNull(15 + i).bindNull(20 + i);
        }
    }
    if (r.r2)
        s.bind(25, FormatGeneral(*r.r2));
    else
        s.bindNull(25);
    if (r.reason.isEmpty())
        s.bindNull(26);
    else
        s.bind(26, r.reason);
    s.run();
    // SQLite keeps the last row id per connection, so it must be read from this handle before db
    // closes.
    return sqlite3_last_insert_rowid(db.handle());
}

std::vector<CalibrationRecord> LastCalibrationRecords(int32_t cod, const QString &nam, int limit)
{
    RequireGrainFile();
    SqliteDb db(StorePath(kGrain));
    std::vector<CalibrationRecord> out;
    if (!db.hasTable(QStringLiteral("calhist")))
        return out;
    // Both cod and nam must match, so a grain type whose name changes no longer finds its earlier
    // records. SQLite treats a negative LIMIT as no limit.
    SqliteStatement q(db, QStringLiteral("SELECT * FROM [calhist] WHERE [cod] = ? AND [nam] = ? "
                                         "ORDER BY [id] DESC LIMIT ?;"));
    q.bind(1, int64_t{cod}).bind(2, nam).bind(3, int64_t{limit});
    while (q.next())
        out.push_back(RecordOf(q));
    return out;
}

std::optional<CalibrationRecord> FindCalibrationRecord(int64_t id)
{
    RequireGrainFile();
    SqliteDb db(StorePath(kGrain));
    if (!db.hasTable(QStringLiteral("calhist")))
        return std::nullopt;
    SqliteStatement q(db, QStringLiteral("SELECT * FROM [calhist] WHERE [id] = ?;"));
    q.bind(1, id);
    if (!q.next())
        return std::nullopt;
    return RecordOf(q);
}

int64_t CalibrationInForce(int32_t cod, const QString &nam)
{
    if (!StoreExists(kGrain))
        return 0;
    SqliteDb db(StorePath(kGrain), SqliteDb::Mode::ReadOnly);
    if (!db.hasTable(QStringLiteral("calhist")))
        return 0;
    // MAX without GROUP BY yields one row even when nothing matches; its id is then NULL, which
    // ends up as 0.
    SqliteStatement q(db, QStringLiteral("SELECT MAX([id]) AS [id] FROM [calhist] WHERE [cod] = ? AND [nam] = ?;"));
    q.bind(1, int64_t{cod}).bind(2, nam);
    return q.next() ? q.text("id").toLongLong() : 0;
}
