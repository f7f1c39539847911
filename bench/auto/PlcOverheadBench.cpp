// What a PLC sees of automatic mode beyond the instrument's own time: each
// measurement ordered over Modbus TCP, through the library, the simulator and
// the program's callback, until the result registers are done. Prints the
// median and 99th percentile of (PLC-visible time - instrument time).
#include "ActuatorLib.h"
#include "AutoMode.h"
#include "Global.h"
#include "PlcClient.h"
#include "SimProcess.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    InitStorePaths(dir.path() + QLatin1Char('/'));
    EnsureFolders();
    CreateMissingStores();

    constexpr double kScale = 0.01; // 1 s of the instrument takes 10 ms
    constexpr int kSeconds = 1;
    constexpr int kRuns = 300;
    SimProcess sim;
    if (!sim.Start(HUMITRO_SIM, {"--scale", "0.01"})) {
        std::puts("simulator did not start");
        return 1;
    }
    ActuatorLib lib;
    if (!lib.Load(QStringLiteral(HUMITRO_CORE_LIB))) {
        std::puts("library did not load");
        return 1;
    }
    instrumentHandle = lib.CreateWrDevice(sim.Pty().c_str(), 115200, 'N', 8, 1);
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

    std::vector<double> overheadMs;
    std::atomic<bool> done{false};
    std::thread plc([&] {
        PlcClient c;
        if (c.Connect("127.0.0.1", PlcRec.Port) && c.Run(1, 4, 0, 10000) == 2) {
            for (int i = 0; i < kRuns; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (c.Run(2, 0, kSeconds, 10000) != 2)
                    break;
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                overheadMs.push_back(ms - kSeconds * kScale * 1000.0);
            }
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    plc.join();
    ShutdownAutoMode();
    lib.Disconnect(instrumentHandle);
    lib.DestroyDevice(instrumentHandle);
    if (overheadMs.empty()) {
        std::puts("no measurement finished");
        return 1;
    }
    std::sort(overheadMs.begin(), overheadMs.end());
    std::printf("PLC-visible overhead per measurement beyond the instrument's %d ms, %zu runs:\n",
                static_cast<int>(kSeconds * kScale * 1000), overheadMs.size());
    std::printf("  median %.2f ms, p99 %.2f ms, max %.2f ms\n", overheadMs[overheadMs.size() / 2],
                overheadMs[overheadMs.size() * 99 / 100], overheadMs.back());
    return 0;
}
