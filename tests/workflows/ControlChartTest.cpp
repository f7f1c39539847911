// The control chart's logic: the window on the x axis (also when the clock
// was set back), the forecast, the statistics, the export bytes, the targets
// per category, and the page's behaviour against a fake view and a real
// program folder.
#include "ControlChart.h"
#include "AnalyseSettings.h"
#include "AutoResults.h"
#include "Global.h"
#include "LabPairs.h"
#include "ResultsUpkeep.h"
#include "SampleStore.h"
#include "Settings.h"
#include "StoreFixture.h"
#include "TextForms.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>

namespace {

AutoResultRow Row(int64_t tim, double mois, int cod = 4, int fault = 0)
{
    AutoResultRow r;
    r.tim = tim;
    r.cod = cod;
    r.nam = QStringLiteral("小麦");
    r.raw = int(mois * 100);
    r.hasResult = true;
    r.mois = mois;
    r.temp = 21.5;
    r.water = 45;
    r.fault = fault;
    return r;
}

QList<double> Xs(const QList<PlacedResult> &w)
{
    QList<double> xs;
    for (const PlacedResult &p : w)
        xs << p.x;
    return xs;
}

// ---- window ----

struct WindowCase {
    const char *name;
    QList<int64_t> tims;
    QList<double> xs; // of the rows that stay, oldest first
};

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, PlacesRowsInIdOrder)
{
    const WindowCase &c = GetParam();
    QList<AutoResultRow> rows;
    for (int i = 0; i < c.tims.size(); ++i) {
        rows << Row(c.tims[i], 12 + i * 0.01);
        rows.last().id = i + 1;
    }
    const QList<PlacedResult> w = PlaceWindow(rows);
    EXPECT_EQ(Xs(w), c.xs);
    // Appending one by one, as live results come, gives the same window.
    QList<PlacedResult> live;
    for (const AutoResultRow &r : rows)
        AppendToWindow(live, r);
    EXPECT_EQ(Xs(live), c.xs);
    ASSERT_EQ(live.size(), w.size());
    for (int i = 0; i < w.size(); ++i)
        EXPECT_EQ(live[i].row.id, w[i].row.id);
}

const int64_t T0 = 1'700'000'000;
INSTANTIATE_TEST_SUITE_P(
    Cases, Window,
    ::testing::Values(WindowCase{"none", {}, {}}, WindowCase{"evenSteps", {T0, T0 + 30, T0 + 60}, {0, 30, 60}},
                      // Clock set back an hour after the second row: nothing dropped or
                      // doubled, the rows after it go on from where the time line was.
                      WindowCase{"clockSetBack", {T0, T0 + 30, T0 - 3570, T0 - 3540}, {0, 30, 30, 60}},
                      // Clock set forward: the jump counts as drying time like any pause.
                      WindowCase{"clockForward", {T0, T0 + 30, T0 + 630}, {0, 30, 630}},
                      // Exactly 7000 s stays; older rows leave and x starts at the first kept row.
                      WindowCase{"windowEdge", {T0, T0 + 100, T0 + 7100}, {0, 7000}},
                      WindowCase{"windowFull", {T0, T0 + 7000}, {0, 7000}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Window, FullWindowAtOneResultPerSecondKeeps7001Rows)
{
    QList<AutoResultRow> rows;
    for (int i = 0; i < 9000; ++i)
        rows << Row(T0 + i, 12);
    const QList<PlacedResult> w = PlaceWindow(rows);
    ASSERT_EQ(w.size(), 7001);
    EXPECT_EQ(w.first().row.tim, T0 + 1999);
    EXPECT_EQ(w.last().x, 7000.0);
}

TEST(Window, ManualSamplesStandAtTheirClockDistanceFromTheLastResult)
{
    QList<AutoResultRow> rows{Row(T0, 12), Row(T0 + 100, 12)};
    const QList<PlacedResult> w = PlaceWindow(rows);
    SampleRow before, after, tooOld;
    before.tim = T0 + 40;
    after.tim = T0 + 250; // a test after the last automatic result
    tooOld.tim = T0 - 10;
    const QList<PlacedSample> s = PlaceSamples({before, after, tooOld}, w, T0 + 999, 7300);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0].x, 40.0);
    EXPECT_EQ(s[1].x, 250.0);
    EXPECT_EQ(SampleRange(w, 0, 7300), (QPair<int64_t, int64_t>(T0, T0 + 7300)));
    // Without automatic results, now stands at the end of the window.
    SampleRow lately;
    lately.tim = T0 + 999 - 60;
    EXPECT_EQ(PlaceSamples({lately}, {}, T0 + 999, 7300).first().x, 6940.0);
}

