// The calibration history of grain.db and the calibration settings of
// config.db: added to files that lack them, never touching what is there.
#include "AppError.h"
#include "CalibSettings.h"
#include "CalibrationHistory.h"
#include "GrainCatalogue.h"
#include "Settings.h"
#include "StoreFixture.h"

namespace {

using CalibrationStore = StoreTest;

TEST_F(CalibrationStore, OlderFilesGetTheNewTablesOnStartAndKeepTheirRows)
{
    CreateMissingStores();
    // The row is moved away from its initial values, so that a second start writing the defaults
    // again would show.
    Exec(Db("grain"), "DROP TABLE calhist; UPDATE grain SET coef2 = '0.02', intercept = '0.4' WHERE nam = '大豆';");
    Exec(Db("config"), "DROP TABLE calib; UPDATE config SET val = '777' WHERE nam = 'Tare';");
    const char *grainRows = "SELECT * FROM grain ORDER BY id", *configRows = "SELECT * FROM config ORDER BY id";
    // Whole rows are kept as text and compared after the second start, so a change in any column
    // is noticed.
    const QStringList grain = Query(Db("grain"), grainRows), config = Query(Db("config"), configRows);
    const qsizetype lines = LogLines().size();

    CreateMissingStores();
    EXPECT_EQ(Query(Db("grain"), grainRows), grain);
    EXPECT_EQ(Query(Db("config"), configRows), config);
    EXPECT_EQ(Query(Db("grain"), "SELECT count(*) FROM calhist"), QStringList{"0"});
    // The table made anew holds its default settings, whereas the history above starts empty.
    EXPECT_EQ(Query(Db("config"), "SELECT id, nam, val FROM calib ORDER BY id"),
              (QStringList{"1|SpreadTolerance|0.5", "2|LabTolerance|0.3"}));
    EXPECT_EQ(LogLines().size(), lines); // the start's log lines stay as they were
}

TEST_F(CalibrationStore, RecordsComeBackLetterForLetterNewestFirst)
{
    CreateMissingStores();
    CalibrationRecord fit;
    fit.tim = QStringLiteral("2026-12-15 08:30:00");
    fit.cod = 4;
    fit.nam = QStringLiteral("小麦");
    fit.before = {"0", "0.01", "0", "0", "0"};
    // Coefficients are kept as text. Spellings such as "1.23E-6" must come back as they were and
    // not as a number formatted again.
    fit.after = {"1.23E-6", "2.5", "0", "-7E-8", "1E-8"};
    fit.x = std::array<double, 5>{1000, 2000, 3000, 4000, 65535};
    fit.y = std::array<double, 5>{10.5, 12, 13.25, 15, 18};
    fit.r2 = 0.99875;
    // An intercept change carries no points and no r2, and only the first old and new value; these
    // gaps must survive the round trip as well.
    CalibrationRecord cut;
    cut.tim = QStringLiteral("2026-12-15 09:00:00");
    cut.cod = 4;
    cut.nam = QStringLiteral("小麦");
    cut.kind = CalibrationKind::Intercept;
    cut.before = {"0"};
    cut.after = {"-0.12"};
    cut.reason = QStringLiteral("化验比对：n=7，偏差+0.23%，SEP 0.12%");
    // Same code but another name: it must not appear in the lists for the first name, although it
    // is the newest record of code 4.
    CalibrationRecord other = cut;
    other.nam = QStringLiteral("强筋");

    // The returned ids are put into the records so that they can be compared whole with what is
    // read back.
    fit.id = AppendCalibrationRecord(fit);
    cut.id = AppendCalibrationRecord(cut);
    AppendCalibrationRecord(other);
    EXPECT_EQ(LastCalibrationRecords(4, QStringLiteral("小麦"), 10), (std::vector<CalibrationRecord>{cut, fit}));
    // The limit cuts off the oldest records, not the newest.
    EXPECT_EQ(LastCalibrationRecords(4, QStringLiteral("小麦"), 1), (std::vector<CalibrationRecord>{cut}));
    EXPECT_EQ(FindCalibrationRecord(fit.id), fit);
    EXPECT_FALSE(FindCalibrationRecord(999).has_value());
    // No reason is no text at all.
    EXPECT_EQ(Query(Db("grain"), "SELECT id, reason FROM calhist ORDER BY id"),
              QStringList(
                  {QStringLiteral("1|<null>"), QStringLiteral("2|") + cut.reason, QStringLiteral("3|") + cut.reason}));
}

TEST_F(CalibrationStore, ASaveIntoATableOfAnEarlierVersionKeepsItsReason)
{
    CreateMissingStores();
    // This table has every column up to r2 but no reason, and one row already in it.
    Exec(Db("grain"), "DROP TABLE calhist; CREATE TABLE [calhist] ([id] INTEGER PRIMARY KEY,[tim] VARCHAR(19) NULL,"
                      "[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,[kind] INTEGER NULL,[old1] VARCHAR(32) NULL,"
                      "[old2] VARCHAR(32) NULL,[old3] VARCHAR(32) NULL,[old4] VARCHAR(32) NULL,[old5] VARCHAR(32) NULL,"
                      "[new1] VARCHAR(32) NULL,[new2] VARCHAR(32) NULL,[new3] VARCHAR(32) NULL,[new4] VARCHAR(32) NULL,"
                      "[new5] VARCHAR(32) NULL,[x1] VARCHAR(32) NULL,[x2] VARCHAR(32) NULL,[x3] VARCHAR(32) NULL,"
                      "[x4] VARCHAR(32) NULL,[x5] VARCHAR(32) NULL,[y1] VARCHAR(32) NULL,[y2] VARCHAR(32) NULL,"
                      "[y3] VARCHAR(32) NULL,[y4] VARCHAR(32) NULL,[y5] VARCHAR(32) NULL,[r2] VARCHAR(32) NULL );"
                      "INSERT INTO calhist ([tim], [cod], [nam], [kind], [old1], [new1]) "
                      "VALUES ('2026-12-15 09:00:00', 4, '小麦', 2, '0', '-0.1');");
    EXPECT_EQ(LastCalibrationRecords(4, QStringLiteral("小麦"), 5).size(), 1u); // read before it has the column
    CalibrationRecord r;
    r.cod = 4;
    r.nam = QStringLiteral("小麦");
    r.kind = CalibrationKind::Intercept;
    r.before = {"-0.1"};
    r.after = {"0.13"};
    r.reason = QStringLiteral("化验比对");
    // The append has to add the missing column first, or the reason could not be stored.
    r.id = AppendCalibrationRecord(r);
    // The next id after the one existing row, which shows that the table was extended and not made
    // anew.
    EXPECT_EQ(r.id, 2);
    EXPECT_EQ(FindCalibrationRecord(2).value_or(CalibrationRecord{}).reason, r.reason);
    // The earlier row is still readable after the change. An absent record would give an empty
    // text here and fail the comparison.
    EXPECT_EQ(FindCalibrationRecord(1).value_or(CalibrationRecord{}).after[0], QStringLiteral("-0.1"));
}

// The calibration in force: the newest record of the grain row itself, as
// the lookups of automatic mode give it with the category.
TEST_F(CalibrationStore, TheCalibrationInForceIsTheRowsNewestRecord)
{
    CreateMissingStores();
    // Zero stands for no calibration record, and all three ways of asking must agree on it.
    EXPECT_EQ(CalibrationInForce(4, QStringLiteral("小麦")), 0);
    EXPECT_EQ(LoadCategoryByCode(4).calibration, 0);
    EXPECT_EQ(CachedCategoryByCode(4).calibration, 0);
    CalibrationRecord r;
    r.cod = 4;
    r.nam = QStringLiteral("小麦");
    const int64_t first = AppendCalibrationRecord(r);
    // These two appends are newer than the first record, so a lookup that took the newest record
    // of the file, or of the code alone, would give a wrong id below.
    CalibrationRecord variety = r;
    variety.nam = QStringLiteral("强筋"); // another row of the same code
    AppendCalibrationRecord(variety);
    CalibrationRecord rice = r;
    rice.cod = 1;
    rice.nam = QStringLiteral("稻谷");
    rice.id = AppendCalibrationRecord(rice);
    EXPECT_EQ(CalibrationInForce(4, QStringLiteral("小麦")), first);
    EXPECT_EQ(LoadCategoryByCode(4).calibration, first);
    EXPECT_EQ(CachedCategoryByCode(4).calibration, first); // the append was a commit: the rows read are forgotten
    // The previous lookup left rows in the cache, so this checks that an append makes them stale.
    const int64_t second = AppendCalibrationRecord(r);
    EXPECT_EQ(CachedCategoryByCode(4).calibration, second);
    EXPECT_EQ(LoadCategoryByCode(1).calibration, rice.id);
    // A category without records of its own stays at zero even though others have some.
    EXPECT_EQ(CachedCategoryByCode(3).calibration, 0);
    EXPECT_EQ(FindGrain(QStringLiteral("小麦"), 4).value_or(TGrainRec{}).calibration, 0); // not for other reads

    // A file without the history table, until a save makes it.
    Exec(Db("grain"), "DROP TABLE calhist;");
    // The cache has just answered with the second record; after the table is dropped it must not
    // go on giving that id.
    EXPECT_EQ(CachedCategoryByCode(4).calibration, 0);
    EXPECT_EQ(LoadCategoryByCode(4).calibration, 0);
    EXPECT_EQ(CalibrationInForce(4, QStringLiteral("小麦")), 0);
    const int64_t made = AppendCalibrationRecord(r);
    // The new table counts from 1 again, so the id in force goes down here. A larger id does not
    // mean a later record across such a change.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(CachedCategoryByCode(4).calibration, made);
    // With no file at all this question still answers zero, while appending or listing records
    // throws.
    QFile::remove(Db("grain"));
    EXPECT_EQ(CalibrationInForce(4, QStringLiteral("小麦")), 0);
}

TEST_F(CalibrationStore, NoGrainFileNoHistoryAndNoNewFile)
{
    CreateMissingStores();
    ASSERT_TRUE(QFile::remove(Db("grain")));
    EXPECT_THROW(AppendCalibrationRecord(CalibrationRecord{}), AppError);
    EXPECT_THROW(LastCalibrationRecords(4, QStringLiteral("小麦"), 10), AppError);
    EXPECT_FALSE(FindGrain(QStringLiteral("小麦"), 4).has_value());
    // None of the three calls may create the file, as SQLite's default open would; an empty
    // catalogue would then hide the loss.
    EXPECT_FALSE(QFile::exists(Db("grain")));
}

TEST_F(CalibrationStore, SpreadToleranceLoadsWithItsDefaultForBadValues)
{
    CreateMissingStores();
    // The good value 0.8 comes first on purpose: the bad text after it must give the default 0.5
    // and not leave 0.8 in force. Zero is a valid tolerance and is kept, while a negative one
    // falls back to 0.5.
    const struct {
        const char *stored;
        double loaded;
    } cases[] = {{"0.8", 0.8}, {"abc", 0.5}, {"-1", 0.5}, {"0", 0}};
    for (const auto &c : cases) {
        Exec(Db("config"),
             (QStringLiteral("UPDATE calib SET val = '%1' WHERE nam = 'SpreadTolerance'").arg(QLatin1String(c.stored)))
                 .toUtf8()
                 .constData());
        // The file was changed behind the program's back, so the settings have to be loaded again
        // before CalibRec shows it.
        LoadAllSettings();
        EXPECT_EQ(CalibRec.SpreadTolerance, c.loaded) << c.stored;
    }
    CalibRec.SpreadTolerance = 0.75;
    // The save takes its value from the global CalibRec, so the field is set first.
    SaveCalibSettings();
    EXPECT_EQ(Query(Db("config"), "SELECT val FROM calib WHERE nam = 'SpreadTolerance'"), QStringList{"0.75"});
}

} // namespace
