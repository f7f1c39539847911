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
    Exec(Db("grain"), "DROP TABLE calhist; UPDATE grain SET coef2 = '0.02', intercept = '0.4' WHERE nam = '大豆';");
    Exec(Db("config"), "DROP TABLE calib; UPDATE config SET val = '777' WHERE nam = 'Tare';");
    const char *grainRows = "SELECT * FROM grain ORDER BY id", *configRows = "SELECT * FROM config ORDER BY id";
    const QStringList grain = Query(Db("grain"), grainRows), config = Query(Db("config"), configRows);
    const qsizetype lines = LogLines().size();

    CreateMissingStores();
    EXPECT_EQ(Query(Db("grain"), grainRows), grain);
    EXPECT_EQ(Query(Db("config"), configRows), config);
    EXPECT_EQ(Query(Db("grain"), "SELECT count(*) FROM calhist"), QStringList{"0"});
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
    fit.after = {"1.23E-6", "2.5", "0", "-7E-8", "1E-8"};
    fit.x = std::array<double, 5>{1000, 2000, 3000, 4000, 65535};
    fit.y = std::array<double, 5>{10.5, 12, 13.25, 15, 18};
    fit.r2 = 0.99875;
    CalibrationRecord cut;
    cut.tim = QStringLiteral("2026-12-15 09:00:00");
    cut.cod = 4;
    cut.nam = QStringLiteral("小麦");
    cut.kind = CalibrationKind::Intercept;
    cut.before = {"0"};
    cut.after = {"-0.12"};
    CalibrationRecord other = cut;
    other.nam = QStringLiteral("强筋");

    fit.id = AppendCalibrationRecord(fit);
    cut.id = AppendCalibrationRecord(cut);
    AppendCalibrationRecord(other);
    EXPECT_EQ(LastCalibrationRecords(4, QStringLiteral("小麦"), 10), (std::vector<CalibrationRecord>{cut, fit}));
    EXPECT_EQ(LastCalibrationRecords(4, QStringLiteral("小麦"), 1), (std::vector<CalibrationRecord>{cut}));
    EXPECT_EQ(FindCalibrationRecord(fit.id), fit);
    EXPECT_FALSE(FindCalibrationRecord(999).has_value());
}

TEST_F(CalibrationStore, NoGrainFileNoHistoryAndNoNewFile)
{
    CreateMissingStores();
    ASSERT_TRUE(QFile::remove(Db("grain")));
    EXPECT_THROW(AppendCalibrationRecord(CalibrationRecord{}), AppError);
    EXPECT_THROW(LastCalibrationRecords(4, QStringLiteral("小麦"), 10), AppError);
    EXPECT_FALSE(FindGrain(QStringLiteral("小麦"), 4).has_value());
    EXPECT_FALSE(QFile::exists(Db("grain")));
}

TEST_F(CalibrationStore, SpreadToleranceLoadsWithItsDefaultForBadValues)
{
    CreateMissingStores();
    const struct {
        const char *stored;
        double loaded;
    } cases[] = {{"0.8", 0.8}, {"abc", 0.5}, {"-1", 0.5}, {"0", 0}};
    for (const auto &c : cases) {
        Exec(Db("config"),
             (QStringLiteral("UPDATE calib SET val = '%1' WHERE nam = 'SpreadTolerance'").arg(QLatin1String(c.stored)))
                 .toUtf8()
                 .constData());
        LoadAllSettings();
        EXPECT_EQ(CalibRec.SpreadTolerance, c.loaded) << c.stored;
    }
    CalibRec.SpreadTolerance = 0.75;
    SaveCalibSettings();
    EXPECT_EQ(Query(Db("config"), "SELECT val FROM calib WHERE nam = 'SpreadTolerance'"), QStringList{"0.75"});
}

} // namespace