// ---- forecast ----

QList<QPointF> Line(int n, double step, double y0, double slope, double x0 = 1000)
{
    QList<QPointF> p;
    for (int i = 0; i < n; ++i)
        p << QPointF(x0 + i * step, y0 + slope * i * step);
    return p;
}

TEST(Forecast, FlatSeriesStaysFlat)
{
    const ForecastLine f = ForecastOf(Line(12, 30, 14.2, 0));
    ASSERT_TRUE(f.shown);
    EXPECT_DOUBLE_EQ(f.slope, 0);
    EXPECT_DOUBLE_EQ(f.from.y(), 14.2);
    EXPECT_DOUBLE_EQ(f.to.y(), 14.2);
    EXPECT_DOUBLE_EQ(f.from.x(), 1330);
    EXPECT_DOUBLE_EQ(f.to.x(), 1330 + kHorizonSeconds);
}

TEST(Forecast, RisingSeriesContinuesItsSlopeOnlyOverTheLastMinutes)
{
    // An old level far below, then a steady rise of 0.6 % a minute in the
    // last 10 minutes: only the rise counts.
    QList<QPointF> p = Line(10, 30, 5, 0, 0);
    p += Line(21, 30, 12, 0.01, 900);
    const ForecastLine f = ForecastOf(p);
    ASSERT_TRUE(f.shown);
    EXPECT_EQ(f.points, 21);
    EXPECT_NEAR(f.slope, 0.01, 1e-12);
    EXPECT_NEAR(f.from.y(), 18, 1e-9);
    EXPECT_NEAR(f.to.y(), 18 + 0.01 * kHorizonSeconds, 1e-9);
}

TEST(Forecast, NotShownWithTooFewPointsOrTooShortASpan)
{
    EXPECT_FALSE(ForecastOf({}).shown);
    EXPECT_FALSE(ForecastOf(Line(kMinFitPoints - 1, 60, 12, 0.01)).shown);
    EXPECT_TRUE(ForecastOf(Line(kMinFitPoints, 60, 12, 0.01)).shown);
    // Five points within 40 s say nothing about a trend.
    EXPECT_FALSE(ForecastOf(Line(5, 10, 12, 0.01)).shown);
}

TEST(Forecast, AGapStartsANewRunAndTheHorizonNeverExceedsTheSpanUsed)
{
    // Points before a pause of more than 300 s belong to another run.
    QList<QPointF> p = Line(6, 30, 20, 0, 0);
    p += Line(4, 30, 12, 0, 150 + kGapSeconds + 1);
    EXPECT_FALSE(ForecastOf(p).shown);
    p += QPointF(p.last().x() + 30, 12);
    const ForecastLine f = ForecastOf(p);
    ASSERT_TRUE(f.shown);
    EXPECT_EQ(f.points, 5);
    EXPECT_DOUBLE_EQ(f.from.y(), 12);
    EXPECT_DOUBLE_EQ(f.to.x() - f.from.x(), 120); // five points 30 s apart span 120 s
}

TEST(Axis, WholeTicksAroundWhatThereIsToShow)
{
    const struct {
        double need;
        AxisScale axis;
    } cases[] = {{0, {300, 50}},      {270, {300, 50}},     {540, {600, 100}},   {1201, {1400, 200}},
                 {3999, {4000, 500}}, {7000, {7000, 1000}}, {7300, {8000, 1000}}};
    for (const auto &c : cases)
        EXPECT_EQ(AxisScaleFor(c.need), c.axis) << c.need;
}

