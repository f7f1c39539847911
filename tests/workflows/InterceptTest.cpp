// The intercept adjustment: the reading a measurement shows, the proposal and
// its rounding, and what a save writes.
#include "RecordingViews.h"
#include "WorkflowFixture.h"

#include "AppError.h"
#include "CalibSettings.h"
#include "GrainCatalogue.h"
#include "InterceptAdjust.h"

namespace {

// Clicks the measure, calculate and save buttons of the intercept adjustment and checks what
// reaches the view, the status lines, the grain table and the log. A reading comes from scripted
// actuator values converted with the coefficients of currentGrain; the proposal is worked out from
// the text in the view's fields, and a save writes the view's intercept to the row of
// currentGrain. Calculating is refused until all three groups have been measured, so cases about
// the arithmetic measure first and overwrite the fields afterwards. currentGrain, Time2 and
// CalibRec are globals that the cases share with the code under test.
QString InterLine(const QString &text) { return Line(StatusLine::Inter, text); }

class InterceptTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the grain is then loaded by name from the database
        // it prepares.
        WorkflowTest::SetUp();
        // Turns up as the 40 in the SendCommands call that the first case expects.
        Time2 = 40;
        currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
    }
    void Measure(int group)
    {
        // The click only starts the run, so the helper waits for it to end. A failed ASSERT leaves
        // this helper alone; the calling case carries on.
        adjust.btnInter1Click(group);
        ASSERT_TRUE(WaitIdle(OpKind::Intercept));
    }
    // Each group measured once; a case then puts its own readings in the fields.
    void MeasureAll()
    {
        for (int n = 1; n <= 3; ++n)
            Measure(n);
        // Drops the lines of the three runs, so that a case can compare the whole list with its
        // own.
        shell.shown.clear();
    }
    // One "name|intercept" text per row, in id order; the expected lists depend on that order.
    QStringList InterceptRows() const { return Query(Db("grain"), "SELECT nam, intercept FROM grain ORDER BY id"); }

    // Must stay above adjust: members are built in declaration order, and adjust is given this
    // view.
    RecordingInterceptView view;
    InterceptAdjust adjust{host, shell, view};
};

TEST_F(InterceptTest, MeasurementShowsTheReadingWithoutIntercept)
{
    // Shown whole in the general form, not cut to two decimals; the intercept 3 is not added.
    currentGrain.coef = {"0.000985860357", "0.01", "0", "0", "0"};
    // 0.000985860357 + 0.01 × 1347 = 13.470985860357. Were the intercept added, the field would
    // show 16.47...; a proposal based on that would count the old intercept twice.
    currentGrain.intercept = QStringLiteral("3");
    view.inter = {"1", "2", "3"};
    fake.set("Data0", 1347);
    fake.set("Fault", 5);
    Measure(2);
    EXPECT_EQ(view.inter, (QStringList{"1", "13.470985860357", "3"}));
    EXPECT_EQ(shell.shown, (QStringList{InterLine(QStringLiteral("开始检测第 [2] 组水分.")),
                                        InterLine(QStringLiteral("检测一组水分成功！")), QStringLiteral("fault:5")}));
    // The order matters too: command, then data, then fault code. The fault code is fetched after
    // a good measurement as well, hence the closing "fault:5".
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("SendCommands(7,2,0,40,0);ReadDatas();ReadFaultCode();")));
    EXPECT_EQ(view.clock, 0.0);
}

TEST_F(InterceptTest, FailuresKeepTheFieldAndShowTheFault)
{
    // 13.5 differs from what Data0 would give (1000 × 0.01 = 10), so a reading written by mistake
    // would be noticed.
    view.inter = {"13.5", "0", "0"};
    fake.set("Fault", 16);
    fake.set("Data0", 1000);

    fake.set("SendCommands2", -1);
    Measure(1);
    EXPECT_EQ(shell.shown,
              (QStringList{InterLine(QStringLiteral("开始检测第 [1] 组水分.")),
                           InterLine(QStringLiteral("检测失败，水分仪故障！")), QStringLiteral("fault:16")}));
    // A failed command ends the measurement before any data is read; the fault code is still
    // fetched and shown.
    EXPECT_FALSE(fake.calls().contains(QStringLiteral("ReadDatas")));

    // A coefficient that is no number: said so, logged, and the run goes on to the fault status.
    fake.set("SendCommands2", 0);
    shell.shown.clear();
    currentGrain.coef[2] = QStringLiteral("abc");
    Measure(1);
    EXPECT_EQ(shell.shown, (QStringList{InterLine(QStringLiteral("开始检测第 [1] 组水分.")),
                                        InterLine(QStringLiteral("粮种[小麦]的校准系数不是数值，无法计算含水率！")),
                                        QStringLiteral("fault:16")}));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[error]截距：粮种[小麦]的校准系数不是数值, 检测结果无法计算.")));
    EXPECT_EQ(view.inter, (QStringList{"13.5", "0", "0"}));
}

