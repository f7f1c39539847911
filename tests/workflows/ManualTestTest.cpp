// The manual moisture test: what is shown, logged, stored and written to the
// CSV file for a measurement, and the paths that must store nothing.
#include "WorkflowFixture.h"

#include "CalibrationHistory.h"
#include "GrainCatalogue.h"
#include "ManualTest.h"
#include "ResultSink.h"
#include "SampleStore.h"

#include <QDateTime>

namespace {

// The test sets autoSave and sampleName before a click as the page's inputs; the other fields take
// what the workflow sends back and are looked at after the run.
struct RecordingTestView final : ManTestView {
    bool autoSave = false;
    QString sampleName;
    // Empty until the workflow sets it, so a call that never came differs from a call with false.
    std::optional<bool> systemAutoSave;
    QStringList results; // moisture, ratio, weight, temperature, humidity
    int cleared = 0;
    double clock = -1;
    bool AutoSaveChecked() const override { return autoSave; }
    QString SampleNameText() const override { return sampleName; }
    void SetSystemAutoSave(bool on) override { systemAutoSave = on; }
    void ClearResults() override
    {
        // Counted so that a refused click can be shown to have left the page's results alone.
        ++cleared;
        results.clear();
    }
    void ShowResults(const QString &m, const QString &r, const QString &w, const QString &t, const QString &h) override
    {
        results = {m, r, w, t, h};
    }
    void ShowManClock(double s) override { clock = s; }
};

class ManualTestTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        QDir(program_).mkpath(QStringLiteral("samples"));
        // Joined without a separator, so this is the folder made above only when program_ ends in
        // a slash.
        SampleRec.SampleDir = program_ + QStringLiteral("samples/");
        SampleRec.SamplePrefix = QStringLiteral("S");
        // Loaded anew for each test because the tests change coefficients, intercept and
        // calibration id in this global record.
        currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
    }
    void Run()
    {
        test.btnManTestClick();
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after Run() are still made.
        ASSERT_TRUE(WaitIdle(OpKind::ManTest));
    }
    QStringList Rows() const
    {
        // There is no ORDER BY, so this suits a table of at most one row; the tests that store two
        // rows sort by id in queries of their own.
        return Query(Db("data"), "SELECT mod, is_auto, cod, nam, info, mois, temp, water FROM data");
    }
    QStringList CsvLines() const
    {
        QFile f(SampleCsvPath(QDateTime::currentDateTime()));
        // A file that was never written gives an empty list, so the callers' size checks fail
        // before a line is indexed.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The file is GBK with CRLF line ends. Skipping empty parts drops the piece after a
        // closing CRLF, so the heading and one measurement count as 2.
        return FromGbk(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    RecordingTestView view;
    // Declared after view because members are built in order and test is given a reference to it;
    // at the end test goes first.
    ManualTest test{host, shell, view};
};

TEST_F(ManualTestTest, ResultShownStoredAndWritten)
{
    struct Case {
        const char *name;
        const char *coef1, *intercept;
        // Register values as the instrument gives them: t10 and h10 are tenths, so 253 is 25.30
        // and 605 is 60.50. In the first case the weight is 100 * 1 + 0 = 100.00 and the ratio 100
        // / 0.52 = 192.3. In the last, 0xFFFB is -5 as a signed 16-bit word, so the weight is -5 *
        // 2 + 1 = -9.00.
        int raw, weightRaw, t10, h10;
        double tare, k, b, volume;
        // In the order of ShowResults. Cutting goes towards zero: 12.8456 shows as 12.84 and
        // -0.456 as -0.45, while the file's rounding gives 12.85 and -0.46.
        QStringList shown;
        const char *row, *csvMoisture;
    } cases[] = {
        // 12.3456 + 0.5 is cut for the screen and the row, rounded in the file.
        {"cut",
         "12.3456",
         "0.5",
         1000,
         100,
         253,
         605,
         0,
         1,
         0,
         0.52,
         {"12.84", "192.3", "100.00", "25.30", "60.50"},
         "1|1|4|小麦|S-1|12.84|25.3|60.5",
         "12.85"},
        {"negative",
         "-0.456",
         "0",
         1,
         0,
         0,
         0,
         0,
         1,
         0,
         1,
         {"-0.45", "0.0", "0.00", "0.00", "0.00"},
         "1|1|4|小麦|S-1|-0.45|0.0|0.0",
         "-0.46"},
        // A signed weight word; a Volume of 0 divides by 1.
        {"signedWeight",
         "1",
         "0",
         1,
         0xFFFB,
         0,
         0,
         0,
         2,
         1,
         0,
         {"1.00", "-9.0", "-9.00", "0.00", "0.00"},
         "1|1|4|小麦|S-1|1.0|0.0|0.0",
         "1.00"},
    };
    for (const Case &c : cases) {
        // The row and the day's file of the case before must go, or the single-row check, the line
        // count of 2 and the leading number 1 would not hold.
        Exec(Db("data"), "DELETE FROM data");
        QFile::remove(SampleCsvPath(QDateTime::currentDateTime()));
        // With the other four at 0 the moisture is this first coefficient plus the intercept. It
        // is a constant term: a raw value of 1000 does not scale 12.3456.
        currentGrain.coef = {QString::fromUtf8(c.coef1), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                             QStringLiteral("0")};
        currentGrain.intercept = QString::fromUtf8(c.intercept);
        fake.set("Data0", c.raw);
        fake.set("Data1", c.weightRaw);
        fake.set("Data2", c.t10);
        fake.set("Data3", c.h10);
        ConfigRec.Tare = c.tare;
        ConfigRec.Volume = c.volume;
        WeightRec.k = c.k;
        WeightRec.b = c.b;
        view.autoSave = true;
        view.sampleName = QStringLiteral("S-1");
        Run();
        EXPECT_EQ(view.results, c.shown) << c.name;
        EXPECT_EQ(Rows(), QStringList{QString::fromUtf8(c.row)}) << c.name;
        const QStringList csv = CsvLines();
        ASSERT_EQ(csv.size(), 2) << c.name;
        EXPECT_TRUE(csv[1].startsWith(QStringLiteral("1,S-1,%1,").arg(QLatin1String(c.csvMoisture)))) << c.name;
        EXPECT_TRUE(shell.shown.contains(Line(StatusLine::ManTest, QStringLiteral("含水率检测成功！")))) << c.name;
        // The fault status comes last, after the success text.
        EXPECT_EQ(shell.Last(), QStringLiteral("fault:0")) << c.name;
    }
    // The last case set this to 0, so the run replaced the 0 in the shared record and not just in
    // its own division.
    EXPECT_EQ(ConfigRec.Volume, 1.0); // the parameter record itself
    // From the first case: the log has the cut 12.84 like the screen, not the file's 12.85.
    EXPECT_TRUE(LogLines().contains(
        QStringLiteral("[info ]手动：检测结果-含水率[12.84], 截距[0.50], 温度[25.30], 湿度[60.50].")));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]手动：ReadDatas() 从水分仪读取数据-[1000].")));
}

