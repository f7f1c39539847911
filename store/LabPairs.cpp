/*
 * Keeps the laboratory's moisture values beside the measurements they belong to, in the table
 * labpair. ParseLabMoisture turns typed text into a number or a refusal, and StoreLabPair checks
 * the same range again before it writes, so a caller that skips the parser is held to it too.
 * ReadLabPairs returns the pairs of one grain code, and PruneLabPairs drops those whose automatic
 * result is gone. Source and result id together identify a pair.
 */
#include "LabPairs.h"

#include "AppError.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"

#include <sqlite3.h>

#include <cmath>

namespace {

QString PairsFilePath() { return StorePath(QStringLiteral("data")); }

// Text that does not parse becomes 0, so one bad cell does not stop the whole list from being
// read.
double PairNumber(const QString &text)
{
    double v = 0;
    return ParseDouble(text, &v) ? v : 0;
}

} // namespace

LabValue ParseLabMoisture(const QString &text)
{
    double v = 0;
    // NaN would pass the range test below, since both of its comparisons are false for NaN; it has
    // to be stopped here.
    if (!ParseDouble(text.trimmed(), &v) || !std::isfinite(v))
        return {std::nullopt, QStringLiteral("化验水分不是数字，请重新输入")};
    // Both bounds are accepted: 0 and 40 pass, 40.1 is refused.
    if (v < kLabMoistureMin || v > kLabMoistureMax)
        return {std::nullopt, QStringLiteral("化验水分超出范围（0～40%），请重新输入")};
    return {v, {}};
}

QStringList LabPairsSchema()
{
    // UNIQUE([src], [rid]) is what makes the INSERT OR REPLACE of StoreLabPair replace a pair;
    // without it a second lab value would become a second row.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS [labpair] ([id] INTEGER PRIMARY KEY,[src] INTEGER NOT NULL,"
                       "[rid] INTEGER NOT NULL,[tim] INTEGER NULL,[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,"
                       "[mois] FLOAT NULL,[raw] INTEGER NULL,[temp] FLOAT NULL,[lab] FLOAT NOT NULL,"
                       "[sample] VARCHAR(40) NULL,[entered] INTEGER NULL,[cal] INTEGER NULL, UNIQUE([src], [rid]) );"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS index_labpair_cod ON [labpair]([cod], [tim]);")};
}

bool StoreLabPair(LabPairRow &row)
{
    // Written as a negation so that NaN, which fails both comparisons, is refused as well.
    if (!(row.lab >= kLabMoistureMin && row.lab <= kLabMoistureMax))
        throw AppError(QStringLiteral("化验水分超出范围（0～40%）"));
    SqliteDb db(PairsFilePath(), SqliteDb::Mode::ReadWrite);
    // A file put back from an earlier version while the program runs.
    db.addMissingColumns(QStringLiteral("labpair"), kLabPairsNewColumns);
    SqliteTransaction tx(db);
    bool replaced = false;
    {
        // Asked before the write and in the same transaction, because the REPLACE itself does not
        // tell whether a row was there.
        SqliteStatement q(db, QStringLiteral("SELECT 1 FROM [labpair] WHERE [src] = ? AND [rid] = ?;"));
        q.bind(1, int64_t{static_cast<int>(row.source)}).bind(2, row.resultId);
        replaced = q.next();
    }
    {
        SqliteStatement s(db, QStringLiteral("INSERT OR REPLACE INTO [labpair] ([src], [rid], [tim], [cod], [nam], "
                                             "[mois], [raw], [temp], [lab], [sample], [entered], [cal]) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        s.bind(1, int64_t{static_cast<int>(row.source)}).bind(2, row.resultId).bind(3, row.tim);
        s.bind(4, int64_t{row.cod}).bind(5, row.nam).bind(6, row.mois).bind(7, int64_t{row.raw});
        s.bind(8, row.temp).bind(9, row.lab).bind(10, row.sample).bind(11, row.entered);
        // No calibration is stored as NULL rather than 0.
        if (row.cal > 0)
            s.bind(12, row.cal);
        else
            s.bindNull(12);
        s.run();
    }
    // A replacement deletes the old row and inserts a new one, so the pair's id changes: with ids
    // 1 to 5, replacing pair 2 gives it id 6. The caller's row receives the id only after the
    // commit, so a failure leaves it as it was.
    const int64_t id = sqlite3_last_insert_rowid(db.handle());
    tx.commit();
    row.id = id;
    return replaced;
}

QList<LabPairRow> ReadLabPairs(int cod)
{
    SqliteDb db(PairsFilePath(), SqliteDb::Mode::ReadOnly);
    SqliteStatement q(db, QStringLiteral("SELECT * FROM [labpair] WHERE [cod] = ? ORDER BY [tim], [id];"));
    q.bind(1, int64_t{cod});
    QList<LabPairRow> rows;
    while (q.next()) {
        LabPairRow r;
        r.id = q.text("id").toLongLong();
        // Any stored value other than 1 reads as Automatic.
        r.source = q.text("src").toInt() == 1 ? LabResultSource::Manual : LabResultSource::Automatic;
        r.resultId = q.text("rid").toLongLong();
        r.tim = q.text("tim").toLongLong();
        r.cod = q.text("cod").toInt();
        r.nam = q.text("nam");
        r.mois = PairNumber(q.text("mois"));
        r.raw = q.text("raw").toInt();
        r.temp = PairNumber(q.text("temp"));
        r.lab = PairNumber(q.text("lab"));
        r.sample = q.text("sample");
        r.entered = q.text("entered").toLongLong();
        if (q.hasColumn("cal"))
            r.cal = q.text("cal").toLongLong();
        rows.append(r);
    }
    return rows;
}

int PruneLabPairs()
{
    SqliteDb db(PairsFilePath(), SqliteDb::Mode::ReadWrite);
    // A start that could not make the table logged it; the results' pruning goes on.
    if (!db.hasTable(QStringLiteral("labpair")))
        return 0;
    SqliteTransaction tx(db);
    {
        // Manual pairs (src 1) are left alone: their ids count in another table and could match or
        // miss an autodata id by chance.
        SqliteStatement s(db, QStringLiteral("DELETE FROM [labpair] WHERE [src] = 0 AND [rid] NOT IN "
                                             "(SELECT [id] FROM [autodata]);"));
        s.run();
    }
    const int n = sqlite3_changes(db.handle());
    tx.commit();
    return n;
}
