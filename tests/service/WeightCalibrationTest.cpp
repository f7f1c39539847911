// The weight calibration: what a reading fills, the line through points 1 and
// 2 and its verification, the test with the active line, what "设置" and a
// save change in memory and in the weight file.
#include "WorkflowFixture.h"

#include "Global.h"
#include "WeightCalibration.h"

namespace {

// Stands in for the calibration page by keeping texts, so a test enters points, tare and range,
// presses a key through its handler and reads the line that comes out. Compute leaves a pending
// line inside WeightCalibration, a save moves it into the global WeightRec and the weight file,
// and the test weighing works from WeightRec alone. Readings arrive after the handler has
// returned, so a test calls WaitCalls before it looks at a field.
struct RecordingWeightView final : WeightView {
    // Three entries must exist from the start, because the accessors index the list directly.
    // Points count from 1 and the list from 0, hence the n - 1.
    QStringList test{"", "", ""};
    QStringList weight{"", "", ""};
    QString tare, range, weighed, coefLine;
    QString TestText(int n) const override { return test.at(n - 1); }
    void SetTestText(int n, const QString &t) override { test[n - 1] = t; }
    QString WeightText(int n) const override { return weight.at(n - 1); }
    QString TareText() const override { return tare; }
    void SetTareText(const QString &t) override { tare = t; }
    QString RangeText() const override { return range; }
    void SetRangeText(const QString &t) override { range = t; }
    void SetWeighedText(const QString &t) override { weighed = t; }
    void SetCoefLine(const QString &t) override { coefLine = t; }
    bool waiting = false;
    void SetKeysWaiting(bool on) override { waiting = on; }
};

class WeightCalibrationTest : public WorkflowTest {
protected:
    // Points as the page holds them: test values, actual weights, allowed error.
    void Enter(const QStringList &t, const QStringList &w, const char *r)
    {
        view.test = t;
        view.weight = w;
        view.range = QString::fromUtf8(r);
    }
    // Gives one "name|value" text per row in id order, so a comparison covers the complete table,
    // including rows that should not have changed.
    QStringList StoredValues() const { return Query(Db("weight"), "SELECT nam, val FROM weight ORDER BY id"); }

