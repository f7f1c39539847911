#include "StoreFiles.h"

#include "AppError.h"
#include "AutoResults.h"
#include "CalibrationHistory.h"
#include "GrainCatalogue.h"
#include "KeyValueStore.h"
#include "LabPairs.h"
#include "MqttSettings.h"
#include "SafeOpen.h"
#include "SampleStore.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace {

// The files whose damage a start repairs by moving them aside (data.db holds
// the samples and is never moved: see MoveAsideDamagedStores).
const char *const kTables[] = {"config", "conn", "grain", "data", "weight", "manager"};

QStringList TableSchema(const QString &table)
{
    if (table == QLatin1String("grain"))
        return {
            QStringLiteral("CREATE TABLE [grain] ([id] INTEGER PRIMARY KEY,[cod] INTEGER NULL,[no] VARCHAR(10) NULL,"
                           "[nam] VARCHAR(20) NULL,[coef1] VARCHAR(32) NULL,[coef2] VARCHAR(32) NULL,"
                           "[coef3] VARCHAR(32) NULL,[coef4] VARCHAR(32) NULL,[coef5] VARCHAR(32) NULL,"
                           "[intercept] VARCHAR(32) NULL,[flag] INTEGER NULL );"),
            QStringLiteral("CREATE INDEX index_grain ON [grain]([id]);")};
    if (table == QLatin1String("data"))
        return {QStringLiteral("CREATE TABLE [data] ([id] INTEGER PRIMARY KEY,[mod] INTEGER NULL,"
                               "[is_auto] INTEGER CHECK ([is_auto] IN (0, 1)),[tim] INTEGER NULL,"
                               "[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,[info] VARCHAR(50) NULL,"
                               "[mois]  FLOAT NULL,[temp]  FLOAT NULL,[water] FLOAT NULL,[cal] INTEGER NULL );"),
                QStringLiteral("CREATE INDEX index_data ON [data]([id]);")};
    return KeyValueSchema(table);
}

QList<KeyValueRow> FirstManagerRows()
{
    return {{1, QStringLiteral("Admin"), PasswordStoredForm(QStringLiteral(HUMITRO_INITIAL_PASSWORD))}};
}

// The catalogue's first categories go in through the catalogue itself.
void InsertFirstGrains()
{
    const std::array<QString, 5> coef{QStringLiteral("0"), QStringLiteral("0.01"), QStringLiteral("0"),
                                      QStringLiteral("0"), QStringLiteral("0")};
    const char *const names[] = {"稻谷", "玉米", "大豆", "小麦"};
    for (int cod = 1; cod <= 4; ++cod)
        InsertGrain(cod, QString::number(cod), QString::fromUtf8(names[cod - 1]), coef, QStringLiteral("0"), true);
}

QStringList OutboxSchema()
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS [outbox] ([seq] INTEGER PRIMARY KEY AUTOINCREMENT,"
                           "[created] INTEGER NOT NULL,[payload] TEXT NOT NULL);")};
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
    const QDir config(StoreFolder(QStringLiteral("config")));
    return config.entryList({QStringLiteral("*.db.damaged-*")}, QDir::Files | QDir::System).isEmpty();
}

bool HasIndex(SqliteDb &db, const QString &name)
{
    SqliteStatement q(db, QStringLiteral("SELECT 1 FROM [sqlite_master] WHERE [type] = 'index' AND [name] = ?;"));
    q.bind(1, name);
    return q.next();
}

enum class Made {
    WithFile, // the file's own table, made with the file when the file is missing
    InFile,   // added to an existing file (never creating one) that lacks it
};

// One table of the stores as the start makes it.
struct StoreTable {
    const char *file; // the table its file is named after (StorePath)
    const char *table;
    QStringList (*schema)(const QString &table);
    QList<KeyValueRow> (*rows)(const QString &table) = nullptr; // first rows, with the table
    void (*fill)() = nullptr; // first rows that go in through their own code, after the table
    Made made = Made::WithFile;
    // InFile: a file without this table is not ours to extend.
    const char *beside = nullptr;
    // InFile: an index earlier versions of the table lack; the schema (all
    // "IF NOT EXISTS") runs again when it is missing.
    const char *newestIndex = nullptr;
    // Columns later versions added to the table: a table of an earlier
    // version that lacks them gets them (nullable, its rows kept), whether
    // the table was made with its file or added to one.
    std::span<const SqliteColumn> newColumns = {};
    const char *created = nullptr; // the log line of a new file, with its table
    // Logged with SQLite's words instead of stopping the start: nothing else
    // depends on the table, and what uses it says so again later.
    const char *failure = nullptr;
    bool firstStartOnly = false; // the password file: see CreateMissingStores
    bool groupOnly = false;      // holds a password that must be sent as it is
};

