// The five-point calibration: which field a measurement fills, the fit and
// where its coefficients go, the exchange of the rows and what a save writes.
#include "RecordingViews.h"
#include "WorkflowFixture.h"

#include "AppError.h"
#include "Calibration.h"
#include "GrainCatalogue.h"

namespace {

// Builds the form in which the recording shell keeps a text sent to the calibration's status line,
// for comparison with `shell.shown`.
QString VerifyLine(const char *text) { return Line(StatusLine::Verify, QString::fromUtf8(text)); }

// The recording view stands in for the page: tests write its rows, press a button and read the
// rows back. What reaches the instrument library is read from the fake's call list, what is stored
// from the grain table.
class CalibrationTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        // The 25 turns up again in the SendCommands call expected below.
        Time2 = 25;
        currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
    }
    // A measurement finishes after the click returns, so the fields may be checked only once the
    // Verify operation is idle. A failed ASSERT here leaves this helper but not the calling test,
    // which goes on to its own checks.
    void Measure(int point)
    {
        calibration.btnVerify1Click(point);
        ASSERT_TRUE(WaitIdle(OpKind::Verify));
    }
    // Ordered by id: 稻谷, 玉米, 大豆, 小麦, then varieties added by a test. Index 3 is therefore 小麦.
    QStringList CoefRows() const
    {
        return Query(Db("grain"), "SELECT nam, coef1, coef2, coef3, coef4, coef5 FROM grain ORDER BY id");
    }

    RecordingStandardView view;
    Calibration calibration{host, shell, view};
};

TEST_F(CalibrationTest, MeasurementFillsOnlyItsPoint)
{
    // Covers both ends of the column and both ends of the 16-bit range; a reading of 0 is a result
    // like any other and must be shown.
    const struct {
        int point, vcc;
        const char *shown;
    } cases[] = {{3, 1234, "1234"}, {5, 65535, "65535"}, {1, 0, "0"}};
    for (const auto &c : cases) {
        // Five different values, so that a reading put into a wrong field shows. Points count from
        // 1: point 3 replaces "13" at index 2.
        view.test = {"11", "12", "13", "14", "15"};
        QStringList expected = view.test;
        expected[c.point - 1] = QString::fromUtf8(c.shown);
        shell.shown.clear();
        fake.set("Vcc", c.vcc);
        Measure(c.point);
        EXPECT_EQ(view.test, expected) << c.point;
        EXPECT_EQ(shell.shown, (QStringList{VerifyLine("开始校准检测."), VerifyLine("校准一组系数成功！"),
                                            QStringLiteral("fault:0")}))
            << c.point;
    }
    // Pins the order: the command goes out first, then the value is read, then the fault code,
    // which is fetched after a success too.
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("SendCommands(7,3,0,25,0);ReadVcc();ReadFaultCode();")));
    EXPECT_EQ(view.clock, 0.0);
}

TEST_F(CalibrationTest, FailedMeasurementKeepsTheFieldAndShowsTheFault)
{
    view.test[1] = QStringLiteral("812");
    fake.set("SendCommands3", -2);
    // A reading is ready on purpose: if the code read on after the failed command, 999 would
    // replace 812.
    fake.set("Vcc", 999);
    fake.set("Fault", 16);
    Measure(2);
    EXPECT_EQ(view.test[1], QStringLiteral("812"));
    // The fault code is still read and shown after the failure, so the operator sees 16 and not
    // just the message.
    EXPECT_EQ(shell.shown, (QStringList{VerifyLine("开始校准检测."), VerifyLine("校准测试失败，水分仪故障！"),
                                        QStringLiteral("fault:16")}));
    EXPECT_FALSE(fake.calls().contains(QStringLiteral("ReadVcc")));
}

TEST_F(CalibrationTest, SecondPointRefusedWhileTheFirstMeasures)
{
    // The delay keeps the first measurement running when the second click arrives; without it the
    // refusal would depend on timing.
    fake.set("SendCommandsDelayMs", 300);
    fake.set("Vcc", 2100);
    calibration.btnVerify1Click(1);
    calibration.btnVerify1Click(2);
    EXPECT_EQ(shell.shown,
              (QStringList{VerifyLine("开始校准检测."), VerifyLine("当前校准过程尚未结束，请稍后再试！")}));
    ASSERT_TRUE(WaitIdle(OpKind::Verify));
    // The refused click leaves point 2 at its start value and does not disturb the running
    // measurement.
    EXPECT_EQ(view.test, (QStringList{"2100", "0", "0", "0", "0"}));
}

