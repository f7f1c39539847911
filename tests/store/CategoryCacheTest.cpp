// The warm category lookup of automatic mode never answers from rows older
// than the catalogue: after every kind of change, by this process or another,
// it answers what a fresh connection reads.
#include "AppError.h"
#include "ChildProcess.h"
#include "GrainCatalogue.h"
#include "StoreFixture.h"

#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

class CategoryCache : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
    }
    // The cached answer for every code in use equals a fresh read.
    void ExpectFresh(const char *after)
    {
        SCOPED_TRACE(after);
        for (int code : {0, 1, 2, 3, 4, 9})
            EXPECT_EQ(CachedCategoryByCode(code), LoadCategoryByCode(code)) << "code " << code;
    }
    static TGrainRec Wheat()
    {
        TGrainRec g = LoadCategoryByCode(4);
        EXPECT_TRUE(g.flag);
        return g;
    }
    // SQL run by another process, as a second program or a tool would.
    void OtherProcess(const QString &sql)
    {
        const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        ASSERT_FALSE(sqlite.isEmpty()) << "sqlite3 command-line tool missing";
        ChildProcess p; // not QProcess: this test also runs under ThreadSanitizer
        ASSERT_TRUE(p.Start(sqlite.toStdString(), {Db("grain").toStdString(), sql.toStdString()}));
        ASSERT_TRUE(p.Wait(10000));
        ASSERT_EQ(p.ExitCode(), 0) << sql.toStdString();
    }
};

TEST_F(CategoryCache, EveryChangeIsSeenByTheNextLookup)
{
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"coefficients saved",
         [] {
             TGrainRec g = Wheat();
             g.coef[1] = QStringLiteral("0.25");
             UpdateCategoryCoefficients(g);
         }},
        {"intercept saved", [] { UpdateGrainIntercept(QStringLiteral("-1.5"), QStringLiteral("小麦"), 4); }},
        {"same intercept again", [] { UpdateGrainIntercept(QStringLiteral("-1.5"), QStringLiteral("小麦"), 4); }},
        {"renamed", [] { RenameGrain(QStringLiteral("冬小麦"), QStringLiteral("小麦"), 4, 4); }},
        {"code moved", [] { RenameGrain(QStringLiteral("冬小麦"), QStringLiteral("冬小麦"), 9, 4); }},
        {"deleted", [] { DeleteGrain(QStringLiteral("冬小麦")); }},
        {"inserted",
         [] {
             InsertGrain(4, QStringLiteral("4"), QStringLiteral("小麦"),
                         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                          QStringLiteral("5")},
                         QStringLiteral("0.5"), true);
         }},
        {"other process: coefficient",
         [this] { OtherProcess(QStringLiteral("UPDATE grain SET coef1 = '9.75' WHERE cod = 4;")); }},
        {"other process: flag", [this] { OtherProcess(QStringLiteral("UPDATE grain SET flag = 0 WHERE cod = 1;")); }},
        {"file replaced",
         [this] {
             const QString copy = Db("grain") + QStringLiteral(".new");
             ASSERT_TRUE(QFile::copy(Db("grain"), copy));
             sqlite3 *db = nullptr;
             ASSERT_EQ(sqlite3_open(copy.toUtf8().constData(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db, "UPDATE grain SET intercept = '7' WHERE cod = 4;", nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
             ASSERT_EQ(::rename(copy.toUtf8().constData(), Db("grain").toUtf8().constData()), 0);
         }},
    };
    ExpectFresh("start");
    for (const auto &[name, change] : changes) {
        ExpectFresh(name); // the rows are held before the change
        change();
        ExpectFresh(name);
    }
    EXPECT_EQ(CachedCategoryByCode(4).intercept, QStringLiteral("7"));
}

TEST_F(CategoryCache, ACatalogueInWalModeIsReadEveryTime)
{
    ExpectFresh("start");
    OtherProcess(QStringLiteral("PRAGMA journal_mode = WAL;"));
    ExpectFresh("WAL");
    for (const char *v : {"3", "4", "5"}) {
        OtherProcess(QStringLiteral("UPDATE grain SET coef2 = '%1' WHERE cod = 4;").arg(QLatin1String(v)));
        EXPECT_EQ(CachedCategoryByCode(4).coef[1], QLatin1String(v));
        TGrainRec g = Wheat();
        g.coef[2] = QLatin1String(v);
        UpdateCategoryCoefficients(g);
        EXPECT_EQ(CachedCategoryByCode(4).coef[2], QLatin1String(v));
    }
}

TEST_F(CategoryCache, AFileGoneFailsAsTheFreshLookupAndANewOneIsRead)
{
    EXPECT_TRUE(CachedCategoryByCode(4).flag);
    ASSERT_TRUE(QFile::remove(Db("grain")));
    EXPECT_THROW(CachedCategoryByCode(4), AppError);
    EXPECT_FALSE(QFile::exists(Db("grain"))); // never created by the lookup
    CreateMissingStores();
    EXPECT_EQ(CachedCategoryByCode(4), LoadCategoryByCode(4));
    // Damaged: the same failure as a fresh connection, and no rows of before.
    QFile f(Db("grain"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_THROW(CachedCategoryByCode(4), AppError);
}

TEST_F(CategoryCache, ManyQuickSavesInARow)
{
    // Saves closer together than any file time stamp can tell apart.
    TGrainRec g = Wheat();
    for (int i = 0; i < 30; ++i) {
        g.coef[0] = QString::number(i);
        UpdateCategoryCoefficients(g);
        ASSERT_EQ(CachedCategoryByCode(4).coef[0], QString::number(i));
    }
}

TEST_F(CategoryCache, LookupsFromSeveralThreadsWhileTheCatalogueChanges)
{
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!done) {
                try {
                    const TGrainRec r = CachedCategoryByCode(4);
                    bool number = false;
                    r.coef[0].toInt(&number);
                    if (!r.flag || !number)
                        ++wrong;
                } catch (const AppError &) {
                    // A commit under way may answer "locked", as a fresh connection would.
                }
                std::this_thread::yield();
            }
        });
    }
    TGrainRec g = Wheat();
    for (int i = 0; i < 30; ++i) {
        g.coef[0] = QString::number(i);
        // A lookup under way may make a write answer "locked", as before.
        for (int tries = 0; tries < 1000; ++tries) {
            try {
                UpdateCategoryCoefficients(g);
                break;
            } catch (const AppError &) {
            }
        }
    }
    done = true;
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(CachedCategoryByCode(4).coef[0], QStringLiteral("29"));
}

} // namespace
