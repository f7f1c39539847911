// The lab check's corrections: the reason line, the refit of the pairs, and
// the intercept and coefficients saved to the category of a grain code.
#include "WorkflowFixture.h"

#include "ActuatorLib.h"
#include "CalibrationHistory.h"
#include "FitQuality.h"
#include "GrainCatalogue.h"
#include "GrainNotice.h"
#include "LabApply.h"
#include "TextForms.h"

#include <cmath>
#include <functional>

namespace {

// moisture = 1 + 0.001 x + 3e-6 x² - 1e-9 x³: rises over 1000..2000 mV,
// scripted as the fake's outputs in units of 1e-9.
const std::array<double, 5> kCubic{1, 0.001, 3e-6, -1e-9, 0};
// The same coefficients as the texts that are stored. They are compared character by character, so
// the form "3E-6" with a capital E counts.
const std::array<QString, 5> kCubicTexts{"1", "0.001", "3E-6", "-1E-9", "0"};

// Horner's scheme up to the third power; the fifth coefficient is left out because it is 0. The
// ends are Cubic(1000) = 1 + 1 + 3 - 1 = 4 and Cubic(2000) = 1 + 2 + 12 - 8 = 7.
double Cubic(double x) { return kCubic[0] + x * (kCubic[1] + x * (kCubic[2] + x * kCubic[3])); }

void ScriptCubicFit(FakeActuator &fake)
{
    // The outputs are scaled by ten to the minus this number: 3000 becomes 3E-6 and -1 becomes
    // -1E-9.
    fake.set("FitScale", 9);
    fake.set("Fit0", 1000000000);
    fake.set("Fit1", 1000000);
    fake.set("Fit2", 3000);
    fake.set("Fit3", -1);
}

// Eleven pairs on the cubic, raw 1000, 1100 .. 2000, lab = curve + offset.
QList<LabPair> PairsOnCubic(double offset = 0)
{
    QList<LabPair> pairs;
    for (int i = 0; i <= 10; ++i) {
        // Pair i lies at 1000 + 100 i, so pairs[3] is the one at 1300.
        const double raw = 1000 + 100 * i;
        pairs << LabPair{Cubic(raw), Cubic(raw) + offset, raw, {}};
    }
    return pairs;
}

TEST(LabReasonTest, ShowsNBiasWithItsSignAndSep)
{
    // The sign has to follow the rounded value: -0.004 rounds to zero and is shown as +0.00, while
    // -0.234 keeps its minus as -0.23.
    const struct {
        int n;
        double bias, sep;
        const char *text;
    } cases[] = {
        {5, 0.23, 0.05, "化验比对：n=5，偏差+0.23%，SEP 0.05%"},
        {12, -0.234, 0.1, "化验比对：n=12，偏差-0.23%，SEP 0.10%"},
        {7, -0.004, 0.123, "化验比对：n=7，偏差+0.00%，SEP 0.12%"}, // no "-0.00"
    };
    for (const auto &c : cases) {
        LabStats s;
        s.n = c.n;
        s.bias = c.bias;
        s.sep = c.sep;
        EXPECT_EQ(LabReasonText(s), QString::fromUtf8(c.text));
    }
}

// Sets up the category 小麦 and its variety 强筋, both with code 4, so that a case can tell a change
// to the category from one to the variety. The cases hand a refit or a bias to the apply functions
// and then compare the rows, the history, currentGrain and the number of change notices.
class LabApplyTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        AddGrainVariety(LoadGrainByListText(QStringLiteral("小麦")), QStringLiteral("强筋"));
        // Registered last, so the set-up above does not add to the count.
        SetCurrentGrainListener([this] { ++notices; });
    }
    void TearDown() override
    {
        // The listener holds this fixture's address and has to go before the fixture does; a later
        // grain change would otherwise call into a dead object.
        SetCurrentGrainListener({});
        WorkflowTest::TearDown();
    }
    // Name, five coefficients and intercept per row, in id order: 小麦 is the fourth row and 强筋 the
    // fifth.
    QStringList Rows() const
    {
        return Query(Db("grain"), "SELECT nam, coef1, coef2, coef3, coef4, coef5, intercept FROM grain ORDER BY id");
    }
    // new4 tells the kinds apart at a glance: a refit fills it with the x³ coefficient, an
    // intercept entry leaves it empty.
    QStringList History() const
    {
        return Query(Db("grain"), "SELECT cod, nam, kind, old1, new1, new4, x1, r2 FROM calhist ORDER BY id");
    }
    // A finished refit without any fitting, so the saving cases do not depend on the actuator.
    // Residuals and range are left as they are by default.
    static LabRefit CubicRefit()
    {
        LabRefit r;
        r.coef = kCubicTexts;
        r.r2 = 1;
        return r;
    }

    int notices = 0;
};