// Keeps copies, so the results can be compared after both runs are over.
struct CollectResults final : ResultSink {
    QList<MeasuredResult> got;
    void Result(const MeasuredResult &r) override { got.append(r); }
};

// The stored test names the calibration in force for its grain row as it is
// stored, whatever the record in memory says; the day's file stays as it was.
TEST_F(ManualTestTest, TheStoredTestNamesTheCalibrationInForce)
{
    CollectResults sink;
    SetResultSink(&sink);
    view.autoSave = true;
    fake.set("Data0", 1000);
    // No calibration record exists yet, so this row must be stored without an id.
    Run();
    CalibrationRecord saved;
    saved.cod = 4;
    saved.nam = QStringLiteral("小麦");
    saved.kind = CalibrationKind::Intercept;
    saved.before = {"0"};
    saved.after = {"0"};
    const int64_t first = AppendCalibrationRecord(saved);
    CalibrationRecord variety = saved;
    // Same code 4 and appended later: a lookup by code alone, or one taking the newest record,
    // would find this one instead of first.
    variety.nam = QStringLiteral("强筋"); // another row of the code
    AppendCalibrationRecord(variety);
    currentGrain.calibration = 99; // an old id in memory counts for nothing
    Run();
    // The sink is a local object, so it is taken out before the test returns and leaves a dangling
    // pointer behind.
    SetResultSink(nullptr);
    EXPECT_EQ(Query(Db("data"), "SELECT cal FROM data ORDER BY id"),
              QStringList({QStringLiteral("<null>"), QString::number(first)}));
    ASSERT_EQ(sink.got.size(), 2);
    EXPECT_FALSE(sink.got[0].calibration);
    EXPECT_EQ(sink.got[1].calibration, first);
    const QStringList csv = CsvLines();
    ASSERT_EQ(csv.size(), 3);
    EXPECT_EQ(csv[0], QStringLiteral("序号,样本信息,含水率,温度,湿度,日期"));
    // Five commas make six columns, as in the heading: the calibration id adds none to the file.
    EXPECT_EQ(csv[2].count(u','), 5) << csv[2].toStdString();
}

