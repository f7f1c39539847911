// Figures of the event log, the CSV append, the per-measurement grain lookup
// and the settings load. Run: bench_store [--benchmark_filter=...]
#include "Global.h"
#include "GrainCatalogue.h"
#include "SampleStore.h"
#include "Settings.h"
#include "StoreFiles.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Ends with a slash, because file and folder names are appended directly. Main sets it before the
// benchmarks run.
QString gProgram; // a prepared program folder with its six files

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void BM_LogLines(benchmark::State &state)
{
    const QString text = QStringLiteral("自动：粮种代码: 4, 粮种名称: 小麦, 含水率: 12.85");
    for (auto _ : state)
        LogInfo(text);
    // Each of the two threads reports its own lines and the library adds them up; with UseRealTime
    // the rate is lines of both threads per second of wall time.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLines)->Threads(2)->UseRealTime();

// Appending to the day's file of `range(0)` lines.
void BM_CsvAppend(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    SampleRec.SampleDir = gProgram + QStringLiteral("csv/");
    // The line count in the prefix keeps the sizes apart: L0- and L100000-.
    SampleRec.SamplePrefix = QStringLiteral("L%1-").arg(lines);
    const QDateTime at(QDate(2024, 3, 5), QTime(10, 0, 0));
    QByteArray content = ToGbk(QStringLiteral("序号,样本信息,含水率,温度,湿度,日期")) + kCrLf;
    for (int i = 1; i <= lines; ++i)
        content += QByteArray::number(i) + ToGbk(QStringLiteral(",麦样,12.84,25.30,60.50,2024-03-05 10:00:00")) + kCrLf;
    // The library may call this function several times while it settles the iteration count;
    // rewriting the file gives each call the same start. For 0 lines the file is empty, without
    // even the heading. Within a call it grows by one line per iteration.
    WriteFile(SampleCsvPath(at), lines ? content : QByteArray());
    for (auto _ : state)
        AppendSampleCsvAt(at, QStringLiteral("麦样"), 12.8456, 25.3, 60.5);
}
BENCHMARK(BM_CsvAppend)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_LoadCategoryByCode(benchmark::State &state)
{
    // The first-run benchmarks point the store paths at folders they then remove, so the prepared
    // folder is set again here.
    InitStorePaths(gProgram);
    int code = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadCategoryByCode(code));
        // Cycles through the codes 1, 2, 3, 4 and back: 4 % 4 + 1 = 1.
        code = code % 4 + 1;
    }
}
BENCHMARK(BM_LoadCategoryByCode)->Unit(benchmark::kMicrosecond);

void BM_LoadAllSettingsExisting(benchmark::State &state)
{
    InitStorePaths(gProgram);
    for (auto _ : state)
        LoadAllSettings();
}
BENCHMARK(BM_LoadAllSettingsExisting)->Unit(benchmark::kMillisecond);

// The first run: the load after CreateMissingStores, which adds rows 11 to 16.
void BM_LoadAllSettingsFirstRun(benchmark::State &state)
{
    for (auto _ : state) {
        // Only LoadAllSettings is timed; making the folder and its stores, and removing them,
        // happens with the clock stopped.
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        InitStorePaths(dir->path() + u'/');
        EnsureFolders();
        CreateMissingStores();
        state.ResumeTiming();
        LoadAllSettings();
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
}
// The count is fixed because the untimed setup costs real time too, and the library would
// otherwise repeat it until enough timed work had added up.
BENCHMARK(BM_LoadAllSettingsFirstRun)->Iterations(8)->Unit(benchmark::kMillisecond);

// The whole first start of the store: folders, six files with their first
// rows (one password hash included) and the load.
void BM_FirstStart(benchmark::State &state)
{
    for (auto _ : state) {
        auto dir = std::make_unique<QTemporaryDir>();
        InitStorePaths(dir->path() + u'/');
        EnsureFolders();
        CreateMissingStores();
        LoadAllSettings();
        // Here creating the folder and stores is part of the figure, and only the removal is left
        // out.
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStart)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir program;
    gProgram = program.path() + u'/';
    QDir(gProgram).mkpath(QStringLiteral("config"));
    QDir(gProgram).mkpath(QStringLiteral("csv"));
    // The log settings must exist before LogStart, which is given this folder.
    WriteFile(gProgram + QStringLiteral("config/log4me.ini"), "[log4me]\r\npath=log\r\nlevel=info\r\n");
    InitStorePaths(gProgram);
    EnsureFolders();
    CreateMissingStores();
    LogStart(gProgram);

    // Initialize takes the library's own options out of argv; what is left over is reported as
    // unrecognized and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The log stops while its folder still exists; the temporary folder is removed when main
    // returns.
    LogStop();
    return 0;
}
