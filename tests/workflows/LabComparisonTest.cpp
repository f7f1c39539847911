// The lab view's logic against a fake view and a real program folder: the
// list of a grain's results, lab values entered, refused and replaced, the
// check counting only the pairs after the last calibration change, the
// proposal applied to the grain of the pairs, the lab tolerance and the export.
#include "LabComparison.h"
#include "ActuatorLib.h"
#include "AutoResults.h"
#include "CalibSettings.h"
#include "CalibrationHistory.h"
#include "GrainCatalogue.h"
#include "LabPairs.h"
#include "SampleStore.h"
#include "Settings.h"
#include "TextForms.h"
#include "WorkflowFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <deque>

namespace {

// Clock readings counted as UTC, as the results store them.
int64_t Tim(int hour, int minute = 0)
{
    // The day is fixed, so hour has to stay within 0 to 23. The longest series here starts at 8
    // and takes ten hours, ending at 17, still before the 18:00 at which Enter types its values.
    return QDateTime(QDate(2024, 3, 5), QTime(hour, minute), Qt::UTC).toSecsSinceEpoch();
}

// Stands in for the screen. What LabComparison shows is kept in the fields for the tests to read,
// and what it asks for is answered from fields the tests set beforehand. No call blocks, so a
// whole dialogue runs within a single call.
struct FakeLabView final : LabComparisonView {
    QString selected = QStringLiteral("小麦");
    bool manualShown = false;
    QStringList rows;
    int chosen = -1;
    // An entry of nullopt stands for a dialog closed without an answer. The two queues are
    // separate, so a value that is refused does not use up a sample id.
    std::deque<std::optional<QString>> values, samples; // what the keypad and the dialog give, in turn
    int valuesAsked = 0, samplesAsked = 0;
    LabPicture picture;
    QString stats, verdict, status, tolerance;
    bool applyEnabled = false;
    // Refits are declined unless a test sets this, so the default path must leave the curve as it
    // was.
    bool acceptRefit = false;
    struct Review {
        TGrainRec today;
        QList<LabPair> pairs;
    };
    QList<Review> reviews;

    QString SelectedGrain() const override { return selected; }
    bool ManualShown() const override { return manualShown; }
    void ShowLabResults(const QStringList &r) override { rows = r; }
    int ChosenLabResult() const override { return chosen; }
    void ChooseLabResult(int row) override { chosen = row; }
    std::optional<QString> TypeLabValue() override
    {
        // Counted before the answer is looked up, so a test can tell a dialog that was cancelled
        // from one that was never opened.
        ++valuesAsked;
        return Next(values);
    }
    std::optional<QString> TypeSampleId() override
    {
        ++samplesAsked;
        return Next(samples);
    }
    void ShowLabPicture(const LabPicture &p) override { picture = p; }
    void ShowLabStats(const QString &t) override { stats = t; }
    void ShowLabVerdict(const QString &t) override { verdict = t; }
    void SetLabStatus(const QString &t) override { status = t; }
    void EnableApply(bool on) override { applyEnabled = on; }
    // The same string is read as the operator's entry and written when the view is refreshed. A
    // refused entry can thus be seen to be overwritten by the tolerance in force.
    QString LabToleranceText() const override { return tolerance; }
    void ShowLabTolerance(const QString &t) override { tolerance = t; }
    bool ReviewLabRefit(const TGrainRec &today, const LabRefit &, const QList<LabPair> &pairs) override
    {
        // The grain and the pairs are kept as copies so that they can be compared after Apply has
        // returned. The fitted curve itself is not recorded.
        reviews.append({today, pairs});
        return acceptRefit;
    }

