#include "StoreFiles.h"

#include "AppError.h"
#include "CalibSettings.h"
#include "CalibrationHistory.h"
#include "GrainCatalogue.h"
#include "KeyValueStore.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Set once at start-up, before any other thread reads them.
QString gProgramDir;

const char *const kTables[] = {"config", "conn", "grain", "data", "weight", "manager"};

bool IsKnownTable(const QString &table)
{
    for (const char *t : kTables)
        if (table == QLatin1String(t))
            return true;
    return false;
}

QString CreateTableSql(const QString &table)
{
    QString columns;
    if (table == QLatin1String("grain")) {
        columns = QStringLiteral("[id] INTEGER PRIMARY KEY,[cod] INTEGER NULL,[no] VARCHAR(10) NULL,"
                                 "[nam] VARCHAR(20) NULL,[coef1] VARCHAR(32) NULL,[coef2] VARCHAR(32) NULL,"
                                 "[coef3] VARCHAR(32) NULL,[coef4] VARCHAR(32) NULL,[coef5] VARCHAR(32) NULL,"
                                 "[intercept] VARCHAR(32) NULL,[flag] INTEGER NULL );");
    } else if (table == QLatin1String("data")) {
        columns = QStringLiteral("[id] INTEGER PRIMARY KEY,[mod] INTEGER NULL,"
                                 "[is_auto] INTEGER CHECK ([is_auto] IN (0, 1)),[tim] INTEGER NULL,"
                                 "[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,[info] VARCHAR(50) NULL,"
                                 "[mois]  FLOAT NULL,[temp]  FLOAT NULL,[water] FLOAT NULL );");
    } else {
        columns = QStringLiteral("[id] INTEGER PRIMARY KEY,[nam] VARCHAR(20) NULL,[val] VARCHAR(200) NULL );");
    }
    return QStringLiteral("CREATE TABLE [") + table + QStringLiteral("] (") + columns;
}

// The rows of the settings tables that exist from the first run, in id order.
void InsertFirstSettingRows(const QString &table)
{
    std::vector<const SettingDef *> rows;
    for (const SettingDef *s : SettingsOf(table))
        if (s->row != SettingRow::AddedByLoad)
            rows.push_back(s);
    std::ranges::sort(rows, {}, &SettingDef::id);
    for (const SettingDef *r : rows)
        InsertSetting(table, r->id, QLatin1String(r->key), QString::fromUtf8(r->value));
}

void InsertFirstRows(const QString &table)
{
    if (table == QLatin1String("config") || table == QLatin1String("conn") || table == QLatin1String("weight")) {
        InsertFirstSettingRows(table);
    } else if (table == QLatin1String("manager")) {
        InsertSetting(table, 1, QStringLiteral("Admin"), PasswordStoredForm(QStringLiteral(HUMITRO_INITIAL_PASSWORD)));
    } else if (table == QLatin1String("grain")) {
        const std::array<QString, 5> coef{QStringLiteral("0"), QStringLiteral("0.01"), QStringLiteral("0"),
                                          QStringLiteral("0"), QStringLiteral("0")};
        const char *const names[] = {"稻谷", "玉米", "大豆", "小麦"};
        for (int cod = 1; cod <= 4; ++cod)
            InsertGrain(cod, QString::number(cod), QString::fromUtf8(names[cod - 1]), coef, QStringLiteral("0"), true);
    }
}

QString CreationLine(const QString &table)
{
    if (table == QLatin1String("data"))
        return FormatText(QStringLiteral("系统：初始化创建 %s-存储数据库."), {table});
    if (table == QLatin1String("manager"))
        return FormatText(QStringLiteral("系统：初始化创建 %s-数据库."), {table});
    return FormatText(QStringLiteral("系统：初始化创建 %s-参数数据库."), {table});
}

// Why SQLite cannot use path as the database of table, or empty text when it
// can or fails for another reason (locked, unreadable): those are not damage.
QString DamageOf(const QString &path, const QString &table)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    // Opened as every later access opens it (without creating): a hot journal
    // is rolled back first, so only what is left after recovery counts.
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db,
                                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE;",
                                -1, &st, nullptr);
    bool found = false;
    if (rc == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            found = sqlite3_column_int(st, 0) > 0;
            rc = SQLITE_OK;
        }
    }
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)
        return message.isEmpty() ? QString::fromUtf8(sqlite3_errstr(rc)) : message;
    if (rc == SQLITE_OK && !found)
        return QStringLiteral("no such table: ") + table;
    return QString();
}

