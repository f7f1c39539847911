// What a PLC sees of a measurement while the panel publishes: each
// measurement ordered over Modbus TCP through the library, the simulator and
// the callback, with every result handed to the publisher, and the broker
// absent (publishing off), up, down (nothing listens) or black-holed (a port
// that accepts and never answers). Prints the median and 99th percentile of
// (PLC-visible time - instrument time) for each.
//   bench_publish_plc [RUNS]
#include "ActuatorLib.h"
#include "AutoMode.h"
#include "Global.h"
#include "MqttBroker.h"
#include "MqttSettings.h"
#include "Outbox.h"
#include "PlcClient.h"
#include "ResultPublisher.h"
#include "ResultSink.h"
#include "SimProcess.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {
// Takes the place of the real screen: display calls are dropped except SetAutoRet, whose latest
// text stays in ret. Main waits for ret to turn non-empty before it starts the first series.
struct NullView final : AutoModeView {
    QString ret;
    void SetAutoInfo(const QString &) override {}
    void SetAutoRet(const QString &t) override { ret = t; }
    void SetAutoRetError(const QString &) override {}
    void SetAutoLinkError(const QString &) override {}
    QString FaultStatusText(int) override { return {}; }
    QString FaultReasonText(int) override { return {}; }
};

constexpr double kScale = 0.01; // 1 s of the instrument takes 10 ms
constexpr int kSeconds = 1;

// Runs measurements and returns the PLC-visible overheads in ms.
std::vector<double> Measure(int port, int runs)
{
    std::vector<double> overheadMs;
    // Set by the PLC thread and polled by the caller, hence atomic. overheadMs needs no lock: only
    // the PLC thread writes it, and the caller touches it after the join.
    std::atomic<bool> done{false};
    std::thread plc([&] {
        PlcClient c;
        // A failed connection or first order skips the loop, so the vector comes back empty and
        // main reports that no measurement finished.
        if (c.Connect("127.0.0.1", port) && c.Run(1, 4, 0, 10000) == 2) {
            for (int i = 0; i < runs; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                // A failed order ends the series; the values measured before it are kept.
                if (c.Run(2, 0, kSeconds, 10000) != 2)
                    break;
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                // The instrument's share is 1 * 0.01 * 1000 = 10 ms, so an order that took 13.2 ms
                // counts as 3.2 ms.
                overheadMs.push_back(ms - kSeconds * kScale * 1000.0);
            }
        }
        done = true;
    });
    // Joining at once would leave events for this thread, which started automatic mode and the
    // publisher, undelivered during the series. The 10 is a limit on one pass, not a sleep.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    plc.join();
    std::sort(overheadMs.begin(), overheadMs.end());
    return overheadMs;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    QTemporaryDir dir, brokerDir;
    InitStorePaths(dir.path() + QLatin1Char('/'));
    EnsureFolders();
    // Leaves an empty manager file in place before CreateMissingStores runs, so no password hash
    // has to be made.
    QFile(StorePath(QStringLiteral("manager"))).open(QIODevice::WriteOnly);
    CreateMissingStores();

    SimProcess sim;
    // This scale must equal kScale, or the wrong instrument time is subtracted from each
    // measurement.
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
        // Port 0 lets the system pick a free port. The inner scope closes this listener again
        // before automatic mode starts and needs the port.
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        PlcRec.Port = s.serverPort();
    }
    NullView view;
    InitAutoMode(&lib, &view);
    SetAutoMode(true);
    WaitFor([&] { return !view.ret.isEmpty(); }, 10000);

    MqttBroker broker(brokerDir.path());
    broker.Start({});
    QTcpServer blackHole; // accepts (the kernel does) and never answers
    blackHole.listen(QHostAddress::LocalHost, 0);
    const int closedPort = FreeTcpPort();

    struct Case {
        const char *name;
        QString host;
        int port;
    };
    // The table reads the ports of servers started above, so it has to stay below them.
    const Case cases[] = {{"publishing off", QString(), 1883},
                          {"broker up", QStringLiteral("127.0.0.1"), broker.port()},
                          {"broker down", QStringLiteral("127.0.0.1"), closedPort},
                          {"black-holed", QStringLiteral("127.0.0.1"), blackHole.serverPort()}};
    std::printf("PLC-visible overhead per measurement beyond the instrument's %d ms, %d runs each:\n",
                static_cast<int>(kSeconds * kScale * 1000), runs);
    for (const Case &k : cases) {
        MqttConfig c = LoadMqttConfig();
        c.host = k.host;
        c.port = k.port;
        SaveMqttConfig(c);
        // A new publisher for each case, built after that case's settings are saved. The cases
        // share one store folder, so results left in the outbox by one case can count in the next
        // one's backlog.
        auto publisher = std::make_unique<ResultPublisher>();
        publisher->Start();
        SetResultSink(publisher.get());
        const std::vector<double> ms = Measure(PlcRec.Port, runs);
        // The sink is cleared before the publisher is destroyed, so that it does not keep a
        // pointer to a dead object. The backlog must also be read before the reset.
        SetResultSink(nullptr);
        const qint64 backlog = publisher->backlog();
        publisher.reset();
        if (ms.empty()) {
            std::printf("  %-15s no measurement finished\n", k.name);
            continue;
        }
        // Measure returns sorted values, so positions give the figures: with 200 runs the median
        // is ms[100], p99 is ms[198] and the maximum ms[199].
        std::printf("  %-15s median %.2f ms, p99 %.2f ms, max %.2f ms (backlog left %lld)\n", k.name, ms[ms.size() / 2],
                    ms[ms.size() * 99 / 100], ms.back(), static_cast<long long>(backlog));
    }
    // Automatic mode uses the library and the view, so it ends before the device is disconnected
    // and destroyed.
    ShutdownAutoMode();
    lib.Disconnect(instrumentHandle);
    lib.DestroyDevice(instrumentHandle);
    return 0;
}
