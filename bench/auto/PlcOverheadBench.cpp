// What a PLC sees of automatic mode beyond the instrument's own time: each
// measurement ordered over Modbus TCP, through the library, the simulator and
// the program's callback, until the result registers are done. Prints the
// median and 99th percentile of (PLC-visible time - instrument time) without
// a backup and while a backup with the results of about a year (a million
// automatic results) is written on another thread, measured until it ends;
// quiet stretches and backups take turns until each figure rests on as many
// measurements. Also the backup's time and size. With --baud N the simulator
// paces its answers like a line at N baud (8N1, 5 ms before each answer) and
// the library's device runs at N; without it the simulator answers at once.
// --lib PATH measures another libActuator.so (an earlier one, for a
// before-and-after in the same run).
#include "ActuatorLib.h"
#include "AppError.h"
#include "AutoMode.h"
#include "BackgroundPriority.h"
#include "Backup.h"
#include "Global.h"
#include "PlcClient.h"
#include "SimProcess.h"
#include "SqliteDb.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {
struct NullView final : AutoModeView {
    QString ret;
    void SetAutoInfo(const QString &) override {}
    void SetAutoRet(const QString &t) override { ret = t; }
    void SetAutoRetError(const QString &) override {}
    void SetAutoLinkError(const QString &) override {}
    QString FaultStatusText(int) override { return {}; }
    QString FaultReasonText(int) override { return {}; }
};
// About a year of automatic results at one per 30 s, in one transaction
// with one prepared statement.
void FillResults(int rows)
{
    SqliteDb db(StorePath(QStringLiteral("data")), SqliteDb::Mode::ReadWrite);
    SqliteTransaction tx(db);
    SqliteStatement s(db, QStringLiteral("INSERT INTO [autodata] ([tim], [cod], [nam], [raw], [mois], [temp], "
                                         "[water], [fault], [cal]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);"));
    const QString name = QStringLiteral("小麦");
    const int64_t start = QDateTime::currentSecsSinceEpoch() - int64_t{rows} * 30;
    for (int i = 0; i < rows; ++i) {
        const int raw = 1100 + i % 400;
        s.bind(1, start + int64_t{i} * 30).bind(2, int64_t{4}).bind(3, name).bind(4, int64_t{raw});
        s.bind(5, raw / 100.0).bind(6, 20.0 + i % 10).bind(7, 50.0 + i % 20).bind(8, int64_t{0}).bind(9, int64_t{1});
        s.run();
        s.reset();
    }
    tx.commit();
}

struct Figures {
    double median = 0, p99 = 0, max = 0;
};