// ---- statistics ----

TEST(Stats, CountsMeanExtremesDeviationAndOutsideTheirOwnTarget)
{
    TAnalyseRec settings;
    settings.Tolerance = 0.5;
    settings.Target.insert(4, 13.0);
    QList<AutoResultRow> rows{Row(T0, 12.5),
                              Row(T0 + 1, 13.5),
                              Row(T0 + 2, 13.51),
                              Row(T0 + 3, 11.0),
                              Row(T0 + 4, 20, 1),         // 稻谷 without a target
                              Row(T0 + 5, 0, 4, 0xFFFD)}; // no result: not counted
    const WindowStats s = StatsOf(PlaceWindow(rows), settings);
    EXPECT_EQ(s.count, 5);
    EXPECT_NEAR(s.mean, (12.5 + 13.5 + 13.51 + 11 + 20) / 5, 1e-12);
    EXPECT_EQ(s.min, 11.0);
    EXPECT_EQ(s.max, 20.0);
    double q = 0;
    for (double v : {12.5, 13.5, 13.51, 11.0, 20.0})
        q += (v - s.mean) * (v - s.mean);
    EXPECT_NEAR(s.sd, std::sqrt(q / 4), 1e-12);
    EXPECT_EQ(s.judged, 4);
    EXPECT_EQ(s.outside, 2); // 13.51 and 11.0; 12.5 and 13.5 lie on the limits
    EXPECT_EQ(StatsText(s, 0.5).toStdString(),
              QStringLiteral(
                  "统计：数量 5，平均 14.10%，最小 11.00%，最大 20.00%，标准差 3.45，超出目标±0.50%：2（1 个无目标）")
                  .toStdString());
    EXPECT_EQ(StatsText(StatsOf({}, settings), 0.5), QStringLiteral("统计：窗口内没有检测结果"));
    EXPECT_EQ(
        StatsText(StatsOf(PlaceWindow({Row(T0, 12.5)}), TAnalyseRec{}), 0.5),
        QStringLiteral("统计：数量 1，平均 12.50%，最小 12.50%，最大 12.50%，标准差 —，超出目标±0.50%：未设目标"));
}

// ---- export ----

