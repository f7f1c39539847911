// The curve dialog's data and the restore of a history record: through the
// pages' own saves, recorded again, and refused for a grain type that is gone
// or for a record that holds no calibration.
#include "RecordingViews.h"
#include "WorkflowFixture.h"

#include "CalibrationReview.h"
#include "GrainCatalogue.h"

namespace {

// Both page workflows share one host and shell, and the review is built on them, so a restore can
// be checked in the same views, status lines and tables as a save made by hand. Members are
// constructed in declaration order, so `review` has to stay below the two objects it takes.
class CalibrationReviewTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
    }
    // Replaces the whole automatic row and presses save, so the values pass the page's own checks
    // and leave a history record for the current grain type.
    void SaveCoefficients(const QStringList &coef)
    {
        standard.autoCoef = coef;
        calibration.btnSaveClick();
    }
    // Ordered by id, which puts 小麦 at index 3.
    QStringList Rows() const
    {
        return Query(Db("grain"), "SELECT nam, coef1, coef2, coef5, intercept FROM grain ORDER BY id");
    }
    // Kind 1 is a coefficient save and kind 2 an intercept save. The latter uses just the first
    // old and new value, so its new2 comes out empty.
    QStringList History() const
    {
        return Query(Db("grain"), "SELECT nam, kind, old1, new1, new2 FROM calhist ORDER BY id");
    }

    RecordingStandardView standard;
    RecordingInterceptView interceptView;
    Calibration calibration{host, shell, standard};
    InterceptAdjust intercept{host, shell, interceptView};
    CalibrationReview review{calibration, intercept};
};

TEST_F(CalibrationReviewTest, CollectShowsPointsPendingAndSavedCurvesAndTheGrainsRecords)
{
    SaveCoefficients({"1", "0.002", "0", "0", "0"});
    interceptView.intercept = QStringLiteral("0.3");
    intercept.btnSave1Click();
    currentGrain = LoadGrainByListText(QStringLiteral("玉米"));
    SaveCoefficients({"2", "0.003", "0", "0", "0"}); // another grain type's record
    // Collect reports on the current grain type, so 小麦 has to be selected again before the call.
    currentGrain = LoadGrainByListText(QStringLiteral("小麦"));

    // The third pair fails on "x" and the fifth on its blank moisture, which leaves pairs 1, 2 and
    // 4 in page order, not sorted by test value.
    standard.test = {"3000", "1000", "x", "5000", "2000"};
    standard.mois = {"12", "10", "11", "14", ""};
    standard.autoCoef = {"9", "0.001", "0", "0", "0"};
    const CurveData d = review.Collect();
    EXPECT_EQ(d.grainName, QStringLiteral("小麦"));
    // Pairs that are not both numbers are left out.
    EXPECT_EQ(d.points, (std::vector<std::pair<double, double>>{{3000, 12}, {1000, 10}, {5000, 14}}));
    EXPECT_EQ(d.lo, 1000);
    EXPECT_EQ(d.hi, 5000);
    // The pending curve is the row on the page, not yet saved; the saved one is what the first
    // save stored.
    EXPECT_EQ(d.pending, (std::array<double, 5>{9, 0.001, 0, 0, 0}));
    EXPECT_EQ(d.saved, (std::array<double, 5>{1, 0.002, 0, 0, 0}));
    ASSERT_EQ(d.history.size(), 2u); // newest first, 小麦's only
    EXPECT_EQ(d.history[0].kind, CalibrationKind::Intercept);
    EXPECT_EQ(d.history[0].after[0], QStringLiteral("0.3"));
    EXPECT_EQ(d.history[1].after, (std::array<QString, 5>{"1", "0.002", "0", "0", "0"}));

    // One unreadable coefficient drops the whole pending curve; it is not drawn from the other
    // four.
    standard.autoCoef[2] = QStringLiteral("?");
    EXPECT_FALSE(review.Collect().pending.has_value());
}