QString FreeAsideName(const QString &folder, const QString &file, const QDateTime &now)
{
    const QString base = file + DamagedSuffix(now);
    QString name = base;
    for (int n = 2; QFileInfo::exists(folder + name); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

const QString kManager = QStringLiteral("manager");

// Renames table's file aside when SQLite cannot use it; none when it is
// missing, usable, or unreadable for another reason.
std::optional<MovedAsideStore> MoveAsideIfDamaged(const QString &table, const QDateTime &now)
{
    const QString path = StorePath(table);
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QString reason = DamageOf(path, table);
    if (reason.isEmpty())
        return std::nullopt;
    const QString folder = info.path() + u'/';
    MovedAsideStore m{info.fileName(), FreeAsideName(folder, info.fileName(), now), reason};
    // rename never replaces a file that appeared meanwhile.
    QFile from(path);
    if (!from.rename(folder + m.aside)) {
        const QString error = FormatText(QStringLiteral("错误：数据库文件[%s]已损坏(%s)，无法移至[%s]: %s."),
                                         {m.file, reason, m.aside, from.errorString()});
        LogError(error);
        throw AppError(error);
    }
    return m;
}

// A folder without any of the files only the program makes, nor one moved
// aside, has never been started: only then may the build's initial password
// open manual mode. The settings files do not count: an installer (or the
// demo's scripts) may write config.db and conn.db before the first start.
bool IsFirstStart()
{
    for (const char *name : {"grain", "data", "weight", "manager"})
        if (StoreExists(QLatin1String(name)))
            return false;
    const QDir config(gProgramDir + QStringLiteral("config"));
    return config.entryList({QStringLiteral("*.db.damaged-*")}, QDir::Files | QDir::System).isEmpty();
}

void CreateStoreFile(const QString &table)
{
    SqliteDb db(StorePath(table));
    if (!db.hasTable(table)) {
        db.exec(CreateTableSql(table));
        db.exec(QStringLiteral("CREATE INDEX index_") + table + QStringLiteral(" ON [") + table +
                QStringLiteral("]([id]);"));
    }
}

} // namespace

QString DamagedSuffix(const QDateTime &now)
{
    return QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QList<MovedAsideStore> MoveAsideDamagedStores(const QDateTime &now)
{
    QList<MovedAsideStore> moved;
    for (const char *name : kTables) {
        const QString table = QLatin1String(name);
        if (table == QLatin1String("data"))
            continue;
        const std::optional<MovedAsideStore> m = MoveAsideIfDamaged(table, now);
        if (!m)
            continue;
        // The password file is not made anew: see CreateMissingStores.
        LogError(FormatText(table == kManager ? QStringLiteral("错误：数据库文件[%s]已损坏(%s)，已移至[%s].")
                                              : QStringLiteral("错误：数据库文件[%s]已损坏(%s)，已移至[%s]并重建."),
                            {m->file, m->reason, m->aside}));
        moved.append(*m);
    }
    return moved;
}

void InitStorePaths(const QString &programDir)
{
    gProgramDir = programDir;
    if (!gProgramDir.isEmpty() && !gProgramDir.endsWith(u'/'))
        gProgramDir += u'/';
}

QString ProgramDir() { return gProgramDir; }

std::optional<MovedAsideStore> StorePasswordFile(const QString &storedForm, const QDateTime &now)
{
    const std::optional<MovedAsideStore> moved = MoveAsideIfDamaged(kManager, now);
    CreateStoreFile(kManager);
    if (ReadSettings(kManager).contains(QStringLiteral("Admin")))
        UpdateSetting(kManager, QStringLiteral("Admin"), storedForm);
    else
        InsertSetting(kManager, 1, QStringLiteral("Admin"), storedForm);
    return moved;
}

QString StorePath(const QString &table)
{
    // Table names go into statements: only the program's own list passes.
    if (!IsKnownTable(table))
        throw AppError(QStringLiteral("Unknown table \"%1\"").arg(table));
    const QString folder = table == QLatin1String("data") ? QStringLiteral("data/") : QStringLiteral("config/");
    return gProgramDir + folder + table + QStringLiteral(".db");
}

bool StoreExists(const QString &table) { return QFileInfo::exists(StorePath(table)); }

void EnsureFolders()
{
    QDir dir(gProgramDir.isEmpty() ? QStringLiteral(".") : gProgramDir);
    for (const char *folder : {"config", "data", "log"})
        dir.mkpath(QLatin1String(folder));
}

void CreateMissingStores()
{
    const bool firstStart = IsFirstStart();
    for (const char *name : kTables) {
        const QString table = QLatin1String(name);
        if (StoreExists(table))
            continue; // whatever it holds
        if (table == kManager && !firstStart) {
            // Deleting or spoiling the file must not bring back the published
            // initial password: manual mode stays closed until an
            // administrator sets one.
            LogError(QStringLiteral("错误：管理口令文件[manager.db]缺失或损坏，手动模式与系统页已关闭，"
                                    "请管理员用 humitro --set-password 设置口令."));
            continue;
        }
        CreateStoreFile(table);
        InsertFirstRows(table);
        LogInfo(CreationLine(table));
    }
    // Tables added to existing files, new or old.
    EnsureCalibrationHistory();
    EnsureCalibSettings();
}
