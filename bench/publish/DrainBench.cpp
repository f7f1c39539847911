// Draining a stored backlog to a local mosquitto: N results (default 100,000)
// already in the outbox, the publisher started, the time until the broker has
// acknowledged the last one. Also the UI thread's worst lateness meanwhile (it
// reads the outbox in batches and deletes what was acknowledged).
//   bench_publish_drain [N]
#include "MqttBroker.h"
#include "MqttSettings.h"
#include "Outbox.h"
#include "OutboxFill.h"
#include "ResultPublisher.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir, brokerDir;
    InitStorePaths(dir.path() + u'/');
    EnsureFolders();
    QFile(StorePath(QStringLiteral("manager"))).open(QIODevice::WriteOnly); // no password hash needed
    CreateMissingStores();
    MqttBroker broker(brokerDir.path());
    if (!broker.Start({})) {
        std::puts("mosquitto did not start");
        return 1;
    }
    MqttConfig c = LoadMqttConfig();
    c.host = QStringLiteral("127.0.0.1");
    c.port = broker.port();
    SaveMqttConfig(c);
    QElapsedTimer fill;
    fill.start();
    FillOutbox(n, c.panel);
    std::printf("backlog of %d results stored in %.1f s\n", n, fill.elapsed() / 1000.0);

    ResultPublisher publisher;
    qint64 worstLateMs = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] { worstLateMs = qMax(worstLateMs, tick.restart() - 10); });
    QElapsedTimer t;
    t.start();
    tick.start();
    probe.start();
    publisher.Start();
    if (!WaitFor([&] { return publisher.backlog() == 0; }, 600000)) {
        std::printf("not drained: %lld left\n", static_cast<long long>(publisher.backlog()));
        return 1;
    }
    const double s = t.elapsed() / 1000.0;
    std::printf("drained %d results in %.2f s: %.0f results/s; UI thread at most %lld ms late\n", n, s, n / s,
                static_cast<long long>(worstLateMs));
    publisher.Stop();
    return 0;
}