TEST_F(CalibrationTest, FitTakesTheLibraryOutputsAtOnce)
{
    // The fake's own fit: only the first output is set, the others stay zero.
    calibration.btnCompClick();
    EXPECT_EQ(view.autoCoef, (QStringList{"1", "0", "0", "0", "0"}));
    EXPECT_EQ(shell.Last(), VerifyLine("完成仪器校准，结果输出至[自动校准系数]."));

    // Scripted outputs in units of 1e-8, the points from the page in order.
    view.test = {"1000", "2000", "3000", "4000", "65535"};
    view.mois = {"10.5", "12", "13.25", "15", "18"};
    fake.set("FitScale", 8);
    fake.set("Fit0", 123);
    fake.set("Fit1", 250000000);
    fake.set("Fit3", -7);
    fake.set("Fit4", 1);
    const QStringList before = CoefRows();
    calibration.btnCompClick();
    // Each output is divided by 10^8: 123 becomes 1.23E-6, 250000000 becomes 2.5 and -7 becomes
    // -7E-8. Fit2 is not scripted and stays 0. The text form matters, since coefficients are kept
    // and compared as strings.
    const std::array<QString, 5> fitted{"1.23E-6", "2.5", "0", "-7E-8", "1E-8"};
    EXPECT_EQ(currentGrain.coef, fitted);
    EXPECT_EQ(view.autoCoef, QStringList(fitted.begin(), fitted.end()));
    EXPECT_TRUE(
        fake.calls().contains(QStringLiteral("PolyNomialFit(1000,2000,3000,4000,65535|10.5,12,13.25,15,18|3,5);")));
    EXPECT_EQ(CoefRows(), before); // fitted, not saved
}

