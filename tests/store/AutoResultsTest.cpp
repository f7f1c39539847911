// The tables of the analysis page: added to existing files without touching
// what they hold, the automatic results written and read in id order, the
// pruning that removes only a stored prefix whatever the clock said, times
// past 2038, the writer that logs each kind of failure once, and the
// settings with their fallbacks.
#include "AutoResults.h"
#include "AnalyseSettings.h"
#include "SampleStore.h"
#include "Settings.h"
#include "StoreFixture.h"

#include <QFile>

namespace {

// Exercises the storage functions on real SQLite files and checks them twice, through their own
// read functions and by direct SQL. Start brings the stores to the state of a started program, Row
// makes a result that differs only in its time and in whether it has a value, and InsertAutoResult
// writes the new id back into the row. That id, and not the time, gives the order in which results
// are read and pruned, so the tests store times out of order on purpose.
class AnalysisStores : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
    }
    void TearDown() override
    {
        // The settings record is global; targets loaded by one test would otherwise still be there
        // in the next.
        AnalyseRec = TAnalyseRec{};
        StoreTest::TearDown();
    }
    // What a start does with these stores: the tables, then the settings.
    static void Start()
    {
        // The tables come first because the settings are read from one of them.
        CreateMissingStores();
        LoadAnalyseSettingsOrDefaults();
    }
    // Without a result the row carries a fault number and its moisture is left at 0, which lets a
    // test check that the table does not store that 0 as a measurement.
    static AutoResultRow Row(int64_t tim, bool result = true)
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
    // The text may be just the beginning of a message. A shorter text then counts several kinds
    // together, a longer one a single kind.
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
    // The stored SQL of the table is compared as well, since equal rows alone would not reveal a
    // table that was rebuilt or altered.
    const QStringList dataSchema = Query(Db("data"), "SELECT sql FROM sqlite_master WHERE tbl_name = 'data'");
    Start();
    Start(); // a second start adds nothing
    EXPECT_EQ(Query(Db("data"), "SELECT * FROM data"), dataBefore);
    EXPECT_EQ(Query(Db("data"), "SELECT sql FROM sqlite_master WHERE tbl_name = 'data'"), dataSchema);
    EXPECT_EQ(Query(Db("config"), "SELECT * FROM config"), configBefore);
    // SQLite lists a table and its indexes under the same tbl_name, hence four names for one
    // table.
    const QStringList autodata({QStringLiteral("autodata"), QStringLiteral("index_autodata"),
                                QStringLiteral("index_autodata_cod"), QStringLiteral("index_autodata_tim")});
    EXPECT_EQ(Query(Db("data"), "SELECT name FROM sqlite_master WHERE tbl_name = 'autodata' ORDER BY name"), autodata);
    // A table of an earlier version, without the grain index, gets it and keeps its rows.
    AutoResultRow r = Row(100);
    InsertAutoResult(r);
    // Takes the index away to get a table as it was before that index existed.
    Exec(Db("data"), "DROP INDEX index_autodata_cod;");
    Start();
    EXPECT_EQ(Query(Db("data"), "SELECT name FROM sqlite_master WHERE tbl_name = 'autodata' ORDER BY name"), autodata);
    EXPECT_EQ(ReadLatestAutoResults(10).size(), 1);
    // Several starts have run by now, yet each default appears once, so a start does not insert it
    // again.
    EXPECT_EQ(Query(Db("config"), "SELECT * FROM analyse"),
              QStringList({QStringLiteral("1|KeepDays|90"), QStringLiteral("2|Tolerance|0.5")}));
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：")), 0);
}