QStringList CalibrationHistoryTable(const QString &) { return {CalibrationHistorySchema()}; }
QStringList AutoResultsTable(const QString &) { return AutoResultsSchema(); }
QStringList OutboxTable(const QString &) { return OutboxSchema(); }
QStringList LabPairsTable(const QString &) { return LabPairsSchema(); }
QList<KeyValueRow> ManagerRows(const QString &) { return FirstManagerRows(); }
QList<KeyValueRow> MqttRows(const QString &) { return MqttFirstRows(); }

constexpr char kSettingsFile[] = "系统：初始化创建 %s-参数数据库.";

// Every table the program makes, in the order a start makes them.
const StoreTable kStoreTables[] = {
    {.file = "config", .table = "config", .schema = TableSchema, .rows = FirstSettingRows, .created = kSettingsFile},
    {.file = "conn", .table = "conn", .schema = TableSchema, .rows = FirstSettingRows, .created = kSettingsFile},
    {.file = "grain", .table = "grain", .schema = TableSchema, .fill = InsertFirstGrains, .created = kSettingsFile},
    {.file = "data",
     .table = "data",
     .schema = TableSchema,
     .newColumns = kSampleNewColumns,
     .created = "系统：初始化创建 %s-存储数据库."},
    {.file = "weight", .table = "weight", .schema = TableSchema, .rows = FirstSettingRows, .created = kSettingsFile},
    {.file = "manager",
     .table = "manager",
     .schema = TableSchema,
     .rows = ManagerRows,
     .created = "系统：初始化创建 %s-数据库.",
     .firstStartOnly = true},
    // Tables later versions added to those files; the other tables and their
    // rows stay as they are.
    {.file = "grain",
     .table = "calhist",
     .schema = CalibrationHistoryTable,
     .made = Made::InFile,
     .beside = "grain",
     .newColumns = kCalibrationHistoryNewColumns,
     .failure = "错误：校准记录表创建失败--[%s]."},
    {.file = "config",
     .table = "calib",
     .schema = KeyValueSchema,
     .rows = FirstSettingRows,
     .made = Made::InFile,
     .beside = "config",
     .failure = "错误：calib-校准参数表创建失败--[%s]."},
    {.file = "data",
     .table = "autodata",
     .schema = AutoResultsTable,
     .made = Made::InFile,
     .newestIndex = kAutoResultsNewestIndex,
     .newColumns = kAutoResultsNewColumns,
     .failure = "存储：自动检测结果表无法建立--[%s]."},
    {.file = "config",
     .table = "analyse",
     .schema = KeyValueSchema,
     .rows = FirstSettingRows,
     .made = Made::InFile,
     .beside = "config",
     .failure = "存储：分析参数表无法建立--[%s]."},
    // The broker settings: publishing stays off without them.
    {.file = "mqtt",
     .table = "mqtt",
     .schema = KeyValueSchema,
     .rows = MqttRows,
     .created = kSettingsFile,
     .failure = "发布：MQTT发布无法启动--[%s].",
     .groupOnly = true},
    {.file = "data",
     .table = "outbox",
     .schema = OutboxTable,
     .made = Made::InFile,
     .failure = "发布：MQTT发布无法启动--[%s]."},
    // The lab values entered against results.
    {.file = "data",
     .table = "labpair",
     .schema = LabPairsTable,
     .made = Made::InFile,
     .newColumns = kLabPairsNewColumns,
     .failure = "存储：化验比对表无法建立--[%s]."},
};

void InsertRows(SqliteDb &db, const QString &table, const QList<KeyValueRow> &rows)
{
    for (const KeyValueRow &r : rows) {
        SqliteStatement s(db, QStringLiteral("INSERT INTO [%1] ([id], [nam], [val]) VALUES (?, ?, ?);").arg(table));
        s.bind(1, int64_t{r.id}).bind(2, r.key).bind(3, r.value).run();
    }
}