TEST_F(ManualTestTest, SampleSettingsAndTheirStorage)
{
    // No name: an empty info in the row, the grain's name in the file.
    view.autoSave = true;
    Run();
    EXPECT_EQ(Query(Db("data"), "SELECT is_auto, info FROM data"), QStringList{QStringLiteral("1|")});
    ASSERT_EQ(CsvLines().size(), 2);
    EXPECT_TRUE(CsvLines()[1].startsWith(QStringLiteral("1,小麦,")));
    EXPECT_EQ(view.systemAutoSave, true);
    EXPECT_EQ(Query(Db("conn"), "SELECT val FROM conn WHERE nam = 'AutoSave'"), QStringList{QStringLiteral("True")});

    // Auto-save off: the row is still stored, no line is written.
    view.autoSave = false;
    view.sampleName = QStringLiteral("批次7");
    Run();
    EXPECT_EQ(Query(Db("data"), "SELECT is_auto, info FROM data ORDER BY id DESC LIMIT 1"),
              QStringList{QStringLiteral("0|批次7")});
    // Still the heading and the line of the first run.
    EXPECT_EQ(CsvLines().size(), 2);
    EXPECT_EQ(Query(Db("conn"), "SELECT val FROM conn WHERE nam = 'SampleName'"), QStringList{QStringLiteral("批次7")});
}

TEST_F(ManualTestTest, DebugModeShowsTheCalibration)
{
    debugMode = true;
    Run();
    // A global switch, put back before the check so that later tests run without it.
    debugMode = false;
    EXPECT_TRUE(shell.shown.contains(Line(StatusLine::ManTest, QStringLiteral("粮种[小麦], 系数[0,0.01,0,0,0]"))));
}

TEST_F(ManualTestTest, FailuresStoreNothing)
{
    // The instrument failed: failure text, no data read, fault status all the same.
    fake.set("SendCommands", -3);
    // Stays set for the second half too, which is why both lists end in fault:16.
    fake.set("Fault", 16);
    Run();
    EXPECT_EQ(shell.shown, (QStringList{Line(StatusLine::ManTest, QStringLiteral("开始含水率检测.")),
                                        Line(StatusLine::ManTest, QStringLiteral("手动执行检测失败，水分仪故障！")),
                                        QStringLiteral("fault:16")}));
    // A coefficient that is no number: said so, logged, nothing shown or stored.
    fake.set("SendCommands", 0);
    // The whole list is compared below, so the lines of the first run have to go.
    shell.shown.clear();
    // The last character is the letter l, not the digit 1, so the text does not convert to a
    // number.
    currentGrain.coef[1] = QStringLiteral("0.0l");
    Run();
    EXPECT_EQ(shell.shown, (QStringList{Line(StatusLine::ManTest, QStringLiteral("开始含水率检测.")),
                                        Line(StatusLine::ManTest,
                                             QStringLiteral("粮种[小麦]的校准系数或截距不是数值，无法计算含水率！")),
                                        QStringLiteral("fault:16")}));
    EXPECT_TRUE(view.results.isEmpty());
    // Covers both runs. Auto-save is off here, but that alone would not keep the table empty, as a
    // good run stores its row even then.
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_TRUE(
        LogLines().contains(QStringLiteral("[error]手动：粮种[小麦]的校准系数或截距不是数值, 检测结果无法计算.")));
}

TEST_F(ManualTestTest, RefusedWhileAnotherMeasurementRuns)
{
    // Keeps the intercept run busy long enough for the click below to meet its mark, which Start
    // sets before it returns.
    fake.set("SendCommandsDelayMs", 300);
    host.Start(OpKind::Intercept, 7, 0, 30, {});
    view.autoSave = true;
    // Clicked directly, not through Run(), as the refusal is complete when the click returns and
    // no manual test starts that could be waited for.
    test.btnManTestClick();
    EXPECT_EQ(shell.shown, QStringList{QStringLiteral("warning:提示：调整截距过程尚未结束，请稍后再试！")});
    EXPECT_EQ(view.cleared, 0);
    // The page's settings were taken all the same.
    EXPECT_TRUE(SampleRec.AutoSave);
    // Lets the other worker finish while the fixture it works with still exists.
    ASSERT_TRUE(WaitIdle(OpKind::Intercept));
}

} // namespace