TEST(Export, GbkLinesWithCrLfInDryingTimeOrder)
{
    AutoResultRow a = Row(T0, 12.34), b = Row(T0 + 30, 0, 9, 0xFFFD);
    b.nam.clear();
    b.raw = 0;
    b.hasResult = false;
    SampleRow m;
    m.tim = T0 + 10;
    m.cod = 4;
    m.nam = QStringLiteral("小麦");
    m.mois = 12.8;
    m.temp = 25.3;
    m.water = 60.5;
    const QList<PlacedResult> w = PlaceWindow({a, b});
    const QByteArray bytes = ExportCsvBytes(w, PlaceSamples({m}, w, 0, 7300));
    const QString stamp = QDateTime::fromSecsSinceEpoch(T0, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:"));
    const QString expected =
        QStringLiteral("序号,方式,时间,干燥时间(s),粮种代码,粮种名称,原始读数,含水率,温度,湿度,故障码\r\n") +
        QStringLiteral("1,自动,%1,0,4,小麦,1234,12.34,21.5,45.0,0\r\n").arg(stamp + QStringLiteral("20")) +
        QStringLiteral("2,手动,%1,10,4,小麦,,12.80,25.30,60.50,\r\n").arg(stamp + QStringLiteral("30")) +
        QStringLiteral("3,自动,%1,30,9,,0,,21.5,45.0,65533\r\n").arg(stamp + QStringLiteral("50"));
    EXPECT_EQ(bytes, ToGbk(expected));
    EXPECT_TRUE(bytes.contains(QByteArray("\xd0\xa1\xc2\xf3"))); // 小麦 in GBK
}

TEST(Export, GrainNamesAreCsvTextCells)
{
    AutoResultRow a = Row(T0, 12.34);
    a.nam = QStringLiteral("=1,\"x\"");
    SampleRow m;
    m.tim = T0 + 10;
    m.nam = QStringLiteral("-稻谷");
    const QList<PlacedResult> w = PlaceWindow({a});
    const QString text = FromGbk(ExportCsvBytes(w, PlaceSamples({m}, w, 0, 7300)));
    EXPECT_TRUE(text.contains(QStringLiteral(",4,\"'=1,\"\"x\"\"\",1234,12.34,"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(",0,'-稻谷,,0.00,"))) << text.toStdString();
}

// ---- the page's logic against a program folder ----

struct FakeChartView final : ControlChartView {
    ChartPicture picture;
    QString stats, status, target, tolerance, selected;
    QStringList grains;
    bool manualShown = false;
    int pictures = 0;
    void ShowPicture(const ChartPicture &p) override
    {
        picture = p;
        ++pictures;
    }
    void ShowStats(const QString &t) override { stats = t; }
    void SetStatus(const QString &t) override { status = t; }
    void FillGrains(const QStringList &names) override
    {
        grains = names;
        selected.clear();
    }
    QString SelectedGrain() const override { return selected; }
    void SelectGrain(const QString &name) override { selected = grains.contains(name) ? name : QString(); }
    QString TargetText() const override { return target; }
    void ShowTarget(const QString &t) override { target = t; }
    QString ToleranceText() const override { return tolerance; }
    void ShowTolerance(const QString &t) override { tolerance = t; }
    bool ManualShown() const override { return manualShown; }
};

class ChartPage : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
        LoadAllSettings();
        LoadAnalyseSettingsOrDefaults();
    }
    void TearDown() override
    {
        AnalyseRec = TAnalyseRec{};
        StoreTest::TearDown();
    }
    void Store(AutoResultRow r)
    {
        InsertAutoResult(r);
        stored << r;
    }
    QStringList Analyse() const { return Query(Db("config"), "SELECT id, nam, val FROM analyse ORDER BY id"); }

    FakeChartView view;
    ControlChart chart{view};
    QList<AutoResultRow> stored;
};