    static std::optional<QString> Next(std::deque<std::optional<QString>> &q)
    {
        // An empty queue answers like a cancelled dialog, so a test that forgets to queue a value
        // gets no entry instead of undefined behaviour from front().
        if (q.empty())
            return std::nullopt;
        std::optional<QString> v = q.front();
        q.pop_front();
        return v;
    }
};

// The fixture's library is the fake one, which fits as the real one does.
class LabView : public WorkflowTest {
protected:
    // Adds one finished automatic result, of code 4 unless told otherwise. The raw reading is tied
    // to the moisture, 12.5 giving 12500, so a curve can be fitted to it. The row is returned
    // after the insert because callers take its id to link a lab value to it.
    AutoResultRow Store(int64_t tim, double mois, int cod = 4, const char *nam = "小麦")
    {
        AutoResultRow r;
        r.tim = tim;
        r.cod = cod;
        r.nam = QString::fromUtf8(nam);
        r.raw = int(mois * 1000);
        r.hasResult = true;
        r.mois = mois;
        r.temp = 21.5;
        r.water = 45;
        InsertAutoResult(r);
        return r;
    }
    // A lab value for the result at list row, typed as the operator would.
    void Enter(int row, const QString &value, const std::optional<QString> &sample = std::nullopt)
    {
        // Row numbers refer to the list as last shown, newest first, so Refresh has to run before
        // this. Leaving sample out queues a cancelled sample dialog.
        view.chosen = row;
        view.values.push_back(value);
        view.samples.push_back(sample);
        // This time is local, yet the tests expect it stored as Tim(18), which is UTC: the clock
        // reading is kept as it stands and not converted.
        lab.LabValueEntered(QDateTime(QDate(2024, 3, 5), QTime(18, 0)));
    }
    // Results of 小麦 one an hour from hour, each with lab = meter + bias.
    void Pairs(int hour, const QList<double> &meter, double bias)
    {
        // Writes the pairs straight to the store, past the keypad and its checks. The view knows
        // nothing of them until the test calls Refresh.
        for (qsizetype i = 0; i < meter.size(); ++i) {
            const AutoResultRow r = Store(Tim(hour + int(i)), meter[i]);
            LabPairRow p;
            p.resultId = r.id;
            p.tim = r.tim;
            p.cod = 4;
            p.nam = r.nam;
            p.mois = r.mois;
            p.raw = r.raw;
            p.lab = r.mois + bias;
            StoreLabPair(p);
        }
    }
    static void CalibratedAt(const char *tim, const TGrainRec &category)
    {
        // Only the time of this record matters. before and after hold the same intercept, so the
        // history shows a change while the grain's curve stays as it was. cod and nam must be
        // those of the grain, as the history is looked up by both.
        CalibrationRecord h;
        h.tim = QString::fromUtf8(tim);
        h.cod = category.cod;
        h.nam = category.nam;
        h.kind = CalibrationKind::Intercept;
        h.before = {category.intercept};
        h.after = {category.intercept};
        AppendCalibrationRecord(h);
    }
    // Loaded afresh on each call, so comparing two calls shows what was really stored and not a
    // cached copy.
    static TGrainRec Wheat() { return LoadCategoryByCode(4); }
    static double Number(const QString &text)
    {
        // Text that is no number fails the test but does not stop it; the caller goes on with
        // whatever v holds.
        double v = 0;
        EXPECT_TRUE(ParseDouble(text, &v)) << text.toStdString();
        return v;
    }

