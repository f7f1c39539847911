#include "AnalyseSettings.h"

#include "SqliteDb.h"
#include "StorePaths.h"

TAnalyseRec AnalyseRec;

namespace {

// The table lives in config.db beside config; its name is fixed here, never
// taken from outside.
QString ConfigPath() { return StorePath(QStringLiteral("config")); }

} // namespace

QString TargetKey(int cod) { return QStringLiteral("Target%1").arg(cod); }

void SaveAnalyseSetting(const QString &key, const QString &value)
{
    SqliteDb db(ConfigPath(), SqliteDb::Mode::ReadWrite);
    SqliteTransaction tx(db);
    int n = 0;
    {
        SqliteStatement q(db, QStringLiteral("SELECT COUNT(*) AS n FROM [analyse] WHERE [nam] = ?;"));
        q.bind(1, key);
        n = q.next() ? q.text("n").toInt() : 0;
    }
    if (n > 0) {
        SqliteStatement s(db, QStringLiteral("UPDATE [analyse] SET [val] = ? WHERE [nam] = ?;"));
        s.bind(1, value).bind(2, key).run();
    } else {
        // A new key takes the next row number.
        SqliteStatement s(db, QStringLiteral("INSERT INTO [analyse] ([id], [nam], [val]) "
                                             "VALUES ((SELECT IFNULL(MAX([id]), 0) + 1 FROM [analyse]), ?, ?);"));
        s.bind(1, key).bind(2, value).run();
    }
    tx.commit();
}