Figures Summary(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int baud = 0; // 0: the simulator unpaced, the device at 115200
    QString libPath = QStringLiteral(HUMITRO_CORE_LIB);
    for (int i = 1; i < argc; i += 2) {
        const std::string opt = argv[i];
        char *end = nullptr;
        bool ok = i + 1 < argc;
        if (ok && opt == "--baud") {
            baud = static_cast<int>(std::strtol(argv[i + 1], &end, 10));
            ok = baud > 0 && *end == '\0';
        } else if (ok && opt == "--lib") {
            libPath = QString::fromLocal8Bit(argv[i + 1]);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fputs("usage: bench_auto_plc [--baud N] [--lib PATH]\n", stderr);
            return 2;
        }
    }
    QTemporaryDir dir;
    InitStorePaths(dir.path() + QLatin1Char('/'));
    EnsureFolders();
    CreateMissingStores();
    constexpr int kResultRows = 1000000;
    const auto fill0 = std::chrono::steady_clock::now();
    FillResults(kResultRows);
    std::printf("%d automatic results stored in %.1f s, data.db %.1f MB\n", kResultRows,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - fill0).count(),
                QFileInfo(StorePath(QStringLiteral("data"))).size() / 1e6);
    const QString backupFolder = dir.path() + QStringLiteral("/backup");
    QDir().mkpath(backupFolder);

    constexpr double kScale = 0.01; // 1 s of the instrument takes 10 ms
    constexpr int kSeconds = 1;
    constexpr int kRuns = 300;
    constexpr int kQuietStretch = 100;
    SimProcess sim;
    SimProcess::Args simArgs{"--scale", "0.01"};
    if (baud > 0)
        simArgs.insert(simArgs.end(), {"--baud", std::to_string(baud), "--framing", "8N1", "--answer-delay", "5"});
    if (!sim.Start(HUMITRO_SIM, simArgs)) {
        std::puts("simulator did not start");
        return 1;
    }
    ActuatorLib lib;
    std::printf("library %s\n", qPrintable(libPath));
    if (!lib.Load(libPath)) {
        std::puts("library did not load");
        return 1;
    }
    instrumentHandle = lib.CreateWrDevice(sim.Pty().c_str(), baud > 0 ? baud : 115200, 'N', 8, 1);
    lib.ConnectDevice(instrumentHandle);
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        PlcRec.Port = s.serverPort();
    }
    NullView view;
    InitAutoMode(&lib, &view);
    SetAutoMode(true);
    QDeadlineTimer t(10000);
    while (view.ret.isEmpty() && !t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> quietMs, busyMs;
    BackupOutcome backup;
    QString backupError;
    std::vector<double> backupSeconds;
    std::atomic<bool> done{false};
    std::thread plc([&] {
        PlcClient c;
        if (!c.Connect("127.0.0.1", PlcRec.Port) || c.Run(1, 4, 0, 10000) != 2) {
            done = true;
            return;
        }
        // One measurement: false when the PLC's order failed.
        const auto measure = [&](std::vector<double> &into) {
            const auto t0 = std::chrono::steady_clock::now();
            if (c.Run(2, 0, kSeconds, 10000) != 2)
                return false;
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            into.push_back(ms - kSeconds * kScale * 1000.0);
            return true;
        };
        // Quiet stretches and backups take turns, so that the load of the
        // rest of the machine weighs on both figures alike, until each has
        // as many measurements as the 99th percentile needs.
        bool ok = true;
        while (ok && (quietMs.size() < static_cast<size_t>(kRuns) || busyMs.size() < static_cast<size_t>(kRuns)) &&
               backupError.isEmpty()) {
            if (quietMs.size() <= busyMs.size()) {
                for (int i = 0; i < kQuietStretch && ok; ++i)
                    ok = measure(quietMs);
                continue;
            }
            std::atomic<bool> backupDone{false};
            std::thread writer([&] {
                LowerThisThreadPriority(); // as the program's backup thread does
                BackupRequest request;
                request.folder = backupFolder;
                request.panel = QStringLiteral("bench");
                request.withResults = true;
                const auto t0 = std::chrono::steady_clock::now();
                try {
                    backup = WriteBackup(request, QDateTime::currentDateTime());
                } catch (const AppError &e) {
                    backupError = e.message();
                }
                backupSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
                backupDone = true;
            });
            while (ok && !backupDone)
                ok = measure(busyMs);
            writer.join();
            QFile::remove(backup.path);
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    plc.join();
    ShutdownAutoMode();
    lib.Disconnect(instrumentHandle);
    lib.DestroyDevice(instrumentHandle);
    if (quietMs.empty()) {
        std::puts("no measurement finished");
        return 1;
    }
    if (backupSeconds.empty() || busyMs.empty()) {
        std::puts("no measurement during a backup");
        return 1;
    }
    if (!backupError.isEmpty()) {
        std::printf("backup failed: %s\n", backupError.toUtf8().constData());
        return 1;
    }
    const Figures quiet = Summary(quietMs), busy = Summary(busyMs);
    std::printf("PLC-visible overhead per measurement beyond the instrument's %d ms%s:\n",
                static_cast<int>(kSeconds * kScale * 1000),
                baud > 0 ? (", line paced at " + std::to_string(baud) + " baud").c_str() : "");
    std::printf("  without a backup, %zu runs: median %.2f ms, p99 %.2f ms, max %.2f ms\n", quietMs.size(),
                quiet.median, quiet.p99, quiet.max);
    std::printf("  during a backup, %zu runs: median %.2f ms, p99 %.2f ms, max %.2f ms\n", busyMs.size(), busy.median,
                busy.p99, busy.max);
    std::printf("backup with the results: %.2f s (the first of %zu; the slowest %.2f s), %.1f MB (%lld bytes)\n",
                backupSeconds.front(), backupSeconds.size(),
                *std::max_element(backupSeconds.begin(), backupSeconds.end()), backup.bytes / 1e6,
                static_cast<long long>(backup.bytes));
    std::printf("p99 grows by %.2f ms during the backup (bound: 5 ms)\n", busy.p99 - quiet.p99);
    return 0;
}
