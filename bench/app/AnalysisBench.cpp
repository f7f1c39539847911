// Figures of the analysis page: redrawing the chart with a full window of
// 7000 results, showing the page (read, place, statistics, draw), one live
// result added to a full window, and the cost of storing one automatic result
// on the UI thread. The program folder is made in the current folder, so the
// store figures are those of its disk.
// Run: bench_analysis [--benchmark_filter=...]
#include "AnalyseSettings.h"
#include "AutoResults.h"
#include "ControlChart.h"
#include "Global.h"
#include "SampleStore.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "StoreFiles.h"
#include "log4me.h"
#include "pages/AnalysePage.h"

#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QLineSeries>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

QString gProgram;

// The page alone: no window, and no program behind its keys (never pressed here).
struct NoWindow final : PageWindow {
    Program &program() const override { std::abort(); }
    bool Guarded(const std::function<void()> &step) override
    {
        step();
        return true;
    }
    QWidget *mainWindow() override { return nullptr; }
    void StatusLabelMade(QLabel *) override {}
    bool settingsLoaded() const override { return true; }
    int screenType() const override { return 1; }
} gNoWindow;
constexpr int32_t kStart = 1'700'000'000;

AutoResultRow Result(int i)
{
    AutoResultRow r;
    r.tim = kStart + i;
    r.cod = 4;
    r.nam = QStringLiteral("小麦");
    r.raw = 1400;
    r.hasResult = true;
    // A dryer's outlet: a slow swing with measuring noise, in hundredths.
    r.mois = std::round((14 + 0.8 * std::sin(i / 600.0) + 0.1 * std::sin(i * 7.3)) * 100) / 100;
    r.temp = 21.5;
    r.water = 45;
    return r;
}

ChartPicture FullPicture(int n)
{
    QList<AutoResultRow> rows;
    for (int i = 0; i < n; ++i)
        rows << Result(i);
    const QList<PlacedResult> w = PlaceWindow(rows);
    ChartPicture p;
    for (const PlacedResult &r : w) {
        p.results << QPointF(r.x, r.row.mois);
        p.times << r.row.tim;
    }
    p.runs = SplitRuns(p.results);
    const ForecastLine f = ForecastOf(p.results);
    p.forecast = {f.from, f.to};
    p.xMax = 7300;
    p.target = {{0, 14}, {p.xMax, 14}};
    p.upper = {{0, 14.5}, {p.xMax, 14.5}};
    p.lower = {{0, 13.5}, {p.xMax, 13.5}};
    p.yMin = 12;
    p.yMax = 16;
    return p;
}

// Puts the picture into the series and paints the chart as the screen would.
void BM_RedrawChart(benchmark::State &state)
{
    AnalysePage page(nullptr, gNoWindow);
    page.Build();
    page.BuildChart();
    page.resize(1024, 768);
    const ChartPicture p = FullPicture(int(state.range(0)));
    for (auto _ : state) {
        page.ShowPicture(p);
        benchmark::DoNotOptimize(page.iPlot1->grab());
    }
    state.counters["points"] = double(page.moisture->count());
}
BENCHMARK(BM_RedrawChart)->Arg(30)->Arg(7001)->Unit(benchmark::kMillisecond);

// Showing the page: the newest rows read, placed, counted and drawn.
void BM_ShowPageFullWindow(benchmark::State &state)
{
    AnalysePage page(nullptr, gNoWindow);
    page.Build();
    page.BuildChart();
    page.resize(1024, 768);
    ControlChart chart(page);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(kStart + 9000, Qt::UTC);
    for (auto _ : state) {
        chart.Refresh(now);
        benchmark::DoNotOptimize(page.iPlot1->grab());
    }
    state.counters["points"] = double(page.moisture->count());
}
BENCHMARK(BM_ShowPageFullWindow)->Unit(benchmark::kMillisecond);

// One live result while the page shows a full window.
void BM_LiveResultFullWindow(benchmark::State &state)
{
    AnalysePage page(nullptr, gNoWindow);
    page.Build();
    page.BuildChart();
    page.resize(1024, 768);
    ControlChart chart(page);
    chart.Refresh(QDateTime::fromSecsSinceEpoch(kStart + 9000, Qt::UTC));
    int i = 9000;
    for (auto _ : state) {
        AutoResultRow r = Result(i);
        r.id = i + 1;
        ++i;
        chart.ResultStored(r);
        benchmark::DoNotOptimize(page.iPlot1->grab());
    }
}
BENCHMARK(BM_LiveResultFullWindow)->Unit(benchmark::kMillisecond);

// What event 3 adds on the UI thread: one row stored in its own transaction.
void BM_StoreOneResult(benchmark::State &state)
{
    AutoResultsWriter writer;
    int i = 20000;
    for (auto _ : state) {
        AutoResultRow r = Result(i++);
        if (!writer.Store(r))
            state.SkipWithError("store failed");
    }
}
BENCHMARK(BM_StoreOneResult)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(images);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_analysis-XXXXXX"));
    if (!dir.isValid())
        return 1;
    gProgram = dir.path() + u'/';
    InitStorePaths(gProgram);
    EnsureFolders();
    CreateMissingStores();
    LoadAnalyseSettingsOrDefaults();
    LoadAllSettings();
    AnalyseRec.Target.insert(4, 14.0);
    {
        // 9000 results (more than a full window at one a second) in one go.
        SqliteDb db(StorePath(QStringLiteral("data")));
        SqliteTransaction tx(db);
        for (int i = 0; i < 9000; ++i) {
            SqliteStatement s(db, QStringLiteral("INSERT INTO [autodata] ([tim], [cod], [nam], [raw], [mois], [temp], "
                                                 "[water], [fault]) VALUES (?, 4, '小麦', 1400, ?, 21.5, 45, 0);"));
            s.bind(1, int64_t{Result(i).tim}).bind(2, Result(i).mois).run();
        }
        tx.commit();
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