TEST_F(LabApplyTest, RefitGivesTheCurveOfThePairsBack)
{
    ScriptCubicFit(fake);
    // The fake returns its scripted coefficients whatever it is given. What is tested here is how
    // the result is turned into texts, R², residuals and range; the call log below shows what went
    // in.
    const auto refit = RefitFromPairs(lib, PairsOnCubic());
    ASSERT_TRUE(refit.has_value());
    EXPECT_EQ(refit->coef, kCubicTexts);
    ASSERT_TRUE(refit->r2.has_value());
    EXPECT_NEAR(*refit->r2, 1, 1e-9);
    ASSERT_EQ(refit->residuals.size(), 11);
    for (double r : refit->residuals)
        EXPECT_NEAR(r, 0, 1e-9);
    EXPECT_TRUE(refit->monotonic);
    EXPECT_EQ(refit->rawMin, 1000);
    EXPECT_EQ(refit->rawMax, 2000);
    // Every pair, raw readings against lab values, with the calibration's degree.
    const QString calls = fake.calls();
    // The list after the bar is the lab values, starting with Cubic(1000) = 4.
    EXPECT_TRUE(
        calls.contains(QStringLiteral("PolyNomialFit(1000,1100,1200,1300,1400,1500,1600,1700,1800,1900,2000|4,")))
        << calls.toStdString();
    // The lab values end with Cubic(2000) = 7, followed by degree 3 and the 11 points.
    EXPECT_TRUE(calls.contains(QStringLiteral(",7|3,11);"))) << calls.toStdString();
}

// The instrument library's own fit, not a script: pairs read off a known
// curve give that curve back.
TEST(LabRefitWithTheLibrary, PairsOnAKnownCurveGiveThatCurveBack)
{
    ActuatorLib real;
    // Without the library the refit below would say nothing, so the case stops here if it cannot
    // be loaded.
    ASSERT_TRUE(real.Load(QStringLiteral(CORE_PATH)));
    const auto refit = RefitFromPairs(real, PairsOnCubic(), 0);
    ASSERT_TRUE(refit.has_value());
    // Compared by value and not by text: a real fit carries rounding errors, so its coefficients
    // need not print as kCubicTexts.
    Points5 c{};
    for (size_t i = 0; i < c.size(); ++i)
        ASSERT_TRUE(ParseDouble(refit->coef[i], &c[i])) << refit->coef[i].toStdString();
    // Steps of 50 also test the curve halfway between the pairs, such as at 1050.
    for (double raw = 1000; raw <= 2000; raw += 50)
        EXPECT_NEAR(Polynomial(c, raw), Cubic(raw), 1e-6) << raw;
    ASSERT_TRUE(refit->r2.has_value());
    EXPECT_NEAR(*refit->r2, 1, 1e-9);
    EXPECT_TRUE(refit->monotonic);
}

