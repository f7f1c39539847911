// A child for the kill test: stores tested samples as the manual test does
// (the row, then the CSV line) in a program folder, as fast as it can, until
// it is killed. Each sample's info is "K<n>", n counting on from the highest
// stored one, so the parent can tell which were made and in what order.
//
// Usage: sample_writer_child <program folder>/   (prints "ready" once writing)
#include "Global.h"
#include "SampleStore.h"
#include "SqliteDb.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    InitStorePaths(root);
    EnsureFolders();
    CreateMissingStores();
    SampleRec.SampleDir = root + QStringLiteral("样本/");
    SampleRec.SamplePrefix = QStringLiteral("K");
    QDir().mkpath(SampleRec.SampleDir);
    int n = 0;
    {
        SqliteDb db(StorePath(QStringLiteral("data")), SqliteDb::Mode::ReadWrite);
        SqliteStatement q(db, QStringLiteral("SELECT MAX(CAST(SUBSTR([info], 2) AS INTEGER)) AS n FROM [data];"));
        if (q.next())
            n = q.text("n").toInt();
    }
    std::puts("ready");
    std::fflush(stdout);
    for (int i = 0; i < 1000000; ++i) {
        ++n;
        const QString info = QStringLiteral("K%1").arg(n);
        InsertSample(1, 1, LocalEpochSeconds(QDateTime::currentDateTime()), 4, QStringLiteral("小麦"), info, 12.5, 21.5,
                     45);
        AppendSampleCsv(info, 12.5, 21.5, 45);
    }
    return 0;
}