TEST_F(CalibrationTest, FitEndsAtAnEntryThatIsNoNumber)
{
    // Here `n` counts from 1, as in the message. "12,5" shows that a decimal comma is refused and
    // not read as 12.
    const struct {
        bool testColumn;
        int n;
        const char *text, *message;
    } cases[] = {
        {true, 4, "", "第4校准点的测试值[]不是数值，无法计算！"},
        {false, 2, "12,5", "第2校准点的含水率[12,5]不是数值，无法计算！"},
        {false, 5, "abc", "第5校准点的含水率[abc]不是数值，无法计算！"},
    };
    for (const auto &c : cases) {
        // Both columns are made valid again for each case, so the one bad entry is all that can
        // stop the fit.
        view.test = {"1", "2", "3", "4", "5"};
        view.mois = {"1", "2", "3", "4", "5"};
        (c.testColumn ? view.test : view.mois)[c.n - 1] = QString::fromUtf8(c.text);
        const TGrainRec grain = currentGrain;
        try {
            // Unlike a failed fit, a bad entry is thrown as an AppError and puts nothing on the
            // status line; a click that returns normally counts as a failure here.
            calibration.btnCompClick();
            ADD_FAILURE() << c.message;
        } catch (const AppError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(currentGrain, grain);
        EXPECT_EQ(view.autoCoef, (QStringList{"0.0000", "0.0000", "0.0000", "0.0000", "0.0000"}));
    }
    EXPECT_TRUE(shell.shown.isEmpty());
    // Even a bad fifth point is found before the library is called, so no fit runs on part of the
    // points.
    EXPECT_FALSE(fake.calls().contains(QStringLiteral("PolyNomialFit")));
}

TEST_F(CalibrationTest, SwitchTwiceRestoresBothRows)
{
    // The manual row holds "x" and a blank on purpose: the switch moves text as it stands and
    // checks no numbers. That is left to the save.
    const QStringList a{"1", "2", "3", "4", "5"}, m{"0.5", "x", "", "-1", "1E-6"};
    view.autoCoef = a;
    view.manCoef = m;
    const TGrainRec grain = currentGrain;
    calibration.btnSwitchCoefClick();
    EXPECT_EQ(view.autoCoef, m);
    EXPECT_EQ(view.manCoef, a);
    calibration.btnSwitchCoefClick();
    EXPECT_EQ(view.autoCoef, a);
    EXPECT_EQ(view.manCoef, m);
    // The switch touches the page alone; the curve in memory changes with a fit or a save.
    EXPECT_EQ(currentGrain, grain);
    EXPECT_TRUE(shell.shown.isEmpty());
}

TEST_F(CalibrationTest, SaveWritesTheCategoryOrOnlyTheVariety)
{
    const TGrainRec wheat = LoadGrainByListText(QStringLiteral("小麦"));
    AddGrainVariety(wheat, QStringLiteral("强筋"));
    AddGrainVariety(wheat, QStringLiteral("弱筋"));
    // Saving the category 小麦 also writes its varieties 强筋 and 弱筋, while saving 小麦-强筋 leaves both
    // the category and the sister variety at 0.01. The log names the grain type that was selected,
    // not each row written.
    const struct {
        const char *listText;
        QStringList rows;
        const char *logLine;
    } cases[] = {
        {"小麦",
         {"稻谷|0|0.01|0|0|0", "玉米|0|0.01|0|0|0", "大豆|0|0.01|0|0|0", "小麦|1.5|2E-7|0|-3|4", "强筋|1.5|2E-7|0|-3|4",
          "弱筋|1.5|2E-7|0|-3|4"},
         "[info ]粮种：保存[小麦]粮种信息, 代码[4], 校准系数[1.5,2E-7,0,-3,4]"},
        {"小麦-强筋",
         {"稻谷|0|0.01|0|0|0", "玉米|0|0.01|0|0|0", "大豆|0|0.01|0|0|0", "小麦|0|0.01|0|0|0", "强筋|1.5|2E-7|0|-3|4",
          "弱筋|0|0.01|0|0|0"},
         "[info ]粮种：保存[强筋]粮种信息, 代码[4], 校准系数[1.5,2E-7,0,-3,4]"},
    };
    for (const auto &c : cases) {
        // Puts all rows back to one known state; otherwise the values written by the first case
        // would still stand in 小麦 and 弱筋 during the second.
        Exec(Db("grain"), "UPDATE grain SET coef1 = '0', coef2 = '0.01', coef3 = '0', coef4 = '0', coef5 = '0'");
        // Loaded after the reset, so the copy in memory agrees with the table.
        currentGrain = LoadGrainByListText(QString::fromUtf8(c.listText));
        view.autoCoef = {"1.5", "2E-7", "0", "-3", "4"};
        calibration.btnSaveClick();
        EXPECT_EQ(CoefRows(), c.rows) << c.listText;
        EXPECT_EQ(currentGrain.coef, (std::array<QString, 5>{"1.5", "2E-7", "0", "-3", "4"}));
        EXPECT_EQ(shell.Last(), Line(StatusLine::Verify, FormatText(QStringLiteral("保存新的校准系数到 [%s]粮种信息！"),
                                                                    {currentGrain.nam})));
        EXPECT_TRUE(LogLines().contains(QString::fromUtf8(c.logLine))) << c.listText;
    }
}

TEST_F(CalibrationTest, SaveRefusesACoefficientThatIsNoNumber)
{
    const QStringList before = CoefRows();
    const TGrainRec grain = currentGrain;
    // The second entry ends in a letter l, not a digit. The message names that entry alone, though
    // a blank one follows, and the valid ones are not saved either.
    view.autoCoef = {"1", "0.0l", "2", "", "3"};
    calibration.btnSaveClick();
    EXPECT_EQ(shell.shown, QStringList{VerifyLine("校准系数[0.0l]不是数值，未保存！")});
    EXPECT_EQ(CoefRows(), before);
    EXPECT_EQ(currentGrain, grain);
}

TEST_F(CalibrationTest, SaveWithoutGrainFileStillTakesTheCoefficients)
{
    // SQLite by default creates a missing file when it opens one, hence the check below that the
    // save leaves none behind.
    ASSERT_TRUE(QFile::remove(Db("grain")));
    view.autoCoef = {"1", "2", "3", "4", "5"};
    calibration.btnSaveClick();
    EXPECT_FALSE(QFile::exists(Db("grain")));
    // The coefficients still apply in memory, so measuring can go on with them although nothing
    // was stored.
    EXPECT_EQ(currentGrain.coef, (std::array<QString, 5>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(shell.Last(), VerifyLine("保存新的校准系数到 [小麦]粮种信息！"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]粮种：保存[小麦]粮种信息, 代码[4], 校准系数[1,2,3,4,5]")));
}

// The five points of a line, moisture = 9 + 0.001 x, and the fake's fit of them.
void ScriptLineFit(RecordingStandardView &view, FakeActuator &fake)
{
    view.test = {"1000", "2000", "3000", "4000", "5000"};
    view.mois = {"10", "11", "12", "13", "14"};
    // With scale 8, 900000000 stands for 9 and 100000 for 0.001. At 1000 the line gives 9 + 0.001
    // * 1000 = 10, the first moisture above, so the points lie exactly on it.
    fake.set("FitScale", 8);
    fake.set("Fit0", 900000000);
    fake.set("Fit1", 100000);
}

// Five equal readings: the library fits nothing. Zeros in memory or in the
// catalogue would make every later result of the grain type 0.00 %.
TEST_F(CalibrationTest, AFailedFitIsReportedAndChangesNothing)
{
    // Each case gives itself away differently: all outputs zero, a negative result beside outputs
    // that look usable, and a value that is not finite. Checking one of these signs would miss the
    // others.
    const struct {
        const char *what;
        int result, fit0, scale;
    } cases[] = {
        {"no output", 0, 0, 8},
        {"a failure code with outputs", -4, 900000000, 8},
        {"an output beyond any number", 0, 1, -400}, // 1 / 10^-400: infinite
    };
    // A good fit first: the row and the curve in memory keep it.
    ScriptLineFit(view, fake);
    calibration.btnCompClick();
    const QStringList row = view.autoCoef;
    const TGrainRec grain = currentGrain;
    // The good fit has not been saved, so this still holds the original coefficients; the failed
    // fits must not store anything either.
    const QStringList stored = CoefRows();
    for (const auto &c : cases) {
        view.test = {"2000", "2000", "2000", "2000", "2000"};
        fake.set("FitResult", c.result);
        fake.set("FitScale", c.scale);
        fake.set("Fit0", c.fit0);
        // Clears what ScriptLineFit left; otherwise 0.001 would remain as second output and the
        // first case would not be empty.
        fake.set("Fit1", 0);
        shell.shown.clear();
        calibration.btnCompClick();
        EXPECT_EQ(shell.shown, QStringList{VerifyLine("仪器校准失败，未得到拟合结果，[自动校准系数]未更新！")})
            << c.what;
        EXPECT_EQ(view.autoCoef, row) << c.what;
        EXPECT_EQ(currentGrain, grain) << c.what;
        // The failure is also flagged on the quality line, apart from the status text.
        EXPECT_TRUE(view.quality.warning) << c.what;
        EXPECT_TRUE(view.quality.text.contains(QStringLiteral("仪器库未给出拟合结果"))) << c.what;
    }
    EXPECT_EQ(CoefRows(), stored);
    // What "保  存" then stores is the row as it stands: the good fit.
    calibration.btnSaveClick();
    EXPECT_EQ(shell.Last(), VerifyLine("保存新的校准系数到 [小麦]粮种信息！"));
    // The failed fits have not spoiled the row for saving: it still counts as calculated, and 9
    // and 0.001 reach the table.
    EXPECT_EQ(CoefRows()[3], QStringLiteral("小麦|9|0.001|0|0|0"));
}

TEST_F(CalibrationTest, SaveRefusesARowNoFitOrTypingProduced)
{
    const QStringList before = CoefRows();
    const TGrainRec grain = currentGrain;
    // Two separate refusals. Zero is judged by number, not by text, so "-0" and "0E-3" count as
    // zero. The last row holds a usable curve but is just what the grain type already has, so it
    // did not come from a fit or from typing.
    const struct {
        QStringList row;
        const char *line;
    } cases[] = {
        {{"0.0000", "0.0000", "0.0000", "0.0000", "0.0000"},
         "校准系数全为0，不是有效的校准结果，未保存！"}, // the start row
        {{"0", "-0", "0E-3", "0.0", "0"}, "校准系数全为0，不是有效的校准结果，未保存！"},
        {{"0", "0.01", "0", "0", "0"},
         "自动校准系数未经计算或输入，未保存！"}, // 小麦's stored row, as a grain change shows it
    };
    for (const auto &c : cases) {
        view.autoCoef = c.row;
        shell.shown.clear();
        calibration.btnSaveClick();
        EXPECT_EQ(shell.shown, QStringList{VerifyLine(c.line)}) << c.line;
        EXPECT_EQ(CoefRows(), before);
        EXPECT_EQ(currentGrain, grain);
    }
    // Typed numbers with zeros among them are a calibration.
    view.manCoef = {"0", "0.02", "0", "0", "0"};
    calibration.btnSwitchCoefClick();
    calibration.btnSaveClick();
    EXPECT_EQ(CoefRows()[3], QStringLiteral("小麦|0|0.02|0|0|0"));
}

TEST_F(CalibrationTest, FitShowsItsQualityBesideTheSpecifiedLine)
{
    const InsightLine good{QStringLiteral("拟合检查：R²=1.0000，最大残差 0.00 %。"), false};
    ScriptLineFit(view, fake);
    calibration.btnCompClick();
    EXPECT_EQ(shell.Last(), VerifyLine("完成仪器校准，结果输出至[自动校准系数]."));
    EXPECT_EQ(view.quality, good);

    // Judged on what the library gave: nothing, or a fit through too few distinct values.
    fake.set("Fit0", 0);
    // Both scripted outputs have to go to zero, since a single nonzero one would count as a fit.
    fake.set("Fit1", 0);
    calibration.btnCompClick();
    EXPECT_EQ(view.quality, (InsightLine{QStringLiteral("拟合检查：警告：仪器库未给出拟合结果！"), true}));
    // Five points but two distinct test values, 1000 and 2000. The outputs are scripted as good
    // again, so the warning can come from the points alone; unlike a missing result, it still
    // leaves a fit.
    view.test = {"1000", "1000", "1000", "2000", "2000"};
    fake.set("Fit0", 900000000);
    fake.set("Fit1", 100000);
    calibration.btnCompClick();
    EXPECT_TRUE(view.quality.warning);
    EXPECT_TRUE(view.quality.text.contains(QStringLiteral("测试值只有2个不同数值，三次曲线至少需要4个")))
        << view.quality.text.toStdString();
}

TEST_F(CalibrationTest, SaveRecordsTheHistoryWithThePointsOfTheFit)
{
    // x1, x5, y1 and y5 are the first and last point's test value and moisture; the three points
    // between are not checked here.
    const char *history = "SELECT cod, nam, kind, old1, old2, old3, old4, old5, new1, new2, new3, new4, new5, "
                          "x1, x5, y1, y5, r2 FROM calhist ORDER BY id";
    ScriptLineFit(view, fake);
    calibration.btnCompClick();
    calibration.btnSaveClick();
    // Typed coefficients after the fit: no points with them.
    view.autoCoef = {"1.5", "2E-7", "0", "-3", "4"};
    calibration.btnSaveClick();
    // The records chain: the old values of the second, 9 and 0.001, are the new values of the
    // first, whose own old values come from the catalogue.
    EXPECT_EQ(Query(Db("grain"), history),
              (QStringList{"4|小麦|1|0|0.01|0|0|0|9|0.001|0|0|0|1000|5000|10|14|1",
                           "4|小麦|1|9|0.001|0|0|0|1.5|2E-7|0|-3|4|<null>|<null>|<null>|<null>|<null>"}));
    const QStringList tim = Query(Db("grain"), "SELECT tim FROM calhist");
    ASSERT_EQ(tim.size(), 2);
    EXPECT_TRUE(QDateTime::fromString(tim[0], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid()) << tim[0].toStdString();
    // Saving typed coefficients leaves the quality line of the earlier fit in place.
    EXPECT_EQ(view.quality.text, QStringLiteral("拟合检查：R²=1.0000，最大残差 0.00 %。"));
}

TEST_F(CalibrationTest, HistoryThatCannotBeWrittenNeverBlocksTheSave)
{
    // The trigger aborts inserts into calhist while updates of the grain table in the same
    // database still work, so the history fails by itself.
    Exec(Db("grain"),
         "CREATE TRIGGER calhist_full BEFORE INSERT ON calhist BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    view.autoCoef = {"1", "2", "3", "4", "5"};
    calibration.btnSaveClick();
    // The coefficients must be stored for good even though the record fails; putting both writes
    // into one transaction that rolls back would break this.
    EXPECT_EQ(CoefRows().at(3), QStringLiteral("小麦|1|2|3|4|5"));
    EXPECT_EQ(currentGrain.coef, (std::array<QString, 5>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(shell.Last(), VerifyLine("保存新的校准系数到 [小麦]粮种信息！"));
    // The status line has to report the successful save, so the lost record is told on the quality
    // line.
    EXPECT_TRUE(view.quality.warning);
    EXPECT_TRUE(view.quality.text.contains(QStringLiteral("数值已保存，但校准记录未能写入")))
        << view.quality.text.toStdString();
    // Exactly one log entry: the failure is neither silent nor reported twice.
    EXPECT_TRUE(LogLines().filter(QStringLiteral("[error]错误：粮种[小麦]的校准记录写入失败")).size() == 1);
    EXPECT_TRUE(Query(Db("grain"), "SELECT id FROM calhist").isEmpty());
}

} // namespace
