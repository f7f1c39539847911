// The tables of the analysis page: added to existing files without touching
// what they hold, the automatic results written and read in id order, the
// writer that logs each kind of failure once, and the settings with their
// fallbacks.
#include "AutoResults.h"
#include "AnalyseSettings.h"
#include "SampleStore.h"
#include "StoreFixture.h"

#include <QFile>

namespace {

class AnalysisStores : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
    }
    void TearDown() override
    {
        AnalyseRec = TAnalyseRec{};
        StoreTest::TearDown();
    }
    static AutoResultRow Row(int32_t tim, bool result = true)
    {
        AutoResultRow r;
        r.tim = tim;
        r.cod = 4;
        r.nam = QStringLiteral("小麦");
        r.raw = 1286;
        r.hasResult = result;
        r.mois = result ? -1.23 : 0;
        r.temp = -5.5;
        r.water = 45;
        r.fault = result ? 0 : 65533;
        return r;
    }
    int ErrorLines(const QString &text) const
    {
        int n = 0;
        for (const QString &l : LogLines())
            n += l.startsWith(QStringLiteral("[error]")) && l.contains(text);
        return n;
    }
};

TEST_F(AnalysisStores, TablesAreAddedToExistingFilesAndNothingElseChanges)
{
    InsertSample(1, 0, 100, 4, QStringLiteral("小麦"), QStringLiteral("样"), 12.84, 25.3, 60.5);
    const QStringList dataBefore = Query(Db("data"), "SELECT * FROM data");
    const QStringList configBefore = Query(Db("config"), "SELECT * FROM config");
    const QStringList dataSchema = Query(Db("data"), "SELECT sql FROM sqlite_master WHERE tbl_name = 'data'");
    PrepareAnalysisStores();
    PrepareAnalysisStores(); // a second start adds nothing
    EXPECT_EQ(Query(Db("data"), "SELECT * FROM data"), dataBefore);
    EXPECT_EQ(Query(Db("data"), "SELECT sql FROM sqlite_master WHERE tbl_name = 'data'"), dataSchema);
    EXPECT_EQ(Query(Db("config"), "SELECT * FROM config"), configBefore);
    const QStringList autodata({QStringLiteral("autodata"), QStringLiteral("index_autodata"),
                                QStringLiteral("index_autodata_cod"), QStringLiteral("index_autodata_tim")});
    EXPECT_EQ(Query(Db("data"), "SELECT name FROM sqlite_master WHERE tbl_name = 'autodata' ORDER BY name"), autodata);
    // A table of an earlier version, without the grain index, gets it and keeps its rows.
    AutoResultRow r = Row(100);
    InsertAutoResult(r);
    Exec(Db("data"), "DROP INDEX index_autodata_cod;");
    PrepareAnalysisStores();
    EXPECT_EQ(Query(Db("data"), "SELECT name FROM sqlite_master WHERE tbl_name = 'autodata' ORDER BY name"), autodata);
    EXPECT_EQ(ReadLatestAutoResults(10).size(), 1);
    EXPECT_EQ(Query(Db("config"), "SELECT * FROM analyse"),
              QStringList({QStringLiteral("1|KeepDays|90"), QStringLiteral("2|Tolerance|0.5")}));
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：")), 0);
}

TEST_F(AnalysisStores, ResultsComeBackInIdOrderWhateverTheClockSaid)
{
    PrepareAnalysisStores();
    QList<int64_t> ids;
    for (int32_t tim : {500, 100, 300}) { // the clock went back in between
        AutoResultRow r = Row(tim);
        InsertAutoResult(r);
        ids << r.id;
    }
    AutoResultRow none = Row(50, false);
    InsertAutoResult(none);
    EXPECT_EQ(ids, (QList<int64_t>{1, 2, 3}));
    const QList<AutoResultRow> rows = ReadLatestAutoResults(3);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].tim, 100);
    EXPECT_EQ(rows[1].tim, 300);
    EXPECT_EQ(rows[2].id, 4);
    EXPECT_FALSE(rows[2].hasResult);
    EXPECT_EQ(rows[2].fault, 65533);
    EXPECT_EQ(rows[0].mois, -1.23);
    EXPECT_EQ(rows[0].temp, -5.5);
    EXPECT_EQ(rows[0].nam, QStringLiteral("小麦"));
    EXPECT_EQ(Query(Db("data"), "SELECT mois FROM autodata WHERE id = 4"), QStringList{QStringLiteral("<null>")});

    // One grain's newest rows, still in id order.
    AutoResultRow rice = Row(400);
    rice.cod = 1;
    InsertAutoResult(rice);
    EXPECT_EQ(ReadLatestAutoResults(10, 1).size(), 1);
    EXPECT_EQ(ReadLatestAutoResults(10, 1).first().id, rice.id);
    const QList<AutoResultRow> wheat = ReadLatestAutoResults(2, 4);
    ASSERT_EQ(wheat.size(), 2);
    EXPECT_EQ(wheat[0].id, 3);
    EXPECT_EQ(wheat[1].id, 4);
    EXPECT_TRUE(ReadLatestAutoResults(10, 2).isEmpty());
}

TEST_F(AnalysisStores, TheWriterLogsEachKindOfFailureOnceAndNeverMakesAnEmptyDataFile)
{
    PrepareAnalysisStores();
    AutoResultsWriter writer;
    AutoResultRow r = Row(100);
    ASSERT_TRUE(writer.Store(r));

    // Locked by another program in the middle of its write.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(Db("data").toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        AutoResultRow locked = Row(200 + i);
        EXPECT_FALSE(writer.Store(locked));
    }
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：自动检测结果保存失败--[")), 1);

    ASSERT_TRUE(QFile::remove(Db("data")));
    for (int i = 0; i < 3; ++i) {
        AutoResultRow missing = Row(300 + i);
        EXPECT_FALSE(writer.Store(missing));
    }
    EXPECT_FALSE(QFile::exists(Db("data")));
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：自动检测结果保存失败--[Failed to open database")), 1);
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：自动检测结果保存失败--[")), 2);

    // A data.db that comes back without the table gets it again.
    CreateMissingStores();
    AutoResultRow back = Row(400);
    EXPECT_TRUE(writer.Store(back));
    EXPECT_EQ(back.id, 1);
}

TEST_F(AnalysisStores, SettingsOutOfRangeKeepTheirDefaultsAndAMissingConfigStaysMissing)
{
    PrepareAnalysisStores();
    Exec(Db("config"), "UPDATE analyse SET val = 'abc' WHERE nam = 'KeepDays';"
                       "UPDATE analyse SET val = '200' WHERE nam = 'Tolerance';"
                       "INSERT INTO analyse VALUES (3, 'Target3', '-1'), (4, 'Target4', '13.5'), (5, 'TargetX', '1');");
    LoadAnalyseSettings();
    EXPECT_EQ(AnalyseRec.KeepDays, 90);
    EXPECT_EQ(AnalyseRec.Tolerance, 0.5);
    EXPECT_EQ(AnalyseRec.Target, (QMap<int, double>{{4, 13.5}}));

    ASSERT_TRUE(QFile::remove(Db("config")));
    PrepareAnalysisStores(); // never throws: defaults, and the failure logged
    EXPECT_FALSE(QFile::exists(Db("config")));
    EXPECT_TRUE(AnalyseRec.Target.isEmpty());
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：分析参数无法读取, 使用默认值--[")), 1);
}

} // namespace