TEST_F(InterceptTest, RefusedWhileAManualTestRunsOnTheCalibrationLine)
{
    // Keeps the manual test busy long enough for the click below to meet it.
    fake.set("SendCommandsDelayMs", 300);
    host.Start(OpKind::ManTest, 7, 0, 30, {});
    adjust.btnInter1Click(1);
    // The whole list is compared: the refusal goes to the Verify line, and no "start" line for the
    // group appears beside it.
    EXPECT_EQ(shell.shown, QStringList{Line(StatusLine::Verify, QStringLiteral("手动检测过程尚未结束，请稍后再试！"))});
    ASSERT_TRUE(WaitIdle(OpKind::ManTest));
    EXPECT_FALSE(host.Busy(OpKind::Intercept));
    EXPECT_EQ(view.inter, (QStringList{"0", "0", "0"}));
}

TEST_F(InterceptTest, ProposalIsReferenceMinusMeanInHundredths)
{
    // First row: the mean of 13.0, 13.5 and 14.0 is 13.5, and 14.2 - 13.5 = 0.7, written without a
    // trailing zero. 0.125 is exact in binary, so the last two rows are true ties and not products
    // of representation error.
    const struct {
        QStringList readings;
        const char *reference, *proposal;
    } cases[] = {
        {{"13.0", "13.5", "14.0"}, "14.2", "0.7"},
        {{"12", "12", "12"}, "12.456", "0.46"},
        {{"12", "12", "12"}, "11.9", "-0.1"},
        {{"13", "13", "13"}, "", "-13"}, // a reference that is no number is 0
        {{"13", "13", "13"}, "abc", "-13"},
        {{"0", "0", "0"}, "0.125", "0.12"}, // a half goes to the even neighbour
        {{"0", "0", "0"}, "-0.125", "-0.12"},
    };
    // Without this the button would answer that groups are missing and never reach the arithmetic.
    MeasureAll();
    for (const auto &c : cases) {
        // Replaces the measured values: the calculation takes what stands in the fields.
        view.inter = c.readings;
        view.manVal = QString::fromUtf8(c.reference);
        adjust.btnCopm1Click();
        const QString proposal = QString::fromUtf8(c.proposal);
        EXPECT_EQ(view.intercept, proposal) << c.reference;
        EXPECT_EQ(shell.Last(), InterLine(QStringLiteral("完成截距评估，结果为[") + proposal + QStringLiteral("%].")))
            << c.reference;
    }
}

// A group never measured would enter the mean as 0: with only group 1 at
// 13.5 and a reference of 14.0 the proposal would be 9.5.
TEST_F(InterceptTest, ProposalWaitsUntilEveryGroupIsMeasured)
{
    // The steps build on each other: what is measured in one stays measured in the next. The
    // failed run of group 2 does not count, so after group 3 the line still names group 2. The
    // last step has 13.5 in all three fields and gives 14.0 - 13.5 = 0.5.
    const struct {
        int group;   // measured before "计  算"; 0: none
        bool failed; // that measurement fails: no reading
        const char *line;
    } steps[] = {
        {0, false, "第1、2、3组尚未检测，请先检测三组水分再计算截距！"},
        {1, false, "第2、3组尚未检测，请先检测三组水分再计算截距！"},
        {2, true, "第2、3组尚未检测，请先检测三组水分再计算截距！"},
        {3, false, "第2组尚未检测，请先检测三组水分再计算截距！"},
        {2, false, "完成截距评估，结果为[0.5%]."},
    };
    fake.set("Data0", 1350); // 13.5 % with 小麦 of the first start
    view.manVal = QStringLiteral("14.0");
    for (const auto &st : steps) {
        if (st.group) {
            // Set again for each measurement, otherwise the scripted failure would carry over to
            // group 3.
            fake.set("SendCommands2", st.failed ? -1 : 0);
            Measure(st.group);
        }
        // A marker put back before each click: a refusal must leave it, and only the last step may
        // replace it.
        view.intercept = QStringLiteral("0.3");
        const TGrainRec grain = currentGrain;
        shell.shown.clear();
        adjust.btnCopm1Click();
        EXPECT_EQ(shell.shown, QStringList{InterLine(QString::fromUtf8(st.line))}) << st.line;
        EXPECT_EQ(view.intercept, st.group == 2 && !st.failed ? QStringLiteral("0.5") : QStringLiteral("0.3"));
        // Calculating changes the view alone; the grain takes the new intercept with the save.
        EXPECT_EQ(currentGrain, grain);
    }
}

TEST_F(InterceptTest, ProposalEndsAtAReadingThatIsNoNumber)
{
    MeasureAll();
    // All groups count as measured, so the click gets as far as parsing. The empty field must not
    // pass as 0, as an empty reference does: the mean would be 8.67 and the proposal 5.33.
    view.inter = {"13", "", "13"};
    view.manVal = QStringLiteral("14");
    view.intercept = QStringLiteral("0.3");
    // Caught by hand rather than with EXPECT_THROW, because the message has to name the group and
    // quote its text.
    try {
        adjust.btnCopm1Click();
        ADD_FAILURE() << "no error";
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("第2组仪器含水率[]不是数值，无法计算！"));
    }
    // The error comes before any output: the old proposal stays and no status line is written.
    EXPECT_EQ(view.intercept, QStringLiteral("0.3"));
    EXPECT_TRUE(shell.shown.isEmpty());
}

