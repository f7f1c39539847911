#include "GrainCatalogue.h"

#include "AppError.h"
#include "PubUtils.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

#include <sqlite3.h>

#include <QHash>
#include <memory>
#include <mutex>
#include <optional>

namespace {

const QString kGrain = QStringLiteral("grain");
const QString kCategoryQuery =
    QStringLiteral("SELECT * FROM [grain] WHERE [cod] = ? AND [flag] = 1 ORDER BY [id] LIMIT 1;");
// The same with the calibration in force, for a file with a history table.
const QString kCategoryWithHistoryQuery =
    QStringLiteral("SELECT g.*, (SELECT MAX(h.[id]) FROM [calhist] h WHERE h.[cod] = g.[cod] AND h.[nam] = g.[nam]) "
                   "AS [calibration] FROM [grain] g WHERE g.[cod] = ? AND g.[flag] = 1 ORDER BY g.[id] LIMIT 1;");

QString CategoryQuery(SqliteDb &db)
{
    return db.hasTable(QStringLiteral("calhist")) ? kCategoryWithHistoryQuery : kCategoryQuery;
}

int ToInt(const QString &text)
{
    int v = 0;
    return ParseInt32(text, &v) ? v : 0;
}

TGrainRec RecordOf(const SqliteStatement &q)
{
    TGrainRec r;
    r.cod = ToInt(q.text("cod"));
    r.no = q.text("no");
    r.nam = q.text("nam");
    r.coef[0] = q.text("coef1");
    r.coef[1] = q.text("coef2");
    r.coef[2] = q.text("coef3");
    r.coef[3] = q.text("coef4");
    r.coef[4] = q.text("coef5");
    r.intercept = q.text("intercept");
    r.flag = IsNonZero(ToInt(q.text("flag")));
    if (q.hasColumn("calibration"))
        r.calibration = q.text("calibration").toLongLong();
    return r;
}

} // namespace