// Makes t unless it is in place; false when there was nothing to do.
bool MakeTable(const StoreTable &t)
{
    const QString file = QLatin1String(t.file);
    const QString table = QLatin1String(t.table);
    {
        SqliteDb db(StorePath(file),
                    t.made == Made::InFile ? SqliteDb::Mode::ReadWrite : SqliteDb::Mode::ReadWriteCreate);
        // Read first: a start with everything in place writes nothing.
        if (t.made == Made::InFile) {
            if (t.beside && !db.hasTable(QLatin1String(t.beside)))
                return false;
            if (db.hasTable(table) && (!t.newestIndex || HasIndex(db, QLatin1String(t.newestIndex))))
                return false;
        }
        SqliteTransaction tx(db);
        for (const QString &statement : t.schema(table))
            db.exec(statement);
        if (t.rows)
            InsertRows(db, table, t.rows(table));
        tx.commit();
    }
    if (t.fill)
        t.fill();
    if (t.groupOnly)
        RestrictToGroup(StorePath(file));
    return true;
}

// Adds the columns t's table lacks, when the file and the table are there
// (a file or table that is missing is not this step's to make).
void AddNewColumns(const StoreTable &t)
{
    if (t.newColumns.empty() || !StoreExists(QLatin1String(t.file)))
        return;
    SqliteDb db(StorePath(QLatin1String(t.file)), SqliteDb::Mode::ReadWrite);
    if (db.hasTable(QLatin1String(t.table)))
        db.addMissingColumns(QLatin1String(t.table), t.newColumns);
}

void CreateStoreFile(const QString &table)
{
    SqliteDb db(StorePath(table));
    if (!db.hasTable(table))
        for (const QString &statement : TableSchema(table))
            db.exec(statement);
}

// data.db is the busy file: automatic results, samples, lab pairs and the
// outbox are written there while a backup copies it. In WAL mode a reader
// never makes a writer wait and keeps its own snapshot, so the backup reads
// one consistent state in a single read transaction. The mode is kept in the
// file, so this changes a file of an earlier version once. The settings
// files stay in rollback mode: the catalogue cache reads grain.db's change
// counter, which WAL does not update.
void UseWriteAheadLog(const QString &table)
{
    if (!StoreExists(table))
        return;
    SqliteDb db(StorePath(table), SqliteDb::Mode::ReadWrite);
    SqliteStatement q(db, QStringLiteral("PRAGMA journal_mode = WAL;"));
    const QString mode = q.next() ? q.text("journal_mode") : QString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw AppError(QStringLiteral("journal_mode = ") + mode);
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

void CreateMissingStores()
{
    const bool firstStart = IsFirstStart();
    for (const StoreTable &t : kStoreTables) {
        const QString file = QLatin1String(t.file);
        if (t.made == Made::WithFile) {
            if (StoreExists(file)) {
                // Whatever it holds; only a table of an earlier version gets
                // the new columns, and a failure there is logged: a start
                // that went on with the file before goes on with it now.
                const QString error = ErrorOf([&] { AddNewColumns(t); });
                if (!error.isEmpty())
                    LogError(t.failure ? FormatText(QString::fromUtf8(t.failure), {error})
                                       : FormatText(QStringLiteral("存储：数据表[%s]无法补充新列--[%s]."),
                                                    {QLatin1String(t.table), error}));
                continue;
            }
        } else if (!StoreExists(file)) {
            continue; // only an existing file is extended
        }
        if (t.firstStartOnly && !firstStart) {
            // Deleting or spoiling the file must not bring back the published
            // initial password: manual mode stays closed until an
            // administrator sets one.
            LogError(QStringLiteral("错误：管理口令文件[manager.db]缺失或损坏，手动模式与系统页已关闭，"
                                    "请管理员用 humitro --set-password 设置口令."));
            continue;
        }
        bool made = false;
        const auto make = [&] {
            made = MakeTable(t);
            AddNewColumns(t);
        };
        if (t.failure) {
            const QString error = ErrorOf(make);
            if (!error.isEmpty())
                LogError(FormatText(QString::fromUtf8(t.failure), {error}));
        } else {
            make();
        }
        if (made && t.created)
            LogInfo(FormatText(QString::fromUtf8(t.created), {file}));
    }
    // Without it the program works as before, but a backup's copy of data.db
    // then holds its writers off.
    const QString error = ErrorOf([] { UseWriteAheadLog(QStringLiteral("data")); });
    if (!error.isEmpty())
        LogError(FormatText(QStringLiteral("存储：数据库[data.db]无法切换为WAL模式--[%s]."), {error}));
}