    RecordingWeightView view;
    WeightCalibration weight{host, shell, view};
};

TEST_F(WeightCalibrationTest, EnterShowsTheActiveLineTareAndRange)
{
    // The line shows four decimals, so 1.23456 appears as 1.2346. The sign of b becomes the
    // operator: -0.5 reads "- 0.5000" and not "+ -0.5000".
    WeightRec.k = 1.23456;
    WeightRec.b = -0.5;
    WeightRec.tare = 1040;
    WeightRec.range = 2.5;
    view.test = {"1", "2", "3"};
    weight.sBitBtn13Click();
    EXPECT_EQ(view.coefLine, QStringLiteral("校准公式 Y = 1.2346X - 0.5000，误差±2.5000 ！"));
    EXPECT_EQ(view.tare, QStringLiteral("1040"));
    EXPECT_EQ(view.range, QStringLiteral("2.5"));
    // Entering the page refreshes the active values but must keep test values already taken.
    EXPECT_EQ(view.test, (QStringList{"1", "2", "3"}));
}

TEST_F(WeightCalibrationTest, ReadingFillsOnlyItsPointLessTheTareField)
{
    // The tare comes from the field on the page, not from WeightRec: 1234 less 12.5 gives 1221.5.
    // The reading is a signed 16-bit number, so 65535 counts as -1 and -32768 is its lowest value.
    const struct {
        int point, raw;
        const char *tare, *shown;
    } cases[] = {
        {1, 1234, "12.5", "1221.5"},
        {2, 65535, "", "-1"},   // a signed reading; an empty tare subtracts 0
        {3, 300, "abc", "300"}, // a tare that is no number counts as 0
        {3, -32768, "0.1", "-32768.1"},
    };
    for (const auto &c : cases) {
        // Letters in the three points make a write to the wrong one visible, since a reading never
        // looks like that.
        view.test = {"a", "b", "c"};
        QStringList expected = view.test;
        expected[c.point - 1] = QString::fromUtf8(c.shown);
        view.tare = QString::fromUtf8(c.tare);
        fake.set("Weight", c.raw);
        weight.btnWeightCoef1Click(c.point);
        ASSERT_TRUE(WaitCalls());
        EXPECT_EQ(view.test, expected) << c.raw;
        EXPECT_EQ(view.coefLine, FormatText(QStringLiteral("当前进行第 %d 组称重校准！"), {c.point}));
    }
    EXPECT_TRUE(shell.shown.isEmpty());
}

// The press returns at once with the page's keys waiting (nothing queued on
// the UI thread runs inside it); the reading fills its point afterwards and
// the keys come back.
TEST_F(WeightCalibrationTest, KeysWaitFromThePressUntilTheReadingIsShown)
{
    fake.set("Weight", 500);
    view.tare = QStringLiteral("0");
    bool queuedRan = false;
    // A marker queued on the same thread before the press. If the handler ran an event loop of its
    // own while waiting, the marker would fire before the handler returned.
    QMetaObject::invokeMethod(
        &host, [&] { queuedRan = true; }, Qt::QueuedConnection);
    weight.btnWeightCoef1Click(1);
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(view.waiting);
    EXPECT_EQ(view.test[0], QString());
    ASSERT_TRUE(WaitCalls());
    // Shows that the marker does run once events are processed, which gives the earlier check its
    // meaning.
    EXPECT_TRUE(queuedRan);
    EXPECT_FALSE(view.waiting);
    EXPECT_EQ(view.test[0], QStringLiteral("500"));
}

// A pulled cable: no reading becomes a calibration point or a test weight.
TEST_F(WeightCalibrationTest, ReadingTheLibraryCannotDeliverChangesNoFieldAndSaysSo)
{
    ActuatorLib none; // every call fails and writes nothing
    OperationsHost noneHost{none};
    // Uses the fixture's shell and view but a host of its own, so the waits below have to name
    // that host.
    WeightCalibration unconnected{noneHost, shell, view};
    const QString failed = QStringLiteral("读取水分仪称重数据失败，请检查水分仪连接！");
    view.tare = QStringLiteral("40");
    // Point 2 already holds a value; a failed reading must leave it there instead of emptying it
    // or writing 0.
    view.test = QStringList{"", "7", ""};
    unconnected.btnWeightCoef1Click(2);
    ASSERT_TRUE(WaitCalls(noneHost));
    EXPECT_EQ(view.test, (QStringList{"", "7", ""}));
    EXPECT_EQ(view.coefLine, failed);
    EXPECT_EQ(shell.shown, QStringList{QStringLiteral("fault:65535")});
    // Cleared so that the same message can only come from the weighing that follows.
    view.coefLine.clear();
    view.weighed = QStringLiteral("12");
    unconnected.sBitBtn14Click();
    ASSERT_TRUE(WaitCalls(noneHost));
    EXPECT_EQ(view.weighed, QStringLiteral("12"));
    EXPECT_EQ(view.coefLine, failed);
    EXPECT_FALSE(view.waiting); // the keys come back after a failure too
}

TEST_F(WeightCalibrationTest, ComputeSetsThePendingLineWhateverTheVerification)
{
    // Points 1 and 2 give k = (210 - 110) / (200 - 100) = 1 and b = 110 - 100 = 10, so 300 becomes
    // 310. Against 305 or 315 the difference is 5, which a range of 5 still accepts; against 304.9
    // it is 5.1 and fails. Text that is no number counts as 0: in the last case the line runs
    // through (0, 0) and (10, 5), and 20 gives 10 where 12 was weighed, with a range of 0.
    const struct {
        QStringList t, w;
        const char *range;
        double k, b;
        const char *line;
    } cases[] = {
        {{"100", "200", "300"}, {"110", "210", "305"}, "5", 1, 10, "Y = 1.0000X + 10.0000，误差±5.00，验证通过！"},
        {{"100", "200", "300"}, {"110", "210", "315"}, "5", 1, 10, "Y = 1.0000X + 10.0000，误差±5.00，验证通过！"},
        {{"100", "200", "300"}, {"110", "210", "304.9"}, "5", 1, 10, "Y = 1.0000X + 10.0000 验证失败，未更新系数！"},
        {{"100", "200", "300"}, {"200", "400", "600"}, "0", 2, 0, "Y = 2.0000X - 0.0000，误差±0.00，验证通过！"},
        {{"100", "200", "50"}, {"50", "150", ""}, "0.5", 1, -50, "Y = 1.0000X - 50.0000，误差±0.50，验证通过！"},
        {{"abc", "10", "20"}, {"", "5", "12"}, "x", 0.5, 0, "Y = 0.5000X - 0.0000 验证失败，未更新系数！"},
    };
    // An active line unlike any computed one, so that a Compute writing to it would show.
    WeightRec.k = 3;
    WeightRec.b = 4;
    for (const auto &c : cases) {
        Enter(c.t, c.w, c.range);
        weight.sBitBtn11Click();
        EXPECT_EQ(view.coefLine, QString::fromUtf8(c.line));
        // The pending line is set after a failed check as well; whether it may be saved is decided
        // separately.
        EXPECT_EQ(weight.pendingK(), c.k) << c.line;
        EXPECT_EQ(weight.pendingB(), c.b) << c.line;
    }
    EXPECT_EQ(WeightRec.k, 3); // the active line waits for a save
    EXPECT_EQ(WeightRec.b, 4);
    EXPECT_TRUE(shell.shown.isEmpty());
}

TEST_F(WeightCalibrationTest, ComputeWithoutALineChangesNothing)
{
    // The test values are compared as numbers: "150" equals "150.0", and an empty text equals
    // "abc" because both are 0. In the last case the points do differ, but 2E300 divided by 1E-300
    // exceeds what a double can hold.
    const struct {
        QStringList t, w;
        const char *message;
    } cases[] = {
        {{"150", "150.0", "300"}, {"110", "210", "305"}, "error:第一组与第二组校准点的测试值相同，无法计算重量系数！"},
        {{"", "abc", "300"}, {"110", "210", "305"}, "error:第一组与第二组校准点的测试值相同，无法计算重量系数！"},
        {{"0", "1E-300", "1"}, {"-1E300", "1E300", "0"}, "error:校准点的数值过大，无法计算重量系数！"},
    };
    // Leaves a passing line of 1 and 10 pending, which the failed attempts below must not disturb.
    Enter({"100", "200", "300"}, {"110", "210", "305"}, "5");
    weight.sBitBtn11Click();
    const QString shown = view.coefLine;
    for (const auto &c : cases) {
        shell.shown.clear();
        Enter(c.t, c.w, "5");
        weight.sBitBtn11Click();
        EXPECT_EQ(shell.shown, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(view.coefLine, shown);
        EXPECT_EQ(weight.pendingK(), 1);
        EXPECT_EQ(weight.pendingB(), 10);
    }
    // The save still takes the line of the last Compute that had one.
    weight.sBitBtn12Click();
    EXPECT_EQ(WeightRec.k, 1);
    EXPECT_EQ(WeightRec.b, 10);
}

TEST_F(WeightCalibrationTest, TestWeighsWithTheActiveRecordOnly)
{
    // The tare is taken off before the line is applied: (-5 - 10) * 2 + 1 = -29. In the last case
    // 65535 is read as -1, and (-1 - 100) * 1 - 2.25 = -103.25.
    const struct {
        double k, b, tare;
        int raw;
        const char *shown, *line;
    } cases[] = {
        {2, 1, 10, -5, "-29", "公式 Y = 2.0000X + 1.0000，校准后测试 -29.0000g ！"},
        {0.5, 0, 0, 3, "1.5", "公式 Y = 0.5000X - 0.0000，校准后测试 1.5000g ！"},
        {1, -2.25, 100, 65535, "-103.25", "公式 Y = 1.0000X - 2.2500，校准后测试 -103.2500g ！"},
    };
    // A pending line and a different tare on the page must not take part.
    Enter({"100", "200", "300"}, {"110", "210", "310"}, "5");
    weight.sBitBtn11Click();
    view.tare = QStringLiteral("77");
    for (const auto &c : cases) {
        WeightRec.k = c.k;
        WeightRec.b = c.b;
        WeightRec.tare = c.tare;
        fake.set("Weight", c.raw);
        weight.sBitBtn14Click();
        ASSERT_TRUE(WaitCalls());
        EXPECT_EQ(view.weighed, QString::fromUtf8(c.shown));
        EXPECT_EQ(view.coefLine, QString::fromUtf8(c.line));
    }
}

TEST_F(WeightCalibrationTest, TareSetChangesOnlyTheRecordInMemory)
{
    // Rounding affects the message only. A range of 0.004 is shown as 0.00 but kept as 0.004, and
    // -0.33333 keeps its five decimals in the record. Empty or unreadable text sets 0.
    const struct {
        const char *tare, *range;
        double t, r;
        const char *line;
    } cases[] = {
        {"12.5", "5", 12.5, 5, "设置校准参数--去皮 12.5000g，误差范围 ±5.00"},
        {"", "abc", 0, 0, "设置校准参数--去皮 0.0000g，误差范围 ±0.00"},
        {"-0.33333", "0.004", -0.33333, 0.004, "设置校准参数--去皮 -0.3333g，误差范围 ±0.00"},
    };
    const QStringList stored = StoredValues();
    for (const auto &c : cases) {
        view.tare = QString::fromUtf8(c.tare);
        view.range = QString::fromUtf8(c.range);
        weight.btnTareSetClick();
        EXPECT_EQ(WeightRec.tare, c.t);
        EXPECT_EQ(WeightRec.range, c.r);
        EXPECT_EQ(view.coefLine, QString::fromUtf8(c.line));
    }
    // The key changes memory alone; the file gets these values with a save.
    EXPECT_EQ(StoredValues(), stored);
}

TEST_F(WeightCalibrationTest, SaveStoresAVerifiedLineAndTheWholeGroup)
{
    Enter({"100", "200", "300"}, {"110", "210", "305"}, "5");
    view.tare = QStringLiteral("0.5");
    weight.sBitBtn11Click();
    weight.sBitBtn12Click();
    // One save writes the line, the tare, the range and the six point values together. The tare is
    // the 0.5 from the page, although no tare key was pressed.
    EXPECT_EQ(StoredValues(), (QStringList{"k|1", "b|10", "tare|0.5", "range|5", "test1|100", "test2|200", "test3|300",
                                           "std1|110", "std2|210", "std3|305"}));
    EXPECT_EQ(view.coefLine, QStringLiteral("校准公式 Y = 1.0000X + 10.0000，误差±5.0000 ！"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]系统：保存 weight-参数 (y=kx+b).")));

    // A later line with b = 0 takes the "-" form.
    Enter({"10", "20", "30"}, {"20", "40", "60"}, "0.25");
    // Has to run before the save, which takes the pending line and does not compute one from the
    // points itself.
    weight.sBitBtn11Click();
    weight.sBitBtn12Click();
    EXPECT_EQ(view.coefLine, QStringLiteral("校准公式 Y = 2.0000X - 0.0000，误差±0.2500 ！"));
    EXPECT_EQ(StoredValues().mid(0, 2), (QStringList{"k|2", "b|0"}));
}

// The last Compute decides: a line that failed its check is never stored,
// also after an earlier one that passed, and nothing else of the page is.
TEST_F(WeightCalibrationTest, SaveRefusesALineThatFailedItsCheck)
{
    // Values that none of the entered points or page fields would produce, so any part of the save
    // that got through is seen.
    WeightRec.k = 2.5;
    WeightRec.b = -1;
    WeightRec.tare = 3;
    WeightRec.range = 1;
    const QStringList stored = StoredValues();
    const struct {
        QStringList w; // the actual weights of the Compute before the failing one; empty: none
    } before[] = {{}, {{"110", "210", "310"}}};
    // The first round has no Compute before the failing one. The second has one that passes
    // exactly, 310 against 310, and its success must not cover for the later failure.
    for (const auto &c : before) {
        if (!c.w.isEmpty()) {
            Enter({"100", "200", "300"}, c.w, "5");
            weight.sBitBtn11Click();
        }
        Enter({"100", "200", "300"}, {"110", "210", "304.9"}, "5");
        view.tare = QStringLiteral("0.5");
        weight.sBitBtn11Click();
        // Makes sure the check really failed, as the refusal below means nothing otherwise.
        ASSERT_EQ(view.coefLine, QStringLiteral("Y = 1.0000X + 10.0000 验证失败，未更新系数！"));
        weight.sBitBtn12Click();
        EXPECT_EQ(view.coefLine, QStringLiteral("系数未通过验证，未保存！"));
        EXPECT_EQ(StoredValues(), stored);
        EXPECT_EQ(WeightRec.k, 2.5);
        EXPECT_EQ(WeightRec.b, -1);
        EXPECT_EQ(WeightRec.tare, 3);
        EXPECT_EQ(WeightRec.range, 1);
    }
    EXPECT_FALSE(LogLines().contains(QStringLiteral("[info ]系统：保存 weight-参数 (y=kx+b).")));
    EXPECT_TRUE(shell.shown.isEmpty());

    // Once a Compute passes again, the save takes its line.
    Enter({"100", "200", "300"}, {"105", "205", "300"}, "5");
    weight.sBitBtn11Click();
    weight.sBitBtn12Click();
    EXPECT_EQ(StoredValues().mid(0, 2), (QStringList{"k|1", "b|5"}));
}

TEST_F(WeightCalibrationTest, SaveBeforeAnyComputeKeepsTheActiveLine)
{
    // With nothing computed, the save keeps this line but still takes tare, range and points from
    // the page. The empty text and the "x" are stored as 0.
    WeightRec.k = 2.5;
    WeightRec.b = -1;
    Enter({"1", "", "x"}, {"4", "5.5", ""}, "3");
    view.tare = QStringLiteral("7");
    weight.sBitBtn12Click();
    EXPECT_EQ(StoredValues(), (QStringList{"k|2.5", "b|-1", "tare|7", "range|3", "test1|1", "test2|0", "test3|0",
                                           "std1|4", "std2|5.5", "std3|0"}));
    EXPECT_EQ(WeightRec.k, 2.5);
    EXPECT_EQ(WeightRec.b, -1);
    EXPECT_EQ(view.coefLine,
              QStringLiteral("未计算新系数，保留原公式 Y = 2.5000X - 1.0000，误差±3.0000，已保存其余参数！"));
    EXPECT_TRUE(shell.shown.isEmpty());
}

} // namespace
