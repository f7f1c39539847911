#include "CalibSettings.h"

#include "AppError.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

TCalibRec CalibRec;

namespace {

const QString kConfig = QStringLiteral("config");
const QString kCalib = QStringLiteral("calib");
const QString kSpread = QStringLiteral("SpreadTolerance");

void CreateTable(SqliteDb &db)
{
    for (const QString &statement : KeyValueSchema(kCalib))
        db.exec(statement);
}

// The row of the tolerance, added when a file has lost it.
void InsertWhenMissing(SqliteDb &db)
{
    const KeyValueRow first = CalibFirstRows().constFirst();
    const int id = first.id;
    const QString &key = first.key;
    const QString &value = first.value;
    SqliteStatement q(db, QStringLiteral("SELECT COUNT(*) AS cnt FROM [calib] WHERE [nam] = ?;"));
    q.bind(1, key);
    if (q.next() && q.text("cnt").toInt() > 0)
        return;
    SqliteStatement s(db, QStringLiteral("INSERT INTO [calib] ([id], [nam], [val]) VALUES (?, ?, ?);"));
    s.bind(1, int64_t{id}).bind(2, key).bind(3, value).run();
}

} // namespace

QList<KeyValueRow> CalibFirstRows() { return {{1, kSpread, FormatGeneral(TCalibRec{}.SpreadTolerance)}}; }

void LoadCalibSettings()
{
    CalibRec = TCalibRec{};
    if (!StoreExists(kConfig))
        return;
    // The tolerance only shapes a hint: a table that cannot be read keeps the
    // default instead of stopping the start.
    try {
        SqliteDb db(StorePath(kConfig));
        if (!db.hasTable(kCalib))
            CreateTable(db);
        InsertWhenMissing(db);
        SqliteStatement q(db, QStringLiteral("SELECT [val] FROM [calib] WHERE [nam] = ? ORDER BY [id] LIMIT 1;"));
        q.bind(1, kSpread);
        double v = 0;
        // A negative tolerance would warn about every sample.
        if (q.next() && ParseDouble(q.text("val"), &v) && v >= 0)
            CalibRec.SpreadTolerance = v;
    } catch (const AppError &e) {
        LogError(FormatText(QStringLiteral("错误：载入 %s-校准参数失败--[%s]."), {kCalib, e.message()}));
    }
}

void SaveCalibSettings()
{
    if (!StoreExists(kConfig))
        return;
    SqliteDb db(StorePath(kConfig));
    if (!db.hasTable(kCalib))
        CreateTable(db);
    InsertWhenMissing(db);
    SqliteStatement s(db, QStringLiteral("UPDATE [calib] SET [val] = ? WHERE [nam] = ?;"));
    s.bind(1, FormatGeneral(CalibRec.SpreadTolerance)).bind(2, kSpread).run();
}