TEST_F(LabApplyTest, RefitWithAnInterceptFitsWhatTheMeterAddsItTo)
{
    // The meter shows curve + 0.5: the curve must meet lab - 0.5.
    ScriptCubicFit(fake);
    // The intercept is taken off the lab values before the fit: the first one, 4.5, goes to the
    // library as 4. Unadjusted, the list would start with 4.5 and the meter would add the 0.5 a
    // second time.
    const auto refit = RefitFromPairs(lib, PairsOnCubic(0.5), 0.5);
    ASSERT_TRUE(refit.has_value());
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("|4,")));
    for (double r : refit->residuals)
        EXPECT_NEAR(r, 0, 1e-9);
    // The residuals are in pair order: lab - (curve + intercept).
    QList<LabPair> pairs = PairsOnCubic();
    // Raises the lab value at 1300 alone. The fake still answers with the same cubic, so the whole
    // 0.2 stays in this residual and its neighbour remains 0; a true least squares fit would
    // spread it over the pairs.
    pairs[3].lab += 0.2;
    const auto off = RefitFromPairs(lib, pairs, 0);
    ASSERT_TRUE(off.has_value());
    EXPECT_NEAR(off->residuals[3], 0.2, 1e-9);
    EXPECT_NEAR(off->residuals[4], 0, 1e-9);
    EXPECT_LT(*off->r2, 1);
}

TEST_F(LabApplyTest, RefitJudgesWhatTheLibraryGave)
{
    // Fit0 and Fit1 stay unset and count as 0. The folding curve is -2.25E-6 x² + 1E-9 x³, whose
    // slope is zero at 4.5E-6 / 3E-9 = 1500: it falls, then rises. A curve that falls throughout
    // is not accepted as monotonic either. All-zero coefficients are no fit even though the
    // library reports success. With equal lab values there is no variation to explain, so R² has
    // no value while the fit itself stands.
    const struct {
        const char *what;
        int result, fit2, fit3;
        bool fitted, monotonic, r2;
        double lab; // every lab value when not 0, else on the cubic
    } cases[] = {
        {"library error", -1, 3000, -1, false, false, false, 0},
        {"all zeros", 0, 0, 0, false, false, false, 0},
        {"folds over the range", 0, -2250, 1, true, false, true, 0}, // turns at 1500 mV
        {"falls over the range", 0, -1000, 0, true, false, true, 0},
        {"equal lab values", 0, 3000, -1, true, true, false, 12.5},
    };
    for (const auto &c : cases) {
        // Clears the previous case's script and call log before the new values go in.
        fake.reset();
        fake.set("FitResult", c.result);
        fake.set("FitScale", 9);
        fake.set("Fit2", c.fit2);
        fake.set("Fit3", c.fit3);
        QList<LabPair> pairs = PairsOnCubic();
        if (c.lab != 0)
            for (LabPair &p : pairs)
                p.lab = c.lab;
        const auto refit = RefitFromPairs(lib, pairs);
        // An ASSERT, because the checks below read the refit; the cases without one stop at the
        // continue.
        ASSERT_EQ(refit.has_value(), c.fitted) << c.what;
        if (!refit)
            continue;
        EXPECT_EQ(refit->monotonic, c.monotonic) << c.what;
        EXPECT_EQ(refit->r2.has_value(), c.r2) << c.what;
    }
    // An empty list gives no refit.
    EXPECT_FALSE(RefitFromPairs(lib, {}).has_value());
}