TEST_F(AnalysisStores, ResultsComeBackInIdOrderWhateverTheClockSaid)
{
    Start();
    QList<int64_t> ids;
    // These times get the ids 1, 2 and 3, and the row of time 50 gets 4. The newest three are
    // therefore the ids 2, 3 and 4, oldest first, with the times 100, 300 and 50. Sorting by time
    // would have brought back 500 and lost 50.
    for (int64_t tim : {500, 100, 300}) { // the clock went back in between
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
    // A missing result is stored as NULL, so it cannot be mistaken for a measured 0.
    EXPECT_EQ(Query(Db("data"), "SELECT mois FROM autodata WHERE id = 4"), QStringList{QStringLiteral("<null>")});

    // One grain's newest rows, still in id order.
    AutoResultRow rice = Row(400);
    // The newest row now belongs to another grain. Asking for two rows of grain 4 still gives the
    // ids 3 and 4, so the grain is selected before the number is limited.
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

constexpr int64_t kOneDay = 86400;
constexpr int64_t kY2000 = 946'684'800;       // 2000-01-01: a panel whose clock battery died
constexpr int64_t kRightTime = 1'781'265'600; // 2026-06-12 12:00
constexpr int64_t kY2040 = 2'208'988'800;     // 2040-01-01: past the 32-bit end

struct PruneCase {
    const char *name;
    QList<int64_t> tims; // in the order stored
    QList<int> kept;     // the positions (ids) left after pruning with 90 days
};

// The window reaches back from the largest stored time. Rows go in id order until the first one
// inside the window, and whatever was stored after that stays, however old it looks. With the row
// from 2040 the window starts late in 2039, so the two rows before it go and the one after it
// stays. A row exactly 90 days old is kept, one a second older is not.
const PruneCase kPruneCases[] = {
    {"rows in time order: the one past the window goes, the boundary stays",
     {kRightTime - 90 * kOneDay - 1, kRightTime - 90 * kOneDay, kRightTime},
     {2, 3}},
    {"boot in 2000, the right time not yet stored: nothing goes", {kY2000, kY2000 + 60, kY2000 + 120}, {1, 2, 3}},
    {"boot in 2000, then the right time: the rows of 2000 stored first go",
     {kY2000, kY2000 + 60, kRightTime, kRightTime + 60},
     {3, 4}},
    {"the clock falls back to 2000 after kept rows: the later rows stay",
     {kRightTime - 10 * kOneDay, kRightTime, kY2000, kY2000 + 60},
     {1, 2, 3, 4}},
    {"an old time stored after a kept row stays",
     {kRightTime - 200 * kOneDay, kRightTime - 10 * kOneDay, kRightTime - 300 * kOneDay, kRightTime},
     {2, 3, 4}},
    {"a clock set forward: the rows before the future one go, the ones after stay",
     {kRightTime, kRightTime + 60, kY2040, kRightTime + 120},
     {3, 4}},
    {"an empty table", {}, {}},
};

TEST_F(AnalysisStores, PruningRemovesOnlyTheRowsStoredBeforeTheFirstWithinTheWindowOfTheNewest)
{
    for (const PruneCase &c : kPruneCases) {
        SCOPED_TRACE(c.name);
        // A new file per case makes the ids start at 1 again, which is why the expected positions
        // can be compared with ids.
        QFile::remove(Db("data"));
        CreateMissingStores();
        Start();
        for (int64_t tim : c.tims) {
            AutoResultRow r = Row(tim);
            InsertAutoResult(r);
        }
        // The return value is the number of rows removed.
        EXPECT_EQ(PruneAutoResults(90), c.tims.size() - c.kept.size());
        EXPECT_EQ(PruneAutoResults(90), 0) << "a second run finds nothing more";
        QList<int> ids;
        for (const AutoResultRow &r : ReadLatestAutoResults(100))
            ids << int(r.id);
        EXPECT_EQ(ids, c.kept);
    }
}

TEST_F(AnalysisStores, TimesPast2038AreStoredAndReadBackExactly)
{
    Start();
    // This time is above 2147483647, the largest signed 32-bit number, so a narrow type anywhere
    // on the way would change it.
    AutoResultRow r = Row(kY2040 + 1);
    InsertAutoResult(r);
    EXPECT_EQ(ReadLatestAutoResults(1).value(0).tim, kY2040 + 1);
    EXPECT_EQ(Query(Db("data"), "SELECT tim FROM autodata"), QStringList{QString::number(kY2040 + 1)});
    // The local clock time of two seconds past midnight has to give kY2040 + 2, with no zone
    // offset in the result.
    const int64_t tim = LocalEpochSeconds(QDateTime(QDate(2040, 1, 1), QTime(0, 0, 2), Qt::LocalTime));
    EXPECT_EQ(tim, kY2040 + 2);
    InsertSample(1, 0, tim, 4, QStringLiteral("小麦"), QStringLiteral("样"), 12.84, 25.3, 60.5);
    const QList<SampleRow> samples = ReadSamplesBetween(kY2040, kY2040 + 10, 10);
    ASSERT_EQ(samples.size(), 1);
    EXPECT_EQ(samples[0].tim, kY2040 + 2);
}

TEST_F(AnalysisStores, TheWriterLogsEachKindOfFailureOnceAndNeverMakesAnEmptyDataFile)
{
    Start();
    // One writer serves the whole test, because it is the object that remembers which failures it
    // has logged.
    AutoResultsWriter writer;
    AutoResultRow r = Row(100);
    ASSERT_TRUE(writer.Store(r));

    // Locked by another program in the middle of its write.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(Db("data").toUtf8().constData(), &other), SQLITE_OK);
    // An exclusive transaction on a second connection makes the writer's attempts fail although
    // the file is intact.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        AutoResultRow locked = Row(200 + i);
        EXPECT_FALSE(writer.Store(locked));
    }
    // The lock must be gone before the next part, so that its failures come from the missing file
    // only.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：自动检测结果保存失败--[")), 1);

    ASSERT_TRUE(QFile::remove(Db("data")));
    for (int i = 0; i < 3; ++i) {
        AutoResultRow missing = Row(300 + i);
        EXPECT_FALSE(writer.Store(missing));
    }
    // SQLite by default creates a file that is not there when it is opened. An empty one would
    // hide the loss, so the writer must fail instead.
    EXPECT_FALSE(QFile::exists(Db("data")));
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：自动检测结果保存失败--[Failed to open database")), 1);
    // The text is the common beginning of both messages: three failures by the lock and three by
    // the missing file leave two lines, not six.
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：自动检测结果保存失败--[")), 2);

    // A data.db that comes back without the table gets it again.
    CreateMissingStores();
    AutoResultRow back = Row(400);
    EXPECT_TRUE(writer.Store(back));
    EXPECT_EQ(back.id, 1);
}

TEST_F(AnalysisStores, SettingsOutOfRangeKeepTheirDefaultsAndAMissingConfigStaysMissing)
{
    Start();
    // "abc" is no number and 200 is out of range, so both settings keep their defaults. Of the
    // targets, -1 is refused and "TargetX" names no grain number, which leaves only grain 4 with
    // 13.5.
    Exec(Db("config"), "UPDATE analyse SET val = 'abc' WHERE nam = 'KeepDays';"
                       "UPDATE analyse SET val = '200' WHERE nam = 'Tolerance';"
                       "INSERT INTO analyse VALUES (3, 'Target3', '-1'), (4, 'Target4', '13.5'), (5, 'TargetX', '1');");
    LoadAnalyseSettings();
    EXPECT_EQ(AnalyseRec.KeepDays, 90);
    EXPECT_EQ(AnalyseRec.Tolerance, 0.5);
    EXPECT_EQ(AnalyseRec.Target, (QMap<int, double>{{4, 13.5}}));

    ASSERT_TRUE(QFile::remove(Db("config")));
    LoadAnalyseSettingsOrDefaults(); // never throws: defaults, and the failure logged
    EXPECT_FALSE(QFile::exists(Db("config")));
    // The 13.5 loaded before must be gone, so falling back replaces the old settings instead of
    // keeping them.
    EXPECT_TRUE(AnalyseRec.Target.isEmpty());
    EXPECT_EQ(ErrorLines(QStringLiteral("存储：分析参数无法读取, 使用默认值--[")), 1);
}

} // namespace
