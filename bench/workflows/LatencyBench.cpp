// What the operator feels of the manual workflows, with the real instrument
// library and the simulator (the sampling system idle):
//   - ui_latency_ms: how late a 5 ms timer of the UI thread fires while a manual
//     test and a calibration measurement run back to back N times (with the
//     same timer's idle baseline, and the ticks between a click and its result);
//   - result_after_instrument_ms: how long after the instrument's own time the
//     manual test's result is shown.
//
// Usage: cmake --build BUILD --target bench_workflows && BUILD/bin/bench_workflows [N]
//        (N runs of both, default 50)
//
// The simulator runs at scale 0.05 with Time2 = 1, so each command takes 50 ms
// of instrument time. The manual test's worker pauses 1 s after each run (as in
// the program), so N = 50 takes about a minute. Program folder, stores, event
// log and sample files live in a temporary folder removed at the end.
#include "ActuatorLib.h"
#include "Calibration.h"
#include "Global.h"
#include "ManualShell.h"
#include "ManualTest.h"
#include "Operations.h"
#include "Settings.h"
#include "SimProcess.h"
#include "StoreFiles.h"
#include "log4me.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kScale = 0.05;
constexpr int kTime2 = 1;
constexpr double kInstrumentMs = kTime2 * kScale * 1000.0;
constexpr int kTickMs = 5;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Nearest rank; values sorted.
double Pct(const std::vector<double> &v, int p)
{
    const size_t rank = (v.size() * static_cast<size_t>(p) + 99) / 100;
    return v[rank == 0 ? 0 : rank - 1];
}

struct NullShell final : ManualShell {
    void SetStatusLine(StatusLine, const QString &) override {}
    void WarningBox(const QString &) override {}
    void ErrorBox(const QString &) override {}
    void TitledBox(BoxIcon, const QString &, const QString &) override {}
    void FaultStatus(int) override {}
    void CommandHostsFault(const QString &) override {}
};

struct TimedTestView final : ManTestView {
    Clock::time_point shownAt{};
    bool shown = false;
    bool AutoSaveChecked() const override { return true; }
    QString SampleNameText() const override { return QStringLiteral("bench"); }
    void SetSystemAutoSave(bool) override {}
    void ClearResults() override {}
    void ShowResults(const QString &, const QString &, const QString &, const QString &, const QString &) override
    {
        shownAt = Clock::now();
        shown = true;
    }
    void ShowManClock(double) override {}
};