TEST_F(LabApplyTest, InterceptGoesToTheCategoryOfTheCodeNotTheCurrentGrain)
{
    // One current grain has another code, the other is a variety with the same code 4. Neither is
    // the category row that gets the intercept, so neither may change.
    for (const char *current : {"稻谷", "小麦-强筋"}) {
        // Both passes start from the same rows and an empty history; otherwise the second would
        // find the first one's 0.3 as the old value and two entries.
        Exec(Db("grain"), "UPDATE grain SET intercept = '0'; DELETE FROM calhist;");
        currentGrain = LoadGrainByListText(QString::fromUtf8(current));
        const TGrainRec before = currentGrain;
        notices = 0;
        // The sum 0.1 + 0.2 is 0.30000000000000004 as a double; it has to be stored, shown and
        // logged as "0.3".
        const LabApplied a = ApplyLabIntercept(4, 0.1 + 0.2, QStringLiteral("化验比对：n=5，偏差+0.30%，SEP 0.05%"));
        EXPECT_TRUE(a.saved) << current;
        EXPECT_EQ(a.line, (InsightLine{QStringLiteral("提示：保存截距参数到 [小麦] 粮种信息！"), false}));
        EXPECT_EQ(Rows(), (QStringList{"稻谷|0|0.01|0|0|0|0", "玉米|0|0.01|0|0|0|0", "大豆|0|0.01|0|0|0|0",
                                       "小麦|0|0.01|0|0|0|0.3", "强筋|0|0.01|0|0|0|0"}))
            << current;
        // currentGrain did not change, so its listener is not called either.
        EXPECT_EQ(currentGrain, before) << current;
        EXPECT_EQ(notices, 0) << current;
        EXPECT_EQ(History(), QStringList{"4|小麦|2|0|0.3||<null>|<null>"}) << current;
    }
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains(QStringLiteral("[info ]粮种：保存 [小麦] 粮种信息, 代码-[4], 截距-[0.3]")));
    EXPECT_TRUE(log.contains(QStringLiteral("[info ]系统：保存截距参数-[0.3] 到 [小麦]粮种信息.")));
}

TEST_F(LabApplyTest, RefitGoesToTheCategoryAndItsVarieties)
{
    currentGrain = LoadGrainByListText(QStringLiteral("稻谷"));
    const TGrainRec before = currentGrain;
    const LabApplied a = ApplyLabRefit(4, CubicRefit(), QStringLiteral("化验比对：n=11，偏差+0.02%，SEP 0.30%"));
    EXPECT_TRUE(a.saved);
    EXPECT_EQ(a.line, (InsightLine{QStringLiteral("保存新的校准系数到 [小麦]粮种信息！"), false}));
    // Coefficients belong to the code: the category and its variety both get them, the other three
    // rows and all intercepts stay. An intercept, by contrast, goes to the category row alone.
    EXPECT_EQ(Rows(), (QStringList{"稻谷|0|0.01|0|0|0|0", "玉米|0|0.01|0|0|0|0", "大豆|0|0.01|0|0|0|0",
                                   "小麦|1|0.001|3E-6|-1E-9|0|0", "强筋|1|0.001|3E-6|-1E-9|0|0"}));
    EXPECT_EQ(currentGrain, before);
    // No five points with a refit; its R² is kept.
    EXPECT_EQ(History(), QStringList{"4|小麦|1|0|1|-1E-9|<null>|1"});
    const auto records = LastCalibrationRecords(4, QStringLiteral("小麦"), 1);
    ASSERT_EQ(records.size(), 1u);
    // The entry also keeps the five coefficients that were replaced, not just the new ones.
    EXPECT_EQ(records[0].before, (std::array<QString, 5>{"0", "0.01", "0", "0", "0"}));
    const QStringList log = LogLines();
    EXPECT_TRUE(
        log.contains(QStringLiteral("[info ]粮种：保存[小麦]粮种信息, 代码[4], 校准系数[1,0.001,3E-6,-1E-9,0]")));
    EXPECT_TRUE(log.contains(QStringLiteral("[info ]系统：保存 grain-粮种参数 (五个校准系数).")));
}

TEST_F(LabApplyTest, TheHistoryEntryCarriesTheReason)
{
    const QString reason = QStringLiteral("化验比对：n=11，偏差+0.02%，SEP 0.30%");
    for (bool refit : {false, true}) {
        ASSERT_TRUE((refit ? ApplyLabRefit(4, CubicRefit(), reason) : ApplyLabIntercept(4, 0.02, reason)).saved);
        // Asks for one entry. In the second pass the history already holds the intercept entry of
        // the first, so this also shows that the newest comes back.
        const auto records = LastCalibrationRecords(4, QStringLiteral("小麦"), 1);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, refit ? CalibrationKind::Coefficients : CalibrationKind::Intercept);
        EXPECT_EQ(records[0].reason, reason) << refit;
    }
}

