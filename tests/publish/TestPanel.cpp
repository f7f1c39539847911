// A panel without instrument or window, for the tests that kill one: the
// publisher of a program folder, optionally with a backlog already stored or
// a few results handed in at start; runs until it is killed.
//   humitro-testpanel DIR [--backlog N] [--results N] [--backoff MS]
#include "Outbox.h"
#include "OutboxFill.h"
#include "ResultPublisher.h"
#include "StoreFiles.h"
#include "log4me.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    auto option = [&](const char *name) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i > 0 && i + 1 < args.size() ? args[i + 1].toInt() : 0;
    };
    QString dir = args[1];
    if (!dir.endsWith(u'/'))
        dir += u'/';
    InitStorePaths(dir);
    EnsureFolders();
    CreateMissingStores();
    LogStart(dir);
    ResultPublisher publisher;
    if (const int ms = option("--backoff"))
        publisher.SetBackoff(ms, ms * 4);
    if (const int n = option("--backlog"))
        FillOutbox(n, QStringLiteral("test"));
    publisher.Start();
    for (int i = 0, n = option("--results"); i < n; ++i) {
        MeasuredResult r;
        r.time = QDateTime::currentDateTime();
        r.grainName = QStringLiteral("稻谷");
        r.moisture = 14.0;
        publisher.Result(r);
    }
    std::puts("started");
    std::fflush(stdout);
    return app.exec();
}