void InsertGrain(int cod, const QString &no, const QString &nam, const std::array<QString, 5> &coef,
                 const QString &intercept, bool flag)
{
    SqliteDb db(StorePath(kGrain));
    SqliteTransaction tx(db);
    {
        SqliteStatement s(db, QStringLiteral("INSERT INTO [grain] ([cod], [no], [nam], [coef1], [coef2], [coef3], "
                                             "[coef4], [coef5], [intercept], [flag]) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        s.bind(1, int64_t{cod}).bind(2, no).bind(3, nam);
        for (int i = 0; i < 5; ++i)
            s.bind(4 + i, coef[static_cast<size_t>(i)]);
        s.bind(9, intercept).bind(10, int64_t{flag ? 1 : 0}).run();
    }
    tx.commit();
}

int CategoryCodeOf(const QString &name)
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement q(
        db, QStringLiteral("SELECT [cod] FROM [grain] WHERE [flag] = 1 AND [nam] = ? ORDER BY [id] LIMIT 1;"));
    q.bind(1, name);
    if (!q.next())
        throw AppError(QStringLiteral("Field cod Not found. Empty dataset"));
    return ToInt(q.text("cod"));
}

void SplitGrainListText(const QString &listText, QString *category, QString *row)
{
    const qsizetype first = listText.indexOf(u'-');
    if (first < 0) {
        *category = listText;
        *row = listText;
        return;
    }
    *category = listText.left(first);
    const qsizetype second = listText.indexOf(u'-', first + 1);
    *row = listText.mid(first + 1, second < 0 ? -1 : second - first - 1);
}

TGrainRec LoadGrainByListText(const QString &listText)
{
    QString category, row;
    SplitGrainListText(listText, &category, &row);
    const int cod = CategoryCodeOf(category);
    SqliteDb db(StorePath(kGrain));
    SqliteStatement q(db, QStringLiteral("SELECT * FROM [grain] WHERE [nam] = ? AND [cod] = ? ORDER BY [id] LIMIT 1;"));
    q.bind(1, row).bind(2, int64_t{cod});
    return q.next() ? RecordOf(q) : TGrainRec{};
}

TGrainRec LoadCategoryByCode(int code)
{
    // Runs on the instrument library's thread: its own read-only connection
    // and nothing shared but the path fixed at start-up.
    SqliteDb db(StorePath(kGrain), SqliteDb::Mode::ReadOnly);
    SqliteStatement q(db, CategoryQuery(db));
    q.bind(1, int64_t{code});
    return q.next() ? RecordOf(q) : TGrainRec{};
}

namespace {

// Opening the file and preparing the query cost far more than the query; the
// connection stays open between events. Every lookup still checks that the
// path names the file held open (a store moved aside and made anew) and reads
// the file change counter that every commit of a rollback-journal database
// raises, whichever connection or process made it; the rows read are
// forgotten when either differs. A database in WAL mode (its changes do not
// reach that counter at once) is never served from the rows.
struct CategoryCache {
    std::mutex lock;
    QString path;
    std::unique_ptr<SqliteDb> db;
    std::unique_ptr<SqliteStatement> query;
    std::optional<uint32_t> counter; // of the rows held
    QHash<int, TGrainRec> rows;
    // The query names the calibration in force: only with a history table,
    // which a commit (the first save of a calibration) may add.
    bool withHistory = false;

    void Drop()
    {
        query.reset();
        db.reset();
        rows.clear();
        counter.reset();
    }
    bool FileMoved() const
    {
        int moved = 0;
        return sqlite3_file_control(db->handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved;
    }
    // The change counter (header bytes 24..27) as the file holds it now; none
    // for a file too short, unreadable or in WAL mode (bytes 18, 19 = 2).
    // Read through the connection's own file (another descriptor of the same
    // file, once closed, would drop this process's SQLite locks on it).
    std::optional<uint32_t> FileCounter() const
    {
        sqlite3_file *file = nullptr;
        if (sqlite3_file_control(db->handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
            !file->pMethods)
            return std::nullopt;
        unsigned char h[10] = {};
        if (file->pMethods->xRead(file, h, sizeof h, 18) != SQLITE_OK || h[0] == 2 || h[1] == 2)
            return std::nullopt;
        return uint32_t(h[6]) << 24 | uint32_t(h[7]) << 16 | uint32_t(h[8]) << 8 | uint32_t(h[9]);
    }
};

// A PLC sending every code must not grow it without bound.
constexpr qsizetype kMaxCachedCodes = 64;

} // namespace

TGrainRec CachedCategoryByCode(int code)
{
    static CategoryCache cache;
    std::lock_guard guard(cache.lock);
    const QString path = StorePath(kGrain);
    try {
        if (cache.db && (path != cache.path || cache.FileMoved()))
            cache.Drop();
        if (!cache.db) {
            cache.db = std::make_unique<SqliteDb>(path, SqliteDb::Mode::ReadOnly);
            cache.path = path;
            cache.query = std::make_unique<SqliteStatement>(*cache.db, kCategoryQuery);
            cache.withHistory = false;
        }
        // Read before the query: a commit between the two makes the rows
        // newer than the counter, never older.
        const std::optional<uint32_t> counter = cache.FileCounter();
        if (!counter || counter != cache.counter) {
            cache.rows.clear();
            cache.counter = counter;
            // A commit may also have made or removed the history table.
            const bool history = cache.db->hasTable(QStringLiteral("calhist"));
            if (history != cache.withHistory) {
                cache.query =
                    std::make_unique<SqliteStatement>(*cache.db, history ? kCategoryWithHistoryQuery : kCategoryQuery);
                cache.withHistory = history;
            }
        } else if (const auto it = cache.rows.constFind(code); it != cache.rows.cend()) {
            return it.value();
        }
        cache.query->bind(1, int64_t{code});
        const TGrainRec r = cache.query->next() ? RecordOf(*cache.query) : TGrainRec{};
        cache.query->reset();
        if (cache.rows.size() >= kMaxCachedCodes)
            cache.rows.clear();
        if (cache.counter)
            cache.rows.insert(code, r);
        return r;
    } catch (...) {
        // Whatever failed is tried afresh, from opening the file, next time.
        cache.Drop();
        throw;
    }
}

QStringList FillGrainList()
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement q(db,
                      QStringLiteral("select a.*,b.nam as codnam from [grain] a left join grain b on a.cod = b.no ;"));
    QStringList list;
    while (q.next()) {
        if (IsNonZero(ToInt(q.text("flag"))))
            list.append(q.text("nam"));
        else
            list.append(q.text("codnam") + u'-' + q.text("nam"));
    }
    return list;
}

QString NextGrainNumber()
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement q(db, QStringLiteral("SELECT MAX(no)+1 max_no FROM [grain];"));
    return q.next() ? q.text("max_no") : QString();
}

int CountGrain(const QString &name, int cod)
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement q(db, QStringLiteral("SELECT COUNT(*) AS cnt FROM [grain] WHERE [nam] = ? AND [cod] = ?;"));
    q.bind(1, name).bind(2, int64_t{cod});
    return q.next() ? ToInt(q.text("cnt")) : 0;
}