// The pages and manual tests use currentGrain, automatic mode the cached
// category row: both must use the new values at once.
TEST_F(LabApplyTest, TheGrainInUseFollowsTheSave)
{
    const struct {
        const char *current;
        bool refit, follows;
    } cases[] = {
        {"小麦", false, true},
        {"小麦", true, true},
        {"小麦-强筋", false, false}, // a variety keeps its own intercept
        {"小麦-强筋", true, true},   // and follows its category's coefficients
    };
    for (const auto &c : cases) {
        // Written straight to the table, to undo the previous case for the category and the
        // variety alike. coef5 is left out because the refit's fifth coefficient is 0 anyway.
        Exec(Db("grain"), "UPDATE grain SET intercept = '0', coef1 = '0', coef2 = '0.01', coef3 = '0', coef4 = '0'");
        currentGrain = LoadGrainByListText(QString::fromUtf8(c.current));
        const TGrainRec before = currentGrain;
        // Checks the starting point and reads the cached row before the save, so the reading
        // further down shows that the save renewed it.
        EXPECT_EQ(CachedCategoryByCode(4).intercept, QStringLiteral("0"));
        notices = 0;
        // -0.456 is rounded to hundredths before it is saved, hence the "-0.46" below.
        const LabApplied a = c.refit ? ApplyLabRefit(4, CubicRefit(), QStringLiteral("r"))
                                     : ApplyLabIntercept(4, -0.456, QStringLiteral("r"));
        ASSERT_TRUE(a.saved) << c.current;
        // Starts from the old grain and replaces just the part that should follow, so a change to
        // any other compared field fails the case as well.
        TGrainRec expected = before;
        if (c.follows && c.refit)
            expected.coef = kCubicTexts;
        if (c.follows && !c.refit)
            expected.intercept = QStringLiteral("-0.46");
        EXPECT_EQ(currentGrain, expected) << c.current << c.refit;
        // One notice when the grain in use changes and none when it does not; a second would mean
        // the change is announced twice.
        EXPECT_EQ(notices, c.follows ? 1 : 0) << c.current << c.refit;
        // Automatic mode must see the new value even where the current variety keeps its own
        // intercept.
        const TGrainRec automatic = CachedCategoryByCode(4);
        EXPECT_EQ(automatic.intercept, c.refit ? QStringLiteral("0") : QStringLiteral("-0.46"));
        EXPECT_EQ(automatic.coef[3], c.refit ? QStringLiteral("-1E-9") : QStringLiteral("0"));
    }
}