struct QuietStandardView final : StandardView {
    bool filled = false;
    QString TestText(int) const override { return QStringLiteral("0"); }
    void SetTestText(int, const QString &) override { filled = true; }
    QString MoistureText(int) const override { return QStringLiteral("0"); }
    QString AutoCoefText(int) const override { return QStringLiteral("0"); }
    void SetAutoCoefText(int, const QString &) override {}
    QString ManCoefText(int) const override { return QStringLiteral("0"); }
    void SetManCoefText(int, const QString &) override {}
    void ShowVerifyClock(double) override {}
    void ShowFitQuality(const InsightLine &) override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 10000) : 50;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::puts("no temporary folder");
        return 1;
    }
    const QString program = dir.path() + QLatin1Char('/');
    // The event log writes as in the program: its lines are part of each run.
    QDir(program).mkpath(QStringLiteral("config"));
    {
        QFile ini(program + QStringLiteral("config/log4me.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[log4me]\r\npath=log\r\nlevel=info\r\n");
    }
    InitStorePaths(program);
    EnsureFolders();
    LogStart(program);
    CreateMissingStores();
    LoadAllSettings();
    Time2 = kTime2;
    // Auto-save on: each test stores its row and writes its CSV line.
    QDir(program).mkpath(QStringLiteral("samples"));
    SampleRec.SampleDir = program + QStringLiteral("samples/");

    SimProcess sim;
    if (!sim.Start(HUMITRO_SIM, {"--scale", "0.05"})) {
        std::puts("simulator did not start");
        return 1;
    }
    ActuatorLib lib;
    if (!lib.Load(QStringLiteral(HUMITRO_CORE_LIB))) {
        std::printf("library did not load: %s\n", qPrintable(lib.errorText()));
        return 1;
    }
    instrumentHandle = lib.CreateWrDevice(sim.Pty().c_str(), 115200, 'N', 8, 1);
    if (instrumentHandle <= 0 || lib.ConnectDevice(instrumentHandle) != 0) {
        std::puts("instrument did not connect");
        return 1;
    }

    int failures = 0;
    std::vector<double> uiIdleMs, uiLateMs, uiLateActiveMs, afterInstrumentMs;
    {
        OperationsHost host(lib);
        NullShell shell;
        TimedTestView testView;
        QuietStandardView standardView;
        ManualTest test(host, shell, testView);
        Calibration calibration(host, shell, standardView);

        // "Active": from a click until its result is shown, i.e. while the
        // command, its polling and the hand-overs are under way; neither the
        // manual test's pause nor what its report does after showing (sample
        // row, CSV line), which the whole series includes.
        bool active = false;
        // The first second runs no operation: the same timer's baseline (its
        // resolution, other load on the machine) to read the figures against.
        bool started = false;
        Clock::time_point lastTick{};
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(kTickMs);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            if (lastTick != Clock::time_point{}) {
                // Qt keeps a precise timer on its schedule, so the tick after a
                // late one comes early to catch up; that one is not early for
                // the operator, hence no negative lateness.
                const double late = std::max(0.0, Ms(now - lastTick) - kTickMs);
                (started ? uiLateMs : uiIdleMs).push_back(late);
                if (active && !testView.shown && !standardView.filled)
                    uiLateActiveMs.push_back(late);
            }
            lastTick = now;
        });

        // The clicks, each once the previous operation's worker has ended. A
        // separate timer, so the lateness ticks stay a plain 5 ms series, and a
        // slow one: a 2 ms driver's own wake-ups made the ticks 0.2 ms later.
        // The gap it leaves between operations is in neither figure.
        enum class Step { StartTest, WaitTest, StartVerify, WaitVerify } step = Step::StartTest;
        int run = 0;
        Clock::time_point clickAt{};
        QTimer driver;
        driver.setTimerType(Qt::PreciseTimer);
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            switch (step) {
            case Step::StartTest:
                testView.shown = false;
                standardView.filled = false;
                active = true;
                clickAt = Clock::now();
                test.btnManTestClick();
                step = Step::WaitTest;
                break;
            case Step::WaitTest:
                if (host.Busy(OpKind::ManTest))
                    break;
                if (testView.shown)
                    afterInstrumentMs.push_back(Ms(testView.shownAt - clickAt) - kInstrumentMs);
                else
                    ++failures;
                step = Step::StartVerify;
                break;
            case Step::StartVerify:
                testView.shown = false;
                standardView.filled = false;
                active = true;
                calibration.btnVerify1Click(1 + run % 5);
                step = Step::WaitVerify;
                break;
            case Step::WaitVerify:
                if (host.Busy(OpKind::Verify))
                    break;
                if (!standardView.filled)
                    ++failures;
                step = Step::StartTest;
                if (++run == runs)
                    app.quit();
                break;
            }
        });

        // A bound on the whole loop: a hung instrument ends the program too.
        bool timedOut = false;
        QTimer::singleShot(runs * 5000 + 10000, &app, [&] {
            timedOut = true;
            app.quit();
        });
        ticker.start();
        QTimer::singleShot(1000, &app, [&] {
            started = true;
            driver.start();
        });
        app.exec();
        ticker.stop();
        driver.stop();
        if (!host.WaitForAll(10000))
            std::puts("a worker did not end");
        if (timedOut)
            std::printf("stopped by the time bound after %d of %d runs\n", run, runs);
    }

    lib.Disconnect(instrumentHandle);
    lib.DestroyDevice(instrumentHandle);
    instrumentHandle = 0;
    sim.Stop();
    LogStop();

    if (uiLateMs.empty() || afterInstrumentMs.empty()) {
        std::puts("no measurement finished");
        return 1;
    }
    std::sort(uiLateMs.begin(), uiLateMs.end());
    std::sort(uiLateActiveMs.begin(), uiLateActiveMs.end());
    std::sort(afterInstrumentMs.begin(), afterInstrumentMs.end());
    std::printf("runs=%d (manual test + calibration measurement each, instrument time %.0f ms), without result=%d\n",
                runs, kInstrumentMs, failures);
    std::printf("ui_latency_ms median=%.2f p99=%.2f max=%.2f (n=%zu ticks of %d ms)\n", Pct(uiLateMs, 50),
                Pct(uiLateMs, 99), uiLateMs.back(), uiLateMs.size(), kTickMs);
    if (!uiIdleMs.empty()) {
        std::sort(uiIdleMs.begin(), uiIdleMs.end());
        std::printf("ui_latency_idle_ms median=%.2f p99=%.2f max=%.2f (n=%zu ticks before the first click)\n",
                    Pct(uiIdleMs, 50), Pct(uiIdleMs, 99), uiIdleMs.back(), uiIdleMs.size());
    }
    if (!uiLateActiveMs.empty())
        std::printf("ui_latency_active_ms median=%.2f p99=%.2f max=%.2f (n=%zu ticks between click and result)\n",
                    Pct(uiLateActiveMs, 50), Pct(uiLateActiveMs, 99), uiLateActiveMs.back(), uiLateActiveMs.size());
    // From just before the click to the manual test's ShowResults, less the
    // instrument time. It includes the click's own work (two settings writes),
    // starting the worker and its first hand-over, the serial transactions to
    // start the command, the library's 5 ms polling until the simulator reports
    // it done, the hand-over after the command, reading the data block, and the
    // hand-over of the report with its computation up to the display.
    std::printf("result_after_instrument_ms median=%.2f p99=%.2f (n=%zu)\n", Pct(afterInstrumentMs, 50),
                Pct(afterInstrumentMs, 99), afterInstrumentMs.size());
    return failures == 0 ? 0 : 1;
}
