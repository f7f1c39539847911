#include "AnalyseSettings.h"

#include "AppError.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

#include <exception>
#include <functional>

TAnalyseRec AnalyseRec;

namespace {

// The table lives in config.db beside config; its name is fixed here, never
// taken from outside.
QString ConfigPath() { return StorePath(QStringLiteral("config")); }

} // namespace

QString TargetKey(int cod) { return QStringLiteral("Target%1").arg(cod); }

QList<KeyValueRow> AnalyseFirstRows()
{
    const TAnalyseRec defaults;
    return {{1, QStringLiteral("KeepDays"), QString::number(defaults.KeepDays)},
            {2, QStringLiteral("Tolerance"), FormatGeneral(defaults.Tolerance)}};
}

void LoadAnalyseSettings()
{
    AnalyseRec = TAnalyseRec{};
    TAnalyseRec rec;
    SqliteDb db(ConfigPath(), SqliteDb::Mode::ReadOnly);
    SqliteStatement q(db, QStringLiteral("SELECT [nam], [val] FROM [analyse] ORDER BY [id];"));
    while (q.next()) {
        const QString key = q.text("nam");
        double v = 0;
        if (!ParseDouble(q.text("val"), &v))
            continue;
        if (key == QLatin1String("KeepDays")) {
            if (v >= 1 && v <= kMaxKeepDays)
                rec.KeepDays = static_cast<int>(v);
        } else if (key == QLatin1String("Tolerance")) {
            if (v >= 0 && v <= 100)
                rec.Tolerance = v;
        } else if (key.startsWith(QLatin1String("Target"))) {
            bool ok = false;
            const int cod = key.mid(6).toInt(&ok);
            if (ok && v >= 0 && v <= 100)
                rec.Target.insert(cod, v);
        }
    }
    AnalyseRec = rec;
}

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

void LoadAnalyseSettingsOrDefaults()
{
    AnalyseRec = TAnalyseRec{};
    const QString settings = ErrorOf([] { LoadAnalyseSettings(); });
    if (!settings.isEmpty())
        LogError(FormatText(QStringLiteral("存储：分析参数无法读取, 使用默认值--[%s]."), {settings}));
}