TEST_F(ChartPage, ShowsTheSelectedGrainOnlyWithItsTargetAndForecast)
{
    AnalyseRec.Target.insert(1, 14.0);
    AnalyseRec.Target.insert(4, 13.0);
    // 小麦 and 稻谷 measured in turn: neither grain's chart, band or
    // statistics may take the other's results.
    for (int i = 0; i < 10; ++i) {
        Store(Row(T0 + 30 * i, 13 + 0.01 * i, 4));
        if (i < 9)
            Store(Row(T0 + 30 * i + 10, 20 + 0.1 * i, 1));
    }
    Store(Row(T0 + 300, 0, 4, 0xFFFD)); // no result: kept, not drawn
    chart.Refresh();
    EXPECT_EQ(view.grains, QStringList({QStringLiteral("稻谷"), QStringLiteral("玉米"), QStringLiteral("大豆"),
                                        QStringLiteral("小麦")}));
    EXPECT_EQ(view.selected, QStringLiteral("小麦")); // the grain last measured
    EXPECT_EQ(view.target, QStringLiteral("13.00"));
    EXPECT_EQ(view.tolerance, QStringLiteral("0.50"));
    ASSERT_EQ(view.picture.results.size(), 10);
    EXPECT_EQ(view.picture.results[3], QPointF(90, 13.03));
    // 270 s of results and the forecast to 540 s: the axis spans 600 s.
    EXPECT_EQ(view.picture.xMax, 600);
    EXPECT_EQ(view.picture.target, (QList<QPointF>{{0, 13}, {600, 13}}));
    EXPECT_EQ(view.picture.upper.first().y(), 13.5);
    EXPECT_EQ(view.picture.forecast.size(), 2);
    EXPECT_EQ(view.picture.forecast.first().x(), 270);
    EXPECT_LT(view.picture.yMin, 12.5);
    EXPECT_GT(view.picture.yMax, 13.5);
    EXPECT_LT(view.picture.yMax, 20); // 稻谷's 20 % does not stretch the axis
    EXPECT_TRUE(view.stats.startsWith(QStringLiteral("统计：数量 10，")) &&
                view.stats.contains(QStringLiteral("最小 13.00%，最大 13.09%")))
        << view.stats.toStdString();
    EXPECT_EQ(view.status, QString());
    EXPECT_EQ(chart.window().size(), 11);

    // Live: the next result of the grain shown joins without reading the
    // store again; one of another grain does not.
    AutoResultRow next = Row(T0 + 330, 13.2);
    InsertAutoResult(next);
    chart.ResultStored(next);
    chart.ResultStored(next); // told twice: still one point
    AutoResultRow other = Row(T0 + 340, 25, 1);
    InsertAutoResult(other);
    chart.ResultStored(other);
    EXPECT_EQ(view.picture.results.size(), 11);
    EXPECT_EQ(view.picture.results.last(), QPointF(330, 13.2));

    // 稻谷 chosen: its own results, band and statistics.
    view.selected = QStringLiteral("稻谷");
    chart.GrainChosen();
    EXPECT_EQ(view.target, QStringLiteral("14.00"));
    ASSERT_EQ(view.picture.results.size(), 10);
    EXPECT_EQ(view.picture.results.first(), QPointF(0, 20));
    EXPECT_EQ(view.picture.results.last(), QPointF(330, 25));
    EXPECT_EQ(view.picture.target.first().y(), 14.0);
    EXPECT_TRUE(view.stats.startsWith(QStringLiteral("统计：数量 10，"))) << view.stats.toStdString();
    EXPECT_TRUE(view.stats.endsWith(QStringLiteral("超出目标±0.50%：10"))) << view.stats.toStdString();
    chart.ResultStored(Row(T0 + 350, 13.3)); // 小麦 again: not on 稻谷's chart
    EXPECT_EQ(view.picture.results.size(), 10);

    // A grain without results: an empty chart, not another grain's.
    view.selected = QStringLiteral("大豆");
    chart.GrainChosen();
    EXPECT_TRUE(view.picture.results.isEmpty());
    EXPECT_EQ(view.stats, QStringLiteral("统计：窗口内没有检测结果"));
}

struct RunsCase {
    const char *name;
    QList<double> xs;
    QList<int> runs; // points in each run
};

class Runs : public ::testing::TestWithParam<RunsCase> {};

TEST_P(Runs, APauseLongerThanTheGapBreaksTheLine)
{
    QList<QPointF> points;
    for (double x : GetParam().xs)
        points << QPointF(x, 12);
    QList<int> sizes;
    QList<QPointF> joined;
    for (const QList<QPointF> &run : SplitRuns(points)) {
        sizes << int(run.size());
        joined += run;
    }
    EXPECT_EQ(sizes, GetParam().runs);
    EXPECT_EQ(joined, points);
}