TEST_F(InterceptTest, SaveWritesOnlyTheCurrentRow)
{
    // The variety shares code 4 with its category, so an update that matched by code alone would
    // change both rows.
    AddGrainVariety(LoadGrainByListText(QStringLiteral("小麦")), QStringLiteral("强筋"));
    const struct {
        const char *listText, *name;
        QStringList rows;
    } cases[] = {
        {"小麦", "小麦", {"稻谷|0", "玉米|0", "大豆|0", "小麦|-0.12", "强筋|0"}},
        {"小麦-强筋", "强筋", {"稻谷|0", "玉米|0", "大豆|0", "小麦|0", "强筋|-0.12"}},
    };
    for (const auto &c : cases) {
        // Clears the previous case's -0.12, and does so before the load, so that the grain also
        // starts from "0".
        Exec(Db("grain"), "UPDATE grain SET intercept = '0'");
        currentGrain = LoadGrainByListText(QString::fromUtf8(c.listText));
        view.intercept = QStringLiteral("-0.12");
        adjust.btnSave1Click();
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(InterceptRows(), c.rows) << c.listText;
        EXPECT_EQ(currentGrain.intercept, QStringLiteral("-0.12"));
        EXPECT_EQ(shell.Last(), InterLine(QStringLiteral("提示：保存截距参数到 [%1] 粮种信息！").arg(name)));
        EXPECT_TRUE(
            LogLines().contains(QStringLiteral("[info ]粮种：保存 [%1] 粮种信息, 代码-[4], 截距-[-0.12]").arg(name)));
    }
}

TEST_F(InterceptTest, SaveRefusesAnInterceptThatIsNoNumber)
{
    const QStringList before = InterceptRows();
    // The percent sign makes the whole text invalid; the 0.5 in front of it is not used.
    view.intercept = QStringLiteral("0.5%");
    adjust.btnSave1Click();
    EXPECT_EQ(shell.shown, QStringList{InterLine(QStringLiteral("截距[0.5%]不是数值，未保存！"))});
    EXPECT_EQ(InterceptRows(), before);
    EXPECT_EQ(currentGrain.intercept, QStringLiteral("0"));
}

TEST_F(InterceptTest, SpreadLineFollowsTheReadings)
{
    // 小麦 of the first start: 0.01 % per count.
    fake.set("Data0", 1350);
    // One reading has a spread of 0.00, yet the line is a warning, because two groups are still
    // missing.
    Measure(1);
    EXPECT_EQ(view.spread, (InsightLine{QStringLiteral("读数检查：极差 0.00 %（容差 0.5 %）；警告：第2、3组尚未检测，"
                                                       "计算截距前请先检测！"),
                                        true}));
    // With group 1 at 13.5, the groups read 13.5, 13.9 and 14.1: a spread of 0.60, above the
    // tolerance of 0.5.
    fake.set("Data0", 1390);
    Measure(2);
    fake.set("Data0", 1410);
    Measure(3);
    EXPECT_EQ(view.spread, (InsightLine{QStringLiteral("读数检查：极差 0.60 %（容差 0.5 %）；警告：极差超过容差，"
                                                       "读数不一致的样品不宜作参考！"),
                                        true}));
    // The tolerance is a setting; the proposal itself does not change with it.
    CalibRec.SpreadTolerance = 0.8;
    // The mean is 13.8333, and 14.2 - 13.8333 rounds to 0.37. Against 0.8 the same spread of 0.60
    // no longer warns, and calculating is what refreshes the line here.
    view.manVal = QStringLiteral("14.2");
    adjust.btnCopm1Click();
    EXPECT_EQ(view.intercept, QStringLiteral("0.37"));
    EXPECT_EQ(view.spread, (InsightLine{QStringLiteral("读数检查：极差 0.60 %（容差 0.8 %）。"), false}));
}

TEST_F(InterceptTest, SaveRecordsTheHistory)
{
    view.intercept = QStringLiteral("0.7");
    adjust.btnSave1Click();
    view.intercept = QStringLiteral("-0.12");
    adjust.btnSave1Click();
    // Kind 2 is an intercept entry, with its values in old1 and new1. The second entry's old value
    // is the first one's new value, 0.7. The unused coefficient columns are empty texts, while x1
    // and r2 are NULL.
    EXPECT_EQ(Query(Db("grain"), "SELECT cod, nam, kind, old1, new1, old2, new2, x1, r2 FROM calhist ORDER BY id"),
              (QStringList{"4|小麦|2|0|0.7|||<null>|<null>", "4|小麦|2|0.7|-0.12|||<null>|<null>"}));
}

} // namespace