std::optional<TGrainRec> FindGrain(const QString &name, int cod)
{
    if (!StoreExists(kGrain))
        return std::nullopt;
    SqliteDb db(StorePath(kGrain));
    SqliteStatement q(db, QStringLiteral("SELECT * FROM [grain] WHERE [nam] = ? AND [cod] = ? ORDER BY [id] LIMIT 1;"));
    q.bind(1, name).bind(2, int64_t{cod});
    if (!q.next())
        return std::nullopt;
    return RecordOf(q);
}

QStringList FillCategoryNames()
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement q(db, QStringLiteral("SELECT nam FROM [grain] WHERE [flag]=? order by cod asc;"));
    q.bind(1, int64_t{1});
    QStringList names;
    while (q.next())
        names.append(q.text("nam"));
    return names;
}

std::optional<TGrainRec> FirstCategory()
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement q(db, QStringLiteral("SELECT * FROM [grain] WHERE [flag] = 1 ORDER BY [cod], [id] LIMIT 1;"));
    if (!q.next())
        return std::nullopt;
    return RecordOf(q);
}

void UpdateGrain(const TGrainRec &rec)
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement s(db, QStringLiteral("UPDATE [grain] SET [no] = ?, [coef1] = ?, [coef2] = ?, [coef3] = ?, "
                                         "[coef4] = ?, [coef5] = ?, [flag] = ? WHERE [nam] = ? AND [cod] = ?;"));
    s.bind(1, rec.no);
    for (int i = 0; i < 5; ++i)
        s.bind(2 + i, rec.coef[static_cast<size_t>(i)]);
    s.bind(7, int64_t{rec.flag ? 1 : 0}).bind(8, rec.nam).bind(9, int64_t{rec.cod}).run();
}

void UpdateCategoryCoefficients(const TGrainRec &rec)
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement s(db, QStringLiteral("UPDATE [grain] SET [coef1] = ?, [coef2] = ?, [coef3] = ?, [coef4] = ?, "
                                         "[coef5] = ? WHERE [cod] = ?;"));
    for (int i = 0; i < 5; ++i)
        s.bind(1 + i, rec.coef[static_cast<size_t>(i)]);
    s.bind(6, int64_t{rec.cod}).run();
}

void UpdateGrainIntercept(const QString &intercept, const QString &name, int cod)
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement s(db, QStringLiteral("UPDATE [grain] SET [intercept] = ? WHERE [nam] = ? AND [cod] = ?;"));
    s.bind(1, intercept).bind(2, name).bind(3, int64_t{cod}).run();
}

void RenameGrain(const QString &newName, const QString &oldName, int newCod, int oldCod)
{
    SqliteDb db(StorePath(kGrain));
    SqliteStatement s(db, QStringLiteral("UPDATE [grain] SET [nam] = ?, [cod] = ? WHERE [nam] = ? AND [cod] = ?;"));
    s.bind(1, newName).bind(2, int64_t{newCod}).bind(3, oldName).bind(4, int64_t{oldCod}).run();
}

void DeleteGrain(const QString &listText)
{
    QString category, row;
    SplitGrainListText(listText, &category, &row);
    const int cod = CategoryCodeOf(category);
    SqliteDb db(StorePath(kGrain));
    SqliteStatement s(db, QStringLiteral("DELETE FROM [grain] WHERE [nam] = ? AND [cod] = ?;"));
    s.bind(1, row).bind(2, int64_t{cod}).run();
}

void AddGrainVariety(const TGrainRec &category, const QString &name)
{
    if (!StoreExists(kGrain))
        return;
    const QString no = NextGrainNumber();
    InsertGrain(category.cod, no, name, category.coef, QStringLiteral("0"), false);
    LogInfo(FormatText(QStringLiteral("系统：数据库 [%s] 新增一条粮种信息."), {kGrain}));
}

void SaveGrainCoefficients(const TGrainRec &row)
{
    if (!StoreExists(kGrain))
        return;
    if (row.flag)
        UpdateCategoryCoefficients(row); // the varieties follow their category
    else
        UpdateGrain(row);
    LogInfo(FormatText(QStringLiteral("系统：保存 %s-粮种参数 (五个校准系数)."), {kGrain}));
}

void SaveGrainIntercept(const TGrainRec &row, const QString &intercept)
{
    if (!StoreExists(kGrain))
        return;
    UpdateGrainIntercept(intercept, row.nam, row.cod);
    LogInfo(FormatText(QStringLiteral("系统：保存截距参数-[%s] 到 [%s]粮种信息."), {intercept, row.nam}));
}

void SaveGrainCoefficients() { SaveGrainCoefficients(currentGrain); }

void SaveGrainIntercept(const QString &intercept) { SaveGrainIntercept(currentGrain, intercept); }