    // view has to stay above lab: members are built in the order they are declared, and lab is
    // constructed from view.
    FakeLabView view;
    LabComparison lab{lib, view};
};

TEST_F(LabView, ListsTheGrainsResultsNewestFirstWithTheirLabValuesAndManualTestsOnTheSwitch)
{
    Store(Tim(8), 12.5);
    Store(Tim(9), 20.0, 1, "稻谷"); // another grain
    const AutoResultRow second = Store(Tim(10), 12.75);
    AutoResultRow failed;
    failed.tim = Tim(11);
    failed.cod = 4;
    // hasResult is never set on this row, so it must not appear in the list although its grain
    // matches.
    InsertAutoResult(failed); // no moisture: nothing to compare
    InsertSample(1, 0, Tim(9, 30), 4, QStringLiteral("小麦"), QString(), 13.2, 25, 60);
    // A manual test of the other grain, which has to stay hidden even when manual tests are
    // switched on.
    InsertSample(1, 0, Tim(9, 40), 1, QStringLiteral("稻谷"), QString(), 21.0, 25, 60);
    LabPairRow p;
    p.resultId = second.id;
    p.tim = second.tim;
    p.cod = 4;
    p.lab = 13.0;
    StoreLabPair(p);

    lab.Refresh();
    EXPECT_EQ(view.rows, (QStringList{QStringLiteral("03-05 10:00:00  12.75%  化验 13.00%"),
                                      QStringLiteral("03-05 08:00:00  12.50%")}));
    EXPECT_EQ(view.tolerance, QStringLiteral("0.30"));
    view.manualShown = true;
    lab.Refresh();
    // The manual test of 09:30 is sorted in by time between the two automatic results and not
    // added at the end. It carries its own mark, while a result without a lab value ends after its
    // moisture.
    EXPECT_EQ(view.rows,
              (QStringList{QStringLiteral("03-05 10:00:00  12.75%  化验 13.00%"),
                           QStringLiteral("03-05 09:30:00 手动  13.20%"), QStringLiteral("03-05 08:00:00  12.50%")}));
}

TEST_F(LabView, ALabValueIsStoredWithItsResultAndBadInputRefusedWithNothingStored)
{
    const AutoResultRow r = Store(Tim(8), 12.5);
    lab.Refresh();
    const char *pairs = "SELECT src, rid, tim, cod, nam, mois, raw, temp, lab, sample, entered FROM labpair";

    // With no row chosen the keypad must not open at all, which the count of zero confirms.
    view.chosen = -1;
    lab.LabValueEntered();
    EXPECT_EQ(view.status, QStringLiteral("请先在列表中选择一条检测结果！"));
    EXPECT_EQ(view.valuesAsked, 0);

    const struct {
        std::optional<QString> typed;
        QString status;
    } refused[] = {
        {QStringLiteral("abc"), QStringLiteral("化验水分不是数字，请重新输入")},
        {QStringLiteral("40.01"), QStringLiteral("化验水分超出范围（0～40%），请重新输入")},
        {QStringLiteral("-1"), QStringLiteral("化验水分超出范围（0～40%），请重新输入")},
        {std::nullopt, QString()}, // keypad closed: nothing said, nothing asked further
    };
    for (const auto &c : refused) {
        // Cleared for each case so that the message of the one before cannot pass for this one.
        // The closed keypad expects an empty status, which would otherwise prove nothing.
        view.status.clear();
        view.chosen = 0;
        view.values.push_back(c.typed);
        lab.LabValueEntered();
        EXPECT_EQ(view.status, c.status);
    }
    // The sample id is asked for only once the value has been accepted, so none of the four
    // refusals may have reached that dialog.
    EXPECT_EQ(view.samplesAsked, 0);
    EXPECT_TRUE(Query(Db("data"), pairs).isEmpty());

    // The blanks around both entries must be gone in the stored row: 12.8 and S-17. The leading 0
    // in that row is the source, an automatic result.
    Enter(0, QStringLiteral(" 12.8 "), QStringLiteral(" S-17 "));
    const QString entered = QString::number(Tim(18));
    EXPECT_EQ(
        Query(Db("data"), pairs),
        QStringList{QStringLiteral("0|%1|%2|4|小麦|12.5|12500|21.5|12.8|S-17|%3").arg(r.id).arg(r.tim).arg(entered)});
    EXPECT_EQ(view.status, QStringLiteral("化验值已保存：2024-03-05 08:00:00 仪器 12.50%，化验 12.80%"));
    EXPECT_EQ(view.rows, QStringList{QStringLiteral("03-05 08:00:00  12.50%  化验 12.80%")});
    // Saving rebuilds the list to show the lab value, which could lose the selection; the operator
    // must be able to correct the same result at once.
    EXPECT_EQ(view.chosen, 0); // still on the same result
}

TEST_F(LabView, AReplacedLabValueIsLoggedAndSaid)
{
    Store(Tim(8), 12.5);
    lab.Refresh();
    Enter(0, QStringLiteral("12.8"), QStringLiteral("S-1"));
    Enter(0, QStringLiteral("13.05")); // the dialog cancelled: no sample id
    // A second value for the same result takes the place of the first, so there is one row. Its
    // sample id is empty: S-1 belonged to the replaced value and is not carried over.
    EXPECT_EQ(Query(Db("data"), "SELECT lab, sample FROM labpair"), QStringList{QStringLiteral("13.05|")});
    EXPECT_EQ(view.status, QStringLiteral("化验值已替换：2024-03-05 08:00:00 12.80% → 13.05%"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral(
        "[info ]分析：化验值已替换--粮种[小麦]，检测时间[2024-03-05 08:00:00]，化验水分 12.80% → 13.05%.")))
        << LogLines().join(u'\n').toStdString();
}

TEST_F(LabView, OnlyThePairsAfterTheLastCalibrationChangeAreJudged)
{
    // Before the change the meter read 1 % low; after it, 0.35 % low.
    Pairs(1, {12.0, 12.5, 13.0}, 1.0);
    Pairs(10, {12.0, 12.4, 12.8, 13.1, 13.5}, 0.35);
    lab.Refresh();
    // With no calibration change on record there is no cut-off, and both groups count together: 3
    // + 5 = 8.
    EXPECT_EQ(view.picture.points.size(), 8);
    for (const LabChartPoint &p : view.picture.points)
        EXPECT_TRUE(p.counted);
    EXPECT_EQ(lab.check().stats.n, 8);

    const TGrainRec wheat = Wheat();
    // The change lies between the groups: the first has results at 1, 2 and 3 o'clock, the second
    // from 10 to 14.
    CalibratedAt("2024-03-05 05:00:00", wheat);
    lab.Refresh();
    ASSERT_EQ(view.picture.points.size(), 8); // drawn, but only the later ones count
    for (int i = 0; i < 8; ++i) {
        // Points are in order of time, oldest first, unlike the list of results. The first three
        // are the ones before the change.
        EXPECT_EQ(view.picture.points[i].counted, i >= 3) << i;
        EXPECT_NEAR(view.picture.points[i].difference, i < 3 ? 1.0 : 0.35, 1e-9) << i;
    }
    EXPECT_EQ(view.picture.points[3].time, QDateTime::fromSecsSinceEpoch(Tim(10), Qt::UTC));
    EXPECT_DOUBLE_EQ(view.picture.tolerance, 0.3);
    // The differences are equal only up to floating-point noise, as 12.4 + 0.35 - 12.4 need not
    // give exactly 0.35. The text expected here requires noise of that size to count as no
    // scatter, so the slope cannot be tested.
    EXPECT_EQ(view.stats,
              QStringLiteral("比对：n=5，偏差 +0.35%，SEP 0.00，RMSEP 0.35，斜率 1.000，偏差显著，无法检验斜率"));
    EXPECT_EQ(view.verdict, QStringLiteral("偏差显著，建议调整截距：建议截距调整 +0.35%（截距 → %1）")
                                .arg(FormatFixed(Number(wheat.intercept) + 0.35, 2)));
    EXPECT_TRUE(view.applyEnabled);

    // Three pairs only since a later change: too few, nothing to apply.
    CalibratedAt("2024-03-05 11:30:00", wheat);
    lab.Refresh();
    // A change at 11:30 leaves the results of 12, 13 and 14 o'clock. The latest change sets the
    // cut-off and the one at 05:00 no longer matters.
    EXPECT_EQ(lab.check().stats.n, 3);
    EXPECT_EQ(view.verdict, QStringLiteral("比对样本不足（至少5个）"));
    EXPECT_FALSE(view.applyEnabled);
}

// The table the statistics were worked out on by hand (see LabCheckTest):
// d = 0.2 0.1 0.3 0.2 0.4, bias 0.24, SEP 0.114, RMSEP 0.261, b = 1.05,
// bias limit 0.142 (significant), slope limit 0.095 (not).
TEST_F(LabView, TheHandWorkedTableReadsAsComputedByHand)
{
    const QList<double> meter{12.0, 13.0, 14.0, 15.0, 16.0}, labs{12.2, 13.1, 14.3, 15.2, 16.4};
    for (qsizetype i = 0; i < meter.size(); ++i) {
        const AutoResultRow r = Store(Tim(10 + int(i)), meter[i]);
        LabPairRow p;
        p.resultId = r.id;
        p.tim = r.tim;
        p.cod = 4;
        p.nam = r.nam;
        p.mois = r.mois;
        p.raw = r.raw;
        p.lab = labs[i];
        StoreLabPair(p);
    }
    // The bias of 0.24 is statistically significant at either setting. The tolerance alone decides
    // the verdict: 0.24 is outside 0.2 and inside 0.3. Refresh picks up the new setting without
    // lab being rebuilt.
    CalibRec.LabTolerance = 0.2;
    lab.Refresh();
    EXPECT_EQ(view.stats,
              QStringLiteral("比对：n=5，偏差 +0.24%，SEP 0.11，RMSEP 0.26，斜率 1.050，偏差显著，斜率不显著"));
    EXPECT_EQ(view.verdict, QStringLiteral("偏差显著，建议调整截距：建议截距调整 +0.24%（截距 → %1）")
                                .arg(FormatFixed(Number(Wheat().intercept) + 0.24, 2)));
    CalibRec.LabTolerance = 0.3; // 0.24 lies within it
    lab.Refresh();
    EXPECT_EQ(view.verdict, QStringLiteral("校准有效"));
}

// The history keeps its time cut to the second, a result its own rounded: a
// result of the second of the change, or shown as the next, may be older
// than the change and is not counted; one a second later is.
TEST_F(LabView, ResultsOfTheSecondOfTheChangeAreNotCounted)
{
    const TGrainRec wheat = Wheat();
    CalibratedAt("2024-03-05 10:00:00", wheat);
    const int64_t change = Tim(10);
    // Covers the cut-off second by second. A result counts from change + 2 on, so the comparison
    // needs one second of margin beyond the recorded time.
    for (const int64_t tim : {change - 1, change, change + 1, change + 2, change + 3}) {
        const AutoResultRow r = Store(tim, 12.5);
        LabPairRow p;
        p.resultId = r.id;
        p.tim = r.tim;
        p.cod = 4;
        p.mois = r.mois;
        p.lab = 12.9;
        StoreLabPair(p);
    }
    lab.Refresh();
    QList<bool> counted;
    for (const LabChartPoint &p : view.picture.points)
        counted << p.counted;
    EXPECT_EQ(counted, (QList<bool>{false, false, false, true, true}));
    // The statistics are taken over the counted pairs even when these are too few for a verdict.
    EXPECT_EQ(lab.check().stats.n, 2);
}

TEST_F(LabView, TheToleranceIsCheckedSavedAndJudgedWith)
{
    Pairs(10, {12.0, 12.4, 12.8, 13.1, 13.5}, 0.25);
    lab.Refresh();
    EXPECT_EQ(view.verdict, QStringLiteral("校准有效")); // 0.25 within ±0.30
    EXPECT_FALSE(view.applyEnabled);
    // Covers text, zero, a negative number, a value above the upper bound of 5 and an empty field.
    for (const char *bad : {"abc", "0", "-0.2", "5.5", ""}) {
        view.tolerance = QString::fromUtf8(bad);
        lab.ToleranceEntered();
        EXPECT_EQ(view.status, QStringLiteral("允差须为 0.01 到 5 之间的数值，未保存！")) << bad;
        // The field returns to the tolerance in force, so the screen never shows a value that was
        // not saved.
        EXPECT_EQ(view.tolerance, QStringLiteral("0.30")) << bad;
    }
    EXPECT_EQ(Query(Db("config"), "SELECT val FROM calib WHERE nam = 'LabTolerance'"), QStringList{"0.3"});

    view.tolerance = QStringLiteral("0.2");
    lab.ToleranceEntered();
    EXPECT_EQ(view.status, QStringLiteral("化验允差已保存：±0.20%"));
    EXPECT_EQ(Query(Db("config"), "SELECT val FROM calib WHERE nam = 'LabTolerance'"), QStringList{"0.2"});
    // No Refresh is called here: saving the tolerance must itself redraw the picture and judge
    // again. The bias of 0.25 was within 0.30 but is outside 0.20, so the intercept proposal
    // appears.
    EXPECT_DOUBLE_EQ(view.picture.tolerance, 0.2);
    EXPECT_TRUE(view.verdict.startsWith(QStringLiteral("偏差显著，建议调整截距："))) << view.verdict.toStdString();
    EXPECT_TRUE(view.applyEnabled);
    // Reads the settings back from storage, which shows that the value was written and not just
    // held in CalibRec.
    LoadAllSettings();
    EXPECT_DOUBLE_EQ(CalibRec.LabTolerance, 0.2);
}

TEST_F(LabView, ApplyingTheInterceptChangesThePairsGrainAndStartsAfresh)
{
    Pairs(10, {12.0, 12.4, 12.8, 13.1, 13.5}, 0.35);
    const TGrainRec wheat = Wheat();
    CalibratedAt("2024-03-05 05:00:00", wheat);
    // A trap for code that would change the grain in use instead of the one the pairs belong to.
    currentGrain = LoadCategoryByCode(1); // the pages use another grain meanwhile
    lab.Refresh();
    ASSERT_TRUE(view.applyEnabled);
    lab.Apply();

    EXPECT_NEAR(Number(Wheat().intercept), Number(wheat.intercept) + 0.35, 1e-9);
    const std::vector<CalibrationRecord> last = LastCalibrationRecords(4, wheat.nam, 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last.front().kind, CalibrationKind::Intercept);
    // A reason tells the record written by Apply from the one made by CalibratedAt, which sets
    // none.
    EXPECT_FALSE(last.front().reason.isEmpty());
    EXPECT_EQ(LoadCategoryByCode(1).intercept, currentGrain.intercept); // the other grain untouched
    // The pairs stay in sight, none counted since the change.
    EXPECT_EQ(view.picture.points.size(), 5);
    // The record that Apply adds is now the last change, so the old pairs no longer count and the
    // same correction cannot be applied twice.
    EXPECT_EQ(lab.check().stats.n, 0);
    EXPECT_EQ(view.verdict, QStringLiteral("比对样本不足（至少5个）"));
    EXPECT_FALSE(view.applyEnabled);
}

TEST_F(LabView, ARefitIsReviewedBeforeAnythingChanges)
{
    // lab = 1.2 · meter - 2.4 around a line: the slope is off, with ten
    // pairs spanning more than 3 %.
    QList<double> meter;
    // Ten readings from 10 to 14.5, a span of 4.5.
    for (int i = 0; i < 10; ++i)
        meter << 10 + 0.5 * i;
    for (qsizetype i = 0; i < meter.size(); ++i) {
        const AutoResultRow r = Store(Tim(8 + int(i)), meter[i]);
        LabPairRow p;
        p.resultId = r.id;
        p.tim = r.tim;
        p.cod = 4;
        p.mois = r.mois;
        p.raw = r.raw;
        // At 10 this gives 9.6 - 0.02 = 9.58 and at 14.5 it gives 15.0 + 0.02 = 15.02. The
        // alternating 0.02 keeps the points off a perfect line, so there are residuals to test the
        // slope against.
        p.lab = 1.2 * r.mois - 2.4 + (i % 2 ? 0.02 : -0.02);
        StoreLabPair(p);
    }
    lab.Refresh();
    ASSERT_EQ(lab.check().proposal, LabProposal::Refit);
    EXPECT_EQ(view.verdict, QStringLiteral("斜率显著，建议重新五点校准；建议按比对样本重新拟合曲线"));
    EXPECT_TRUE(view.applyEnabled);
    const TGrainRec before = Wheat();
    lab.Apply();
    ASSERT_EQ(view.reviews.size(), 1);
    // The review must be handed the grain as stored now, since the operator compares the new curve
    // with it. The fake declines, so the curve has to come out unchanged.
    EXPECT_EQ(view.reviews[0].today, before);
    EXPECT_EQ(view.reviews[0].pairs.size(), 10);
    EXPECT_EQ(view.status, QStringLiteral("已取消，曲线未改变。"));
    EXPECT_EQ(Wheat(), before);
}

// A manual test keeps no raw reading: nine automatic pairs and a manual one
// propose a refit, but there is nothing to fit ten pairs with.
TEST_F(LabView, PairsWithoutARawReadingAreNoRefit)
{
    for (int i = 0; i < 10; ++i) {
        // These pairs have no stored result behind them and their ids are made up: the check works
        // from the pairs alone.
        LabPairRow p;
        p.source = i == 9 ? LabResultSource::Manual : LabResultSource::Automatic;
        p.resultId = i + 1;
        p.tim = Tim(8 + i);
        p.cod = 4;
        p.mois = 10 + 0.5 * i;
        p.raw = i == 9 ? 0 : int(p.mois * 1000);
        p.lab = 1.2 * p.mois - 2.4 + (i % 2 ? 0.02 : -0.02);
        StoreLabPair(p);
    }
    lab.Refresh();
    // The check looks at moistures and not at raw readings, so it still proposes a refit. The
    // shortage of raw readings comes to light in Apply, which must stop before the review opens.
    ASSERT_EQ(lab.check().proposal, LabProposal::Refit);
    const TGrainRec before = Wheat();
    lab.Apply();
    EXPECT_EQ(view.status, QStringLiteral("有原始读数的比对样本不足10个，无法拟合，曲线未改变！"));
    EXPECT_TRUE(view.reviews.isEmpty());
    EXPECT_EQ(Wheat(), before);
}

TEST_F(LabView, TooFewPairsForARefitProposeANewCalibrationAndNothingToApply)
{
    // Six pairs fall short of ten, so the count rules out a refit whatever the span.
    for (int i = 0; i < 6; ++i) {
        const AutoResultRow r = Store(Tim(8 + i), 10 + 0.5 * i);
        LabPairRow p;
        p.resultId = r.id;
        p.tim = r.tim;
        p.cod = 4;
        p.mois = r.mois;
        p.lab = 1.2 * r.mois - 2.4 + (i % 2 ? 0.02 : -0.02);
        StoreLabPair(p);
    }
    lab.Refresh();
    EXPECT_EQ(view.verdict, QStringLiteral("斜率显著，建议重新五点校准（按样本拟合须至少10个、跨度3%）"));
    EXPECT_FALSE(view.applyEnabled);
    const TGrainRec before = Wheat();
    // Called although the button is disabled: Apply has to refuse by itself and not rely on the
    // view.
    lab.Apply();
    EXPECT_EQ(view.status, QStringLiteral("没有可应用的建议！"));
    EXPECT_EQ(Wheat(), before);
}

TEST(LabExport, GbkLinesWithCrLfAndTextCells)
{
    LabPairRow a;
    a.tim = Tim(8);
    a.cod = 4;
    // The comma here and the quote and leading = in the sample id are characters a CSV cell has to
    // guard against. The expected text uses CsvCell for them, so this checks that the cells are
    // passed through it, not how it quotes.
    a.nam = QStringLiteral("小麦,新");
    a.mois = 12.5;
    a.raw = 12500;
    // Written with one decimal, so 21.46 comes out as 21.5.
    a.temp = 21.46;
    a.lab = 12.8;
    a.sample = QStringLiteral("=S\"1");
    a.entered = Tim(18);
    a.cal = 7;
    LabPairRow b = a;
    b.source = LabResultSource::Manual;
    b.nam = QStringLiteral("小麦");
    b.lab = 12.25;
    b.sample.clear();
    // Zero means no calibration record, and the last cell of that line stays empty instead of
    // showing 0.
    b.cal = 0;
    const QByteArray bytes = LabExportCsvBytes({a, b});
    EXPECT_EQ(
        FromGbk(bytes),
        QStringLiteral("时间,方式,粮种代码,粮种名称,仪器水分,化验水分,差值,原始读数,温度,样本编号,录入时间,校准记录\r\n"
                       "2024-03-05 08:00:00,自动,4,%1,12.50,12.80,0.30,12500,21.5,%2,2024-03-05 18:00:00,7\r\n"
                       "2024-03-05 08:00:00,手动,4,%3,12.50,12.25,-0.25,12500,21.5,,2024-03-05 18:00:00,\r\n")
            .arg(CsvCell(a.nam), CsvCell(a.sample), CsvCell(b.nam)));
    EXPECT_EQ(ToGbk(FromGbk(bytes)), bytes); // GBK, not UTF-8
    EXPECT_NE(bytes, FromGbk(bytes).toUtf8());
}

TEST_F(LabView, TheGrainsPairsAreExportedBesideTheControlChartsFiles)
{
    Store(Tim(8), 12.5);
    Store(Tim(9), 20.0, 1, "稻谷");
    lab.Refresh();
    // The trailing slash is needed, as the expected path is formed by joining directory, prefix
    // and file name without a separator.
    SampleRec.SampleDir = program_ + QStringLiteral("样本/");
    SampleRec.SamplePrefix = QStringLiteral("A");
    QDir().mkpath(SampleRec.SampleDir);
    const QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
    lab.Export(now);
    // A result without a lab value is not a pair, so there is nothing to export yet.
    EXPECT_EQ(view.status, QStringLiteral("该粮种没有可导出的化验比对记录！"));
    Enter(0, QStringLiteral("12.8"));
    lab.Export(now);
    lab.Export(now); // the same second: never over the first
    const QString path = program_ + QStringLiteral("样本/A化验比对20240305-100000");
    EXPECT_EQ(view.status, QStringLiteral("已导出 1 条化验比对记录到 ") + path + QStringLiteral("-2.csv"));
    for (const QString &file : {path + QStringLiteral(".csv"), path + QStringLiteral("-2.csv")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        // Both files must hold the full export, which shows that the second call neither overwrote
        // nor added to the first file.
        EXPECT_EQ(f.readAll(), LabExportCsvBytes(ReadLabPairs(4)));
    }
}

} // namespace