INSTANTIATE_TEST_SUITE_P(Cases, Runs,
                         ::testing::Values(RunsCase{"none", {}, {}}, RunsCase{"one", {0}, {1}},
                                           RunsCase{"steady", {0, 30, 60}, {3}},
                                           RunsCase{"pauseOfExactlyTheGap", {0, 30, 330}, {3}},
                                           RunsCase{"pauseJustLonger", {0, 30, 331}, {2, 1}},
                                           RunsCase{"fifteenMinutes", {0, 30, 930, 960, 1860}, {2, 2, 1}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct LabelsCase {
    const char *name;
    QList<QPointF> at; // pixels, y down as on the screen
    QList<bool> shown;
};

class Labels : public ::testing::TestWithParam<LabelsCase> {};

TEST_P(Labels, NoShownLabelMeetsAnotherAndTheNewestIsAlwaysShown)
{
    // Labels of 40 x 16 px.
    EXPECT_EQ(LabelledPoints(GetParam().at, QSizeF(40, 16)), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Labels,
    ::testing::Values(
        LabelsCase{"none", {}, {}}, LabelsCase{"one", {{300, 200}}, {true}},
        LabelsCase{"equalPoints", {{150, 200}, {150, 200}, {150, 200}, {150, 200}}, {false, false, false, true}},
        LabelsCase{"flat", {{100, 200}, {120, 200}, {140, 200}, {160, 200}}, {false, true, false, true}},
        // Rising by 5 px every 20 px: every other label fits.
        LabelsCase{"risingTrend",
                   {{100, 225}, {120, 220}, {140, 215}, {160, 210}, {180, 205}},
                   {true, false, true, false, true}},
        // Rising by a label's height every 10 px: nothing meets.
        LabelsCase{"steepTrend", {{100, 248}, {110, 232}, {120, 216}, {130, 200}}, {true, true, true, true}},
        // Boxes that only touch, across and up.
        LabelsCase{"touching", {{100, 200}, {140, 200}, {140, 184}}, {true, true, true}},
        // The newest shown even where it covers older ones; a hidden label
        // hides nothing: the oldest is judged against the shown only.
        LabelsCase{"newestOverCrowd", {{100, 200}, {130, 200}, {150, 200}, {145, 205}}, {true, false, false, true}},
        // Points not left to right (a pause drawn back): every shown box counts.
        LabelsCase{"unordered", {{300, 200}, {100, 200}, {320, 200}, {110, 205}}, {false, false, true, true}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChartPage, AFifteenMinutePauseIsABreakAndEachPointKeepsItsStoredValueAndTime)
{
    Store(Row(T0, 12.86));
    Store(Row(T0 + 30, 12.9));
    // Calibrated during the pause: the later points name the history entry.
    for (const auto &[tim, mois] : {std::pair{T0 + 30 + 900, 13.1}, std::pair{T0 + 960, 13.12}}) {
        AutoResultRow r = Row(tim, mois);
        r.cal = 12;
        Store(r);
    }
    chart.Refresh();
    ASSERT_EQ(view.picture.runs.size(), 2);
    EXPECT_EQ(view.picture.runs[0], (QList<QPointF>{{0, 12.86}, {30, 12.9}}));
    EXPECT_EQ(view.picture.runs[1], (QList<QPointF>{{930, 13.1}, {960, 13.12}}));
    const QString clock = QDateTime::fromSecsSinceEpoch(T0, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_EQ(view.picture.times, (QList<int64_t>{T0, T0 + 30, T0 + 930, T0 + 960}));
    EXPECT_EQ(view.picture.calibrations, (QList<int64_t>{0, 0, 12, 12}));
    EXPECT_EQ(PointHintText(view.picture.times[0], view.picture.results[0].x(), view.picture.results[0].y(),
                            view.picture.calibrations[0]),
              clock + QStringLiteral("\n干燥时间 0 s\n含水率 12.86%\n首次校准"));
    EXPECT_EQ(PointHintText(T0 + 930, 930.4, 13.1, view.picture.calibrations[2]),
              QDateTime::fromSecsSinceEpoch(T0 + 930, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                  QStringLiteral("\n干燥时间 930 s\n含水率 13.10%\n校准记录#12"));
}

TEST_F(ChartPage, AMissingOrLockedDataFileLeavesAnEmptyChartWithItsMessage)
{
    Store(Row(T0, 13));
    // Held by another program that keeps the file to itself (a mere write
    // does not keep a reader of the write-ahead log out).
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(Db("data").toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    chart.Refresh();
    EXPECT_TRUE(view.picture.results.isEmpty());
    EXPECT_TRUE(view.status.startsWith(QStringLiteral("检测数据无法读取，图表为空：")));
    EXPECT_TRUE(view.status.contains(QStringLiteral("database is locked")));
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    chart.Refresh();
    EXPECT_EQ(view.picture.results.size(), 1);

    ASSERT_TRUE(QFile::remove(Db("data")));
    chart.Refresh();
    EXPECT_TRUE(view.picture.results.isEmpty());
    EXPECT_EQ(view.picture.yMax, 100.0);
    EXPECT_TRUE(view.status.startsWith(QStringLiteral("检测数据无法读取，图表为空：")));
    EXPECT_FALSE(QFile::exists(Db("data"))); // reading never makes an empty file
    chart.ResultStored(Row(T0 + 30, 13));    // nothing to add to
    EXPECT_TRUE(view.picture.results.isEmpty());
}

TEST_F(ChartPage, TargetPerCategoryIsStoredAndBadInputRefused)
{
    chart.Refresh();
    view.selected = QStringLiteral("玉米");
    chart.GrainChosen();
    EXPECT_EQ(view.target, QString());

    for (const char *bad : {"100.01", "-1", "abc", "", "1e400"}) {
        view.target = QString::fromLatin1(bad);
        chart.TargetEntered();
        EXPECT_EQ(view.status, QStringLiteral("目标含水率须为 0 到 100 之间的数值，未保存！")) << bad;
        EXPECT_EQ(view.target, QString()) << bad; // the field shows what is stored
    }
    view.target = QStringLiteral("15.5");
    chart.TargetEntered();
    EXPECT_EQ(view.status, QStringLiteral("目标含水率已保存：玉米 15.50%"));
    EXPECT_EQ(view.target, QStringLiteral("15.50"));
    view.target = QStringLiteral("100");
    view.selected = QStringLiteral("稻谷");
    chart.TargetEntered();
    EXPECT_EQ(Analyse(), QStringList({QStringLiteral("1|KeepDays|90"), QStringLiteral("2|Tolerance|0.5"),
                                      QStringLiteral("3|Target2|15.5"), QStringLiteral("4|Target1|100")}));

    view.tolerance = QStringLiteral("101");
    chart.ToleranceEntered();
    EXPECT_EQ(view.status, QStringLiteral("允许偏差须为 0 到 100 之间的数值，未保存！"));
    EXPECT_EQ(view.tolerance, QStringLiteral("0.50"));
    view.tolerance = QStringLiteral("0.8");
    chart.ToleranceEntered();
    EXPECT_EQ(view.status, QStringLiteral("允许偏差已保存：±0.80%"));

    // What was saved comes back on the next start; the line follows the grain last measured.
    AnalyseRec = TAnalyseRec{};
    LoadAnalyseSettings();
    EXPECT_EQ(AnalyseRec.Target, (QMap<int, double>{{1, 100.0}, {2, 15.5}}));
    EXPECT_EQ(AnalyseRec.Tolerance, 0.8);
    Store(Row(T0, 15.4, 2));
    chart.Refresh();
    EXPECT_EQ(view.selected, QStringLiteral("玉米"));
    EXPECT_EQ(view.picture.target.first().y(), 15.5);
    EXPECT_EQ(view.picture.lower.first().y(), 15.5 - 0.8);
}

TEST_F(ChartPage, ManualTestsOfTheWindowOnTheSwitchAndExportedWithIt)
{
    Store(Row(T0, 13));
    Store(Row(T0 + 600, 13.4));
    InsertSample(1, 0, T0 + 300, 4, QStringLiteral("小麦"), QString(), 13.1, 25, 60);
    InsertSample(1, 0, T0 - 5000, 4, QStringLiteral("小麦"), QString(), 9, 25, 60); // before the window
    InsertSample(1, 0, T0 + 400, 1, QStringLiteral("稻谷"), QString(), 20, 25, 60); // another grain
    chart.Refresh();
    EXPECT_TRUE(view.picture.manual.isEmpty());
    view.manualShown = true;
    chart.ManualSwitched();
    EXPECT_TRUE(view.picture.manualShown);
    EXPECT_EQ(view.picture.manual, QList<QPointF>({{300, 13.1}}));

    SampleRec.SampleDir = program_ + QStringLiteral("样本/");
    SampleRec.SamplePrefix = QStringLiteral("A");
    const QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
    chart.Export(now);
    const QString path = program_ + QStringLiteral("样本/A控制图20240305-100000.csv");
    EXPECT_TRUE(view.status.startsWith(QStringLiteral("导出失败：") + path)) << view.status.toStdString();
    QDir().mkpath(SampleRec.SampleDir);
    chart.Export(now);
    EXPECT_EQ(view.status, QStringLiteral("已导出 3 条记录到 ") + path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_EQ(lines.size(), 5); // header, three rows, nothing after the last CR LF
    EXPECT_TRUE(lines[2].startsWith(ToGbk(QStringLiteral("2,手动,"))));
    // A second export in the same second never overwrites the first.
    chart.Export(now);
    EXPECT_EQ(view.status,
              QStringLiteral("已导出 3 条记录到 ") + program_ + QStringLiteral("样本/A控制图20240305-100000-2.csv"));
}

// The sample folder may be written by the group: a link under the export's
// name is refused, and the file it names stays as it was.
TEST_F(ChartPage, ALinkUnderTheExportsNameIsRefusedAndItsTargetUntouched)
{
    Store(Row(T0, 13));
    chart.Refresh();
    SampleRec.SampleDir = program_ + QStringLiteral("样本"); // no closing '/': still the folder
    SampleRec.SamplePrefix = QStringLiteral("A");
    QDir().mkpath(SampleRec.SampleDir);
    const QString decoy = program_ + QStringLiteral("decoy");
    {
        QFile f(decoy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("untouched");
    }
    const QString path = program_ + QStringLiteral("样本/A控制图20240305-100000.csv");
    ASSERT_TRUE(QFile::link(decoy, path));
    chart.Export(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)));
    EXPECT_EQ(view.status,
              QStringLiteral("导出失败：") + path + QStringLiteral(": 不是普通文件（链接或其他），拒绝打开"));
    QFile f(decoy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("untouched"));
    EXPECT_EQ(QDir(program_ + QStringLiteral("样本")).entryList(QDir::Files | QDir::System).size(), 1);
}

TEST_F(ChartPage, PruningRunsOncePerDayAndMeasuresTheWindowFromTheNewestStoredTime)
{
    const QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
    const int64_t nowTim = LocalEpochSeconds(now);
    Store(Row(nowTim - 90 * 86400 - 1, 12)); // one second too old
    Store(Row(nowTim - 90 * 86400, 12));     // just kept
    Store(Row(nowTim, 12));
    ResultsUpkeep upkeep;
    EXPECT_EQ(upkeep.PruneIfDue(now), 1);
    Store(Row(nowTim - 100 * 86400, 12));                // stored after kept rows: stays
    EXPECT_EQ(upkeep.PruneIfDue(now.addSecs(3600)), -1); // the same day: not again
    EXPECT_EQ(Query(Db("data"), "SELECT COUNT(*) FROM autodata"), QStringList{QStringLiteral("3")});
    AnalyseRec.KeepDays = 1;
    EXPECT_EQ(upkeep.PruneIfDue(now.addDays(1)), 1);
    const QStringList kept{QString::number(nowTim), QString::number(nowTim - 100 * 86400)};
    EXPECT_EQ(Query(Db("data"), "SELECT tim FROM autodata ORDER BY id"), kept);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]存储：已删除 1 条比最新结果早 1 天以上的自动检测结果.")));
    // A wall clock years ahead removes nothing by itself.
    EXPECT_EQ(upkeep.PruneIfDue(now.addYears(30)), 0);
    EXPECT_EQ(Query(Db("data"), "SELECT tim FROM autodata ORDER BY id"), kept);
}

TEST_F(ChartPage, PruningTakesTheLabValuesOfTheRemovedResultsAlong)
{
    const QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
    const int64_t nowTim = LocalEpochSeconds(now);
    Store(Row(nowTim - 91 * 86400, 12));
    Store(Row(nowTim, 12));
    for (const AutoResultRow &r : stored) {
        LabPairRow p;
        p.resultId = r.id;
        p.tim = r.tim;
        p.cod = r.cod;
        p.lab = 12.5;
        StoreLabPair(p);
    }
    ResultsUpkeep upkeep;
    EXPECT_EQ(upkeep.PruneIfDue(now), 1);
    EXPECT_EQ(Query(Db("data"), "SELECT rid FROM labpair"), QStringList{QString::number(stored.back().id)});
}

} // namespace