TEST_F(LabApplyTest, RefusalsChangeNothing)
{
    LabRefit zeros;
    zeros.coef.fill(QStringLiteral("0"));
    LabRefit text = CubicRefit();
    // One bad text among five is enough to refuse the whole refit; the line quotes it as "3E-6%".
    text.coef[2] = QStringLiteral("3E-6%");
    // A null line marks the case of NAN, where only the end of the message is checked: how NAN
    // itself is printed is not laid down here.
    const struct {
        const char *what;
        int cod;
        std::function<LabApplied(int)> apply;
        const char *line;
    } cases[] = {
        {"no such code", 9, [](int cod) { return ApplyLabIntercept(cod, 0.2, QStringLiteral("r")); },
         "粮种代码[9]没有对应的粮食种类，截距未保存！"},
        {"no such code, refit", 0, [](int cod) { return ApplyLabRefit(cod, CubicRefit(), QStringLiteral("r")); },
         "粮种代码[0]没有对应的粮食种类，校准系数未保存！"},
        {"a refit of zeros", 4, [&zeros](int cod) { return ApplyLabRefit(cod, zeros, QStringLiteral("r")); },
         "校准系数全为0，不是有效的校准结果，未保存！"},
        {"no number", 4, [&text](int cod) { return ApplyLabRefit(cod, text, QStringLiteral("r")); },
         "校准系数[3E-6%]不是数值，未保存！"},
        {"no intercept", 4, [](int cod) { return ApplyLabIntercept(cod, NAN, QStringLiteral("r")); }, nullptr},
    };
    currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
    const TGrainRec grain = currentGrain;
    const QStringList rows = Rows();
    for (const auto &c : cases) {
        const LabApplied a = c.apply(c.cod);
        EXPECT_FALSE(a.saved) << c.what;
        EXPECT_TRUE(a.line.warning) << c.what;
        if (c.line)
            EXPECT_EQ(a.line.text, QString::fromUtf8(c.line)) << c.what;
        else
            EXPECT_TRUE(a.line.text.endsWith(QStringLiteral("不是数值，未保存！"))) << a.line.text.toStdString();
        // A refusal must leave all three places alone: the table, the grain in use and the
        // history.
        EXPECT_EQ(Rows(), rows) << c.what;
        EXPECT_EQ(currentGrain, grain) << c.what;
        EXPECT_TRUE(History().isEmpty()) << c.what;
    }
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[error]化验比对：粮种代码[9]没有对应的粮食种类，截距未保存！")));
}

TEST_F(LabApplyTest, AStoreThatFailsChangesNothingAndSaysSo)
{
    // Makes each update of a grain row fail inside SQLite, while reading still works. The text
    // 'disk full' has to come through to the line the user sees.
    Exec(Db("grain"), "CREATE TRIGGER grain_full BEFORE UPDATE ON grain BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
    const TGrainRec grain = currentGrain;
    for (bool refit : {false, true}) {
        const LabApplied a = refit ? ApplyLabRefit(4, CubicRefit(), QStringLiteral("r"))
                                   : ApplyLabIntercept(4, 0.25, QStringLiteral("r"));
        EXPECT_FALSE(a.saved) << refit;
        EXPECT_TRUE(a.line.warning) << refit;
        EXPECT_TRUE(a.line.text.contains(QStringLiteral("disk full"))) << a.line.text.toStdString();
        EXPECT_TRUE(a.line.text.endsWith(QStringLiteral("未作任何修改！"))) << a.line.text.toStdString();
        // The grain in memory must not run ahead of the table: with the store refused it keeps its
        // old values, and no history entry claims a change.
        EXPECT_EQ(currentGrain, grain) << refit;
        EXPECT_TRUE(History().isEmpty()) << refit;
    }
    // One error line per pass, one for the intercept and one for the refit.
    EXPECT_EQ(LogLines().filter(QStringLiteral("[error]化验比对：粮种代码[4]的")).size(), 2);
}

// The save stands when only its history cannot be written; the view says so.
TEST_F(LabApplyTest, AHistoryThatCannotBeWrittenIsSaidButTheSaveStands)
{
    // Blocks the history alone; the update of the grain row goes through.
    Exec(Db("grain"),
         "CREATE TRIGGER calhist_full BEFORE INSERT ON calhist BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    const LabApplied a = ApplyLabIntercept(4, 0.25, QStringLiteral("r"));
    // saved and warning are independent: here the value is stored and the line is a warning all
    // the same. Code that took a warning for a failed save would be wrong.
    EXPECT_TRUE(a.saved);
    EXPECT_TRUE(a.line.warning);
    EXPECT_TRUE(a.line.text.contains(QStringLiteral("数值已保存，但校准记录未能写入"))) << a.line.text.toStdString();
    // The fourth row is 小麦, now with the new intercept 0.25.
    EXPECT_EQ(Rows().at(3), QStringLiteral("小麦|0|0.01|0|0|0|0.25"));
}

} // namespace