TEST_F(CalibrationReviewTest, RestoreGoesThroughTheSaveAndIsRecordedToo)
{
    SaveCoefficients({"1", "0.002", "0", "0", "0"});
    SaveCoefficients({"3", "0.004", "0", "0", "7"});
    interceptView.intercept = QStringLiteral("0.5");
    intercept.btnSave1Click();
    // Newest first: index 0 is the intercept 0.5, index 1 the coefficients starting with 3, index
    // 2 those starting with 1.
    const auto records = LastCalibrationRecords(4, QStringLiteral("小麦"), 10);
    ASSERT_EQ(records.size(), 3u);

    EXPECT_EQ(review.Restore(records[2].id),
              QStringLiteral("已恢复[小麦]的校准系数（%1 的记录）。").arg(records[2].tim));
    EXPECT_EQ(standard.autoCoef, (QStringList{"1", "0.002", "0", "0", "0"}));
    EXPECT_EQ(currentGrain.coef, (std::array<QString, 5>{"1", "0.002", "0", "0", "0"}));
    EXPECT_EQ(shell.Last(), Line(StatusLine::Verify, QStringLiteral("保存新的校准系数到 [小麦]粮种信息！")));

    // The intercept is 0.5 already, yet the restore saves it again and adds a record from 0.5 to
    // 0.5.
    EXPECT_EQ(review.Restore(records[0].id),
              QStringLiteral("已恢复[小麦]的截距 0.5（%1 的记录）。").arg(records[0].tim));
    EXPECT_EQ(interceptView.intercept, QStringLiteral("0.5"));
    EXPECT_EQ(Rows().at(3), QStringLiteral("小麦|1|0.002|0|0.5"));
    // The fourth entry is the restored calibration: it runs from 3 back to 1, so a restore is
    // itself a change that can be undone.
    EXPECT_EQ(History(), (QStringList{"小麦|1|0|1|0.002", "小麦|1|1|3|0.004", "小麦|2|0|0.5|", "小麦|1|3|1|0.002",
                                      "小麦|2|0.5|0.5|"}));
}

TEST_F(CalibrationReviewTest, RestoreChangesNothingForAGrainThatIsGoneOrNotCurrent)
{
    SaveCoefficients({"2", "0.003", "0", "0", "0"});
    const int64_t wheat = LastCalibrationRecords(4, QStringLiteral("小麦"), 1).at(0).id;
    AddGrainVariety(LoadGrainByListText(QStringLiteral("小麦")), QStringLiteral("强筋"));
    currentGrain = LoadGrainByListText(QStringLiteral("小麦-强筋"));
    SaveCoefficients({"1", "0.002", "0", "0", "0"});
    // The id is fetched while the variety exists; its record outlives the deletion, and the
    // refusal below still finds the name in it.
    const int64_t gone = LastCalibrationRecords(4, QStringLiteral("强筋"), 1).at(0).id;
    DeleteGrain(QStringLiteral("小麦-强筋"));
    // What a fit that gave nothing once stored: five zeros.
    CalibrationRecord zeros;
    // Appended directly, because the page's save refuses a row of zeros.
    zeros.cod = 4;
    zeros.nam = QStringLiteral("小麦");
    zeros.before = {"2", "0.003", "0", "0", "0"};
    zeros.after = {"0", "0", "0", "0", "0"};
    const int64_t empty = AppendCalibrationRecord(zeros);

    // Taken after the append, so the zero record belongs to the expected history.
    const QStringList rows = Rows(), history = History();
    const TGrainRec grain = currentGrain;
    // A marker row: a refused restore that still wrote to the page would overwrite the fives.
    standard.autoCoef = {"5", "5", "5", "5", "5"};
    shell.shown.clear();
    EXPECT_EQ(review.Restore(gone), QStringLiteral("粮种[强筋]已不存在，未恢复。"));
    EXPECT_EQ(review.Restore(gone + 100), QStringLiteral("校准记录[%1]不存在，未恢复。").arg(gone + 100));
    // The zero record belongs to 小麦. With another grain type selected, the refusal for the wrong
    // grain could hide the one under test.
    currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
    EXPECT_EQ(review.Restore(empty), QStringLiteral("记录中的校准系数全为0，未恢复。"));
    currentGrain = LoadGrainByListText(QStringLiteral("玉米"));
    // This record could be restored; the selected grain type is the one obstacle.
    EXPECT_EQ(review.Restore(wheat), QStringLiteral("记录属于粮种[小麦]，请先选择该粮种再恢复。"));

    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(History(), history);
    EXPECT_EQ(standard.autoCoef, (QStringList{"5", "5", "5", "5", "5"}));
    EXPECT_TRUE(shell.shown.isEmpty());
    EXPECT_EQ(grain.nam, QStringLiteral("强筋")); // still the in-memory copy the page had
}

} // namespace
